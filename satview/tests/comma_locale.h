// comma_locale.h - a locale object whose decimal point is a comma, for the
// position converter's locale cases in the tests and the fuzzer. The locale
// is built into the build tree (locpath) by CMake.
#ifndef SATVIEW_TESTS_COMMA_LOCALE_H
#define SATVIEW_TESTS_COMMA_LOCALE_H

#include <locale.h>
#include <stdlib.h>

constexpr char comma_locale_name[] = "de_DE.ISO-8859-1";

// Loaded through setlocale and copied, then the global locale is set back:
// glibc's newlocale leaks the search path it builds from LOCPATH. Null when
// the locale cannot be loaded. Release with freelocale.
inline locale_t load_comma_locale(const char *locpath)
{
	setenv("LOCPATH", locpath, 1);
	if (!setlocale(LC_NUMERIC, comma_locale_name))
		return nullptr;
	locale_t comma = duplocale(LC_GLOBAL_LOCALE);
	setlocale(LC_NUMERIC, "C");
	return comma;
}

#endif

// comma_locale.h - locale objects for the converters' locale cases in the
// tests and the fuzzer: one whose decimal point is a comma, built into the
// build tree (locpath) by CMake, and the system's own.
#ifndef SATVIEW_TESTS_COMMA_LOCALE_H
#define SATVIEW_TESTS_COMMA_LOCALE_H

#include <locale.h>
#include <stdlib.h>

constexpr char comma_locale_name[] = "de_DE.ISO-8859-1";

// The category of the locale name, loaded through setlocale and copied, then
// the global locale is set back: glibc's newlocale leaks the search path it
// builds from LOCPATH. A null locpath leaves the search path as it is. Null
// when the locale cannot be loaded. Release with freelocale.
inline locale_t load_locale(const char *locpath, int category, const char *name)
{
	if (locpath)
		setenv("LOCPATH", locpath, 1);
	if (!setlocale(category, name))
		return nullptr;
	locale_t loaded = duplocale(LC_GLOBAL_LOCALE);
	setlocale(category, "C");
	return loaded;
}

inline locale_t load_comma_locale(const char *locpath)
{
	return load_locale(locpath, LC_NUMERIC, comma_locale_name);
}

#endif

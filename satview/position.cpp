/*
 * position.cpp - latitude / longitude in NMEA degrees-and-minutes form
 * (ddmm.mmmm or dddmm.mmmm).
 *
 * The minutes are converted as atof converts them, bit for bit. What
 * receivers send -- two digits, the point, fraction digits -- is done here
 * exactly and quickly; everything else goes to atof itself.
 */
#include "satview.h"

#include <langinfo.h>

#include <cstdint>
#include <cstdlib>

#include "decimal.h"
#include "fallback_probe.h"

namespace {

/* The minutes begin this many characters before the decimal point. */
constexpr ptrdiff_t minute_digits = 2;

/* Integers up to 2^53 and powers of ten up to 10^22 are exact doubles. */
constexpr uint64_t exact_mantissa_limit = uint64_t{1} << 53;
constexpr double exact_powers_of_ten[] = {
	1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
	1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr int exact_fraction_digits =
	sizeof(exact_powers_of_ten) / sizeof(exact_powers_of_ten[0]) - 1;

bool is_digit(char c)
{
	return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') <= 9;
}

/*
 * The decimal point of the thread's locale is the one strtod reads; only
 * the plain "." lets the shortcut below read the text as atof would.
 */
bool point_is_radix()
{
	const char *radix = nl_langinfo(RADIXCHAR);

	return radix[0] == '.' && radix[1] == '\0';
}

/*
 * atof of minutes that stand as two digits, the point (minutes[2]) and
 * fraction digits not followed by an exponent. All the digits as one integer
 * below 2^53, over a power of ten up to 10^22: both are exact doubles, and
 * IEEE division rounds their quotient correctly in the current rounding
 * mode, as glibc's strtod rounds the decimal. false for any other text.
 */
bool exact_minutes(const char *minutes, double *result)
{
	if (!is_digit(minutes[0]) || !is_digit(minutes[1]))
		return satview_fallback(satview_fallback_not_two_digits);

	uint64_t mantissa = (minutes[0] - '0') * 10 + (minutes[1] - '0');
	const char *digit = minutes + minute_digits + 1;
	int fraction_digits = 0;
	for (; is_digit(*digit); ++digit, ++fraction_digits) {
		if (fraction_digits == exact_fraction_digits)
			return satview_fallback(satview_fallback_long_fraction);
		if (mantissa > exact_mantissa_limit / 10)
			return satview_fallback(satview_fallback_long_mantissa);
		mantissa = mantissa * 10 + (*digit - '0');
	}
	if (mantissa > exact_mantissa_limit)
		return satview_fallback(satview_fallback_long_mantissa);
	if (*digit == 'e' || *digit == 'E')
		return satview_fallback(satview_fallback_exponent);
	if (!point_is_radix())
		return satview_fallback(satview_fallback_radix);

	/*
	 * Through int64_t: converting from unsigned may take a subtraction of
	 * 2^52 that gives -0.0 for 0 when rounding downwards.
	 */
	*result = static_cast<double>(static_cast<int64_t>(mantissa)) /
		  exact_powers_of_ten[fraction_digits];
	return true;
}

} /* namespace */

extern "C" int nmea_position_parse(char *value, struct nmea_position *pos)
{
	pos->degrees = 0;
	pos->minutes = 0.0;

	if (!value || !*value)
		return -1;

	/*
	 * A byte loop, not strchr: a caller has usually just written the value,
	 * and the vector read strchr starts with is wider than that store, so
	 * it waits for the store to reach the cache, longer than the loop takes
	 * over a field's few bytes. It stops at the same character.
	 */
	char *point = value;
	while (*point && *point != '.')
		++point;
	if (!*point || point - value < minute_digits)
		return -1;

	char *minutes = point - minute_digits;
	if (!exact_minutes(minutes, &pos->minutes))
		pos->minutes = atof(minutes);
	*minutes = '\0'; /* the caller's value keeps its degrees only */
	pos->degrees = satview_decimal(value);
	return 0;
}

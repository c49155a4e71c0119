/*
 * decimal.h - text-to-int conversion shared by the plug-in and the position
 * converter. Internal to libsatview.so (hidden).
 */
#ifndef SATVIEW_DECIMAL_H
#define SATVIEW_DECIMAL_H

/*
 * Convert as atoi does -- leading white space skipped, optional sign, decimal
 * digits up to the first other character, 0 when there are none -- but
 * saturate at INT_MAX / INT_MIN instead of leaving the overflow undefined.
 */
int satview_decimal_full(const char *text);

/* Nine decimal digits always fit in an int; a tenth may not. */
constexpr int satview_safe_digits = 9;

/*
 * The same conversion, inline for what NMEA fields hold: a run of at most
 * nine digits, which needs neither sign nor overflow handling. Anything
 * else (white space, a sign, no digit, ten digits or more) takes the full
 * conversion from the start.
 */
inline int satview_decimal(const char *text)
{
	unsigned value = static_cast<unsigned char>(text[0]) - '0';

	if (value > 9)
		return satview_decimal_full(text);
	for (int i = 1; i < satview_safe_digits; ++i) {
		const unsigned digit =
			static_cast<unsigned char>(text[i]) - '0';
		if (digit > 9)
			return static_cast<int>(value);
		value = value * 10 + digit;
	}
	if (static_cast<unsigned>(
		    static_cast<unsigned char>(text[satview_safe_digits]) -
		    '0') <= 9)
		return satview_decimal_full(text);
	return static_cast<int>(value);
}

#endif /* SATVIEW_DECIMAL_H */

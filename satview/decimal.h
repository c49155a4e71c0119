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

/*
 * Three digits: the longest number in a GSV field (PRN, azimuth) and in a
 * position's degrees. Longer runs take the full conversion.
 */
constexpr int satview_short_digits = 3;

/*
 * The same conversion, inline, for what NMEA fields hold: a run of at most
 * three digits, which needs neither sign nor overflow handling. true with
 * the number in *result; false for anything else (white space, a sign, no
 * digit, four digits or more), which takes the full conversion from the
 * start. Unrolled and this short so that a caller's whole inline path is a
 * few dozen bytes of straight-line code: its speed then does not hang on
 * where a loop's branches fall in the fetch blocks.
 */
inline bool satview_decimal_short(const char *text, int *result)
{
	const auto digit = [text](int i) {
		return static_cast<unsigned>(
			static_cast<unsigned char>(text[i]) - '0');
	};
	unsigned value = digit(0);

	if (value > 9)
		return false;
#pragma GCC unroll 4
	for (int i = 1; i < satview_short_digits; ++i) {
		const unsigned next = digit(i);
		if (next > 9) {
			*result = static_cast<int>(value);
			return true;
		}
		value = value * 10 + next;
	}
	if (digit(satview_short_digits) <= 9)
		return false;
	*result = static_cast<int>(value);
	return true;
}

/* Either conversion, whichever the text needs. */
inline int satview_decimal(const char *text)
{
	int result;

	return satview_decimal_short(text, &result)
		       ? result
		       : satview_decimal_full(text);
}

#endif /* SATVIEW_DECIMAL_H */

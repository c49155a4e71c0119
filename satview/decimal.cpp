/*
 * decimal.cpp - atoi-compatible conversion with saturation.
 */
#include "decimal.h"

#include <climits>

namespace {

bool is_space(char c)
{
	/* The white space of the C locale, as atoi skips it. */
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
	       c == '\r';
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

} /* namespace */

int satview_decimal_full(const char *text)
{
	while (is_space(*text))
		++text;

	bool negative = false;
	if (*text == '+' || *text == '-') {
		negative = *text == '-';
		++text;
	}

	/*
	 * Accumulate towards the sign's side so that INT_MIN, whose magnitude
	 * has no positive int, is reached without overflow.
	 */
	int value = 0;
	for (; is_digit(*text); ++text) {
		const int digit = *text - '0';
		if (negative) {
			if (value < (INT_MIN + digit) / 10)
				return INT_MIN;
			value = value * 10 - digit;
		} else {
			if (value > (INT_MAX - digit) / 10)
				return INT_MAX;
			value = value * 10 + digit;
		}
	}
	return value;
}

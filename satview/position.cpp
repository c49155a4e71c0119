/*
 * position.cpp - latitude / longitude in NMEA degrees-and-minutes form
 * (ddmm.mmmm or dddmm.mmmm).
 */
#include "satview.h"

#include <cstdlib>
#include <cstring>

#include "decimal.h"

namespace {

/* The minutes begin this many characters before the decimal point. */
constexpr ptrdiff_t minute_digits = 2;

} /* namespace */

extern "C" int nmea_position_parse(char *value, struct nmea_position *pos)
{
	pos->degrees = 0;
	pos->minutes = 0.0;

	if (!value || !*value)
		return -1;

	char *point = strchr(value, '.');
	if (!point || point - value < minute_digits)
		return -1;

	char *minutes = point - minute_digits;
	pos->minutes = atof(minutes);
	*minutes = '\0';	/* the caller's value keeps its degrees only */
	pos->degrees = satview_decimal(value);
	return 0;
}

/*
 * time.cpp - NMEA time of day, hhmmss with an optional fraction that is not
 * looked at.
 */
#include "satview.h"

#include <cstring>
#include <ctime>

namespace {

constexpr char time_format[] = "%H%M%S";
constexpr ptrdiff_t time_length = 6;

} /* namespace */

extern "C" int nmea_time_parse(const char *value, struct tm *tm)
{
	memset(tm, 0, sizeof(*tm));

	if (!value || !*value)
		return -1;

	const char *end = strptime(value, time_format, tm);
	return end && end - value == time_length ? 0 : -1;
}

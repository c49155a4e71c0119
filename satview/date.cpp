/*
 * date.cpp - NMEA date, ddmmyy. Leaves the rest of the broken-down time alone
 * so that it can follow the time converter on the same record.
 */
#include "satview.h"

#include <ctime>

namespace {

constexpr char date_format[] = "%d%m%y";
constexpr ptrdiff_t date_length = 6;

} /* namespace */

extern "C" int nmea_date_parse(const char *value, struct tm *tm)
{
	if (!value || !*value)
		return -1;

	const char *end = strptime(value, date_format, tm);
	return end && end - value == date_length ? 0 : -1;
}

/*
 * date.cpp - NMEA date, ddmmyy. Leaves the rest of the broken-down time alone
 * so that it can follow the time converter on the same record.
 */
#include "satview.h"

#include <ctime>

namespace {

constexpr char date_format[] = "%d%m%y";
constexpr ptrdiff_t date_length = 6;

/* The %y rule: 69-99 are 1969-1999, 00-68 are 2000-2068. */
constexpr int first_year_of_1900s = 69;
constexpr int days_per_week = 7;
/* 1 January 1969, the first day %y can give, was a Wednesday. */
constexpr int weekday_of_1969_01_01 = 3;
constexpr int days_before_month[] = {
	0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334,
};

unsigned digit_at(const char *value, int i)
{
	return static_cast<unsigned>(static_cast<unsigned char>(value[i]) -
				     '0');
}

/*
 * The dates strptime("%d%m%y") reads whole -- six digits, day 01-31, month
 * 01-12, whatever follows -- stored here as it stores them: day, month,
 * year, and the weekday and day of the year it works out from them (a day
 * beyond the month's end counts on into the next, as in strptime).
 * strptime's general parser and its weekday computation are most of a
 * date's cost; it writes no other field of the record, and neither does
 * this. false, writing nothing, for any other text.
 */
bool six_digit_date(const char *value, struct tm *tm)
{
	for (int i = 0; i < date_length; ++i)
		if (digit_at(value, i) > 9)
			return false; /* stops at the NUL: no read past it */

	const int day =
		static_cast<int>(digit_at(value, 0) * 10 + digit_at(value, 1));
	const int month =
		static_cast<int>(digit_at(value, 2) * 10 + digit_at(value, 3));
	const int yy =
		static_cast<int>(digit_at(value, 4) * 10 + digit_at(value, 5));
	if (day < 1 || day > 31 || month < 1 || month > 12)
		return false;

	const int years_since_1969 = yy >= first_year_of_1900s
					     ? yy - first_year_of_1900s
					     : yy + 100 - first_year_of_1900s;
	/*
	 * Within 1969-2068 every fourth year from 1972 is a leap year: 2000,
	 * the only century year, is one too.
	 */
	const bool leap = (years_since_1969 + 1) % 4 == 0;
	const int yday =
		days_before_month[month - 1] + (leap && month > 2) + day - 1;
	/* 365 days are a week more one; every leap year before adds another. */
	const int weekday = (weekday_of_1969_01_01 + years_since_1969 +
			     years_since_1969 / 4 + yday) %
			    days_per_week;

	tm->tm_mday = day;
	tm->tm_mon = month - 1;
	tm->tm_year = years_since_1969 + first_year_of_1900s;
	tm->tm_wday = weekday;
	tm->tm_yday = yday;
	return true;
}

} /* namespace */

extern "C" int nmea_date_parse(const char *value, struct tm *tm)
{
	if (!value || !*value)
		return -1;
	if (six_digit_date(value, tm))
		return 0;

	/* Everything else, failures included, as strptime leaves it. */
	const char *end = strptime(value, date_format, tm);
	return end && end - value == date_length ? 0 : -1;
}

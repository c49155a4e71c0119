// converters_test.cpp - the four NMEA field converters of libsatview.so,
// resolved through the host and called on caller-owned strings and records.
#include "loaded_plugin.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "comma_locale.h"

namespace {

constexpr unsigned char fill = 0xA5;

// The value in a heap buffer of exactly its size, so that the sanitizer
// catches any read or write before or after it.
struct HeapString {
	explicit HeapString(const char *text)
		: size(strlen(text) + 1),
		  data(static_cast<char *>(malloc(size)))
	{
		memcpy(data, text, size);
	}
	~HeapString() { free(data); }
	HeapString(const HeapString &) = delete;
	HeapString &operator=(const HeapString &) = delete;

	size_t size;
	char *data;
};

struct tm filled_tm()
{
	struct tm tm;
	memset(&tm, fill, sizeof(tm));
	return tm;
}

bool all_zero(const struct tm &tm)
{
	static const struct tm zero {
	};
	return memcmp(&tm, &zero, sizeof(tm)) == 0;
}

}  // namespace

// --- position -------------------------------------------------------------

struct PositionCase {
	const char *value;
	int result;
	int32_t degrees;
	double minutes;
	const char *left;  // the caller's string afterwards
};

void PrintTo(const PositionCase &c, std::ostream *os)
{
	print_value(c.value, os);
}

class Position : public LoadedPlugin,
		 public ::testing::WithParamInterface<PositionCase> {};

TEST_P(Position, ConvertsAndCuts)
{
	const PositionCase &c = GetParam();
	auto position =
		converter<nmea_position_parse_fn>("nmea_position_parse");
	HeapString value(c.value);
	unsigned char record[sizeof(struct nmea_position)];
	memset(record, fill, sizeof(record));
	auto *pos = reinterpret_cast<struct nmea_position *>(record);

	EXPECT_EQ(position(value.data, pos), c.result);

	EXPECT_EQ(pos->degrees, c.degrees);
	EXPECT_DOUBLE_EQ(pos->minutes, c.minutes);
	EXPECT_FALSE(std::signbit(pos->minutes));
	EXPECT_STREQ(value.data, c.left);
	// Only minutes (0-7) and degrees (8-11) are written.
	for (size_t i = 12; i < sizeof(record); ++i)
		EXPECT_EQ(record[i], fill) << "byte " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, Position, ::testing::Values(
	PositionCase{"4807.038", 0, 48, 7.038, "48"},
	PositionCase{"01131.000", 0, 11, 31.0, "011"},
	PositionCase{"07.5", 0, 0, 7.5, ""},
	PositionCase{"12345.6789", 0, 123, 45.6789, "123"},
	PositionCase{"123407.5", 0, 1234, 7.5, "1234"},
	PositionCase{"4807.038.5", 0, 48, 7.038, "48"},
	PositionCase{"-4807.5", 0, -48, 7.5, "-48"},
	PositionCase{"xx07.5", 0, 0, 7.5, "xx"},
	PositionCase{"99999999999907.25", 0, INT_MAX, 7.25, "999999999999"},
	PositionCase{"4807.", 0, 48, 7.0, "48"},
	// No decimal point: record zeroed, string unchanged.
	PositionCase{"4807", -1, 0, 0.0, "4807"},
	PositionCase{"", -1, 0, 0.0, ""},
	// The point fewer than two characters from the start.
	PositionCase{"7.5", -1, 0, 0.0, "7.5"},
	PositionCase{".5", -1, 0, 0.0, ".5"},
	PositionCase{".", -1, 0, 0.0, "."}));
// clang-format on

TEST_F(LoadedPlugin, PositionOfNullValueZeroesTheRecord)
{
	auto position =
		converter<nmea_position_parse_fn>("nmea_position_parse");
	struct nmea_position pos;
	pos.degrees = 77;
	pos.minutes = -3.5;

	EXPECT_EQ(position(nullptr, &pos), -1);
	EXPECT_EQ(pos.degrees, 0);
	EXPECT_EQ(pos.minutes, 0.0);
}

// --- position: the minutes exactly as atof reads them ---------------------

// The shapes receivers send, which the converter reads itself, and those it
// must leave to atof; in every rounding mode, in the C locale and in one
// whose decimal point is a comma, the minutes are atof's bit for bit.
struct AtofCase {
	const char *value;
	const char *shape;
};

void PrintTo(const AtofCase &c, std::ostream *os)
{
	*os << c.shape << ' ';
	print_value(c.value, os);
}

class PositionAsAtof : public LoadedPlugin,
		       public ::testing::WithParamInterface<AtofCase> {
protected:
	static void SetUpTestSuite()
	{
		comma = load_comma_locale(SATVIEW_TEST_LOCPATH);
	}

	static void TearDownTestSuite()
	{
		if (comma)
			freelocale(comma);
		comma = nullptr;
	}

	static locale_t comma;
};

locale_t PositionAsAtof::comma;

// atoi's result saturated to the int range.
int32_t saturated_atoi(const char *text)
{
	return static_cast<int32_t>(
		std::clamp<long>(strtol(text, nullptr, 10), INT_MIN, INT_MAX));
}

TEST_P(PositionAsAtof, MinutesBitForBit)
{
	const AtofCase &c = GetParam();
	auto position =
		converter<nmea_position_parse_fn>("nmea_position_parse");
	ASSERT_NE(comma, nullptr)
		<< comma_locale_name << " in " << SATVIEW_TEST_LOCPATH;
	const size_t cut = strchr(c.value, '.') - c.value - 2;
	const std::string degrees(c.value, cut);
	const locale_t locales[] = {LC_GLOBAL_LOCALE, comma};
	const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD,
			     FE_TOWARDZERO};

	for (const locale_t locale : locales) {
		for (const int mode : modes) {
			SCOPED_TRACE(::testing::Message()
				     << (locale == comma ? "comma" : "C")
				     << " locale, rounding mode " << mode);
			HeapString value(c.value);
			struct nmea_position pos;
			uselocale(locale);
			fesetround(mode);
			const double expected = atof(c.value + cut);
			const int result = position(value.data, &pos);
			fesetround(FE_TONEAREST);
			uselocale(LC_GLOBAL_LOCALE);

			EXPECT_EQ(result, 0);
			uint64_t got_bits, expected_bits;
			memcpy(&got_bits, &pos.minutes, sizeof(got_bits));
			memcpy(&expected_bits, &expected,
			       sizeof(expected_bits));
			EXPECT_EQ(got_bits, expected_bits)
				<< pos.minutes << " instead of " << expected;
			EXPECT_EQ(value.data, degrees);
			EXPECT_EQ(pos.degrees, saturated_atoi(degrees.c_str()));
		}
	}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Shapes, PositionAsAtof, ::testing::Values(
	// What receivers send.
	AtofCase{"4807.038", "receiver"},
	AtofCase{"01131.000", "receiver"},
	AtofCase{"5321.6802", "receiver"},
	AtofCase{"00630.3372", "receiver"},
	AtofCase{"4859.999999999", "receiver"},
	AtofCase{"12345.6789", "three degree digits"},
	AtofCase{"0000.0", "zero"},
	AtofCase{"4807.", "no fraction"},
	AtofCase{"4807.038*7A", "checksum after"},
	AtofCase{"4807.038,N", "next field after"},
	AtofCase{"4800.0000000000000000000001", "22 fraction digits"},
	AtofCase{"4890.07199254740992", "mantissa 2^53"},
	AtofCase{"4812.34567890123456", "mantissa below 2^53"},
	// Left to atof.
	AtofCase{"48 7.5", "white space"},
	AtofCase{"48\t7.5", "white space"},
	AtofCase{"48  .5", "white space"},
	AtofCase{"48\n\v.5", "white space"},
	AtofCase{"48-7.5", "sign"},
	AtofCase{"48+7.5", "sign"},
	AtofCase{"48 -.5", "sign"},
	AtofCase{"48-0.0", "sign (minus zero)"},
	AtofCase{"4807.5e3", "exponent"},
	AtofCase{"4807.5E-2", "exponent"},
	AtofCase{"4807.e1", "exponent"},
	AtofCase{"4807.5e", "exponent without digits"},
	AtofCase{"4807.5e+", "exponent without digits"},
	AtofCase{"4807.5e999", "exponent (overflow)"},
	AtofCase{"4807.5e-999", "exponent (underflow)"},
	AtofCase{"480x.8p1", "hex"},
	AtofCase{"480X.8P-1", "hex"},
	AtofCase{"48in.f", "letters (no inf)"},
	AtofCase{"4na.n", "letters (no nan)"},
	AtofCase{"48:7.5", "letters"},
	AtofCase{"4890.07199254740993", "mantissa 2^53 + 1"},
	AtofCase{"4807.12345678901234567", "long mantissa"},
	AtofCase{"4899.99999999999999999999", "long mantissa"},
	AtofCase{"4800.00000000000000000000001", "23 fraction digits"},
	AtofCase{"45.6789e0", "exponent"}));
// clang-format on

// Independently of atof: the comma locale reads the minutes only up to the
// point, and the plain locale afterwards is not held up by it.
TEST_F(LoadedPlugin, PositionFollowsTheLocalesDecimalPoint)
{
	auto position =
		converter<nmea_position_parse_fn>("nmea_position_parse");
	const locale_t comma = load_comma_locale(SATVIEW_TEST_LOCPATH);
	ASSERT_NE(comma, nullptr);
	char value[] = "4807.038";
	struct nmea_position pos;

	uselocale(comma);
	EXPECT_EQ(position(value, &pos), 0);
	uselocale(LC_GLOBAL_LOCALE);
	freelocale(comma);
	EXPECT_EQ(pos.minutes, 7.0);
	EXPECT_EQ(pos.degrees, 48);

	char again[] = "4807.038";
	EXPECT_EQ(position(again, &pos), 0);
	EXPECT_EQ(pos.minutes, 7.038);
}

// --- compass letter -------------------------------------------------------

struct DirectionCase {
	const char *value;  // nullptr: no value at all
	int code;
};

void PrintTo(const DirectionCase &c, std::ostream *os)
{
	if (c.value)
		print_value(c.value, os);
	else
		*os << "null";
}

class Direction : public LoadedPlugin,
		  public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Direction, GivesTheLetterCode)
{
	auto direction = converter<nmea_cardinal_direction_parse_fn>(
		"nmea_cardinal_direction_parse");
	const DirectionCase &c = GetParam();

	if (c.value) {
		HeapString value(c.value);
		EXPECT_EQ(direction(value.data), c.code) << c.value;
	} else {
		EXPECT_EQ(direction(nullptr), c.code);
	}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, Direction, ::testing::Values(
	DirectionCase{"N", 78}, DirectionCase{"E", 69},
	DirectionCase{"S", 83}, DirectionCase{"W", 87},
	DirectionCase{"North", 78}, DirectionCase{"West", 87},
	DirectionCase{"n", 0}, DirectionCase{"e", 0}, DirectionCase{"X", 0},
	DirectionCase{" N", 0}, DirectionCase{"*4A", 0}, DirectionCase{"", 0},
	DirectionCase{nullptr, 0}));
// clang-format on

// --- time of day ----------------------------------------------------------

struct TimeCase {
	const char *value;
	int result;
	int hour, min, sec;  // checked on success
};

void PrintTo(const TimeCase &c, std::ostream *os)
{
	print_value(c.value, os);
}

class TimeOfDay : public LoadedPlugin,
		  public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeOfDay, ParsesSixDigits)
{
	auto time_parse = converter<nmea_time_parse_fn>("nmea_time_parse");
	const TimeCase &c = GetParam();
	HeapString value(c.value);
	struct tm tm = filled_tm();

	ASSERT_EQ(time_parse(value.data, &tm), c.result) << c.value;
	if (c.result != 0)
		return;
	EXPECT_EQ(tm.tm_hour, c.hour);
	EXPECT_EQ(tm.tm_min, c.min);
	EXPECT_EQ(tm.tm_sec, c.sec);
	// Everything else was cleared before parsing.
	tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
	EXPECT_TRUE(all_zero(tm));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, TimeOfDay, ::testing::Values(
	TimeCase{"123519", 0, 12, 35, 19},
	TimeCase{"123519.00", 0, 12, 35, 19},
	TimeCase{"123519xyz", 0, 12, 35, 19},
	TimeCase{"000000", 0, 0, 0, 0},
	TimeCase{"235959", 0, 23, 59, 59},
	TimeCase{"1235", -1, 0, 0, 0},
	TimeCase{"12351", -1, 0, 0, 0},
	TimeCase{"1a3519", -1, 0, 0, 0},
	TimeCase{"243519", -1, 0, 0, 0},
	TimeCase{"126019", -1, 0, 0, 0},
	TimeCase{" 123519", -1, 0, 0, 0},
	TimeCase{"", -1, 0, 0, 0}));
// clang-format on

// A missing value still clears all 56 bytes first.
TEST_F(LoadedPlugin, TimeOfMissingValueClearsTheRecord)
{
	auto time_parse = converter<nmea_time_parse_fn>("nmea_time_parse");
	for (const char *value : {static_cast<const char *>(nullptr), ""}) {
		struct tm tm = filled_tm();
		EXPECT_EQ(time_parse(value, &tm), -1);
		EXPECT_TRUE(all_zero(tm));
	}
}

// --- date -----------------------------------------------------------------

struct DateCase {
	const char *value;
	int result;
	int mday, mon, year;  // struct tm fields, checked on success
};

void PrintTo(const DateCase &c, std::ostream *os)
{
	print_value(c.value, os);
}

class Date : public LoadedPlugin,
	     public ::testing::WithParamInterface<DateCase> {};

TEST_P(Date, ParsesSixDigitsAndKeepsTheTime)
{
	auto date_parse = converter<nmea_date_parse_fn>("nmea_date_parse");
	const DateCase &c = GetParam();
	HeapString value(c.value);
	struct tm tm {};
	tm.tm_hour = 12;
	tm.tm_min = 35;
	tm.tm_sec = 19;

	ASSERT_EQ(date_parse(value.data, &tm), c.result) << c.value;
	if (c.result != 0)
		return;
	EXPECT_EQ(tm.tm_mday, c.mday);
	EXPECT_EQ(tm.tm_mon, c.mon);
	EXPECT_EQ(tm.tm_year, c.year);
	EXPECT_EQ(tm.tm_hour, 12);
	EXPECT_EQ(tm.tm_min, 35);
	EXPECT_EQ(tm.tm_sec, 19);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, Date, ::testing::Values(
	DateCase{"230394", 0, 23, 2, 94},
	DateCase{"230305", 0, 23, 2, 105},
	DateCase{"010169", 0, 1, 0, 69},
	DateCase{"311268", 0, 31, 11, 168},
	DateCase{"290200", 0, 29, 1, 100},
	DateCase{"230394.5", 0, 23, 2, 94},
	DateCase{"2303", -1, 0, 0, 0},
	DateCase{"23039", -1, 0, 0, 0},
	DateCase{"320394", -1, 0, 0, 0},
	DateCase{"231394", -1, 0, 0, 0},
	DateCase{"23-394", -1, 0, 0, 0},
	DateCase{"", -1, 0, 0, 0}));
// clang-format on

// Every six-digit string, with each kind of character after it, into each
// kind of record as the caller may hand it, in each locale the tests use:
// the result and all of struct tm are those of strptime("%d%m%y") and the
// six-character rule. The locale is the thread's, as strptime reads it.
struct DateLocale {
	const char *name;
	const char *locpath;  // null: the system's locales
};

void PrintTo(const DateLocale &l, std::ostream *os)
{
	*os << l.name;
}

// The value, then result and the date's fields of converter and strptime.
std::string date_mismatch(const char *value, int result, const struct tm &tm,
			  int strptime_result, const struct tm &strptime_tm)
{
	std::ostringstream out;
	const auto fields = [&out](int r, const struct tm &t) {
		out << r << " mday " << t.tm_mday << " mon " << t.tm_mon
		    << " year " << t.tm_year << " wday " << t.tm_wday
		    << " yday " << t.tm_yday;
	};
	print_value(value, &out);
	out << ": ";
	fields(result, tm);
	out << "; strptime ";
	fields(strptime_result, strptime_tm);
	return out.str();
}

class DateAsStrptime : public LoadedPlugin,
		       public ::testing::WithParamInterface<DateLocale> {};

TEST_P(DateAsStrptime, EverySixDigitDate)
{
	auto date_parse = converter<nmea_date_parse_fn>("nmea_date_parse");
	auto time_parse = converter<nmea_time_parse_fn>("nmea_time_parse");
	const DateLocale &l = GetParam();
	const locale_t locale = load_locale(l.locpath, LC_ALL, l.name);
	ASSERT_NE(locale, nullptr) << l.name;

	// The end of the field, a seventh digit, the next field, white space,
	// a byte that is a letter in Latin-1 and no character in UTF-8.
	const char *const suffixes[] = {"", "7", ",", " ", "\xe9"};

	struct tm zero {};
	struct tm time_of_day = filled_tm();
	ASSERT_EQ(time_parse("123519", &time_of_day), 0);
	struct tm local {};
	const time_t when = 1700000000;
	ASSERT_NE(localtime_r(&when, &local), nullptr);
	local.tm_isdst = 1;
	local.tm_gmtoff = 3600;
	local.tm_zone = "CET";
	const struct tm records[] = {zero, filled_tm(), time_of_day, local};

	size_t dates = 0;
	int mismatches = 0;
	uselocale(locale);
	for (const char *suffix : suffixes) {
		const std::string text = std::string("000000") + suffix;
		HeapString value(text.c_str());
		for (int n = 0; n < 1000000; ++n) {
			for (int i = 5, rest = n; i >= 0; --i, rest /= 10)
				value.data[i] =
					static_cast<char>('0' + rest % 10);
			for (const struct tm &record : records) {
				struct tm expected = record;
				struct tm got = record;
				const char *end = strptime(value.data, "%d%m%y",
							   &expected);
				const int result =
					end && end - value.data == 6 ? 0 : -1;
				const int got_result =
					date_parse(value.data, &got);
				dates += got_result == 0;
				if (got_result == result &&
				    memcmp(&got, &expected, sizeof(got)) == 0)
					continue;
				if (++mismatches <= 10)
					ADD_FAILURE() << date_mismatch(
						value.data, got_result, got,
						result, expected);
			}
		}
	}
	uselocale(LC_GLOBAL_LOCALE);
	freelocale(locale);
	EXPECT_EQ(mismatches, 0);
	// Days 01-31 of months 01-12 of 100 years, whatever follows them.
	EXPECT_EQ(dates, size_t{31} * 12 * 100 * std::size(suffixes) *
				 std::size(records));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locales, DateAsStrptime, ::testing::Values(
	DateLocale{"C", nullptr},
	DateLocale{"C.UTF-8", nullptr},
	DateLocale{comma_locale_name, SATVIEW_TEST_LOCPATH}),
	[](const ::testing::TestParamInfo<DateLocale> &info) {
		std::string name = info.param.name;
		std::replace_if(name.begin(), name.end(),
				[](char c) { return !isalnum(c); }, '_');
		return name;
	});
// clang-format on

// A missing date leaves the record as it was.
TEST_F(LoadedPlugin, DateOfMissingValueLeavesTheRecord)
{
	auto date_parse = converter<nmea_date_parse_fn>("nmea_date_parse");
	for (const char *value : {static_cast<const char *>(nullptr), ""}) {
		struct tm tm = filled_tm();
		const struct tm before = tm;
		EXPECT_EQ(date_parse(value, &tm), -1);
		EXPECT_EQ(memcmp(&tm, &before, sizeof(tm)), 0);
	}
}

// The time converter then the date converter on one record give one
// complete calendar time: 23 March 1994, 12:35:19 UTC.
TEST_F(LoadedPlugin, TimeThenDateMakeOneRecord)
{
	auto time_parse = converter<nmea_time_parse_fn>("nmea_time_parse");
	auto date_parse = converter<nmea_date_parse_fn>("nmea_date_parse");
	struct tm tm = filled_tm();

	ASSERT_EQ(time_parse("123519.00", &tm), 0);
	ASSERT_EQ(date_parse("230394", &tm), 0);

	EXPECT_EQ(tm.tm_year, 94);
	EXPECT_EQ(tm.tm_mon, 2);
	EXPECT_EQ(tm.tm_mday, 23);
	EXPECT_EQ(tm.tm_hour, 12);
	EXPECT_EQ(tm.tm_min, 35);
	EXPECT_EQ(tm.tm_sec, 19);
	EXPECT_EQ(timegm(&tm), static_cast<time_t>(764426119));
}

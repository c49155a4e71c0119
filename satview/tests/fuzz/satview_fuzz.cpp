// satview_fuzz.cpp - libFuzzer target over libsatview.so: the plug-in's
// parse (directly and through the host's sentence splitting) and the four
// converters, each checked against the properties it promises. The plug-in
// is an instrumented build of the same sources, loaded by path through the
// host like every other consumer.
//
// The position converter is held to atof bit for bit on arbitrary strings,
// in every rounding mode and also in a locale whose decimal point is a
// comma. The plug-in's build reports each case it leaves to atof; with
// SATVIEW_FUZZ_ALL_FALLBACKS set in the environment the run fails unless it
// met every one of them.
//
// An input's first byte picks the function (its value modulo 6: parse,
// sentence, position, direction, time, date), the second the slot index
// for parse or, for the position, the locale (bit 0: decimal comma) and
// the rounding mode (bits 1-2); the rest, up to the first NUL, is the
// value.
#include <locale.h>

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comma_locale.h"
#include "fallback_probe.h"
#include "nmea_host.h"

namespace {

struct nmea_host host;
nmea_position_parse_fn position_parse;
nmea_cardinal_direction_parse_fn direction_parse;
nmea_time_parse_fn time_parse;
nmea_date_parse_fn date_parse;

enum target : uint8_t {
	target_parse,
	target_sentence,
	target_position,
	target_direction,
	target_time,
	target_date,
	target_count
};

// The rounding modes the position converter must follow as atof does.
constexpr int rounding_modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD,
				  FE_TOWARDZERO};
locale_t comma_locale;

long fallbacks[satview_fallback_reasons];
const char *const fallback_names[satview_fallback_reasons] = {
	"not-two-digits", "long-fraction", "long-mantissa", "exponent", "radix",
};

#define CHECK(cond)                                                            \
	do {                                                                   \
		if (!(cond))                                                   \
			abort();                                               \
	} while (0)

// atoi's result, saturated to the int range.
int32_t reference(const char *value)
{
	errno = 0;
	const long v = strtol(value, nullptr, 10);
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int32_t>(v);
}

void fuzz_parse(const char *value, int index)
{
	int32_t slots[SATVIEW_SLOTS];
	int32_t before[SATVIEW_SLOTS];

	CHECK(host.allocate_data(&host.record) == 0);
	CHECK(host.set_default(&host.record) == 0);
	memcpy(before, host.record.data, sizeof(before));
	CHECK(host.parse(&host.record, value, index) == 0);
	memcpy(slots, host.record.data, sizeof(slots));
	for (int i = 0; i < SATVIEW_SLOTS; ++i)
		CHECK(slots[i] == (i == index ? reference(value) : before[i]));
	host.free_data(host.record.data);
}

void fuzz_sentence(const char *fields)
{
	char line[NMEA_HOST_MAX_SENTENCE + 16] = "$GPGSV,";
	void *block = nullptr;

	strncat(line, fields, sizeof(line) - strlen(line) - 1);
	if (nmea_host_sentence(&host, line, &block) != 1)
		return;

	// Field i is everything up to the next comma.
	int32_t slots[SATVIEW_SLOTS];
	memcpy(slots, block, sizeof(slots));
	const char *field = line + 7;
	for (int i = 0; i < SATVIEW_SLOTS; ++i) {
		if (field) {
			CHECK(slots[i] == reference(field));
			field = strchr(field, ',');
			if (field)
				++field;
		} else {
			CHECK(slots[i] == 0);
		}
	}
	nmea_host_release(&host, block);
}

// setting: bit 0 the comma locale, bits 1-2 the rounding mode.
void fuzz_position(char *value, size_t len, uint8_t setting)
{
	if (setting & 1)
		uselocale(comma_locale);
	fesetround(rounding_modes[(setting >> 1) % 4]);

	char *original = static_cast<char *>(malloc(len + 1));
	memcpy(original, value, len + 1);
	struct nmea_position pos;
	memset(&pos, 0xA5, sizeof(pos));

	const int r = position_parse(value, &pos);
	const char *point = strchr(original, '.');
	if (r == 0) {
		CHECK(point && point - original >= 2);
		const size_t cut = static_cast<size_t>(point - original) - 2;
		CHECK(strlen(value) == cut);
		CHECK(memcmp(value, original, cut) == 0);
		CHECK(pos.degrees == reference(value));
		const double minutes = atof(original + cut);
		CHECK(memcmp(&pos.minutes, &minutes, sizeof(minutes)) == 0);
	} else {
		CHECK(r == -1);
		CHECK(!point || point - original < 2);
		CHECK(strcmp(value, original) == 0);
		CHECK(pos.degrees == 0 && pos.minutes == 0.0);
	}
	fesetround(FE_TONEAREST);
	uselocale(LC_GLOBAL_LOCALE);
	free(original);
}

void fuzz_direction(const char *value)
{
	const int code = direction_parse(value);
	if (strchr("NESW", value[0]) && value[0])
		CHECK(code == value[0]);
	else
		CHECK(code == 0);
}

void fuzz_time(const char *value)
{
	struct tm tm;
	memset(&tm, 0xA5, sizeof(tm));
	if (time_parse(value, &tm) != 0)
		return;
	CHECK(tm.tm_hour >= 0 && tm.tm_hour <= 23);
	CHECK(tm.tm_min >= 0 && tm.tm_min <= 59);
	CHECK(tm.tm_sec >= 0 && tm.tm_sec <= 61);
	CHECK(tm.tm_mday == 0 && tm.tm_mon == 0 && tm.tm_year == 0);
	// Time then date on one record.
	if (date_parse(value, &tm) == 0)
		CHECK(tm.tm_mday >= 1 && tm.tm_mday <= 31);
}

void fuzz_date(const char *value)
{
	struct tm tm;
	memset(&tm, 0, sizeof(tm));
	tm.tm_hour = 7;
	// Result and record as strptime and the six-character rule give them.
	struct tm expected = tm;
	const char *end =
		*value ? strptime(value, "%d%m%y", &expected) : nullptr;
	const int result = end && end - value == 6 ? 0 : -1;
	CHECK(date_parse(value, &tm) == result);
	CHECK(memcmp(&tm, &expected, sizeof(tm)) == 0);
	if (result != 0)
		return;
	CHECK(tm.tm_mday >= 1 && tm.tm_mday <= 31);
	CHECK(tm.tm_mon >= 0 && tm.tm_mon <= 11);
	CHECK(tm.tm_year >= 69 && tm.tm_year <= 168);
	CHECK(tm.tm_hour == 7);
}

void release_locale()
{
	freelocale(comma_locale);
}

void check_fallbacks()
{
	bool all = true;

	fprintf(stderr, "position fallbacks met:");
	for (int i = 0; i < satview_fallback_reasons; ++i) {
		fprintf(stderr, " %s=%ld", fallback_names[i], fallbacks[i]);
		all = all && fallbacks[i] > 0;
	}
	fprintf(stderr, "\n");
	if (!all) {
		fprintf(stderr, "not every fallback was met\n");
		_Exit(1);
	}
}

}  // namespace

// Called by the plug-in each time it leaves the minutes to atof.
extern "C" void satview_fallback_probe(enum satview_fallback reason)
{
	CHECK(reason >= 0 && reason < satview_fallback_reasons);
	++fallbacks[reason];
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	comma_locale = load_comma_locale(SATVIEW_FUZZ_LOCPATH);
	if (!comma_locale) {
		fprintf(stderr, "no locale %s in %s\n", comma_locale_name,
			SATVIEW_FUZZ_LOCPATH);
		abort();
	}
	atexit(release_locale);
	if (getenv("SATVIEW_FUZZ_ALL_FALLBACKS"))
		atexit(check_fallbacks);

	if (nmea_host_open(&host, SATVIEW_FUZZ_PLUGIN) != 0)
		abort();
	position_parse = reinterpret_cast<nmea_position_parse_fn>(
		nmea_host_symbol(&host, "nmea_position_parse"));
	direction_parse = reinterpret_cast<nmea_cardinal_direction_parse_fn>(
		nmea_host_symbol(&host, "nmea_cardinal_direction_parse"));
	time_parse = reinterpret_cast<nmea_time_parse_fn>(
		nmea_host_symbol(&host, "nmea_time_parse"));
	date_parse = reinterpret_cast<nmea_date_parse_fn>(
		nmea_host_symbol(&host, "nmea_date_parse"));
	if (!position_parse || !direction_parse || !time_parse || !date_parse)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const uint8_t which = data[0] % target_count;
	const int index = static_cast<int8_t>(data[1]) % 10;

	// The value: the rest, cut at its first NUL, in a buffer of exactly
	// its size so that any stray access is caught.
	const uint8_t *text = data + 2;
	const size_t len =
		strnlen(reinterpret_cast<const char *>(text), size - 2);
	char *value = static_cast<char *>(malloc(len + 1));
	memcpy(value, text, len);
	value[len] = '\0';

	switch (which) {
	case target_parse:
		fuzz_parse(value, index);
		break;
	case target_sentence:
		fuzz_sentence(value);
		break;
	case target_position:
		fuzz_position(value, len, data[1]);
		break;
	case target_direction:
		fuzz_direction(value);
		break;
	case target_time:
		fuzz_time(value);
		break;
	case target_date:
		fuzz_date(value);
		break;
	}
	free(value);
	return 0;
}

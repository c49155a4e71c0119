// options.h - tavren-cand's command line: one table of its options (name,
// short name, value, limits, default, help), from which the help, the
// parsing and its refusals come.
#ifndef TAVREN_CAN_OPTIONS_H
#define TAVREN_CAN_OPTIONS_H

#include "settings.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

constexpr uint32_t CAND_MAX_BITRATE = 1000000;
constexpr uint32_t CAND_DEFAULT_BITRATE = 500000;
constexpr uint32_t CAND_DEFAULT_OSCILLATOR = 16000000;
constexpr uint32_t CAND_MIN_POLL_US = 50;
constexpr uint32_t CAND_MAX_POLL_US = 100000;
constexpr uint32_t CAND_POLL_BIT_TIMES = 256;  // default poll interval
constexpr uint32_t CAND_DEFAULT_POLL_LOW_US = 100;
constexpr uint32_t CAND_DEFAULT_POLL_HIGH_US = 10000;
constexpr uint32_t CAND_MAX_RESTART_MS = 3600000;

// What the command line asks for; cand_parse starts from the table's
// defaults.
struct cand_command {
	const char *device = nullptr;
	uint32_t bitrate = 0;
	uint32_t oscillator = 0;
	uint32_t poll_us = 0;  // 0: from the bit rate
	bool reset = false;
	const char *ifname = nullptr;
	can_settings can;  // the controller's settings
};

// How an option's value is read, and what it sets.
enum cand_option_kind {
	CAND_FLAG,          // bool true
	CAND_NUMBER,        // uint32_t, decimal, min to max
	CAND_PATH,          // const char *, as given
	CAND_SAMPLE_POINT,  // uint32_t per mille, "0." and 1-3 decimals
	CAND_FILTER,        // can_filter_set, added to
	CAND_RESET,         // bool true; the others then taken as they come
	CAND_HELP,
	CAND_VERSION,
};

struct cand_option {
	const char *name = nullptr;
	char short_name = 0;          // 0: none
	const char *alias = nullptr;  // another long name, not in the help
	const char *arg = nullptr;    // its value in the help; nullptr: none
	cand_option_kind kind = CAND_FLAG;
	size_t field = 0;  // where in cand_command the value goes
	// The limits: of a number, of a sample point (per mille), of the
	// count of filters; in the help and the refusal when shows_range.
	uint32_t min = 0, max = 0;
	bool shows_range = false;
	// The default in the help: a number (has_number_default), a text, or
	// a number of bit times with the interval at the default bit rate.
	bool has_number_default = false;
	uint32_t number_default = 0;
	const char *text_default = nullptr;
	bool default_in_bit_times = false;
	const char *what = nullptr;     // the value in "invalid WHAT '...'"
	const char *refusal = nullptr;  // that line's parenthesis
	const char *help = nullptr;     // {range} and {default} filled in
	bool setting = false;           // one of the controller's settings
};

extern const cand_option cand_options[];
extern const size_t cand_option_count;

// The default time between two looks at the controller: half the time in
// which the receive FIFO (64 bytes, four extended 8-byte frames of some
// 128 bits each) can fill, 256 bit times, kept between 0.1 and 10 ms.
uint32_t cand_default_poll_us(uint32_t bitrate);

// An option's range ("1 to 1000000") and default ("500000", lines joined
// by a space), as the help shows them; "" when it shows none.
void cand_option_range(const cand_option *o, char *buf, size_t n);
void cand_option_default(const cand_option *o, char *buf, size_t n);

// One error line on standard error: "tavren-cand: " and the message.
void cand_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The help text.
void cand_print_usage(FILE *out);

enum cand_parsed {
	CAND_RUN,  // the bridge, or --reset
	CAND_HELP_ASKED,
	CAND_VERSION_ASKED,
	CAND_WRONG,  // a bad command line, reported on standard error
};

// Reads the command line into *c (the table's defaults first). --reset
// takes the bridge's options whatever they say: with it, a bad value or
// option is passed over, not reported.
cand_parsed cand_parse(int argc, char **argv, cand_command *c);

#endif

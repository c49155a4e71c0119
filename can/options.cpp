// options.cpp - tavren-cand's options, their help and their parsing.
#include "options.h"

#include "TAVREN_CAN1.h"

#include <errno.h>
#include <getopt.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

// Turns the command line into a cand_command and prints the help, both from one table, so that an
// option's names, limits, default and texts stay in step. Each row carries the offset of its
// member, through which cand_parse stores first a fixed default and then the value given.
// getopt_long works on lists built from the same table, and the value it returns leads back to the
// row. Placeholders in the help and refusal texts are filled in by expand, into buffers of fixed
// size. Paths and the interface name are kept as pointers into argv, which must outlive the
// command.
#define FIELD(member) offsetof(cand_command, member)

// clang-format off
const cand_option cand_options[] = {
	{.name = "device", .short_name = 'd', .arg = "PATH",
	 .kind = CAND_PATH, .field = FIELD(device),
	 .text_default = TAVREN_CAN1_NODE,
	 .help = "register window (default {default})"},
	{.name = "bitrate", .short_name = 'b', .arg = "BPS",
	 .kind = CAND_NUMBER, .field = FIELD(bitrate),
	 .min = 1, .max = CAND_MAX_BITRATE, .shows_range = true,
	 .has_number_default = true, .number_default = CAND_DEFAULT_BITRATE,
	 .what = "bit rate", .refusal = "{range}",
	 .help = "CAN bit rate, {range} (default {default})"},
	{.name = "oscillator", .short_name = 'o', .alias = "clock", .arg = "HZ",
	 .kind = CAND_NUMBER, .field = FIELD(oscillator),
	 .min = 2, .max = UINT32_MAX,
	 .has_number_default = true, .number_default = CAND_DEFAULT_OSCILLATOR,
	 .what = "oscillator frequency", .refusal = "Hz",
	 .help = "the controller's oscillator (crystal), twice the\n"
		 "CAN clock that ip -details calls clock\n"
		 "(default {default}; --clock HZ is the same)"},
	{.name = "poll-interval", .short_name = 'p', .arg = "US",
	 .kind = CAND_NUMBER, .field = FIELD(poll_us),
	 .min = CAND_MIN_POLL_US, .max = CAND_MAX_POLL_US, .shows_range = true,
	 .number_default = CAND_POLL_BIT_TIMES, .default_in_bit_times = true,
	 .what = "poll interval", .refusal = "{range} us",
	 .help = "time between two looks at the controller,\n"
		 "{range} (default {default})"},
	{.name = "reset", .short_name = 'r',
	 .kind = CAND_RESET, .field = FIELD(reset),
	 .help = "put the controller in reset mode and exit"},
	{.name = "sample-point", .arg = "RATIO",
	 .kind = CAND_SAMPLE_POINT, .field = FIELD(can.sample_point),
	 .min = 1, .max = 999, .shows_range = true,
	 .text_default = "0.875 up to 500 kbit/s, 0.8 up to\n"
			 "800 kbit/s, 0.75 above",
	 .what = "sample point", .refusal = "{range}",
	 .help = "the sample point aimed at, {range}\n(default {default})",
	 .setting = true},
	{.name = "sjw", .arg = "N",
	 .kind = CAND_NUMBER, .field = FIELD(can.sjw),
	 .min = 1, .max = CAN_TIMING_SJW_MAX, .shows_range = true,
	 .has_number_default = true, .number_default = 1,
	 .what = "sjw", .refusal = "{range}",
	 .help = "synchronisation jump width, {range} tq\n"
		 "(default {default}; at most phase-seg2)",
	 .setting = true},
	{.name = "triple-sampling",
	 .kind = CAND_FLAG, .field = FIELD(can.triple_sampling),
	 .help = "three samples per bit (BTR1.SAM)",
	 .setting = true},
	{.name = "listen-only",
	 .kind = CAND_FLAG, .field = FIELD(can.listen_only),
	 .help = "never acknowledge nor transmit (MOD.LOM);\n"
		 "frames sent on IFNAME are counted, not sent",
	 .setting = true},
	{.name = "presume-ack",
	 .kind = CAND_FLAG, .field = FIELD(can.presume_ack),
	 .help = "a transmission needs no acknowledgement\n"
		 "(self-test mode, MOD.STM)",
	 .setting = true},
	{.name = "loopback",
	 .kind = CAND_FLAG, .field = FIELD(can.loopback),
	 .help = "the bridge's own frames come back on IFNAME\n"
		 "(self-reception request, CMR.SRR)",
	 .setting = true},
	{.name = "one-shot",
	 .kind = CAND_FLAG, .field = FIELD(can.one_shot),
	 .help = "no repetition after an error or lost\n"
		 "arbitration (CMR.AT with the request)",
	 .setting = true},
	{.name = "berr-reporting",
	 .kind = CAND_FLAG, .field = FIELD(can.berr_reporting),
	 .help = "every bus error and lost arbitration as an\n"
		 "error frame (IER.BEIE, IER.ALIE)",
	 .setting = true},
	{.name = "cc-len8-dlc",
	 .kind = CAND_FLAG, .field = FIELD(can.cc_len8_dlc),
	 .help = "DLC 9-15 of 8-byte frames in len8_dlc",
	 .setting = true},
	{.name = "restart-ms", .arg = "MS",
	 .kind = CAND_NUMBER, .field = FIELD(can.restart_ms),
	 .min = 0, .max = CAND_MAX_RESTART_MS, .shows_range = true,
	 .has_number_default = true, .number_default = CAN_RESTART_MS,
	 .what = "restart delay", .refusal = "{range} ms",
	 .help = "restart after bus-off after MS ms, {range}\n"
		 "(default {default}; 0: stay bus-off)",
	 .setting = true},
	{.name = "filter", .arg = "ID:MASK[,ID:MASK...]",
	 .kind = CAND_FILTER, .field = FIELD(can.filters),
	 .min = 1, .max = CAN_FILTERS_MAX,
	 .what = "filter",
	 .refusal = "ID:MASK or ID~MASK in hexadecimal, at most {max}",
	 .help = "only the frames that match reach IFNAME, as\n"
		 "for candump (ID~MASK: those that do not; 8\n"
		 "hex digits or above 0x7ff: extended); the\n"
		 "acceptance filter holds back what it can",
	 .setting = true},
	{.name = "help", .short_name = 'h', .kind = CAND_HELP,
	 .help = "this text"},
	{.name = "version", .short_name = 'V', .kind = CAND_VERSION,
	 .help = "the version"},
};
// clang-format on
const size_t cand_option_count = sizeof(cand_options) / sizeof(cand_options[0]);

#undef FIELD

namespace {

constexpr const char USAGE_HEAD[] =
	"usage: tavren-cand [options] IFNAME\n"
	"       tavren-cand --reset [-d PATH]\n"
	"Bridges the SJA1000 behind the TAVREN_CAN1 register window to the\n"
	"SocketCAN interface IFNAME (an existing vcan or vxcan; while it is\n"
	"down, the controller is off the bus).\n";
constexpr const char USAGE_SETTINGS[] =
	"The controller's settings, as ip link set DEV type can names them:\n";
constexpr const char USAGE_TAIL[] =
	"Stops on SIGHUP, SIGINT, SIGQUIT or SIGTERM, leaving the controller in\n"
	"reset mode; SIGUSR1 prints the counts so far.\n";
// The column of the help texts; a longer option goes on a line of its own.
constexpr int HELP_COLUMN = 26;

// Text appended to a buffer, cut at its end.
struct text {
	char *buf;
	size_t n, at;
};

// vsnprintf returns the uncut length: with n 10 and at 6, seven more characters leave three and
// the zero byte in buf and put at to 13, past n, so that later calls return at once.
void append(text *t, const char *fmt, ...)
{
	va_list ap;

	if (t->at >= t->n)
		return;
	va_start(ap, fmt);
	const int k = vsnprintf(t->buf + t->at, t->n - t->at, fmt, ap);
	va_end(ap);
	if (k > 0)
		t->at += size_t(k);
}

// A limit as the option writes it: a sample point as a ratio.
void append_limit(text *t, const cand_option *o, uint32_t v)
{
	// Sample points are held in per mille, so 1 and 999 print as 0.001 and 0.999; the three digits
	// keep the leading zeros.
	if (o->kind == CAND_SAMPLE_POINT)
		append(t, "0.%03u", v);
	else
		append(t, "%u", v);
}

// s with {range}, {default} and {max} filled in for o; newlines as they
// are, or as join when it is not nullptr.
void expand(text *t, const cand_option *o, const char *s, const char *join)
{
	// Each turn copies up to the nearer of the next brace and the next newline, deals with that
	// one and goes on behind it. A '{' needs its '}' later in the same string.
	while (*s) {
		const char *brace = strchr(s, '{');
		const char *nl = strchr(s, '\n');
		const char *stop = brace && (!nl || brace < nl) ? brace : nl;

		if (!stop) {
			append(t, "%s", s);
			return;
		}
		append(t, "%.*s", int(stop - s), s);
		if (stop == nl) {
			append(t, "%s", join ? join : "\n");
			s = nl + 1;
			continue;
		}
		const char *end = strchr(brace, '}');
		const size_t len = size_t(end - brace - 1);
		// A placeholder that is neither range nor max counts as the default, which a row gives in
		// bit times, as a number or as text.
		if (!strncmp(brace + 1, "range", len)) {
			append_limit(t, o, o->min);
			append(t, " to ");
			append_limit(t, o, o->max);
		} else if (!strncmp(brace + 1, "max", len)) {
			append(t, "%u", o->max);
		} else if (o->default_in_bit_times) {
			append(t, "%u bit times, %u at", o->number_default,
			       cand_default_poll_us(CAND_DEFAULT_BITRATE));
			append(t, "%s", join ? join : "\n");
			append(t, "%u kbit/s", CAND_DEFAULT_BITRATE / 1000);
		} else if (o->has_number_default) {
			append(t, "%u", o->number_default);
		} else {
			// The text default goes through expand again so that its own newlines become join too;
			// it must not contain {default} itself, or the recursion would not end.
			expand(t, o, o->text_default, join);
		}
		s = end + 1;
	}
}

// A decimal number from min to max.
bool parse_number(const char *s, uint32_t min, uint32_t max, uint32_t *out)
{
	char *end;

	// strtoull would skip spaces and take a sign, turning -1 into a huge number; asking for a
	// digit first shuts out both, and the empty string.
	if (*s < '0' || *s > '9')
		return false;
	errno = 0;
	const unsigned long long v = strtoull(s, &end, 10);
	// errno tells of overflow, *end of trailing characters such as the k of 500k. A refused number
	// leaves out untouched, so the field keeps the value it had.
	if (errno || *end || v < min || v > max)
		return false;
	*out = uint32_t(v);
	return true;
}

// A sample point as ip writes it, "0." and one to three decimals, into per
// mille (1 to 999), exactly.
bool parse_sample_point(const char *s, uint32_t *per_mille)
{
	// scale is the worth of the digit last read: 0.875 adds 8 x 100, 7 x 10 and 5 x 1, and 0.8
	// ends at 800. A fourth digit finds scale at 1 and is refused rather than rounded.
	uint32_t v = 0, scale = 1000;

	if (s[0] != '0' || s[1] != '.' || !s[2])
		return false;
	for (s += 2; *s; s++) {
		if (*s < '0' || *s > '9' || scale == 1)
			return false;
		scale /= 10;
		v += uint32_t(*s - '0') * scale;
	}
	if (v == 0)
		return false;
	*per_mille = v;
	return true;
}

// The offset carries no type, so T must be that of the member: bool for flags and reset, uint32_t
// for numbers and sample points, const char * for paths, can_filter_set for filters.
template <typename T> T *field_of(cand_command *c, const cand_option *o)
{
	return reinterpret_cast<T *>(reinterpret_cast<char *>(c) + o->field);
}

// Takes o's value arg into c: whether it is valid.
bool take_value(const cand_option *o, const char *arg, cand_command *c)
{
	switch (o->kind) {
	case CAND_FLAG:
	case CAND_RESET:
		*field_of<bool>(c, o) = true;
		return true;
	case CAND_NUMBER:
		return parse_number(arg, o->min, o->max,
				    field_of<uint32_t>(c, o));
	case CAND_PATH:
		*field_of<const char *>(c, o) = arg;
		return true;
	case CAND_SAMPLE_POINT:
		return parse_sample_point(arg, field_of<uint32_t>(c, o));
	case CAND_FILTER:
		// Repeated --filter options add to one set, while for a number or a path the last one
		// given wins. can_filter_parse returns 0 on success, hence the negation.
		return !can_filter_parse(arg, field_of<can_filter_set>(c, o));
	case CAND_HELP:
	case CAND_VERSION:
		break;
	}
	return true;
}

// An argument as an error line shows it: at most SHOWN_MAX bytes, cut
// with "..." beyond (a value of any length is echoed in a line).
constexpr size_t SHOWN_MAX = 64;
const char *shown(const char *arg)
{
	// Room for 64 bytes, three dots and the zero byte. Calls share this buffer, so one message can
	// hold only one shortened argument.
	static char buf[SHOWN_MAX + 4];

	if (strlen(arg) <= SHOWN_MAX)
		return arg;
	memcpy(buf, arg, SHOWN_MAX);
	memcpy(buf + SHOWN_MAX, "...", 4);
	return buf;
}

// What getopt_long refused in arg (short: optopt), as a line: a value
// given to a flag, a prefix that names more than one long option (they
// are listed), or an option that does not exist.
const char *what_is_wrong(const char *arg, int optopt, const option *longopts)
{
	static char line[512];

	if (strncmp(arg, "--", 2)) {
		snprintf(line, sizeof(line), "unknown option -%c", optopt);
		return line;
	}
	const char *name = arg + 2;
	const char *eq = strchr(name, '=');
	const size_t len = eq ? size_t(eq - name) : strlen(name);
	const option *match = nullptr;
	int matches = 0;
	for (const option *l = longopts; l->name; l++) {
		if (strncmp(l->name, name, len))
			continue;
		// A full name wins over longer names that begin with it, as it does in getopt_long.
		if (strlen(l->name) == len) {
			match = l;
			matches = 1;
			break;
		}
		// Two names of one option (--oscillator, --clock) are one.
		if (!match || match->val != l->val) {
			match = match ? match : l;
			matches++;
		}
	}
	if (matches == 1 && eq && match->has_arg == no_argument) {
		snprintf(line, sizeof(line), "option --%s takes no value",
			 match->name);
		return line;
	}
	if (matches > 1) {
		// For --re the line reads: ambiguous option --re (--reset, --restart-ms). The typed name
		// is cut to 64 bytes so that the list finds room; n counts uncut lengths, so reaching
		// sizeof(line) ends the loop.
		int n = snprintf(line, sizeof(line),
				 "ambiguous option --%.*s (",
				 int(len < SHOWN_MAX ? len : SHOWN_MAX), name);
		const char *sep = "";
		for (const option *l = longopts;
		     l->name && n < int(sizeof(line)); l++) {
			if (strncmp(l->name, name, len))
				continue;
			n += snprintf(line + n, sizeof(line) - size_t(n),
				      "%s--%s", sep, l->name);
			sep = ", ";
		}
		if (n < int(sizeof(line)))
			snprintf(line + n, sizeof(line) - size_t(n), ")");
		return line;
	}
	snprintf(line, sizeof(line), "unknown option %s", shown(arg));
	return line;
}

// Values getopt_long returns for the options without a short name: this
// plus their index in the table.
constexpr int LONG_ONLY = 256;

// getopt_long's view of the table: the long options (an alias after its
// option) and the short ones, "-" or "" in front of ":".
struct getopt_table {
	option longopts[2 * 32 + 1];
	char shortopts[2 * 32 + 3];
};
// make_getopt_table has no other bound: 32 options with an alias and a value each still leave room
// for the end marks.
static_assert(sizeof(cand_options) / sizeof(cand_options[0]) <= 32,
	      "getopt_table holds every option");

void make_getopt_table(getopt_table *g)
{
	size_t l = 0, s = 0;

	// The leading ':' makes getopt_long return ':' for a missing value, which cand_parse can then
	// tell from the '?' of an unknown option.
	g->shortopts[s++] = ':';
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option *o = &cand_options[i];
		const int has_arg = o->arg ? required_argument : no_argument;
		// An option and its alias share val, so --clock and --oscillator both come back as 'o';
		// --sjw, in row 6 and without a letter, comes back as 262.
		const int val =
			o->short_name ? o->short_name : LONG_ONLY + int(i);

		g->longopts[l++] = option{o->name, has_arg, nullptr, val};
		if (o->alias)
			g->longopts[l++] =
				option{o->alias, has_arg, nullptr, val};
		if (o->short_name) {
			g->shortopts[s++] = o->short_name;
			if (o->arg)
				g->shortopts[s++] = ':';
		}
	}
	g->longopts[l] = option{};
	g->shortopts[s] = '\0';
}

const cand_option *option_of(int val)
{
	// Values from 256 up cannot be a letter, so the two ranges do not meet. The ':' and '?' of an
	// error and the 1 that stands for a plain argument in the first pass match no row and give
	// nullptr.
	if (val >= LONG_ONLY && size_t(val - LONG_ONLY) < cand_option_count)
		return &cand_options[val - LONG_ONLY];
	for (size_t i = 0; i < cand_option_count; i++) {
		if (cand_options[i].short_name &&
		    cand_options[i].short_name == val)
			return &cand_options[i];
	}
	return nullptr;
}

}  // namespace

void cand_fail(const char *fmt, ...)
{
	va_list ap;

	fputs("tavren-cand: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
}

uint32_t cand_default_poll_us(uint32_t bitrate)
{
	// The product is formed in 64 bits so that it cannot wrap; bitrate must not be 0. At 500000
	// bit/s a bit lasts 2 us, so us is twice CAND_POLL_BIT_TIMES before the limits below are
	// applied.
	const uint64_t us = uint64_t(CAND_POLL_BIT_TIMES) * 1000000 / bitrate;

	if (us < CAND_DEFAULT_POLL_LOW_US)
		return CAND_DEFAULT_POLL_LOW_US;
	if (us > CAND_DEFAULT_POLL_HIGH_US)
		return CAND_DEFAULT_POLL_HIGH_US;
	return uint32_t(us);
}

void cand_option_range(const cand_option *o, char *buf, size_t n)
{
	text t = {buf, n, 0};

	// Nothing is appended for an option without a range, so the empty string is set beforehand.
	if (n)
		buf[0] = '\0';
	if (o->shows_range)
		expand(&t, o, "{range}", " ");
}

void cand_option_default(const cand_option *o, char *buf, size_t n)
{
	text t = {buf, n, 0};

	if (n)
		buf[0] = '\0';
	if (o->has_number_default || o->text_default || o->default_in_bit_times)
		expand(&t, o, "{default}", " ");
}

void cand_print_usage(FILE *out)
{
	bool settings = false;

	fputs(USAGE_HEAD, out);
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option *o = &cand_options[i];
		char help[512];
		text t = {help, sizeof(help), 0};
		char indent[HELP_COLUMN + 2] = "\n";

		// The heading is printed on the step from a general option to a setting, so the settings
		// must stand together in the table or it would appear twice.
		if (o->setting && !settings)
			fputs(USAGE_SETTINGS, out);
		settings = o->setting;
		// indent is a newline and 26 spaces: as join it sets continuation lines under the first,
		// and further down it moves a whole help text to a line of its own.
		memset(indent + 1, ' ', HELP_COLUMN);
		indent[HELP_COLUMN + 1] = '\0';
		expand(&t, o, o->help, indent);

		int col;
		if (o->short_name)
			col = fprintf(out, "  -%c, --%s", o->short_name,
				      o->name);
		else
			col = fprintf(out, "      --%s", o->name);
		if (o->arg)
			col += fprintf(out, " %s", o->arg);
		// At least two spaces part option and help: "-b, --bitrate BPS" ends at column 19 and gets
		// 7, while the 35 columns of --filter send its help to the next line.
		if (col > HELP_COLUMN - 2)
			fprintf(out, "%s%s\n", indent, help);
		else
			fprintf(out, "%*s%s\n", HELP_COLUMN - col, "", help);
	}
	fputs(USAGE_TAIL, out);
}

cand_parsed cand_parse(int argc, char **argv, cand_command *c)
{
	getopt_table g;
	int v;

	*c = cand_command{};
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option *o = &cand_options[i];

		// The poll interval and the sample point have no fixed number, since theirs depend on the
		// bit rate; they stay as cand_command{} makes them.
		if (o->kind == CAND_NUMBER && o->has_number_default)
			*field_of<uint32_t>(c, o) = o->number_default;
		else if (o->kind == CAND_PATH)
			*field_of<const char *>(c, o) = o->text_default;
	}
	make_getopt_table(&g);
	// --reset takes the bridge's options whatever they say (the service
	// passes it the same ones, and a controller must go off the bus even
	// when they no longer make sense): a first pass looks for it, and
	// with it the second takes what it can and reports nothing.
	// ("-": arguments in their order, argv left as it is for the second.)
	char first[sizeof(g.shortopts) + 1] = "-";
	strcpy(first + 1, g.shortopts);
	// opterr 0 keeps getopt_long silent, as cand_fail writes the messages. optind 0 makes glibc
	// start afresh and read the prefix of the new option string, which 1 would not.
	opterr = 0;
	optind = 0;
	while ((v = getopt_long(argc, argv, first, g.longopts, nullptr)) !=
	       -1) {
		const cand_option *o = option_of(v);

		if (o && o->kind == CAND_RESET)
			c->reset = true;
	}
	// This pass may reorder argv, moving plain arguments behind the options, so IFNAME can be
	// written before them and is still found at optind afterwards.
	optind = 0;
	while ((v = getopt_long(argc, argv, g.shortopts, g.longopts,
				nullptr)) != -1) {
		const cand_option *o = option_of(v);

		// Help and version end the parse where they stand: a wrong option in front of them is
		// reported first, unless --reset is given.
		if (o && o->kind == CAND_HELP)
			return CAND_HELP_ASKED;
		if (o && o->kind == CAND_VERSION)
			return CAND_VERSION_ASKED;
		if (o && take_value(o, optarg, c))
			continue;
		// With --reset nothing is wrong.
		if (c->reset)
			continue;
		if (v == ':') {
			cand_fail("option %s needs a value (try --help)",
				  argv[optind - 1]);
			return CAND_WRONG;
		}
		if (!o) {
			cand_fail("%s (try --help)",
				  what_is_wrong(argv[optind - 1], optopt,
						g.longopts));
			return CAND_WRONG;
		}
		// take_value can refuse only numbers, sample points and filters, so those are the rows
		// that need what and refusal.
		char limits[128];
		text t = {limits, sizeof(limits), 0};
		expand(&t, o, o->refusal, " ");
		cand_fail("invalid %s '%s' (%s)", o->what, shown(optarg),
			  limits);
		return CAND_WRONG;
	}
	if (c->reset) {
		// Wrong options are forgiven with --reset, but a plain argument is not; ifname stays as
		// cand_command{} left it.
		if (optind != argc) {
			cand_fail("--reset takes no interface (try --help)");
			return CAND_WRONG;
		}
		return CAND_RUN;
	}
	if (optind != argc - 1) {
		cand_fail(optind == argc ? "no interface given (try --help)"
					 : "one interface only (try --help)");
		return CAND_WRONG;
	}
	c->ifname = argv[optind];
	return CAND_RUN;
}

/*
 * satview.h - ABI of libsatview.so, the GPGSV (GPS satellites in view)
 * sentence plug-in for NMEA 0183 parsing hosts, of its siblings for the other
 * talkers' GSV sentences (libsatview-glgsv.so for GLGSV, and so on: the same
 * entry points, record and block, each storing its own word), and of the
 * four NMEA field converters exported beside them.
 *
 * Usable from C (C11 or later for the layout checks) and C++. The layouts
 * below are fixed contracts for x86-64 Linux; the static assertions at the
 * end of this file refuse to compile against anything else.
 *
 * Plug-in calling order a host must keep:
 *   init             once, before anything else;
 *   allocate_data    successfully, before set_default or parse;
 *   set_default      before the fields of each new sentence;
 *   parse            once per field, index 0 being the first field after the
 *                    sentence word;
 *   free_data        for each data block that is no longer wanted.
 *
 * Every function returns a signed 32-bit int: 0 for success, -1 for failure,
 * except nmea_cardinal_direction_parse, which returns a letter code.
 */
#ifndef SATVIEW_H
#define SATVIEW_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#if defined(__GNUC__)
#define SATVIEW_API __attribute__((visibility("default")))
#else
#define SATVIEW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Sentence type number that init stores in the parser record (every plug-in
 * of the family: the GSV sentence), and libsatview.so's word; each sibling
 * stores its own five-character word instead.
 */
#define SATVIEW_SENTENCE_TYPE 4
#define SATVIEW_SENTENCE_WORD "GPGSV"
#define SATVIEW_SENTENCE_WORD_LEN 5

/* Number of fields of a GSV sentence that the plug-in keeps. */
#define SATVIEW_SLOTS 7

/*
 * Parser record: owned by the host, one per plug-in.
 *
 *   offset  size  content                     written by
 *    0       4    sentence type number        init (stores 4)
 *    4       5    sentence word, no NUL       init (stores "GPGSV", ...)
 *    9       7    the host's own bytes        never written by the plug-in
 *   16       8    pointer to the data block   allocate_data
 */
struct nmea_parser_record {
	int32_t type;
	char sentence_word[SATVIEW_SENTENCE_WORD_LEN];
	unsigned char host_bytes[7];
	void *data;
};

/*
 * Data block: 28 bytes, seven signed 32-bit integers. Field index i of the
 * sentence lands in slot i (byte offset 4 * i), in NMEA 0183 GSV order: the
 * three header fields, then the first listed satellite. The second to fourth
 * satellite groups are dropped, and with them an NMEA 4.10 signal ID after
 * the last group; in a sentence without a satellite ("$GPGSV,1,1,00,1*64")
 * the signal ID is field 3 and lands in prn. The same block for every talker;
 * PRNs are stored as sent (GLONASS 65-96 or 1-32, BeiDou 1-63 or 201 up, ...).
 * The struct keeps the GPS sentence's name for every talker: the name is
 * part of the installed interface.
 */
struct gpgsv_data {
	int32_t total_sentences;    /* GSV sentences in this group */
	int32_t sentence_number;    /* number of this sentence in the group */
	int32_t satellites_in_view; /* total satellites in view */
	int32_t prn;                /* first listed satellite: PRN number */
	int32_t elevation;          /* ... elevation, degrees */
	int32_t azimuth;            /* ... azimuth, degrees */
	int32_t snr;                /* ... signal-to-noise ratio, 0 untracked */
};

/*
 * Position record filled by nmea_position_parse, owned by the caller.
 * Minutes come first, degrees second; the converter writes bytes 0-11 only.
 */
struct nmea_position {
	double minutes;
	int32_t degrees;
};

/* Direction codes of nmea_cardinal_direction_parse; 0 for none. */
#define NMEA_DIRECTION_NORTH 'N'
#define NMEA_DIRECTION_EAST 'E'
#define NMEA_DIRECTION_SOUTH 'S'
#define NMEA_DIRECTION_WEST 'W'

/* --- plug-in entry points ------------------------------------------------ */

/* Store type 4 and the plug-in's word ("GPGSV" for libsatview.so) in the
 * record. Returns 0. */
SATVIEW_API int init(struct nmea_parser_record *record);

/*
 * Allocate a 28-byte data block and store its pointer in the record; the
 * previous pointer is overwritten, not freed. Returns 0, or -1 with a null
 * pointer stored when the heap is exhausted.
 */
SATVIEW_API int allocate_data(struct nmea_parser_record *record);

/* Zero all 28 bytes of the record's block. Returns 0; -1 when the record has
 * no block, writing nothing. */
SATVIEW_API int set_default(struct nmea_parser_record *record);

/* Release a data block (not the record) to the heap. Returns 0. */
SATVIEW_API int free_data(void *data);

/*
 * Store the integer conversion of value in slot index of the record's block.
 * The conversion is atoi's (leading white space, optional sign, digits up to
 * the first other character; no digits give 0), except that values beyond
 * the int range saturate at INT_MAX / INT_MIN. An index outside 0..6 or a
 * null value changes nothing. Returns 0; -1 when the record has no block,
 * writing nothing.
 */
SATVIEW_API int parse(struct nmea_parser_record *record, const char *value,
		      int index);

/* --- field converters ---------------------------------------------------- */

/*
 * Degrees-and-minutes value (ddmm.mmmm or dddmm.mmmm). Zeroes the record
 * first; on success stores the minutes (from two characters before the
 * decimal point) and the degrees, and cuts value at the start of the minutes.
 * Returns -1 for a null or empty value, a value without a decimal point, or a
 * decimal point fewer than two characters from the start (value unchanged).
 */
SATVIEW_API int nmea_position_parse(char *value, struct nmea_position *pos);

/* 'N', 'E', 'S' or 'W' from the first character (case-sensitive); 0 for a
 * null, empty or other value. */
SATVIEW_API int nmea_cardinal_direction_parse(const char *value);

/*
 * Time of day "hhmmss" into tm_hour, tm_min and tm_sec. Clears all of *tm
 * first, also on failure. Succeeds only when strptime("%H%M%S") consumes
 * exactly six characters; whatever follows them is not examined.
 */
SATVIEW_API int nmea_time_parse(const char *value, struct tm *tm);

/*
 * Date "ddmmyy" into *tm, which is not cleared, so a time of day stored
 * before survives. Succeeds only when strptime("%d%m%y") consumes exactly six
 * characters; years 69-99 are 1969-1999, 00-68 are 2000-2068.
 */
SATVIEW_API int nmea_date_parse(const char *value, struct tm *tm);

/* Function types of the nine names, for hosts resolving them with dlsym. */
typedef int (*satview_init_fn)(struct nmea_parser_record *);
typedef int (*satview_allocate_data_fn)(struct nmea_parser_record *);
typedef int (*satview_set_default_fn)(struct nmea_parser_record *);
typedef int (*satview_free_data_fn)(void *);
typedef int (*satview_parse_fn)(struct nmea_parser_record *, const char *, int);
typedef int (*nmea_position_parse_fn)(char *, struct nmea_position *);
typedef int (*nmea_cardinal_direction_parse_fn)(const char *);
typedef int (*nmea_time_parse_fn)(const char *, struct tm *);
typedef int (*nmea_date_parse_fn)(const char *, struct tm *);

#ifdef __cplusplus
}
#endif

/* --- layout checks ------------------------------------------------------- */

#if defined(__cplusplus)
#define SATVIEW_LAYOUT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SATVIEW_LAYOUT(cond, msg) _Static_assert(cond, msg)
#else
#define SATVIEW_LAYOUT(cond, msg)
#endif

SATVIEW_LAYOUT(sizeof(int) == 4, "int must be 32-bit");
SATVIEW_LAYOUT(sizeof(void *) == 8, "the ABI is for 64-bit x86");

SATVIEW_LAYOUT(offsetof(struct nmea_parser_record, type) == 0,
	       "record: type number at 0");
SATVIEW_LAYOUT(sizeof(((struct nmea_parser_record *)0)->type) == 4,
	       "record: type number is 4 bytes");
SATVIEW_LAYOUT(offsetof(struct nmea_parser_record, sentence_word) == 4,
	       "record: sentence word at 4");
SATVIEW_LAYOUT(sizeof(((struct nmea_parser_record *)0)->sentence_word) == 5,
	       "record: sentence word is 5 bytes");
SATVIEW_LAYOUT(offsetof(struct nmea_parser_record, host_bytes) == 9,
	       "record: host bytes at 9");
SATVIEW_LAYOUT(sizeof(((struct nmea_parser_record *)0)->host_bytes) == 7,
	       "record: host bytes 9-15");
SATVIEW_LAYOUT(offsetof(struct nmea_parser_record, data) == 16,
	       "record: data block pointer at 16");
SATVIEW_LAYOUT(sizeof(((struct nmea_parser_record *)0)->data) == 8,
	       "record: data block pointer is 8 bytes");
SATVIEW_LAYOUT(sizeof(struct nmea_parser_record) == 24, "record: 24 bytes");

SATVIEW_LAYOUT(sizeof(struct gpgsv_data) == 28, "data block: 28 bytes");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, total_sentences) == 0,
	       "slot 0 at 0");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, sentence_number) == 4,
	       "slot 1 at 4");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, satellites_in_view) == 8,
	       "slot 2 at 8");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, prn) == 12, "slot 3 at 12");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, elevation) == 16, "slot 4 at 16");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, azimuth) == 20, "slot 5 at 20");
SATVIEW_LAYOUT(offsetof(struct gpgsv_data, snr) == 24, "slot 6 at 24");

SATVIEW_LAYOUT(offsetof(struct nmea_position, minutes) == 0,
	       "position: minutes at 0");
SATVIEW_LAYOUT(sizeof(((struct nmea_position *)0)->minutes) == 8,
	       "position: minutes is an 8-byte double");
SATVIEW_LAYOUT(offsetof(struct nmea_position, degrees) == 8,
	       "position: degrees at 8");
SATVIEW_LAYOUT(sizeof(((struct nmea_position *)0)->degrees) == 4,
	       "position: degrees is 4 bytes");

SATVIEW_LAYOUT(sizeof(struct tm) == 56, "struct tm: 56 bytes");

#undef SATVIEW_LAYOUT

#endif /* SATVIEW_H */

/*
 * gsv_plugin.cpp - the five entry points through which a parser host drives
 * a GSV sentence plug-in: declare the sentence, create, clear and free the
 * seven-integer data block, and convert the fields handed in. Every plug-in
 * of the family is this file built with its own SATVIEW_PLUGIN_WORD
 * ("GPGSV" for libsatview.so, "GLGSV" for libsatview-glgsv.so, ...).
 */
#include "satview.h"

#include <cstdlib>
#include <cstring>

#include "decimal.h"

#ifndef SATVIEW_PLUGIN_WORD
#error "SATVIEW_PLUGIN_WORD, the sentence word of this build, is not defined"
#endif

namespace {

constexpr char word[] = SATVIEW_PLUGIN_WORD;
static_assert(sizeof(word) == SATVIEW_SENTENCE_WORD_LEN + 1,
	      "a sentence word is five characters");
static_assert(word[2] == 'G' && word[3] == 'S' && word[4] == 'V',
	      "the word is a talker's GSV sentence");

constexpr unsigned last_slot = SATVIEW_SLOTS - 1;

/*
 * Out of line, so that parse's inline path saves no register for a call and
 * leaves for the full conversion by a jump.
 */
__attribute__((noinline)) int parse_full(int32_t *slot, const char *value)
{
	*slot = satview_decimal_full(value);
	return 0;
}

} /* namespace */

extern "C" {

int init(struct nmea_parser_record *record)
{
	record->type = SATVIEW_SENTENCE_TYPE;
	memcpy(record->sentence_word, word, SATVIEW_SENTENCE_WORD_LEN);
	return 0;
}

int allocate_data(struct nmea_parser_record *record)
{
	/* Whatever the record pointed to belongs to whoever took it. */
	record->data = malloc(sizeof(struct gpgsv_data));
	return record->data ? 0 : -1;
}

int set_default(struct nmea_parser_record *record)
{
	if (!record->data)
		return -1;
	memset(record->data, 0, sizeof(struct gpgsv_data));
	return 0;
}

int free_data(void *data)
{
	free(data);
	return 0;
}

/*
 * Aligned to a cache line, so that its code lies the same way across the
 * fetch blocks wherever the linker puts it: at the usual 16-byte alignment
 * its time per field changed with its offset in the line, from 1.5 to 2 ns.
 */
__attribute__((aligned(64))) int parse(struct nmea_parser_record *record,
				       const char *value, int index)
{
	auto *slots = static_cast<int32_t *>(record->data);

	if (!slots)
		return -1;
	/* Negative indices wrap to large unsigned ones and are dropped too. */
	if (static_cast<unsigned>(index) > last_slot || !value)
		return 0;
	int result;
	if (!satview_decimal_short(value, &result))
		return parse_full(&slots[index], value);
	slots[index] = result;
	return 0;
}

} /* extern "C" */

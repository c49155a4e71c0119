/*
 * gsv_plugin.cpp - the five entry points through which a parser host drives
 * the GPGSV sentence plug-in: declare the sentence, create, clear and free
 * the seven-integer data block, and convert the fields handed in.
 */
#include "satview.h"

#include <cstdlib>
#include <cstring>

#include "decimal.h"

namespace {

constexpr unsigned last_slot = SATVIEW_SLOTS - 1;

} /* namespace */

extern "C" {

int init(struct nmea_parser_record *record)
{
	record->type = SATVIEW_SENTENCE_TYPE;
	memcpy(record->sentence_word, SATVIEW_SENTENCE_WORD,
	       SATVIEW_SENTENCE_WORD_LEN);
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

int parse(struct nmea_parser_record *record, const char *value, int index)
{
	auto *slots = static_cast<int32_t *>(record->data);

	if (!slots)
		return -1;
	/* Negative indices wrap to large unsigned ones and are dropped too. */
	if (static_cast<unsigned>(index) > last_slot || !value)
		return 0;
	slots[index] = satview_decimal(value);
	return 0;
}

} /* extern "C" */

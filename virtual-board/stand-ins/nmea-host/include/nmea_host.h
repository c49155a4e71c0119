/*
 * nmea_host.h - a small NMEA 0183 sentence-parsing host: loads sentence
 * plug-ins by path, one struct nmea_host each, resolves their entry points
 * and feeds each the sentences of its word field by field, the way the
 * board's parsing library drives its plug-ins.
 *
 * Fields are split at commas only; index 0 is the first field after the
 * sentence word, an empty field is handed as an empty string, and the
 * checksum ("*hh") stays attached to the last field. Trailing CR and LF are
 * dropped. The checksum is not verified: the plug-in ignores it.
 */
#ifndef NMEA_HOST_H
#define NMEA_HOST_H

#include "satview.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest sentence accepted, without CR LF (NMEA allows 82 with them). */
#define NMEA_HOST_MAX_SENTENCE 255
/* Most fields handed to the plug-in per sentence. */
#define NMEA_HOST_MAX_FIELDS 64
/* Room for the reason nmea_host_open failed, NUL included. */
#define NMEA_HOST_ERROR_LEN 512

struct nmea_host {
	void *handle;
	satview_init_fn init;
	satview_allocate_data_fn allocate_data;
	satview_set_default_fn set_default;
	satview_free_data_fn free_data;
	satview_parse_fn parse;
	struct nmea_parser_record record;
	int type; /* the plug-in's sentence type number */
	char word[SATVIEW_SENTENCE_WORD_LEN + 1]; /* its word, NUL-ended */
	char error[NMEA_HOST_ERROR_LEN]; /* why nmea_host_open failed */
};

/*
 * Load the plug-in at path (dlopen), resolve the five entry points and call
 * init. Returns 0, or -1 when the object cannot be loaded, lacks an entry
 * point or init fails; the host is then closed, and host->error says why,
 * starting with the path: dlerror()'s text ("PATH: cannot open shared
 * object file: ...", "PATH: undefined symbol: parse"), or "PATH: init
 * returned N".
 */
int nmea_host_open(struct nmea_host *host, const char *path);

/* Unload the plug-in. Blocks still held must have been released before. */
void nmea_host_close(struct nmea_host *host);

/* Resolve another name of the plug-in (the field converters); NULL if none. */
void *nmea_host_symbol(struct nmea_host *host, const char *name);

/*
 * Feed one sentence ("$WORD,f0,f1,...*hh", CR LF optional). When its word is
 * the plug-in's, call allocate_data, set_default and parse once per field,
 * store the filled block in *block and return 1; the caller owns the block
 * and hands it back with nmea_host_release. Returns 0, leaving *block alone,
 * for a sentence of another word; -1 for a line that is no sentence, too long
 * or with too many fields, or when allocate_data fails.
 */
int nmea_host_sentence(struct nmea_host *host, const char *line, void **block);

/*
 * Feed one sentence to the one of hosts[0] .. hosts[count - 1] whose
 * plug-in has the sentence's word (the first of them, should two have it),
 * as nmea_host_sentence does, and on result 1 store that host in *taker
 * (unless taker is NULL). Returns 0, leaving *block and *taker alone, when
 * none has the word.
 */
int nmea_host_dispatch(struct nmea_host *hosts, int count, const char *line,
		       void **block, struct nmea_host **taker);

/* Hand a block back to the plug-in's free_data. Returns its result. */
int nmea_host_release(struct nmea_host *host, void *block);

#ifdef __cplusplus
}
#endif

#endif /* NMEA_HOST_H */

/*
 * nmea_host.cpp - loading sentence plug-ins and feeding each the sentences
 * of its word.
 */
#include "nmea_host.h"

#include <dlfcn.h>
#include <cstdio>
#include <cstring>

namespace {

constexpr char sentence_start = '$';
constexpr char field_separator = ',';

template <typename Fn> bool resolve(void *handle, const char *name, Fn *fn)
{
	*fn = reinterpret_cast<Fn>(dlsym(handle, name));
	return *fn != nullptr;
}

/* Length of line without its trailing CR and LF characters. */
size_t sentence_length(const char *line)
{
	size_t len = strlen(line);

	while (len && (line[len - 1] == '\n' || line[len - 1] == '\r'))
		--len;
	return len;
}

} /* namespace */

extern "C" {

int nmea_host_open(struct nmea_host *host, const char *path)
{
	char error[NMEA_HOST_ERROR_LEN];
	const char *why;
	int result;

	// Zeroed first, so that after a failed dlopen the close on the error path finds a null handle
	// and skips dlclose.
	memset(host, 0, sizeof(*host));
	dlerror(); /* no stale reason */
	// RTLD_NOW makes unresolved functions fail here, not in the middle of a sentence; RTLD_LOCAL
	// keeps the same-named entry points of several plug-ins apart.
	host->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
	if (!host->handle)
		goto err_dl;

	// The chain stops at the first missing name, so no later lookup replaces the reason dlerror
	// holds.
	if (!resolve(host->handle, "init", &host->init) ||
	    !resolve(host->handle, "allocate_data", &host->allocate_data) ||
	    !resolve(host->handle, "set_default", &host->set_default) ||
	    !resolve(host->handle, "free_data", &host->free_data) ||
	    !resolve(host->handle, "parse", &host->parse))
		goto err_dl;

	result = host->init(&host->record);
	if (result != 0) {
		snprintf(error, sizeof(error), "%s: init returned %d", path,
			 result);
		goto err_close;
	}

	host->type = host->record.type;
	memcpy(host->word, host->record.sentence_word,
	       SATVIEW_SENTENCE_WORD_LEN);
	// The fixed-length copy brings no terminator of its own; dispatch compares the word with
	// strcmp.
	host->word[SATVIEW_SENTENCE_WORD_LEN] = '\0';
	return 0;

err_dl:
	why = dlerror();
	if (why)
		snprintf(error, sizeof(error), "%s", why);
	else
		snprintf(error, sizeof(error), "%s: an entry point is null",
			 path);
err_close:
	// Closing zeroes the whole host, error text included, so the reason waits in a local buffer
	// and is copied in afterwards.
	nmea_host_close(host);
	memcpy(host->error, error, sizeof(error));
	return -1;
}

void nmea_host_close(struct nmea_host *host)
{
	if (host->handle)
		dlclose(host->handle);
	memset(host, 0, sizeof(*host));
}

void *nmea_host_symbol(struct nmea_host *host, const char *name)
{
	return dlsym(host->handle, name);
}

int nmea_host_sentence(struct nmea_host *host, const char *line, void **block)
{
	return nmea_host_dispatch(host, 1, line, block, nullptr);
}

int nmea_host_dispatch(struct nmea_host *hosts, int count, const char *line,
		       void **block, struct nmea_host **taker)
{
	char text[NMEA_HOST_MAX_SENTENCE + 1];
	const char *fields[NMEA_HOST_MAX_FIELDS];
	int nfields = 0;

	const size_t len = sentence_length(line);
	if (len < 1 || line[0] != sentence_start ||
	    len > NMEA_HOST_MAX_SENTENCE)
		return -1;
	/*
	 * Copy and split in one pass, without a call per field: every
	 * separator ends one field and starts the next.
	 */
	for (size_t i = 1; i < len; ++i) {
		// The '$' is not copied, hence the shift by one: "$GPTST,a,,c*1F" becomes "GPTST", "a", ""
		// and "c*1F", each NUL-ended in text.
		char *at = text + i - 1;

		if (line[i] != field_separator) {
			*at = line[i];
			continue;
		}
		*at = '\0';
		// Checked before the word is looked up, so a line with too many fields gives -1 even when
		// no host has its word.
		if (nfields == NMEA_HOST_MAX_FIELDS)
			return -1;
		// After a trailing separator this points at the terminator written below the loop, giving
		// an empty last field.
		fields[nfields++] = at + 1;
	}
	text[len - 1] = '\0';
	const char *word = text;

	struct nmea_host *host = hosts;
	while (host != hosts + count && strcmp(word, host->word) != 0)
		++host;
	if (host == hosts + count)
		return 0;

	// On failure neither *block nor *taker has been written.
	if (host->allocate_data(&host->record) != 0)
		return -1;
	void *data = host->record.data;
	host->set_default(&host->record);
	for (int i = 0; i < nfields; ++i)
		host->parse(&host->record, fields[i], i);

	*block = data;
	if (taker)
		*taker = host;
	return 1;
}

// Takes the block itself, not the record, whose data pointer the next sentence overwrites; several
// blocks can thus be held at once. The host must be the one that took the sentence.
int nmea_host_release(struct nmea_host *host, void *block)
{
	return host->free_data(block);
}

} /* extern "C" */

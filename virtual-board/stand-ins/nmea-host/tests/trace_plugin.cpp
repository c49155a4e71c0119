// trace_plugin.cpp - a sentence plug-in for testing the host: it handles
// the word TRACE_WORD of its build ("GPTST", "GLTST"), records every entry
// point call with its arguments, and can be told to fail allocate_data
// (trace_reset(1)) or the next init (trace_reset(2)).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "satview.h"

#define TRACE_API extern "C" __attribute__((visibility("default")))

namespace {

char trace[8192];
size_t used;
bool fail_allocate;
bool fail_init;

void note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void note(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const int n = vsnprintf(trace + used, sizeof(trace) - used, fmt, ap);
	va_end(ap);
	if (n > 0)
		used += static_cast<size_t>(n);
	if (used >= sizeof(trace))
		used = sizeof(trace) - 1;
}

}  // namespace

TRACE_API const char *trace_log()
{
	return trace;
}

TRACE_API void trace_reset(int fail)
{
	used = 0;
	trace[0] = '\0';
	fail_allocate = (fail & 1) != 0;
	fail_init = (fail & 2) != 0;
}

TRACE_API int init(struct nmea_parser_record *record)
{
	note("init;");
	if (fail_init) {
		fail_init = false;
		return -3;
	}
	record->type = 9;
	memcpy(record->sentence_word, TRACE_WORD, 5);
	return 0;
}

TRACE_API int allocate_data(struct nmea_parser_record *record)
{
	note("allocate_data;");
	record->data = fail_allocate ? nullptr : malloc(1);
	return record->data ? 0 : -1;
}

TRACE_API int set_default(struct nmea_parser_record *record)
{
	note("set_default%s;", record->data ? "" : "(null)");
	return 0;
}

TRACE_API int free_data(void *data)
{
	note("free_data;");
	free(data);
	return 0;
}

TRACE_API int parse(struct nmea_parser_record *record, const char *value,
		    int index)
{
	(void)record;
	note("parse(%d,%s);", index, value ? value : "<null>");
	return 0;
}

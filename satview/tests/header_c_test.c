/*
 * header_c_test.c - satview.h as a C11 program sees it: the layout checks
 * compile, and the function types work against the built plug-in.
 */
#include "satview.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Takes the plug-in's path as its sole argument and runs one block through init, allocation,
   parsing and release; exits 2 on a wrong argument count, 1 on any failed step. */
int main(int argc, char **argv)
{
	struct nmea_parser_record record;
	struct gpgsv_data *gsv;
	satview_init_fn init_fn;
	satview_allocate_data_fn allocate_fn;
	satview_parse_fn parse_fn;
	satview_free_data_fn free_fn;
	void *handle;
	/* Stays 1 until the final slot check passes, so each early jump to out_close reports failure. */
	int status = 1;

	if (argc != 2)
		return 2;
	handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (!handle) {
		fprintf(stderr, "%s\n", dlerror());
		return 1;
	}
	*(void **)&init_fn = dlsym(handle, "init");
	*(void **)&allocate_fn = dlsym(handle, "allocate_data");
	*(void **)&parse_fn = dlsym(handle, "parse");
	*(void **)&free_fn = dlsym(handle, "free_data");
	if (!init_fn || !allocate_fn || !parse_fn || !free_fn)
		goto out_close;

	memset(&record, 0, sizeof(record));
	if (init_fn(&record) != 0 || record.type != SATVIEW_SENTENCE_TYPE ||
	    memcmp(record.sentence_word, SATVIEW_SENTENCE_WORD,
		   SATVIEW_SENTENCE_WORD_LEN) != 0)
		goto out_close;
	if (allocate_fn(&record) != 0)
		goto out_close;
	gsv = record.data;
	/* Stands in for set_default, which is not resolved here; the prn check below relies on these
	   zeros. */
	memset(gsv, 0, sizeof(*gsv));
	/* Conversion stops at the asterisk, so slot 6 (snr) gets 46. */
	parse_fn(&record, "46*7A", 6);
	/* Read as decimal despite the leading zero: slot 5 (azimuth) gets 83. */
	parse_fn(&record, "083", 5);
	if (gsv->snr == 46 && gsv->azimuth == 83 && gsv->prn == 0)
		status = 0;
	/* Must precede dlclose, since free_fn points into the loaded library. */
	free_fn(gsv);
out_close:
	dlclose(handle);
	return status;
}

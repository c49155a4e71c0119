/* dlopen-satview PLUGIN: loads the plug-in as a host does, resolves the
 * five entry points and the four converters, each from the plug-in itself,
 * and prints the type number and sentence word its init stores. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <satview.h>
#include <stdio.h>
#include <string.h>

static const char *const names[] = {
	"init",
	"allocate_data",
	"set_default",
	"free_data",
	"parse",
	"nmea_position_parse",
	"nmea_cardinal_direction_parse",
	"nmea_time_parse",
	"nmea_date_parse",
};

int main(int argc, char **argv)
{
	struct nmea_parser_record record;
	satview_init_fn init_fn;
	void *plugin, *sym;
	Dl_info info;
	size_t i;

	if (argc != 2) {
		fprintf(stderr, "usage: dlopen-satview PLUGIN\n");
		return 2;
	}
	plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
	if (!plugin) {
		fprintf(stderr, "dlopen-satview: %s\n", dlerror());
		return 1;
	}
	for (i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
		sym = dlsym(plugin, names[i]);
		if (!sym || !dladdr(sym, &info) ||
		    strcmp(info.dli_fname, argv[1])) {
			fprintf(stderr,
				"dlopen-satview: %s not resolved in %s\n",
				names[i], argv[1]);
			return 1;
		}
		printf("%s%s", i ? " " : "", names[i]);
	}
	printf(": all in %s\n", argv[1]);
	memset(&record, 0, sizeof(record));
	*(void **)&init_fn = dlsym(plugin, "init");
	if (init_fn(&record) != 0) {
		fprintf(stderr, "dlopen-satview: init failed\n");
		return 1;
	}
	printf("init stores type %d, word %.*s\n", (int)record.type,
	       SATVIEW_SENTENCE_WORD_LEN, record.sentence_word);
	return 0;
}

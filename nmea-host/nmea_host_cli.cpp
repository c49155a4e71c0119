/*
 * nmea_host_cli.cpp - command-line form of the host for integrators: loads
 * one or more GSV plug-ins (libsatview.so for GPGSV, libsatview-glgsv.so
 * for GLGSV, ...), reads NMEA lines from a file or standard input and
 * prints the seven values of each sentence that one of them handles, one
 * line per sentence; with more than one plug-in each line starts with the
 * sentence word. Sentences of other words and blank lines are skipped;
 * lines that are no sentence are reported on standard error and skipped.
 *
 *   nmea-host [-p PLUGIN]... PLUGIN [FILE]
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nmea_host.h"

namespace {

constexpr int exit_usage = 2;

void usage()
{
	fprintf(stderr, "usage: nmea-host [-p PLUGIN]... PLUGIN [FILE]\n");
}

void print_block(const char *word, const struct gpgsv_data *gsv)
{
	if (word)
		printf("%s ", word);
	printf("total_sentences=%d sentence_number=%d satellites_in_view=%d "
	       "prn=%d elevation=%d azimuth=%d snr=%d\n",
	       gsv->total_sentences, gsv->sentence_number,
	       gsv->satellites_in_view, gsv->prn, gsv->elevation, gsv->azimuth,
	       gsv->snr);
}

/*
 * Load the plug-in at path into hosts[count]: it must handle a GSV
 * sentence (type 4) of a word no plug-in before it has. 0, or -1 with the
 * reason on standard error.
 */
int load(struct nmea_host *hosts, int count, const char *path,
	 const char *const *paths)
{
	struct nmea_host *host = &hosts[count];

	if (nmea_host_open(host, path) != 0) {
		fprintf(stderr, "nmea-host: %s: cannot load the plug-in\n",
			path);
		return -1;
	}
	if (host->type != SATVIEW_SENTENCE_TYPE) {
		fprintf(stderr,
			"nmea-host: %s handles %s (type %d), not a GSV "
			"sentence\n",
			path, host->word, host->type);
		nmea_host_close(host);
		return -1;
	}
	for (int i = 0; i < count; ++i) {
		if (strcmp(hosts[i].word, host->word) == 0) {
			fprintf(stderr, "nmea-host: %s and %s both handle %s\n",
				paths[i], path, host->word);
			nmea_host_close(host);
			return -1;
		}
	}
	return 0;
}

} /* namespace */

int main(int argc, char **argv)
{
	/* At most one plug-in per argument. */
	auto *hosts = static_cast<struct nmea_host *>(
		calloc(argc, sizeof(struct nmea_host)));
	auto *paths = static_cast<const char **>(calloc(argc, sizeof(char *)));
	int count = 0;
	FILE *in = stdin;
	char *line = nullptr;
	size_t size = 0;
	unsigned long number = 0;
	int status = EXIT_FAILURE;
	int opt;

	if (!hosts || !paths) {
		perror("nmea-host");
		goto out_free;
	}
	while ((opt = getopt(argc, argv, "p:")) != -1) {
		if (opt != 'p') {
			usage();
			status = exit_usage;
			goto out_free;
		}
		paths[count++] = optarg;
	}
	if (argc - optind < 1 || argc - optind > 2) {
		usage();
		status = exit_usage;
		goto out_free;
	}
	/* The plug-in named without -p comes first, as it always did. */
	memmove(paths + 1, paths, count * sizeof(*paths));
	paths[0] = argv[optind++];
	++count;

	for (int i = 0; i < count; ++i) {
		if (load(hosts, i, paths[i], paths) != 0) {
			count = i;
			goto out_close;
		}
	}

	if (optind < argc && strcmp(argv[optind], "-") != 0) {
		in = fopen(argv[optind], "r");
		if (!in) {
			perror(argv[optind]);
			goto out_close;
		}
	}

	while (getline(&line, &size, in) >= 0) {
		struct nmea_host *taker;
		void *block;

		++number;
		if (line[strspn(line, "\r\n")] == '\0')
			continue; /* blank line */
		switch (nmea_host_dispatch(hosts, count, line, &block,
					   &taker)) {
		case 1:
			print_block(count > 1 ? taker->word : nullptr,
				    static_cast<struct gpgsv_data *>(block));
			nmea_host_release(taker, block);
			break;
		case 0:
			break;
		default:
			fprintf(stderr, "nmea-host: line %lu: not a sentence\n",
				number);
			break;
		}
	}
	status = ferror(in) ? EXIT_FAILURE : EXIT_SUCCESS;

	free(line);
	if (in != stdin)
		fclose(in);
out_close:
	for (int i = 0; i < count; ++i)
		nmea_host_close(&hosts[i]);
out_free:
	free(paths);
	free(hosts);
	return status;
}

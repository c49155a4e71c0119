/*
 * nmea_host_cli.cpp - command-line form of the host for integrators: loads
 * the GPGSV plug-in, reads NMEA lines from a file or standard input and
 * prints the seven values of each GPGSV sentence, one line per sentence.
 * Sentences of other words and blank lines are skipped; lines that are no
 * sentence are reported on standard error and skipped.
 *
 *   nmea-host PLUGIN [FILE]
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nmea_host.h"

namespace {

constexpr int exit_usage = 2;

void print_block(const struct gpgsv_data *gsv)
{
	printf("total_sentences=%d sentence_number=%d satellites_in_view=%d "
	       "prn=%d elevation=%d azimuth=%d snr=%d\n",
	       gsv->total_sentences, gsv->sentence_number,
	       gsv->satellites_in_view, gsv->prn, gsv->elevation, gsv->azimuth,
	       gsv->snr);
}

} /* namespace */

int main(int argc, char **argv)
{
	struct nmea_host host;
	FILE *in = stdin;
	char *line = nullptr;
	size_t size = 0;
	unsigned long number = 0;
	int status = EXIT_FAILURE;

	if (argc < 2 || argc > 3) {
		fprintf(stderr, "usage: nmea-host PLUGIN [FILE]\n");
		return exit_usage;
	}

	if (nmea_host_open(&host, argv[1]) != 0) {
		fprintf(stderr, "nmea-host: %s: cannot load the plug-in\n",
			argv[1]);
		return EXIT_FAILURE;
	}
	if (strcmp(host.word, SATVIEW_SENTENCE_WORD) != 0) {
		fprintf(stderr, "nmea-host: %s handles %s, not %s\n", argv[1],
			host.word, SATVIEW_SENTENCE_WORD);
		goto err_close;
	}

	if (argc == 3 && strcmp(argv[2], "-") != 0) {
		in = fopen(argv[2], "r");
		if (!in) {
			perror(argv[2]);
			goto err_close;
		}
	}

	while (getline(&line, &size, in) >= 0) {
		void *block;

		++number;
		if (line[strspn(line, "\r\n")] == '\0')
			continue; /* blank line */
		switch (nmea_host_sentence(&host, line, &block)) {
		case 1:
			print_block(static_cast<struct gpgsv_data *>(block));
			nmea_host_release(&host, block);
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
err_close:
	nmea_host_close(&host);
	return status;
}

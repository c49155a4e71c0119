/*
 * nmea_host_cli.cpp - command-line form of the host for integrators: loads
 * one or more GSV plug-ins (libsatview.so for GPGSV, libsatview-glgsv.so
 * for GLGSV, ...), reads NMEA lines from a file or standard input and
 * prints the seven values of each sentence that one of them handles, one
 * line per sentence; with more than one plug-in each line starts with the
 * sentence word. Sentences of other words and blank lines are skipped;
 * lines that are no sentence are reported on standard error and skipped.
 * A line is read into a buffer of its own, never longer than the longest
 * sentence: a longer line, and one that holds a NUL, is reported and
 * dropped, and reading goes on at the next line; either makes the exit
 * status 1. So do a read error and an output error, each reported on
 * standard error; an output error ends the run.
 *
 *   nmea-host [-p PLUGIN]... PLUGIN [FILE]
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nmea_host.h"

namespace {

constexpr int exit_usage = 2;

/* The longest sentence and one CR after it; a line's further CRs are not
 * kept. */
constexpr size_t line_room = NMEA_HOST_MAX_SENTENCE + 1;

struct line {
	char text[line_room + 1]; /* the line as far as it fits, NUL-ended */
	size_t length; /* characters before the LF, trailing CRs not counted */
	bool nul;      /* holds a NUL character */
	int error;     /* errno of a read error that ended it, 0 if none */
};

/*
 * Read one line of in (up to LF or the end), keeping no more of it than
 * fits. false at the end of the input, or on a read error, before any
 * character.
 */
bool next_line(FILE *in, struct line *line)
{
	size_t count = 0, crs = 0, kept = 0;
	int c;

	line->nul = false;
	line->error = 0;
	while ((c = getc_unlocked(in)) != EOF && c != '\n') {
		++count;
		crs = c == '\r' ? crs + 1 : 0;
		line->nul |= c == '\0';
		if (kept < line_room)
			line->text[kept++] = static_cast<char>(c);
	}
	if (c == EOF && ferror(in))
		line->error = errno;
	line->text[kept] = '\0';
	line->length = count - crs;
	return count > 0 || c == '\n';
}

/* One line on standard error for the stream named name: "nmea-host:
 * NAME: REASON". */
void report_error(const char *name, int error)
{
	fprintf(stderr, "nmea-host: %s: %s\n", name, strerror(error));
}

void usage()
{
	fprintf(stderr, "usage: nmea-host [-p PLUGIN]... PLUGIN [FILE]\n");
}

/* false when standard output cannot take the line. */
bool print_block(const char *word, const struct gpgsv_data *gsv)
{
	return printf("%s%s"
		      "total_sentences=%d sentence_number=%d "
		      "satellites_in_view=%d prn=%d elevation=%d azimuth=%d "
		      "snr=%d\n",
		      word ? word : "", word ? " " : "", gsv->total_sentences,
		      gsv->sentence_number, gsv->satellites_in_view, gsv->prn,
		      gsv->elevation, gsv->azimuth, gsv->snr) >= 0;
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
		fprintf(stderr, "nmea-host: cannot load the plug-in: %s\n",
			host->error);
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
	const char *name = "standard input";
	static struct line line;
	unsigned long number = 0;
	int status = EXIT_FAILURE;
	bool dropped = false;
	int out_error = 0;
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
	/* The plug-in named without -p comes first, then the -p ones in order. */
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
		name = argv[optind];
		in = fopen(name, "r");
		if (!in) {
			report_error(name, errno);
			goto out_close;
		}
	}

	status = EXIT_SUCCESS;
	while (next_line(in, &line)) {
		struct nmea_host *taker;
		void *block;
		bool printed;

		++number;
		if (line.length > NMEA_HOST_MAX_SENTENCE || line.nul) {
			if (line.length > NMEA_HOST_MAX_SENTENCE)
				fprintf(stderr,
					"nmea-host: line %lu: longer than %d "
					"characters, dropped\n",
					number, NMEA_HOST_MAX_SENTENCE);
			else
				fprintf(stderr,
					"nmea-host: line %lu: holds a NUL "
					"character, dropped\n",
					number);
			dropped = true;
			continue;
		}
		if (line.length == 0)
			continue; /* blank line */
		switch (nmea_host_dispatch(hosts, count, line.text, &block,
					   &taker)) {
		case 1:
			printed = print_block(
				count > 1 ? taker->word : nullptr,
				static_cast<struct gpgsv_data *>(block));
			out_error = errno;
			nmea_host_release(taker, block);
			if (!printed)
				goto out_write_error;
			break;
		case 0:
			break;
		default:
			fprintf(stderr, "nmea-host: line %lu: not a sentence\n",
				number);
			break;
		}
	}
	if (fflush(stdout) != 0) {
		out_error = errno;
		goto out_write_error;
	}
	if (line.error) {
		report_error(name, line.error);
		status = EXIT_FAILURE;
	} else if (dropped) {
		status = EXIT_FAILURE;
	}
	goto out_input;

out_write_error:
	report_error("standard output", out_error);
	status = EXIT_FAILURE;
out_input:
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

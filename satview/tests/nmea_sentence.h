// nmea_sentence.h - builds NMEA sentences for the tests and the benchmark.
#ifndef SATVIEW_TESTS_NMEA_SENTENCE_H
#define SATVIEW_TESTS_NMEA_SENTENCE_H

#include <cstdio>
#include <string>

// "$" + body + "*hh" with the body's NMEA checksum (XOR of its characters).
inline std::string nmea_sentence(const std::string &body)
{
	unsigned sum = 0;
	for (unsigned char c : body)
		sum ^= c;
	char tail[4];
	snprintf(tail, sizeof(tail), "*%02X", sum);
	return "$" + body + tail;
}

#endif

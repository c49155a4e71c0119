// loaded_plugin.h - test fixture: libsatview.so loaded through the host by
// the path of the built library, and helpers shared by the test files.
#ifndef SATVIEW_TESTS_LOADED_PLUGIN_H
#define SATVIEW_TESTS_LOADED_PLUGIN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "nmea_host.h"
#include "nmea_sentence.h"

class LoadedPlugin : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(nmea_host_open(&host, SATVIEW_PLUGIN_PATH), 0)
			<< SATVIEW_PLUGIN_PATH;
	}

	void TearDown() override { nmea_host_close(&host); }

	template <typename Fn> Fn converter(const char *name)
	{
		auto fn = reinterpret_cast<Fn>(nmea_host_symbol(&host, name));
		EXPECT_NE(fn, nullptr) << name;
		return fn;
	}

	struct nmea_host host;
};

// A test value as a readable, single-line name (test names are listed).
inline void print_value(const char *value, std::ostream *os)
{
	if (!value) {
		*os << "null";
		return;
	}
	*os << '"';
	for (const char *p = value; *p; ++p) {
		const unsigned char c = *p;
		if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
			*os << *p;
		else
			*os << "\\x" << std::hex << unsigned(c) << std::dec;
	}
	*os << '"';
}

#endif  // SATVIEW_TESTS_LOADED_PLUGIN_H

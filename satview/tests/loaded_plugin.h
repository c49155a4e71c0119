// loaded_plugin.h - test fixtures: the plug-ins loaded through the host by
// the paths of the built libraries, and helpers shared by the test files.
#ifndef SATVIEW_TESTS_LOADED_PLUGIN_H
#define SATVIEW_TESTS_LOADED_PLUGIN_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "nmea_host.h"
#include "nmea_sentence.h"

// One plug-in of the family as the build made it.
struct Plugin {
	const char *word;  // the sentence word it must store
	const char *file;  // its file name, which is also its soname
	const char *path;  // where the build put it
};

inline void PrintTo(const Plugin &p, std::ostream *os)
{
	*os << p.word;
}

// Every plug-in the build makes, libsatview.so (GPGSV) first.
inline const std::vector<Plugin> &every_plugin()
{
	static const std::vector<Plugin> plugins = {
#include "satview_plugins.inc"
	};
	return plugins;
}

// A host with one plug-in loaded; plugin() says which.
class PluginHost : public ::testing::Test {
protected:
	virtual const Plugin &plugin() const = 0;

	void SetUp() override
	{
		ASSERT_EQ(nmea_host_open(&host, plugin().path), 0)
			<< plugin().path;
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

// libsatview.so, for the converters' tests.
class LoadedPlugin : public PluginHost {
protected:
	const Plugin &plugin() const override { return every_plugin()[0]; }
};

// Each plug-in of the family in turn.
class EachPlugin : public PluginHost,
		   public ::testing::WithParamInterface<Plugin> {
protected:
	const Plugin &plugin() const override { return GetParam(); }
};

// Each plug-in of the family with each case of a table.
template <typename Case> class EachPluginAndCase
	: public PluginHost,
	  public ::testing::WithParamInterface<std::tuple<Plugin, Case>> {
protected:
	const Plugin &plugin() const override
	{
		return std::get<0>(this->GetParam());
	}
	const Case &test_case() const { return std::get<1>(this->GetParam()); }
};

// The seven slots of a data block.
using Slots = std::array<int32_t, SATVIEW_SLOTS>;

inline Slots slots_of(const void *block)
{
	Slots s;
	memcpy(s.data(), block, sizeof(s));
	return s;
}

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

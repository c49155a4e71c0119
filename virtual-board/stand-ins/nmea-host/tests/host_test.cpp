// host_test.cpp - the host's side of the plug-in contract, observed through
// a tracing plug-in: which entry points it calls, in what order, and with
// which field values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nmea_host.h"

namespace {

using trace_log_fn = const char *(*)();
using trace_reset_fn = void (*)(int);

class Host : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(nmea_host_open(&host, TRACE_PLUGIN_PATH), 0);
		log = reinterpret_cast<trace_log_fn>(
			nmea_host_symbol(&host, "trace_log"));
		reset = reinterpret_cast<trace_reset_fn>(
			nmea_host_symbol(&host, "trace_reset"));
		ASSERT_NE(log, nullptr);
		ASSERT_NE(reset, nullptr);
	}

	void TearDown() override { nmea_host_close(&host); }

	// Feed one line; returns the result and the calls it made.
	int feed(const std::string &line, std::string *calls)
	{
		reset(0);
		block = &host;  // anything but a block, to see it left alone
		const int r = nmea_host_sentence(&host, line.c_str(), &block);
		*calls = log();
		if (r == 1) {
			EXPECT_EQ(block, host.record.data);
			nmea_host_release(&host, block);
		}
		return r;
	}

	struct nmea_host host;
	trace_log_fn log = nullptr;
	trace_reset_fn reset = nullptr;
	void *block = nullptr;
};

}  // namespace

TEST(HostOpen, InitIsCalledOnceAndDeclaresTheSentence)
{
	struct nmea_host host;
	ASSERT_EQ(nmea_host_open(&host, TRACE_PLUGIN_PATH), 0);
	auto log = reinterpret_cast<trace_log_fn>(
		nmea_host_symbol(&host, "trace_log"));
	ASSERT_NE(log, nullptr);
	EXPECT_STREQ(log(), "init;");
	EXPECT_EQ(host.type, 9);
	EXPECT_STREQ(host.word, "GPTST");
	nmea_host_close(&host);
	EXPECT_EQ(host.handle, nullptr);
}

TEST(HostOpen, FailsWithoutAPluginAndSaysWhy)
{
	struct nmea_host host;
	// No such file; and a library without the entry points.
	EXPECT_EQ(nmea_host_open(&host, "/nonexistent/libnothing.so"), -1);
	EXPECT_EQ(host.handle, nullptr);
	EXPECT_STREQ(host.error, "/nonexistent/libnothing.so: cannot open "
				 "shared object file: No such file or "
				 "directory");
	EXPECT_EQ(nmea_host_open(&host, "libm.so.6"), -1);
	EXPECT_EQ(host.handle, nullptr);
	EXPECT_NE(strstr(host.error, "libm.so.6: undefined symbol: init"),
		  nullptr)
		<< host.error;
}

// An init that fails closes the host again, with its result as the reason.
TEST(HostOpen, AFailingInitIsTheReason)
{
	struct nmea_host loaded, failing;
	ASSERT_EQ(nmea_host_open(&loaded, TRACE_PLUGIN_PATH), 0);
	auto reset = reinterpret_cast<trace_reset_fn>(
		nmea_host_symbol(&loaded, "trace_reset"));
	ASSERT_NE(reset, nullptr);
	reset(2);
	EXPECT_EQ(nmea_host_open(&failing, TRACE_PLUGIN_PATH), -1);
	EXPECT_EQ(failing.handle, nullptr);
	EXPECT_EQ(std::string(failing.error),
		  std::string(TRACE_PLUGIN_PATH) + ": init returned -3");
	nmea_host_close(&loaded);
}

struct Feed {
	const char *line;
	int result;
	const char *calls;
};

// The line, quoted and with its line ends spelled out (test names are listed).
void PrintTo(const Feed &f, std::ostream *os)
{
	*os << '"';
	for (const char *p = f.line; *p; ++p) {
		if (*p == '\r')
			*os << "\\r";
		else if (*p == '\n')
			*os << "\\n";
		else
			*os << *p;
	}
	*os << '"';
}

class HostFeed : public Host, public ::testing::WithParamInterface<Feed> {};

TEST_P(HostFeed, CallsThePlugin)
{
	std::string calls;
	EXPECT_EQ(feed(GetParam().line, &calls), GetParam().result);
	EXPECT_EQ(calls, GetParam().calls);
	if (GetParam().result != 1) {
		EXPECT_EQ(block, &host);
	}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, HostFeed, ::testing::Values(
	// allocate, clear, one parse per field from index 0; the checksum
	// stays on the last field, empty fields are empty strings.
	Feed{"$GPTST,a,,c*1F", 1,
	     "allocate_data;set_default;parse(0,a);parse(1,);parse(2,c*1F);"},
	Feed{"$GPTST,5\r\n", 1, "allocate_data;set_default;parse(0,5);"},
	Feed{"$GPTST,,\n", 1, "allocate_data;set_default;parse(0,);parse(1,);"},
	Feed{"$GPTST", 1, "allocate_data;set_default;"},
	// Another sentence: the plug-in is not called.
	Feed{"$GPGSV,1,1,00*79", 0, ""},
	Feed{"$GPTSTX,1", 0, ""},
	Feed{"$GPTS,1", 0, ""},
	// Not a sentence at all.
	Feed{"GPTST,1", -1, ""},
	Feed{"", -1, ""},
	Feed{"\r\n", -1, ""}));
// clang-format on

TEST_F(Host, SentencesRepeatTheOrder)
{
	std::string calls;
	reset(0);
	void *first = nullptr, *second = nullptr;
	ASSERT_EQ(nmea_host_sentence(&host, "$GPTST,1", &first), 1);
	ASSERT_EQ(nmea_host_sentence(&host, "$GPTST,2,3", &second), 1);
	EXPECT_NE(first, second);
	nmea_host_release(&host, first);
	nmea_host_release(&host, second);
	EXPECT_STREQ(log(), "allocate_data;set_default;parse(0,1);"
			    "allocate_data;set_default;parse(0,2);parse(1,3);"
			    "free_data;free_data;");
}

TEST_F(Host, AllocationFailureStopsTheSentence)
{
	reset(1);
	block = &host;
	EXPECT_EQ(nmea_host_sentence(&host, "$GPTST,1,2", &block), -1);
	EXPECT_STREQ(log(), "allocate_data;");
	EXPECT_EQ(block, &host);
}

TEST_F(Host, LongestSentenceAndMostFields)
{
	std::string calls;
	// Longest accepted: 255 characters without CR LF.
	std::string line = "$GPTST,";
	line += std::string(NMEA_HOST_MAX_SENTENCE - line.size(), '7');
	ASSERT_EQ(line.size(), size_t{NMEA_HOST_MAX_SENTENCE});
	EXPECT_EQ(feed(line + "\r\n", &calls), 1);
	EXPECT_EQ(calls,
		  "allocate_data;set_default;parse(0," + line.substr(7) + ");");
	EXPECT_EQ(feed(line + "7", &calls), -1);
	EXPECT_EQ(calls, "");

	// Most fields: 64 separators.
	std::string fields = "$GPTST" + std::string(NMEA_HOST_MAX_FIELDS, ',');
	EXPECT_EQ(feed(fields, &calls), 1);
	EXPECT_NE(calls.find("parse(63,);"), std::string::npos);
	EXPECT_EQ(calls.find("parse(64,"), std::string::npos);
	EXPECT_EQ(feed(fields + ",", &calls), -1);
	EXPECT_EQ(calls, "");
}

// Several plug-ins in one host: each sentence reaches the plug-in of its word
// and no other, in the same order of calls as with one plug-in.
class Dispatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		for (int i = 0; i < 2; ++i) {
			ASSERT_EQ(nmea_host_open(&hosts[i], paths[i]), 0)
				<< paths[i];
			log[i] = reinterpret_cast<trace_log_fn>(
				nmea_host_symbol(&hosts[i], "trace_log"));
			reset[i] = reinterpret_cast<trace_reset_fn>(
				nmea_host_symbol(&hosts[i], "trace_reset"));
			ASSERT_NE(log[i], nullptr);
			ASSERT_NE(reset[i], nullptr);
		}
		// The second build's state is its own.
		ASSERT_NE(log[0], log[1]);
	}

	void TearDown() override
	{
		for (struct nmea_host &host : hosts)
			nmea_host_close(&host);
	}

	const char *paths[2] = {TRACE_PLUGIN_PATH, TRACE_PLUGIN_2_PATH};
	struct nmea_host hosts[2] = {};
	trace_log_fn log[2] = {};
	trace_reset_fn reset[2] = {};
};

TEST_F(Dispatch, EachPluginDeclaresItsWord)
{
	EXPECT_STREQ(hosts[0].word, "GPTST");
	EXPECT_STREQ(hosts[1].word, "GLTST");
}

struct Routed {
	const char *line;
	int result;
	int taker;  // index of the host that took it; -1 for none
	const char *calls[2];
};

void PrintTo(const Routed &r, std::ostream *os)
{
	*os << '"' << r.line << '"';
}

class DispatchFeed : public Dispatch,
		     public ::testing::WithParamInterface<Routed> {};

TEST_P(DispatchFeed, OnlyThePluginOfTheWordIsCalled)
{
	const Routed &r = GetParam();
	struct nmea_host *taker = nullptr;
	void *block = &hosts;

	for (trace_reset_fn fn : reset)
		fn(0);
	EXPECT_EQ(nmea_host_dispatch(hosts, 2, r.line, &block, &taker),
		  r.result);
	for (int i = 0; i < 2; ++i)
		EXPECT_STREQ(log[i](), r.calls[i]) << "plug-in " << i;
	if (r.taker < 0) {
		EXPECT_EQ(taker, nullptr);
		EXPECT_EQ(block, static_cast<void *>(&hosts));
		return;
	}
	ASSERT_EQ(taker, &hosts[r.taker]);
	EXPECT_EQ(block, taker->record.data);
	EXPECT_EQ(nmea_host_release(taker, block), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, DispatchFeed, ::testing::Values(
	Routed{"$GPTST,a,b*1F", 1, 0,
	       {"allocate_data;set_default;parse(0,a);parse(1,b*1F);", ""}},
	Routed{"$GLTST,c\r\n", 1, 1,
	       {"", "allocate_data;set_default;parse(0,c);"}},
	// A word neither has, and lines that are no sentence.
	Routed{"$GPGSV,1,1,00*79", 0, -1, {"", ""}},
	Routed{"$GLTSTX,1", 0, -1, {"", ""}},
	Routed{"GLTST,1", -1, -1, {"", ""}},
	Routed{"", -1, -1, {"", ""}}));
// clang-format on

TEST_F(Dispatch, AnAllocationFailureStopsTheSentenceOfThatPlugin)
{
	struct nmea_host *taker = nullptr;
	void *block = &hosts;

	reset[0](0);
	reset[1](1);
	EXPECT_EQ(nmea_host_dispatch(hosts, 2, "$GLTST,1", &block, &taker), -1);
	EXPECT_STREQ(log[0](), "");
	EXPECT_STREQ(log[1](), "allocate_data;");
	EXPECT_EQ(taker, nullptr);
	EXPECT_EQ(block, static_cast<void *>(&hosts));
}

TEST_F(Dispatch, TheFirstOfTwoWithOneWordTakesIt)
{
	struct nmea_host both[3];
	struct nmea_host *taker = nullptr;
	void *block = nullptr;

	ASSERT_EQ(nmea_host_open(&both[0], TRACE_PLUGIN_2_PATH), 0);
	ASSERT_EQ(nmea_host_open(&both[1], TRACE_PLUGIN_PATH), 0);
	ASSERT_EQ(nmea_host_open(&both[2], TRACE_PLUGIN_PATH), 0);
	EXPECT_EQ(nmea_host_dispatch(both, 3, "$GPTST,1", &block, &taker), 1);
	EXPECT_EQ(taker, &both[1]);
	nmea_host_release(taker, block);
	// A host of none takes nothing; a null taker is allowed.
	EXPECT_EQ(nmea_host_dispatch(both, 0, "$GPTST,1", &block, nullptr), 0);
	EXPECT_EQ(nmea_host_dispatch(both, 3, "$GLTST,1", &block, nullptr), 1);
	nmea_host_release(&both[0], block);
	for (struct nmea_host &host : both)
		nmea_host_close(&host);
}

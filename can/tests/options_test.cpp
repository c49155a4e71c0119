// tavren-cand's option table: the parse starts from the defaults the help
// shows, and takes each number exactly within the limits the help shows.
#include "options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// cand_parse of args (the program's name put in front); they stay until
// the next call, as *c points into them.
cand_parsed parse(std::vector<std::string> args, cand_command *c)
{
	static std::vector<std::string> kept;
	std::vector<char *> argv;

	kept = std::move(args);
	kept.insert(kept.begin(), "tavren-cand");
	for (auto &a : kept)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return cand_parse(int(kept.size()), argv.data(), c);
}

uint32_t number_of(const cand_command &c, const cand_option &o)
{
	return *reinterpret_cast<const uint32_t *>(
		reinterpret_cast<const char *>(&c) + o.field);
}

TEST(Options, TheParseStartsFromTheDefaultsTheHelpShows)
{
	cand_command c;

	ASSERT_EQ(CAND_RUN, parse({"vcan0"}, &c));
	EXPECT_STREQ("vcan0", c.ifname);
	EXPECT_STREQ("/dev/TAVREN_CAN1", c.device);
	EXPECT_EQ(0u, c.poll_us) << "from the bit rate";
	EXPECT_EQ(0u, c.can.sample_point) << "CiA's for the bit rate";
	EXPECT_FALSE(c.reset);
	unsigned numbers = 0;
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option &o = cand_options[i];
		char def[256];

		if (o.kind != CAND_NUMBER || !o.has_number_default)
			continue;
		numbers++;
		cand_option_default(&o, def, sizeof(def));
		EXPECT_EQ(std::to_string(number_of(c, o)), def) << o.name;
	}
	EXPECT_EQ(4u, numbers) << "bitrate, oscillator, sjw, restart-ms";
}

// Each number at both of its limits is taken, one beyond either refused;
// so is each sample point.
TEST(Options, NumbersAreTakenExactlyWithinTheirLimits)
{
	unsigned ranges = 0;
	for (size_t i = 0; i < cand_option_count; i++) {
		const cand_option &o = cand_options[i];
		const std::string name = std::string("--") + o.name;

		if (o.kind != CAND_NUMBER && o.kind != CAND_SAMPLE_POINT)
			continue;
		ranges++;
		auto text = [&](uint64_t v) {
			if (o.kind != CAND_SAMPLE_POINT)
				return std::to_string(v);
			char buf[16];
			snprintf(buf, sizeof(buf), "0.%03u", unsigned(v));
			return std::string(buf);
		};
		for (uint64_t v : {uint64_t(o.min), uint64_t(o.max)}) {
			cand_command c;
			ASSERT_EQ(CAND_RUN, parse({name, text(v), "vcan0"}, &c))
				<< name << " " << v;
			EXPECT_EQ(v, number_of(c, o)) << name;
		}
		const std::vector<uint64_t> beyond = {
			uint64_t(o.max) + 1,
			o.min ? uint64_t(o.min) - 1 : uint64_t(1) << 40};
		for (uint64_t v : beyond) {
			if (o.kind == CAND_SAMPLE_POINT && v > 999)
				continue;  // "0.1000" is refused for its form
			cand_command c;
			EXPECT_EQ(CAND_WRONG,
				  parse({name, text(v), "vcan0"}, &c))
				<< name << " " << v;
		}
	}
	EXPECT_EQ(6u, ranges);
}

// The alias is the option; a flag sets its setting; --reset passes over
// what is wrong.
TEST(Options, AliasFlagsAndReset)
{
	cand_command c;

	ASSERT_EQ(CAND_RUN, parse({"--clock", "8000000", "--listen-only",
				   "--one-shot", "vcan0"},
				  &c));
	EXPECT_EQ(8000000u, c.oscillator);
	EXPECT_TRUE(c.can.listen_only);
	EXPECT_TRUE(c.can.one_shot);
	EXPECT_FALSE(c.can.loopback);

	ASSERT_EQ(CAND_RUN, parse({"-b", "x", "--bogus", "-d", "/dev/x",
				   "--filter", "1:7FF", "-r"},
				  &c));
	EXPECT_TRUE(c.reset);
	EXPECT_STREQ("/dev/x", c.device);
	EXPECT_EQ(500000u, c.bitrate);
	EXPECT_EQ(1u, c.can.filters.count) << "taken once";
}

}  // namespace

// candump's filters: the notation, the match (the kernel's CAN_RAW_FILTER
// rule), and the acceptance filter programmed for a set, checked against
// the datasheet's acceptance logic of the fake SJA1000: it lets through
// every frame that matches, and holds back what it can of the rest.
#include "fake_sja1000.h"
#include "filter.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

struct parse_case {
	const char *text;
	int count;  // -1: refused
	can_filter_rule first, second;
};

constexpr canid_t EFF = CAN_EFF_FLAG;

// clang-format off
const parse_case PARSES[] = {
	{"123:7FF", 1, {0x123, 0x7FF, false}, {}},
	{"123:7ff", 1, {0x123, 0x7FF, false}, {}},
	{"123~7FF", 1, {0x123, 0x7FF, true}, {}},
	{"12345678:DFFFFFFF", 1, {EFF | 0x12345678, 0xDFFFFFFF, false}, {}},
	{"00000123:1FFFFFFF", 1, {EFF | 0x123, 0x1FFFFFFF, false}, {}},
	{"800:7FF", 1, {EFF | 0x800, 0x7FF, false}, {}},
	{"80000123:C00007FF", 1, {EFF | 0x123, 0xC00007FF, false}, {}},
	{"123:FFFFFFFF", 1, {0x123, 0xDFFFFFFF, false}, {}},
	{"0:0", 1, {0, 0, false}, {}},
	{"123:C00007FF,456~7F0", 2, {0x123, 0xC00007FF, false}, {0x456, 0x7F0, true}},
	{"", -1, {}, {}},
	{"123", -1, {}, {}},
	{"123:", -1, {}, {}},
	{":7FF", -1, {}, {}},
	{"123:7FF,", -1, {}, {}},
	{"123:7FF,,456:7FF", -1, {}, {}},
	{"12G:7FF", -1, {}, {}},
	{"0x123:7FF", -1, {}, {}},
	{"123456789:7FF", -1, {}, {}},
	{"123:123456789", -1, {}, {}},
	{"123-7FF", -1, {}, {}},
	{"123:7FF 456:7FF", -1, {}, {}},
	{"#FFFFFFFF", -1, {}, {}},
};
// clang-format on

TEST(Filter, ParsesCandumpsNotation)
{
	for (const auto &c : PARSES) {
		can_filter_set set{};
		set.count = 1;  // one already there: parsing adds
		const int status = can_filter_parse(c.text, &set);
		if (c.count < 0) {
			EXPECT_EQ(-1, status) << c.text;
			EXPECT_EQ(1, set.count) << c.text << ": left as it was";
			continue;
		}
		ASSERT_EQ(0, status) << c.text;
		ASSERT_EQ(1 + c.count, set.count) << c.text;
		const can_filter_rule *want[] = {&c.first, &c.second};
		for (int i = 0; i < c.count; i++) {
			EXPECT_EQ(want[i]->id, set.rules[1 + i].id) << c.text;
			EXPECT_EQ(want[i]->mask, set.rules[1 + i].mask)
				<< c.text;
			EXPECT_EQ(want[i]->inverse, set.rules[1 + i].inverse)
				<< c.text;
		}
	}
}

TEST(Filter, HoldsAtMostThirtyTwo)
{
	can_filter_set set{};
	std::string text = "1:7FF";
	for (int i = 1; i < CAN_FILTERS_MAX; i++)
		text += ",1:7FF";
	ASSERT_EQ(0, can_filter_parse(text.c_str(), &set));
	EXPECT_EQ(CAN_FILTERS_MAX, set.count);
	EXPECT_EQ(-1, can_filter_parse("2:7FF", &set));
	EXPECT_EQ(CAN_FILTERS_MAX, set.count);
}

can_frame frame(canid_t id, uint8_t len = 2)
{
	can_frame f{};
	f.can_id = id;
	f.len = len;
	f.data[0] = 0xB3;
	f.data[1] = 0xC0;
	return f;
}

// The frames every case is tried with.
constexpr canid_t RTR = CAN_RTR_FLAG;
const can_frame FRAMES[] = {
	frame(0x123),
	frame(0x123 | RTR, 0),
	frame(0x124),
	frame(0x456),
	frame(0x7FF),
	frame(0x000, 0),
	frame(EFF | 0x123),
	frame(EFF | 0x12345678),
	frame(EFF | 0x12345678 | RTR, 0),
	frame(EFF | 0x12345679),
	frame(EFF | 0x1234ABCD),
	frame(EFF | 0x0A000456),
	frame(0x48D),  // single filter's standard reading of 12345678
};

struct accept_case {
	const char *filters;
	sja_acceptance want;
	const char *match;     // per frame of FRAMES: 1 matches
	const char *hardware;  // per frame: 1 let through by the hardware
};

// clang-format off
const accept_case ACCEPTS[] = {
	// Standard identifiers only (the mask has the EFF and RTR flags):
	// dual filter mode, one in each filter, exact.
	{"123:C00007FF", {false, {0x24, 0x60, 0x24, 0x60}, {0x00, 0x0F, 0x00, 0x0F}},
	 "1000000000000", "1000000000000"},
	{"123:C00007FF,456:C00007FF", {false, {0x24, 0x60, 0x8A, 0xC0}, {0x00, 0x0F, 0x00, 0x0F}},
	 "1001000000000", "1001000000000"},
	// Remote frames too: the RTR bit not compared.
	{"123:800007FF", {false, {0x24, 0x60, 0x24, 0x60}, {0x00, 0x1F, 0x00, 0x1F}},
	 "1100000000000", "1100000000000"},
	// A range: 0x120-0x127.
	{"120:C00007F8", {false, {0x24, 0x00, 0x24, 0x00}, {0x00, 0xEF, 0x00, 0xEF}},
	 "1010000000000", "1010000000000"},
	// Three standard ones: the two nearest share a filter, which then
	// lets through 0x120-0x127 (none of them here but the two).
	{"123:C00007FF,124:C00007FF,456:C00007FF",
	 {false, {0x24, 0x00, 0x8A, 0xC0}, {0x00, 0xEF, 0x00, 0x0F}},
	 "1011000000000", "1011000000000"},
	// candump's 123:7FF also matches extended frames whose low bits are
	// 0x123: the hardware cannot tell them (dual filter mode compares
	// bits 28-13), so it lets every extended frame through.
	{"123:7FF", {false, {0x24, 0x60, 0x00, 0x00}, {0x00, 0x1F, 0xFF, 0xFF}},
	 "1100001000000", "1111111111111"},
	// One extended identifier: single filter mode, all 29 bits and RTR
	// (a standard frame whose identifier, RTR bit and two data bytes
	// read as those bits, the last frame, gets through to software).
	{"12345678:DFFFFFFF", {true, {0x91, 0xA2, 0xB3, 0xC0}, {0x00, 0x00, 0x00, 0x00}},
	 "0000000100000", "0000000100001"},
	// Two extended: dual filter mode, bits 28-13 in hardware, the rest in
	// software (and a standard frame that reads as those bits).
	{"12345678:DFFFFFFF,1234ABCD:DFFFFFFF",
	 {false, {0x91, 0xA2, 0x91, 0xA5}, {0x00, 0x00, 0x00, 0x00}},
	 "0000000100100", "0000000111101"},
	// Standard and extended: filter 1 takes the standard, filter 2 the
	// extended ones, but for bits 16-13, which ACR3 shares with filter 1's
	// data nibble.
	{"123:C00007FF,12345678:DFFFFFFF",
	 {false, {0x24, 0x60, 0x91, 0xA0}, {0x00, 0x0F, 0x00, 0x0F}},
	 "1000000100000", "1000000111101"},
	// An inverse filter matches nearly everything: the hardware is open.
	{"123~7FF", {false, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}},
	 "0011110111111", "1111111111111"},
	// Nothing given: open.
	{"", {false, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}},
	 "1111111111111", "1111111111111"},
};
// clang-format on

std::string bits(const can_filter_set &set, bool hardware)
{
	const sja_acceptance a = can_filter_acceptance(&set);
	std::string s;
	for (const auto &f : FRAMES)
		s += (hardware ? fake_sja1000::accepts(a, f)
			       : can_filter_match(&set, &f))
			     ? '1'
			     : '0';
	return s;
}

TEST(Filter, MatchesAndProgramsTheAcceptanceFilter)
{
	for (const auto &c : ACCEPTS) {
		can_filter_set set{};
		if (*c.filters) {
			ASSERT_EQ(0, can_filter_parse(c.filters, &set))
				<< c.filters;
		}
		const sja_acceptance a = can_filter_acceptance(&set);
		EXPECT_EQ(c.want.single, a.single) << c.filters;
		for (int i = 0; i < 4; i++) {
			EXPECT_EQ(c.want.acr[i], a.acr[i])
				<< c.filters << " ACR" << i;
			EXPECT_EQ(c.want.amr[i], a.amr[i])
				<< c.filters << " AMR" << i;
		}
		EXPECT_EQ(c.match, bits(set, false)) << c.filters;
		EXPECT_EQ(c.hardware, bits(set, true)) << c.filters;
	}
}

// Whatever the set, the hardware lets through every frame that matches:
// random sets of one to four filters against random frames.
TEST(Filter, TheHardwareNeverHoldsBackAMatchingFrame)
{
	std::mt19937 rng(20270102);
	auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
	const canid_t masks[] = {0x7FF,      0xC00007FF, 0x800007FF,
				 0x7F0,      0xDFFFFFFF, 0x1FFFFFFF,
				 0x9FFFFF00, 0x0,        0x80000000,
				 0x40000000, 0xC0000700, 0x1FFFE000};
	for (int round = 0; round < 3000; round++) {
		can_filter_set set{};
		set.count = 1 + int(pick(4));
		for (int i = 0; i < set.count; i++) {
			can_filter_rule &r = set.rules[i];
			r.mask = masks[pick(12)] ^
				 (pick(4) ? 0 : rng() & 0x1FFFFFFF);
			r.id = pick(2) ? rng() & CAN_SFF_MASK
				       : EFF | (rng() & CAN_EFF_MASK);
			r.id |= pick(3) ? 0 : RTR;
			r.inverse = pick(8) == 0;
		}
		const sja_acceptance a = can_filter_acceptance(&set);
		for (int n = 0; n < 64; n++) {
			// Frames near the filters' identifiers, and anywhere.
			canid_t id = set.rules[pick(uint32_t(set.count))].id;
			if (pick(2))
				id ^= 1u << pick(29);
			if (pick(4) == 0)
				id = rng() & (CAN_EFF_MASK | EFF | RTR);
			if (!(id & EFF))
				id &= CAN_SFF_MASK | RTR;
			const can_frame f =
				frame(id, id & RTR ? 0 : uint8_t(pick(9)));
			if (can_filter_match(&set, &f)) {
				ASSERT_TRUE(fake_sja1000::accepts(a, f))
					<< std::hex << "frame " << f.can_id
					<< " filter " << set.rules[0].id << ":"
					<< set.rules[0].mask;
			}
		}
	}
}

TEST(Filter, FormatsAsCandump)
{
	can_filter_set set{};
	ASSERT_EQ(0, can_filter_parse("123:C00007FF,12345678~1FFFFFFF,800:7ff",
				      &set));
	char buf[128];
	can_filter_format(&set, buf, sizeof(buf));
	EXPECT_STREQ("123:c00007ff,12345678~1fffffff,00000800:7ff", buf);
	char small[8];
	can_filter_format(&set, small, sizeof(small));
	EXPECT_STREQ("123:c00", small) << "cut short, terminated";
}

}  // namespace

// plugin_test.cpp - the five entry points of libsatview.so, driven through
// the host: record layout byte by byte, calling order, sentences, the field
// conversion and the behaviour without a data block.
#include "loaded_plugin.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned char fill = 0xA5;
constexpr int32_t sentinel = 0x5A5A5A5A;

using Bytes = std::array<unsigned char, sizeof(struct nmea_parser_record)>;

Bytes bytes_of(const struct nmea_parser_record &record)
{
	Bytes b;
	memcpy(b.data(), &record, sizeof(record));
	return b;
}

struct nmea_parser_record filled_record()
{
	struct nmea_parser_record record;
	memset(&record, fill, sizeof(record));
	return record;
}

using Slots = std::array<int32_t, SATVIEW_SLOTS>;

Slots slots_of(const void *block)
{
	Slots s;
	memcpy(s.data(), block, sizeof(s));
	return s;
}

Slots sentinel_slots()
{
	Slots s;
	s.fill(sentinel);
	return s;
}

}  // namespace

TEST_F(LoadedPlugin, HostSeesTypeAndWord)
{
	EXPECT_EQ(host.type, 4);
	EXPECT_STREQ(host.word, "GPGSV");
}

TEST_F(LoadedPlugin, InitWritesTypeAndWordOnly)
{
	struct nmea_parser_record record = filled_record();

	ASSERT_EQ(host.init(&record), 0);

	const Bytes b = bytes_of(record);
	int32_t type;
	memcpy(&type, &b[0], sizeof(type));
	EXPECT_EQ(type, 4);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[4]), 5),
		  "GPGSV");
	for (size_t i = 9; i < b.size(); ++i)
		EXPECT_EQ(b[i], fill) << "byte " << i;
}

TEST_F(LoadedPlugin, AllocateDataWritesPointerOnly)
{
	struct nmea_parser_record record = filled_record();
	ASSERT_EQ(host.init(&record), 0);
	const Bytes before = bytes_of(record);

	ASSERT_EQ(host.allocate_data(&record), 0);
	ASSERT_NE(record.data, nullptr);

	const Bytes after = bytes_of(record);
	for (size_t i = 0; i < 16; ++i)
		EXPECT_EQ(after[i], before[i]) << "byte " << i;
	EXPECT_EQ(host.free_data(record.data), 0);
}

TEST_F(LoadedPlugin, AllocateDataKeepsThePreviousBlock)
{
	struct nmea_parser_record record = filled_record();
	ASSERT_EQ(host.init(&record), 0);

	ASSERT_EQ(host.allocate_data(&record), 0);
	void *first = record.data;
	ASSERT_EQ(host.set_default(&record), 0);
	ASSERT_EQ(host.parse(&record, "11", 0), 0);

	ASSERT_EQ(host.allocate_data(&record), 0);
	void *second = record.data;
	ASSERT_NE(second, first);
	ASSERT_EQ(host.set_default(&record), 0);
	ASSERT_EQ(host.parse(&record, "22", 0), 0);

	// The first block is still alive and untouched (ASan would object to
	// a block freed behind our back).
	EXPECT_EQ(slots_of(first)[0], 11);
	EXPECT_EQ(slots_of(second)[0], 22);
	EXPECT_EQ(host.free_data(first), 0);
	EXPECT_EQ(host.free_data(second), 0);
}

TEST_F(LoadedPlugin, FreeDataAcceptsNull)
{
	EXPECT_EQ(host.free_data(nullptr), 0);
}

TEST_F(LoadedPlugin, SetDefaultClearsExactlyTheBlock)
{
	struct nmea_parser_record record = filled_record();
	ASSERT_EQ(host.init(&record), 0);
	ASSERT_EQ(host.allocate_data(&record), 0);
	const Slots all = sentinel_slots();
	memcpy(record.data, all.data(), sizeof(all));
	const Bytes before = bytes_of(record);

	ASSERT_EQ(host.set_default(&record), 0);

	EXPECT_EQ(slots_of(record.data), Slots{});
	EXPECT_EQ(bytes_of(record), before);
	host.free_data(record.data);
}

// Without a data block (allocate_data never called, or it failed) neither
// set_default nor parse writes anything; both report -1.
TEST_F(LoadedPlugin, NoDataBlockWritesNothing)
{
	struct nmea_parser_record record = filled_record();
	ASSERT_EQ(host.init(&record), 0);
	record.data = nullptr;
	const Bytes before = bytes_of(record);

	EXPECT_EQ(host.set_default(&record), -1);
	EXPECT_EQ(host.parse(&record, "5", 0), -1);
	EXPECT_EQ(host.parse(&record, "5", 7), -1);
	EXPECT_EQ(host.parse(&record, nullptr, 0), -1);
	EXPECT_EQ(bytes_of(record), before);
}

class ParseSlots : public LoadedPlugin {
protected:
	void SetUp() override
	{
		LoadedPlugin::SetUp();
		ASSERT_EQ(host.allocate_data(&host.record), 0);
		block = host.record.data;
		const Slots all = sentinel_slots();
		memcpy(block, all.data(), sizeof(all));
	}

	void TearDown() override
	{
		host.free_data(block);
		LoadedPlugin::TearDown();
	}

	void *block = nullptr;
};

TEST_F(ParseSlots, EachIndexFillsItsOwnSlot)
{
	for (int index = 0; index < SATVIEW_SLOTS; ++index) {
		const Slots all = sentinel_slots();
		memcpy(block, all.data(), sizeof(all));
		const std::string value = std::to_string(100 + index);

		ASSERT_EQ(host.parse(&host.record, value.c_str(), index), 0);

		Slots want = sentinel_slots();
		want[index] = 100 + index;
		EXPECT_EQ(slots_of(block), want) << "index " << index;
	}
}

TEST_F(ParseSlots, IndicesOutsideTheBlockChangeNothing)
{
	const Bytes record_before = bytes_of(host.record);
	for (int index : {-1, 7, 8, 1000, INT_MAX, INT_MIN}) {
		EXPECT_EQ(host.parse(&host.record, "99", index), 0) << index;
		EXPECT_EQ(slots_of(block), sentinel_slots()) << index;
	}
	EXPECT_EQ(bytes_of(host.record), record_before);
}

TEST_F(ParseSlots, AbsentValueChangesNothing)
{
	for (int index = 0; index < SATVIEW_SLOTS; ++index)
		EXPECT_EQ(host.parse(&host.record, nullptr, index), 0);
	EXPECT_EQ(slots_of(block), sentinel_slots());
}

struct Conversion {
	const char *value;
	int32_t want;
	bool in_range;  // within the int range, so atoi itself is defined
};

void PrintTo(const Conversion &c, std::ostream *os)
{
	print_value(c.value, os);
}

class ParseConversion : public ParseSlots,
			public ::testing::WithParamInterface<Conversion> {};

TEST_P(ParseConversion, StoresTheAtoiValue)
{
	const Conversion &c = GetParam();

	ASSERT_EQ(host.parse(&host.record, c.value, 3), 0);

	Slots want = sentinel_slots();
	want[3] = c.want;
	EXPECT_EQ(slots_of(block), want);
	if (c.in_range) {
		EXPECT_EQ(c.want, atoi(c.value)) << "differs from atoi";
	}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, ParseConversion, ::testing::Values(
	Conversion{"0", 0, true},
	Conversion{"08", 8, true},
	Conversion{"083", 83, true},
	Conversion{"-17", -17, true},
	Conversion{"+5", 5, true},
	Conversion{"-0", 0, true},
	Conversion{" \t\n\v\f\r12", 12, true},
	Conversion{"46*7A", 46, true},
	Conversion{"12abc", 12, true},
	Conversion{"1.5", 1, true},
	Conversion{"0x1A", 0, true},
	Conversion{"", 0, true},
	Conversion{"abc", 0, true},
	Conversion{"-", 0, true},
	Conversion{"+-3", 0, true},
	Conversion{"- 3", 0, true},
	Conversion{"1 2", 1, true},
	Conversion{"0000000000000000000000042", 42, true},
	Conversion{"2147483647", INT_MAX, true},
	Conversion{"-2147483648", INT_MIN, true},
	Conversion{"2147483648", INT_MAX, false},
	Conversion{"-2147483649", INT_MIN, false},
	Conversion{"99999999999999999999", INT_MAX, false},
	Conversion{"-99999999999999999999", INT_MIN, false},
	Conversion{"21474836470*1F", INT_MAX, false}));
// clang-format on

struct Sentence {
	const char *line;
	Slots want;
};

void PrintTo(const Sentence &s, std::ostream *os)
{
	print_value(s.line, os);
}

class Sentences : public LoadedPlugin,
		  public ::testing::WithParamInterface<Sentence> {};

TEST_P(Sentences, FirstSevenFieldsLandInTheBlock)
{
	void *block = nullptr;

	ASSERT_EQ(nmea_host_sentence(&host, GetParam().line, &block), 1);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(slots_of(block), GetParam().want);
	EXPECT_EQ(nmea_host_release(&host, block), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Gsv, Sentences, ::testing::Values(
	// Four satellite groups: only the first is kept.
	Sentence{"$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,"
		 "14,22,228,45*75\r\n", {2, 1, 8, 1, 40, 83, 46}},
	// The first satellite not tracked: empty signal-to-noise field.
	Sentence{"$GPGSV,3,3,11,22,42,067,,24,14,311,43*79",
		 {3, 3, 11, 22, 42, 67, 0}},
	// The checksum stays on the last field kept.
	Sentence{"$GPGSV,1,1,01,05,60,120,46*4A", {1, 1, 1, 5, 60, 120, 46}},
	// No satellites: the slots not handed in stay cleared.
	Sentence{"$GPGSV,1,1,00*79", {1, 1, 0, 0, 0, 0, 0}},
	// Every field empty.
	Sentence{"$GPGSV,,,,,,,*79", {0, 0, 0, 0, 0, 0, 0}},
	// Odd values convert as atoi would.
	Sentence{"$GPGSV, 2,+1,-08,x,40a,083.9,46", {2, 1, -8, 0, 40, 83, 46}}));
// clang-format on

// A receiver's group of sentences, interleaved with other sentences: each
// GSV sentence gets a fresh block from allocate_data, cleared by set_default,
// and every block stays the caller's until it hands it back.
TEST_F(LoadedPlugin, StreamKeepsOneBlockPerSentence)
{
	const std::string lines[] = {
		nmea_sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,"
			      "545.4,M,46.9,M,,"),
		nmea_sentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,"
			      "010,00,13,06,292,00"),
		nmea_sentence("GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,"
			      "296,40,19,40,246,00"),
		nmea_sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,"
			      "084.4,230394,003.1,W"),
		nmea_sentence("GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,"
			      "244,,,,,"),
	};
	// clang-format off
	const Slots want[] = {
		{3, 1, 11, 3, 3, 111, 0},
		{3, 2, 11, 14, 25, 170, 0},
		{3, 3, 11, 22, 42, 67, 42},
	};
	// clang-format on

	std::vector<void *> blocks;
	for (const std::string &line : lines) {
		void *block = nullptr;
		const int r = nmea_host_sentence(&host, line.c_str(), &block);
		if (line.compare(1, 5, "GPGSV") == 0) {
			ASSERT_EQ(r, 1) << line;
			blocks.push_back(block);
		} else {
			ASSERT_EQ(r, 0) << line;
			EXPECT_EQ(block, nullptr);
		}
	}

	ASSERT_EQ(blocks.size(), 3u);
	for (size_t i = 0; i < blocks.size(); ++i) {
		EXPECT_EQ(slots_of(blocks[i]), want[i]) << "sentence " << i;
		for (size_t j = 0; j < i; ++j)
			EXPECT_NE(blocks[i], blocks[j]);
	}
	for (void *block : blocks)
		EXPECT_EQ(nmea_host_release(&host, block), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// Heap exhausted: allocate_data reports -1 and leaves a null pointer, after
// which set_default and parse write nothing. Run in a child whose address
// space is capped, so the parent's heap is unharmed. (The sanitizer's
// allocator reserves its shadow up front and cannot live under the cap.)
TEST_F(LoadedPlugin, AllocateDataFailsWhenTheHeapIsExhausted)
{
	fflush(nullptr);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		struct rlimit cap = {64ul << 20, 64ul << 20};
		if (setrlimit(RLIMIT_AS, &cap) != 0)
			_exit(10);
		// Use up the heap, big pieces first, then the small ones,
		// until a whole round gets nothing more.
		// The pieces are chained so the compiler cannot drop them.
		void *chain = nullptr;
		for (bool more = true; more;) {
			more = false;
			for (size_t size = 1u << 20; size >= sizeof(void *);
			     size /= 2) {
				while (void *p = malloc(size)) {
					*static_cast<void **>(p) = chain;
					chain = p;
					more = true;
				}
			}
		}
		*static_cast<void *volatile *>(&chain) = chain;

		struct nmea_parser_record record = filled_record();
		host.init(&record);
		if (host.allocate_data(&record) != -1)
			_exit(11);
		if (record.data != nullptr)
			_exit(12);
		const Bytes before = bytes_of(record);
		if (host.set_default(&record) != -1 ||
		    host.parse(&record, "1", 0) != -1)
			_exit(13);
		_exit(bytes_of(record) == before ? 0 : 14);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

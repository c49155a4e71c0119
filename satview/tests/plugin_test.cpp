// plugin_test.cpp - the five entry points of every plug-in of the family,
// driven through the host, each case run on each plug-in: its word and
// soname, record layout byte by byte, calling order, sentences, the field
// conversion and the behaviour without a data block.
#include "loaded_plugin.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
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

Slots sentinel_slots()
{
	Slots s;
	s.fill(sentinel);
	return s;
}

}  // namespace

TEST_P(EachPlugin, HostSeesTypeAndWord)
{
	EXPECT_EQ(host.type, 4);
	EXPECT_STREQ(host.word, GetParam().word);
}

// The loader knows the object by its soname, which is its file name: asked
// for that name it gives the object loaded by path, and nothing else is
// loaded under it.
TEST_P(EachPlugin, SonameIsTheFileName)
{
	void *by_soname = dlopen(GetParam().file, RTLD_NOW | RTLD_NOLOAD);
	ASSERT_NE(by_soname, nullptr) << GetParam().file;
	EXPECT_EQ(by_soname, host.handle);
	dlclose(by_soname);
}

// The four converters come with every plug-in, from the plug-in itself.
TEST_P(EachPlugin, ExportsTheConverters)
{
	char lat[] = "4807.038";
	struct nmea_position pos;
	struct tm tm;
	Dl_info info;

	auto position =
		converter<nmea_position_parse_fn>("nmea_position_parse");
	auto direction = converter<nmea_cardinal_direction_parse_fn>(
		"nmea_cardinal_direction_parse");
	auto time = converter<nmea_time_parse_fn>("nmea_time_parse");
	auto date = converter<nmea_date_parse_fn>("nmea_date_parse");
	ASSERT_TRUE(position && direction && time && date);
	for (void *fn :
	     {reinterpret_cast<void *>(position),
	      reinterpret_cast<void *>(direction),
	      reinterpret_cast<void *>(time), reinterpret_cast<void *>(date)}) {
		ASSERT_NE(dladdr(fn, &info), 0);
		EXPECT_STREQ(info.dli_fname, GetParam().path);
	}

	EXPECT_EQ(position(lat, &pos), 0);
	EXPECT_EQ(pos.degrees, 48);
	EXPECT_DOUBLE_EQ(pos.minutes, 7.038);
	EXPECT_EQ(direction("W"), 'W');
	EXPECT_EQ(time("123519", &tm), 0);
	EXPECT_EQ(date("230394", &tm), 0);
	EXPECT_EQ(timegm(&tm), 764426119);
}

TEST_P(EachPlugin, InitWritesTypeAndWordOnly)
{
	struct nmea_parser_record record = filled_record();

	ASSERT_EQ(host.init(&record), 0);

	const Bytes b = bytes_of(record);
	int32_t type;
	memcpy(&type, &b[0], sizeof(type));
	EXPECT_EQ(type, 4);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[4]), 5),
		  GetParam().word);
	for (size_t i = 9; i < b.size(); ++i)
		EXPECT_EQ(b[i], fill) << "byte " << i;
}

TEST_P(EachPlugin, AllocateDataWritesPointerOnly)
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

TEST_P(EachPlugin, AllocateDataKeepsThePreviousBlock)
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

TEST_P(EachPlugin, FreeDataAcceptsNull)
{
	EXPECT_EQ(host.free_data(nullptr), 0);
}

TEST_P(EachPlugin, SetDefaultClearsExactlyTheBlock)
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
TEST_P(EachPlugin, NoDataBlockWritesNothing)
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

// The plug-in of Base with a fresh block in its record, every slot holding
// the sentinel.
template <typename Base> class WithBlock : public Base {
protected:
	void SetUp() override
	{
		Base::SetUp();
		if (this->HasFatalFailure())
			return;
		ASSERT_EQ(this->host.allocate_data(&this->host.record), 0);
		block = this->host.record.data;
		const Slots all = sentinel_slots();
		memcpy(block, all.data(), sizeof(all));
	}

	void TearDown() override
	{
		if (block)
			this->host.free_data(block);
		Base::TearDown();
	}

	void *block = nullptr;
};

using ParseSlots = WithBlock<EachPlugin>;

TEST_P(ParseSlots, EachIndexFillsItsOwnSlot)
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

TEST_P(ParseSlots, IndicesOutsideTheBlockChangeNothing)
{
	const Bytes record_before = bytes_of(host.record);
	for (int index : {-1, 7, 8, 1000, INT_MAX, INT_MIN}) {
		EXPECT_EQ(host.parse(&host.record, "99", index), 0) << index;
		EXPECT_EQ(slots_of(block), sentinel_slots()) << index;
	}
	EXPECT_EQ(bytes_of(host.record), record_before);
}

TEST_P(ParseSlots, AbsentValueChangesNothing)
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

class ParseConversion : public WithBlock<EachPluginAndCase<Conversion>> {};

TEST_P(ParseConversion, StoresTheAtoiValue)
{
	const Conversion &c = test_case();

	ASSERT_EQ(host.parse(&host.record, c.value, 3), 0);

	Slots want = sentinel_slots();
	want[3] = c.want;
	EXPECT_EQ(slots_of(block), want);
	if (c.in_range) {
		EXPECT_EQ(c.want, atoi(c.value)) << "differs from atoi";
	}
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Values, ParseConversion, ::testing::Combine(
	::testing::ValuesIn(every_plugin()), ::testing::Values(
	Conversion{"0", 0, true},
	Conversion{"08", 8, true},
	Conversion{"083", 83, true},
	Conversion{"999", 999, true},
	Conversion{"301*5C", 301, true},
	Conversion{"1000", 1000, true},
	Conversion{"1234,", 1234, true},
	Conversion{"123456789", 123456789, true},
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
	Conversion{"21474836470*1F", INT_MAX, false})));
// clang-format on

// A GSV sentence of the plug-in's own word: "$" + word + tail, then the
// checksum and the line end as the case says.
struct Sentence {
	const char *tail;
	bool checksum;
	const char *end;
	Slots want;
};

std::string line_of(const char *word, const Sentence &s)
{
	const std::string body = std::string(word) + s.tail;
	return (s.checksum ? nmea_sentence(body) : "$" + body) + s.end;
}

void PrintTo(const Sentence &s, std::ostream *os)
{
	print_value(s.tail, os);
}

class Sentences : public EachPluginAndCase<Sentence> {};

TEST_P(Sentences, FirstSevenFieldsLandInTheBlock)
{
	const std::string line = line_of(plugin().word, test_case());
	void *block = nullptr;

	ASSERT_EQ(nmea_host_sentence(&host, line.c_str(), &block), 1) << line;
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(slots_of(block), test_case().want) << line;
	EXPECT_EQ(nmea_host_release(&host, block), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Gsv, Sentences, ::testing::Combine(
	::testing::ValuesIn(every_plugin()), ::testing::Values(
	// Four satellite groups: only the first is kept.
	Sentence{",2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45",
		 true, "\r\n", {2, 1, 8, 1, 40, 83, 46}},
	// The first satellite not tracked: empty signal-to-noise field.
	Sentence{",3,3,11,22,42,067,,24,14,311,43", true, "",
		 {3, 3, 11, 22, 42, 67, 0}},
	// The checksum stays on the last field kept.
	Sentence{",1,1,01,05,60,120,46", true, "", {1, 1, 1, 5, 60, 120, 46}},
	// No satellites: the slots not handed in stay cleared.
	Sentence{",1,1,00", true, "", {1, 1, 0, 0, 0, 0, 0}},
	// Every field empty.
	Sentence{",,,,,,,", true, "", {0, 0, 0, 0, 0, 0, 0}},
	// Odd values convert as atoi would.
	Sentence{", 2,+1,-08,x,40a,083.9,46", false, "",
		 {2, 1, -8, 0, 40, 83, 46}},
	// NMEA 4.10's signal ID after the last satellite group is dropped ...
	Sentence{",3,1,10,02,48,296,44,05,31,049,38,12,72,210,47,13,19,139,33,1",
		 true, "\r\n", {3, 1, 10, 2, 48, 296, 44}},
	Sentence{",2,2,06,27,08,329,,30,61,066,43,7", true, "",
		 {2, 2, 6, 27, 8, 329, 0}},
	// ... but without a satellite it is field 3, stored as the PRN.
	Sentence{",1,1,00,1", true, "\r\n", {1, 1, 0, 1, 0, 0, 0}},
	// A later sentence without the satellites in view.
	Sentence{",3,2,,208,44,121,36,211,27,301,,213,65,087,45", true, "",
		 {3, 2, 0, 208, 44, 121, 36}})));
// clang-format on

// A receiver's group of sentences, interleaved with other sentences and
// another talker's GSV sentence: each sentence of the plug-in's word gets a
// fresh block from allocate_data, cleared by set_default, every block stays
// the caller's until it hands it back, and the other talker's sentence does
// not reach the plug-in.
TEST_P(EachPlugin, StreamKeepsOneBlockPerSentence)
{
	const std::string word = GetParam().word;
	const std::string other = word == "GPGSV" ? "GLGSV" : "GPGSV";
	const std::string lines[] = {
		nmea_sentence("GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,"
			      "545.4,M,46.9,M,,"),
		nmea_sentence(word + ",3,1,11,03,03,111,00,04,15,270,00,06,01,"
				     "010,00,13,06,292,00"),
		nmea_sentence(word + ",3,2,11,14,25,170,00,16,57,208,39,18,67,"
				     "296,40,19,40,246,00"),
		nmea_sentence(other + ",1,1,02,70,33,051,41,71,12,310,"),
		nmea_sentence("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,"
			      "084.4,230394,003.1,W"),
		nmea_sentence(word + ",3,3,11,22,42,067,42,24,14,311,43,27,05,"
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
		if (line.compare(1, 5, word) == 0) {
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
TEST_P(EachPlugin, AllocateDataFailsWhenTheHeapIsExhausted)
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

INSTANTIATE_TEST_SUITE_P(Words, EachPlugin,
			 ::testing::ValuesIn(every_plugin()));
INSTANTIATE_TEST_SUITE_P(Words, ParseSlots,
			 ::testing::ValuesIn(every_plugin()));

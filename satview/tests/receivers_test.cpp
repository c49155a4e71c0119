// receivers_test.cpp - the plug-ins on recordings in the form real receivers
// send (receivers/*.nmea: NMEA 4.10 and 4.11 signal IDs, empty SNRs, later
// sentences without the satellites in view, sentences without satellites,
// each constellation's numbering): each plug-in alone takes exactly the
// sentences of its word and stores fields 0-6 as atoi gives them, and all of
// them loaded into one host at once each take the sentences of their word.
#include "loaded_plugin.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

namespace {

struct Recording {
	std::string name;
	std::vector<std::string> lines;  // as read, line ends included
};

std::vector<Recording> recordings()
{
	std::vector<Recording> all;
	DIR *dir = opendir(SATVIEW_RECEIVERS_DIR);
	if (!dir)
		return all;
	while (const struct dirent *e = readdir(dir)) {
		const std::string name = e->d_name;
		if (name.size() > 5 &&
		    name.compare(name.size() - 5, 5, ".nmea") == 0)
			all.push_back({name, {}});
	}
	closedir(dir);
	std::sort(all.begin(), all.end(),
		  [](const Recording &a, const Recording &b) {
			  return a.name < b.name;
		  });
	for (Recording &r : all) {
		std::ifstream in(std::string(SATVIEW_RECEIVERS_DIR "/") +
				 r.name);
		for (std::string line; std::getline(in, line);)
			r.lines.push_back(line + "\n");
	}
	return all;
}

// The sentence word of a line ("GPGSV" of "$GPGSV,...").
std::string word_of(const std::string &line)
{
	return line.substr(1, line.find(',') - 1);
}

// Fields 0-6 of a sentence as atoi gives them, split here on their own: at
// every comma after the word, the line end dropped, the checksum left on
// the last field; a field the sentence does not have stays 0.
Slots atoi_slots(const std::string &line)
{
	std::string text = line.substr(0, line.find_first_of("\r\n"));
	Slots want{};
	size_t at = text.find(',');
	for (int i = 0; i < SATVIEW_SLOTS && at != std::string::npos; ++i) {
		const size_t next = text.find(',', at + 1);
		want[i] = atoi(text.substr(at + 1, next - at - 1).c_str());
		at = next;
	}
	return want;
}

class Receivers : public ::testing::Test {
protected:
	void SetUp() override
	{
		all = recordings();
		ASSERT_FALSE(all.empty()) << SATVIEW_RECEIVERS_DIR;
	}

	std::vector<Recording> all;
};

class PluginOnRecordings : public EachPlugin {};

}  // namespace

TEST_P(PluginOnRecordings, TakesTheSentencesOfItsWord)
{
	int taken = 0;

	for (const Recording &r : recordings()) {
		for (const std::string &line : r.lines) {
			void *block = nullptr;
			const int result =
				nmea_host_sentence(&host, line.c_str(), &block);
			if (word_of(line) != GetParam().word) {
				EXPECT_EQ(result, 0) << r.name << ": " << line;
				continue;
			}
			ASSERT_EQ(result, 1) << r.name << ": " << line;
			EXPECT_EQ(slots_of(block), atoi_slots(line))
				<< r.name << ": " << line;
			nmea_host_release(&host, block);
			++taken;
		}
	}
	// Every talker has its sentences in the recordings.
	EXPECT_GE(taken, 2);
}

INSTANTIATE_TEST_SUITE_P(Words, PluginOnRecordings,
			 ::testing::ValuesIn(every_plugin()));

// The recordings are sentences as receivers send them: "$", the body, "*",
// the body's checksum in two hex digits, CR LF.
TEST_F(Receivers, SentencesAreWellFormed)
{
	for (const Recording &r : all) {
		ASSERT_FALSE(r.lines.empty()) << r.name;
		for (const std::string &line : r.lines) {
			const size_t star = line.find('*');
			ASSERT_EQ(line[0], '$') << r.name << ": " << line;
			ASSERT_NE(star, std::string::npos)
				<< r.name << ": " << line;
			const std::string body = line.substr(1, star - 1);
			EXPECT_EQ(nmea_sentence(body) + "\r\n", line) << r.name;
		}
	}
}

// Every plug-in in one host; the blocks of a recording are all kept until
// its end, so blocks of several plug-ins are alive side by side.
TEST_F(Receivers, EveryPluginAtOnceTakesItsOwnSentences)
{
	std::vector<struct nmea_host> hosts(every_plugin().size());
	for (size_t i = 0; i < hosts.size(); ++i)
		ASSERT_EQ(nmea_host_open(&hosts[i], every_plugin()[i].path), 0)
			<< every_plugin()[i].path;
	std::map<std::string, int> taken;

	for (const Recording &r : all) {
		std::vector<std::pair<struct nmea_host *, void *>> held;
		std::vector<Slots> want;
		for (const std::string &line : r.lines) {
			struct nmea_host *taker = nullptr;
			void *block = nullptr;
			const int result = nmea_host_dispatch(
				hosts.data(), hosts.size(), line.c_str(),
				&block, &taker);
			const std::string word = word_of(line);
			const bool ours = std::any_of(
				every_plugin().begin(), every_plugin().end(),
				[&](const Plugin &p) {
					return word == p.word;
				});
			if (!ours) {
				EXPECT_EQ(result, 0) << r.name << ": " << line;
				continue;
			}
			ASSERT_EQ(result, 1) << r.name << ": " << line;
			ASSERT_NE(taker, nullptr);
			EXPECT_EQ(taker->word, word) << r.name << ": " << line;
			held.emplace_back(taker, block);
			want.push_back(atoi_slots(line));
			++taken[word];
		}
		for (size_t i = 0; i < held.size(); ++i) {
			EXPECT_EQ(slots_of(held[i].second), want[i])
				<< r.name << ", its GSV sentence " << i;
			EXPECT_EQ(nmea_host_release(held[i].first,
						    held[i].second),
				  0);
		}
	}
	for (const Plugin &p : every_plugin())
		EXPECT_GE(taken[p.word], 2) << p.word;
	for (struct nmea_host &host : hosts)
		nmea_host_close(&host);
}

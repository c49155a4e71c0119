// satview_bench.cpp - throughput of libsatview.so as a host drives it:
// sentences per second of a receiver's stream through host and plug-in, and
// the per-call cost of parse and of each converter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "nmea_host.h"
#include "nmea_sentence.h"

namespace {

// A sentence as the receiver sends it, line end included.
std::string with_checksum(const std::string &body)
{
	return nmea_sentence(body) + "\r\n";
}

// One second of a receiver's output: fix, active satellites, a group of
// three GSV sentences for eleven satellites, recommended minimum.
std::vector<std::string> receiver_second()
{
	return {
		with_checksum("GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,"
			      "1.03,61.7,M,55.2,M,,"),
		with_checksum("GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,"
			      "1.03,1.38"),
		with_checksum("GPGSV,3,1,11,10,63,137,17,07,61,098,15,05,59,"
			      "290,20,08,54,157,30"),
		with_checksum("GPGSV,3,2,11,02,39,223,19,13,28,070,17,26,23,"
			      "252,,04,14,186,14"),
		with_checksum("GPGSV,3,3,11,29,09,301,24,16,09,020,,36,,,"),
		with_checksum("GPRMC,092750.000,A,5321.6802,N,00630.3372,W,"
			      "0.02,31.66,280511,,,A"),
	};
}

struct Loaded {
	Loaded()
	{
		if (nmea_host_open(&host, SATVIEW_PLUGIN_PATH) != 0) {
			fprintf(stderr, "cannot load %s\n", SATVIEW_PLUGIN_PATH);
			abort();
		}
	}
	~Loaded() { nmea_host_close(&host); }

	template <typename Fn>
	Fn symbol(const char *name)
	{
		auto fn = reinterpret_cast<Fn>(nmea_host_symbol(&host, name));
		if (!fn)
			abort();
		return fn;
	}

	struct nmea_host host;
};

void feed(benchmark::State &state, const std::vector<std::string> &lines)
{
	Loaded loaded;
	int64_t handled = 0;

	for (auto _ : state) {
		for (const std::string &line : lines) {
			void *block;
			if (nmea_host_sentence(&loaded.host, line.c_str(),
					       &block) == 1) {
				benchmark::DoNotOptimize(
					static_cast<gpgsv_data *>(block)->snr);
				nmea_host_release(&loaded.host, block);
				++handled;
			}
		}
	}
	const auto sentences = static_cast<double>(state.iterations()) *
			       static_cast<double>(lines.size());
	state.counters["sentences/s"] = benchmark::Counter(
		sentences, benchmark::Counter::kIsRate);
	state.counters["GSV/s"] = benchmark::Counter(
		static_cast<double>(handled), benchmark::Counter::kIsRate);
}

// The receiver's whole stream: other sentences are dispatched past.
void BM_ReceiverStream(benchmark::State &state)
{
	feed(state, receiver_second());
}
BENCHMARK(BM_ReceiverStream);

// The GSV sentences alone: split, allocate, clear, parse, free.
void BM_GsvSentences(benchmark::State &state)
{
	std::vector<std::string> lines;
	for (const std::string &line : receiver_second())
		if (line.compare(1, 5, "GPGSV") == 0)
			lines.push_back(line);
	feed(state, lines);
}
BENCHMARK(BM_GsvSentences);

void BM_Parse(benchmark::State &state)
{
	Loaded loaded;
	struct nmea_host &h = loaded.host;
	h.allocate_data(&h.record);
	h.set_default(&h.record);
	for (auto _ : state) {
		h.parse(&h.record, "083", 5);
		benchmark::ClobberMemory();
	}
	h.free_data(h.record.data);
}
BENCHMARK(BM_Parse);

// Includes copying the value, which the converter cuts.
void BM_Position(benchmark::State &state)
{
	Loaded loaded;
	auto position = loaded.symbol<nmea_position_parse_fn>(
		"nmea_position_parse");
	static const char text[] = "4807.038";
	char value[sizeof(text)];
	struct nmea_position pos;
	for (auto _ : state) {
		memcpy(value, text, sizeof(text));
		benchmark::DoNotOptimize(position(value, &pos));
		benchmark::DoNotOptimize(pos);
	}
}
BENCHMARK(BM_Position);

void BM_Direction(benchmark::State &state)
{
	Loaded loaded;
	auto direction = loaded.symbol<nmea_cardinal_direction_parse_fn>(
		"nmea_cardinal_direction_parse");
	const char *value = "W";
	for (auto _ : state) {
		benchmark::DoNotOptimize(value);
		benchmark::DoNotOptimize(direction(value));
	}
}
BENCHMARK(BM_Direction);

void BM_Time(benchmark::State &state)
{
	Loaded loaded;
	auto time_parse = loaded.symbol<nmea_time_parse_fn>("nmea_time_parse");
	struct tm tm;
	for (auto _ : state) {
		benchmark::DoNotOptimize(time_parse("092750.000", &tm));
		benchmark::DoNotOptimize(tm);
	}
}
BENCHMARK(BM_Time);

void BM_Date(benchmark::State &state)
{
	Loaded loaded;
	auto date_parse = loaded.symbol<nmea_date_parse_fn>("nmea_date_parse");
	struct tm tm {};
	for (auto _ : state) {
		benchmark::DoNotOptimize(date_parse("280511", &tm));
		benchmark::DoNotOptimize(tm);
	}
}
BENCHMARK(BM_Date);

} // namespace

BENCHMARK_MAIN();

// satview_bench.cpp - throughput of libsatview.so as a host drives it:
// sentences per second of a receiver's stream through host and plug-in, and
// the per-call cost of parse and of each converter, each beside a reference
// measured in the same run (strtol and an empty indirect call for parse,
// atof on the minutes for the position converter, a general field scanner's
// date scan and strptime for the date converter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <map>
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
			fprintf(stderr, "cannot load %s\n",
				SATVIEW_PLUGIN_PATH);
			abort();
		}
	}
	~Loaded() { nmea_host_close(&host); }

	template <typename Fn> Fn symbol(const char *name)
	{
		auto fn = reinterpret_cast<Fn>(nmea_host_symbol(&host, name));
		if (!fn)
			abort();
		return fn;
	}

	struct nmea_host host;
};

// Per-item times: each benchmark below reports how many items (fields,
// values) one iteration handles, and the summary divides by it.
void count_items(benchmark::State &state, int per_iteration)
{
	state.counters["items"] = per_iteration;
	state.SetItemsProcessed(state.iterations() * per_iteration);
}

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
	state.counters["sentences/s"] =
		benchmark::Counter(sentences, benchmark::Counter::kIsRate);
	state.counters["GSV/s"] = benchmark::Counter(
		static_cast<double>(handled), benchmark::Counter::kIsRate);
	count_items(state, static_cast<int>(lines.size()));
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

// The fields a host hands the plug-in for one group of three GSV sentences:
// the seven it keeps of each, as they stand in the sentences.
// clang-format off
constexpr const char *gsv_fields[] = {
	"3", "1", "11", "10", "63", "137", "17",
	"3", "2", "11", "02", "39", "223", "19",
	"3", "3", "11", "29", "09", "301", "24",
};
// clang-format on
constexpr int field_count = sizeof(gsv_fields) / sizeof(gsv_fields[0]);

// parse through the pointer the host resolved with dlsym.
void BM_Parse(benchmark::State &state)
{
	Loaded loaded;
	struct nmea_host &h = loaded.host;
	h.allocate_data(&h.record);
	h.set_default(&h.record);
	satview_parse_fn parse = h.parse;
	for (auto _ : state) {
		benchmark::DoNotOptimize(parse);
		for (int i = 0; i < field_count; ++i)
			parse(&h.record, gsv_fields[i], i % SATVIEW_SLOTS);
		benchmark::ClobberMemory();
	}
	h.free_data(h.record.data);
	count_items(state, field_count);
}
BENCHMARK(BM_Parse);

// Reference: the C runtime's strtol on the same fields into the same slots.
void BM_ParseStrtol(benchmark::State &state)
{
	int32_t slots[SATVIEW_SLOTS];
	for (auto _ : state) {
		for (int i = 0; i < field_count; ++i)
			slots[i % SATVIEW_SLOTS] = static_cast<int32_t>(
				strtol(gsv_fields[i], nullptr, 10));
		benchmark::DoNotOptimize(slots);
		benchmark::ClobberMemory();
	}
	count_items(state, field_count);
}
BENCHMARK(BM_ParseStrtol);

// Reference: the bare cost of calling through a pointer of parse's type.
__attribute__((noinline)) int empty_parse(struct nmea_parser_record *,
					  const char *, int)
{
	return 0;
}

void BM_ParseEmptyCall(benchmark::State &state)
{
	struct nmea_parser_record record {};
	satview_parse_fn parse = empty_parse;
	for (auto _ : state) {
		benchmark::DoNotOptimize(parse);
		for (int i = 0; i < field_count; ++i)
			parse(&record, gsv_fields[i], i % SATVIEW_SLOTS);
		benchmark::ClobberMemory();
	}
	count_items(state, field_count);
}
BENCHMARK(BM_ParseEmptyCall);

// Latitudes and longitudes as receivers send them.
constexpr const char *positions[] = {
	"4807.038",
	"01131.000",
	"5321.6802",
	"00630.3372",
};
constexpr int position_count = sizeof(positions) / sizeof(positions[0]);
constexpr size_t position_room = 16;

// Both position benchmarks copy each value first: the converter cuts it.
void copy_positions(char (&values)[position_count][position_room])
{
	for (int i = 0; i < position_count; ++i)
		memcpy(values[i], positions[i], strlen(positions[i]) + 1);
}

void BM_Position(benchmark::State &state)
{
	Loaded loaded;
	auto position =
		loaded.symbol<nmea_position_parse_fn>("nmea_position_parse");
	char values[position_count][position_room];
	struct nmea_position pos;
	for (auto _ : state) {
		copy_positions(values);
		for (auto &value : values) {
			benchmark::DoNotOptimize(position(value, &pos));
			benchmark::DoNotOptimize(pos);
		}
	}
	count_items(state, position_count);
}
BENCHMARK(BM_Position);

// Reference: the C runtime's atof on the minutes alone.
void BM_PositionAtof(benchmark::State &state)
{
	size_t minutes[position_count];
	for (int i = 0; i < position_count; ++i)
		minutes[i] = strchr(positions[i], '.') - positions[i] - 2;
	char values[position_count][position_room];
	for (auto _ : state) {
		copy_positions(values);
		for (int i = 0; i < position_count; ++i)
			benchmark::DoNotOptimize(atof(values[i] + minutes[i]));
	}
	count_items(state, position_count);
}
BENCHMARK(BM_PositionAtof);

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
	count_items(state, 1);
}
BENCHMARK(BM_Time);

constexpr const char *date_value = "280511";

void BM_Date(benchmark::State &state)
{
	Loaded loaded;
	auto date_parse = loaded.symbol<nmea_date_parse_fn>("nmea_date_parse");
	struct tm tm {};
	for (auto _ : state) {
		benchmark::DoNotOptimize(date_parse(date_value, &tm));
		benchmark::DoNotOptimize(tm);
	}
	count_items(state, 1);
}
BENCHMARK(BM_Date);

// Reference: the date as a general-purpose NMEA field scanner reads it
// (written here): a format string walked one conversion at a time with its
// results through va_list, the field checked for six digits, each pair of
// digits converted by strtol from a copy, the year put in its century.
struct scanned_date {
	int day, month, year;
};

__attribute__((noinline)) bool scan_field(const char *field, const char *format,
					  ...)
{
	va_list results;
	bool ok = true;

	va_start(results, format);
	for (; ok && *format; ++format) {
		switch (*format) {
		case 'D': {
			auto *date = va_arg(results, struct scanned_date *);
			for (int i = 0; i < 6; ++i)
				if (!isdigit(static_cast<unsigned char>(
					    field[i])))
					ok = false;
			if (!ok)
				break;
			int parts[3];
			for (int i = 0; i < 3; ++i) {
				char part[3] = {field[2 * i], field[2 * i + 1],
						'\0'};
				parts[i] = static_cast<int>(
					strtol(part, nullptr, 10));
			}
			date->day = parts[0];
			date->month = parts[1];
			date->year = parts[2] + (parts[2] < 69 ? 2000 : 1900);
			break;
		}
		default:
			ok = false;
		}
	}
	va_end(results);
	return ok;
}

void BM_DateScan(benchmark::State &state)
{
	const char *format = "D";
	struct scanned_date date;
	for (auto _ : state) {
		benchmark::DoNotOptimize(format);
		benchmark::DoNotOptimize(scan_field(date_value, format, &date));
		benchmark::DoNotOptimize(date);
	}
	count_items(state, 1);
}
BENCHMARK(BM_DateScan);

// Reference: the C runtime's strptime with the converter's format.
void BM_DateStrptime(benchmark::State &state)
{
	struct tm tm {};
	for (auto _ : state) {
		benchmark::DoNotOptimize(strptime(date_value, "%d%m%y", &tm));
		benchmark::DoNotOptimize(tm);
	}
	count_items(state, 1);
}
BENCHMARK(BM_DateStrptime);

// The console report, then each figure beside its reference: per-item CPU
// times of every repetition, and the ratios of the figures measured in the
// same repetition (median and spread over the repetitions).
class Summary : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &reports) override
	{
		ConsoleReporter::ReportRuns(reports);
		for (const Run &run : reports) {
			if (run.run_type != Run::RT_Iteration ||
			    run.error_occurred)
				continue;
			const auto items = run.counters.find("items");
			if (items == run.counters.end() ||
			    items->second.value <= 0)
				continue;
			times_[run.run_name.function_name].push_back(
				run.GetAdjustedCPUTime() / items->second.value);
		}
	}

	void print() const
	{
		printf("\n%-36s %10s %21s\n", "per item (CPU time)", "median",
		       "min .. max");
		figure("parse, one field", "BM_Parse", "ns");
		figure("strtol, one field", "BM_ParseStrtol", "ns");
		figure("empty indirect call", "BM_ParseEmptyCall", "ns");
		figure("nmea_position_parse", "BM_Position", "ns");
		figure("atof on the minutes", "BM_PositionAtof", "ns");
		figure("nmea_time_parse", "BM_Time", "ns");
		figure("nmea_date_parse", "BM_Date", "ns");
		figure("field scanner's date scan", "BM_DateScan", "ns");
		figure("strptime of the date", "BM_DateStrptime", "ns");
		rate("GSV sentences through the host", "BM_GsvSentences");
		rate("receiver stream through the host", "BM_ReceiverStream");
		printf("\n%-36s %10s %21s\n", "ratio (same repetition)",
		       "median", "min .. max");
		ratio("parse / strtol", "BM_Parse", "BM_ParseStrtol");
		ratio("parse / empty indirect call", "BM_Parse",
		      "BM_ParseEmptyCall");
		ratio("position / atof on the minutes", "BM_Position",
		      "BM_PositionAtof");
		ratio("date / field scanner's date scan", "BM_Date",
		      "BM_DateScan");
		ratio("date / strptime", "BM_Date", "BM_DateStrptime");
	}

private:
	using Series = std::vector<double>;

	static void line(const char *what, Series values, const char *unit)
	{
		std::sort(values.begin(), values.end());
		const size_t n = values.size();
		const double median =
			n % 2 ? values[n / 2]
			      : (values[n / 2 - 1] + values[n / 2]) / 2;
		printf("%-36s %10.3g %10.3g .. %-8.3g %s (%zu runs)\n", what,
		       median, values.front(), values.back(), unit, n);
	}

	const Series *find(const char *name) const
	{
		const auto it = times_.find(name);
		return it == times_.end() || it->second.empty() ? nullptr
								: &it->second;
	}

	void figure(const char *what, const char *name, const char *unit) const
	{
		if (const Series *ns = find(name))
			line(what, *ns, unit);
	}

	void rate(const char *what, const char *name) const
	{
		const Series *ns = find(name);
		if (!ns)
			return;
		Series per_second;
		for (double t : *ns)
			per_second.push_back(1e9 / t / 1e6);
		line(what, per_second, "M/s");
	}

	void ratio(const char *what, const char *name,
		   const char *reference) const
	{
		const Series *a = find(name);
		const Series *b = find(reference);
		if (!a || !b)
			return;
		Series ratios;
		for (size_t i = 0; i < a->size() && i < b->size(); ++i)
			ratios.push_back((*a)[i] / (*b)[i]);
		line(what, ratios, "x");
	}

	std::map<std::string, Series> times_;
};

}  // namespace

// Five repetitions in random interleaving unless the command line says
// otherwise, so that a neighbour's load hits figure and reference alike.
int main(int argc, char **argv)
{
	std::vector<char *> args{argv[0]};
	char repetitions[] = "--benchmark_repetitions=5";
	char interleaving[] = "--benchmark_enable_random_interleaving=true";
	args.push_back(repetitions);
	args.push_back(interleaving);
	args.insert(args.end(), argv + 1, argv + argc);
	int count = static_cast<int>(args.size());
	args.push_back(nullptr);

	benchmark::Initialize(&count, args.data());
	if (benchmark::ReportUnrecognizedArguments(count, args.data()))
		return 2;
	Summary summary;
	benchmark::RunSpecifiedBenchmarks(&summary);
	summary.print();
	benchmark::Shutdown();
	return 0;
}

// bittiming.cpp - the SJA1000's bit timing, by the kernel's search over the
// segment lengths the controller allows.
#include "bittiming.h"

namespace {

// Walks all 64 x 16 x 8 = 8192 combinations of prescaler and segment lengths, ranks each by its
// distance from the wanted rate and sample point, and keeps the winner directly in the caller's
// struct. The second entry point packs that struct into two register bytes, so it needs a
// filled-in result.
constexpr uint32_t TSEG1_MIN = 1, TSEG1_MAX = 16;
constexpr uint32_t TSEG2_MIN = 1, TSEG2_MAX = 8;
constexpr uint32_t BRP_MIN = 1, BRP_MAX = 64;
constexpr uint32_t SYNC_SEG = 1;

uint32_t nominal_sample_point(uint32_t bitrate)
{
	if (bitrate > 800000)
		return 750;
	if (bitrate > 500000)
		return 800;
	return 875;
}

uint32_t distance(uint32_t a, uint32_t b)
{
	return a > b ? a - b : b - a;
}

struct split {
	uint32_t tseg1, tseg2;
	uint32_t sample_point;  // per mille
	uint32_t error;         // from the nominal one, per mille
};

// Splits tseg quanta into tseg1 and tseg2 for a sample point at or before
// nominal: tseg2 as the nominal point gives it, or one quantum more, each
// segment within the controller's limits. error is UINT32_MAX when no
// such split lies at or before it.
split split_tseg(uint32_t nominal, uint32_t tseg)
{
	const int64_t nbt = int64_t(tseg) + SYNC_SEG;
	split best{0, 0, 0, UINT32_MAX};

	for (int64_t more = 0; more <= 1; more++) {
		int64_t tseg2 = nbt - nominal * nbt / 1000 - more;
		if (tseg2 < TSEG2_MIN)
			tseg2 = TSEG2_MIN;
		if (tseg2 > TSEG2_MAX)
			tseg2 = TSEG2_MAX;
		int64_t tseg1 = int64_t(tseg) - tseg2;
		if (tseg1 > TSEG1_MAX) {
			tseg1 = TSEG1_MAX;
			tseg2 = int64_t(tseg) - tseg1;
		}
		// A segment the registers cannot hold: TSEG1 0 would be
		// written as 16 quanta, and the bit would be another.
		if (tseg1 < TSEG1_MIN || tseg2 < TSEG2_MIN || tseg2 > TSEG2_MAX)
			continue;
		const uint32_t sp = uint32_t(1000 * (nbt - tseg2) / nbt);
		const uint32_t error = distance(nominal, sp);

		if (sp <= nominal && error < best.error)
			best = split{uint32_t(tseg1), uint32_t(tseg2), sp,
				     error};
	}
	return best;
}

struct found {
	uint32_t tseg, brp, rate_error;
};

// The kernel's search: the tseg and prescaler nearest the bit rate, then
// nearest the sample point nominal. brp 0 when none splits.
found search(uint32_t bitrate, uint32_t clock_hz, uint32_t nominal)
{
	uint32_t best_rate_error = UINT32_MAX, best_sp_error = UINT32_MAX;
	found best{0, 0, UINT32_MAX};

	// tseg counts twice over: even rounds the prescaler down, odd up.
	for (uint32_t tseg2x = (TSEG1_MAX + TSEG2_MAX) * 2 + 1;
	     tseg2x >= (TSEG1_MIN + TSEG2_MIN) * 2; tseg2x--) {
		const uint32_t tseg = tseg2x / 2;
		const uint32_t nbt = SYNC_SEG + tseg;
		const uint64_t brp64 =
			clock_hz / (uint64_t(nbt) * bitrate) + tseg2x % 2;

		if (brp64 < BRP_MIN || brp64 > BRP_MAX)
			continue;
		const uint32_t brp = uint32_t(brp64);
		const uint32_t rate =
			uint32_t(clock_hz / (uint64_t(brp) * nbt));
		const uint32_t rate_error = distance(bitrate, rate);

		if (rate_error > best_rate_error)
			continue;
		if (rate_error < best_rate_error)
			best_sp_error = UINT32_MAX;
		const split s = split_tseg(nominal, tseg);
		if (s.error >= best_sp_error)
			continue;
		best_sp_error = s.error;
		best_rate_error = rate_error;
		best = found{tseg, brp, rate_error};
		if (rate_error == 0 && s.error == 0)
			break;
	}
	return best;
}

// Whether f comes within the tolerance of the bit rate: the error in
// tenths of a percent, rounded down, as the kernel has it.
bool near_enough(const found &f, uint32_t bitrate)
{
	return f.brp != 0 &&
	       uint64_t(f.rate_error) * 1000 / bitrate <= CAN_TIMING_MAX_ERROR;
}

}  // namespace

int can_timing_compute(uint32_t bitrate, uint32_t clock_hz, can_timing *t,
		       uint32_t sample_point, uint32_t sjw)
{
	if (bitrate == 0 || clock_hz == 0 || sample_point >= 1000)
		return CAN_TIMING_NO_BITRATE;

	const uint32_t nominal =
		sample_point ? sample_point : nominal_sample_point(bitrate);
	const found f = search(bitrate, clock_hz, nominal);
	if (!near_enough(f, bitrate)) {
		// The bit rate alone is reachable: the sample point is not.
		if (sample_point &&
		    near_enough(search(bitrate, clock_hz,
				       nominal_sample_point(bitrate)),
				bitrate))
			return CAN_TIMING_NO_SAMPLE_POINT;
		return CAN_TIMING_NO_BITRATE;
	}

	const split s = split_tseg(nominal, f.tseg);
	*t = can_timing{};
	t->sample_point = s.sample_point;
	t->tq_ns = uint32_t(uint64_t(f.brp) * 1000000000ULL / clock_hz);
	t->prop_seg = s.tseg1 / 2;
	t->phase_seg1 = s.tseg1 - t->prop_seg;
	t->phase_seg2 = s.tseg2;
	t->sjw = sjw ? sjw : 1;
	if (t->sjw > CAN_TIMING_SJW_MAX)
		t->sjw = CAN_TIMING_SJW_MAX;
	if (t->sjw > t->phase_seg2)
		t->sjw = t->phase_seg2;
	t->brp = f.brp;
	t->bitrate = uint32_t(
		clock_hz / (uint64_t(f.brp) * (SYNC_SEG + s.tseg1 + s.tseg2)));
	return CAN_TIMING_OK;
}

sja_btr can_timing_btr(const can_timing *t, bool triple_sampling)
{
	sja_btr b;

	b.btr0 = uint8_t((t->brp - 1) | (t->sjw - 1) << SJA_BTR0_SJW_SHIFT);
	b.btr1 = uint8_t((t->prop_seg + t->phase_seg1 - 1) |
			 (t->phase_seg2 - 1) << 4 |
			 (triple_sampling ? SJA_BTR1_SAM : 0));
	return b;
}

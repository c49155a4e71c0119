// bittiming.cpp - the SJA1000's bit timing, by the kernel's search over the
// segment lengths the controller allows.
#include "bittiming.h"

namespace {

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
// nominal: tseg2 as the nominal point gives it, or one quantum more. error
// is UINT32_MAX when neither lies at or before it.
split split_tseg(uint32_t nominal, uint32_t tseg)
{
	const uint32_t nbt = tseg + SYNC_SEG;
	split best{0, 0, 0, UINT32_MAX};

	for (uint32_t more = 0; more <= 1; more++) {
		const int64_t want = int64_t(nbt) - nominal * nbt / 1000 - more;
		uint32_t tseg2 = want < TSEG2_MIN   ? TSEG2_MIN
				 : want > TSEG2_MAX ? TSEG2_MAX
						    : uint32_t(want);
		uint32_t tseg1 = tseg - tseg2;
		if (tseg1 > TSEG1_MAX) {
			tseg1 = TSEG1_MAX;
			tseg2 = tseg - tseg1;
		}
		const uint32_t sp = 1000 * (nbt - tseg2) / nbt;
		const uint32_t error = distance(nominal, sp);

		if (sp <= nominal && error < best.error)
			best = split{tseg1, tseg2, sp, error};
	}
	return best;
}

}  // namespace

int can_timing_compute(uint32_t bitrate, uint32_t clock_hz, can_timing *t,
		       uint32_t sample_point, uint32_t sjw)
{
	if (bitrate == 0 || clock_hz == 0 || sample_point >= 1000)
		return -1;

	const uint32_t nominal =
		sample_point ? sample_point : nominal_sample_point(bitrate);
	uint32_t best_rate_error = UINT32_MAX, best_sp_error = UINT32_MAX;
	uint32_t best_tseg = 0, best_brp = 0;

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
		best_tseg = tseg;
		best_brp = brp;
		if (rate_error == 0 && s.error == 0)
			break;
	}
	// The error in tenths of a percent, rounded down, as the kernel has it.
	if (best_brp == 0 ||
	    uint64_t(best_rate_error) * 1000 / bitrate > CAN_TIMING_MAX_ERROR)
		return -1;

	const split s = split_tseg(nominal, best_tseg);
	*t = can_timing{};
	t->sample_point = s.sample_point;
	t->tq_ns = uint32_t(uint64_t(best_brp) * 1000000000ULL / clock_hz);
	t->prop_seg = s.tseg1 / 2;
	t->phase_seg1 = s.tseg1 - t->prop_seg;
	t->phase_seg2 = s.tseg2;
	t->sjw = sjw ? sjw : 1;
	if (t->sjw > CAN_TIMING_SJW_MAX)
		t->sjw = CAN_TIMING_SJW_MAX;
	if (t->sjw > t->phase_seg2)
		t->sjw = t->phase_seg2;
	t->brp = best_brp;
	t->bitrate = uint32_t(clock_hz / (uint64_t(best_brp) *
					  (SYNC_SEG + s.tseg1 + s.tseg2)));
	return 0;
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

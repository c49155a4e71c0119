// bittiming.cpp - the SJA1000's bit timing, searched over every prescaler
// and segment length the controller allows.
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

struct candidate {
	uint32_t rate_error;  // bit/s
	uint32_t sp_error;    // per mille
	bool sp_late;         // the sample point lies after the nominal one
	uint32_t tq_per_bit;
};

// Is a better than b?
bool better(const candidate &a, const candidate &b)
{
	if (a.rate_error != b.rate_error)
		return a.rate_error < b.rate_error;
	if (a.sp_error != b.sp_error)
		return a.sp_error < b.sp_error;
	if (a.sp_late != b.sp_late)
		return !a.sp_late;
	// At 8 MHz and 500 kbit/s, brp 1 with 16 quanta and brp 2 with 8 both hit 500000 and 875
	// exactly; the 16 win.
	return a.tq_per_bit > b.tq_per_bit;
}

}  // namespace

int can_timing_compute(uint32_t bitrate, uint32_t clock_hz, can_timing *t)
{
	if (bitrate == 0 || clock_hz == 0)
		return -1;

	const uint32_t nominal = nominal_sample_point(bitrate);
	candidate best{};
	bool found = false;

	for (uint32_t brp = BRP_MIN; brp <= BRP_MAX; brp++) {
		for (uint32_t tseg1 = TSEG1_MIN; tseg1 <= TSEG1_MAX; tseg1++) {
			for (uint32_t tseg2 = TSEG2_MIN; tseg2 <= TSEG2_MAX;
			     tseg2++) {
				const uint32_t nbt = SYNC_SEG + tseg1 + tseg2;
				const uint64_t ticks = uint64_t(brp) * nbt;
				const uint32_t rate =
					uint32_t(clock_hz / ticks);
				const uint32_t sp =
					1000 * (SYNC_SEG + tseg1) / nbt;
				const candidate c{distance(bitrate, rate),
						  distance(nominal, sp),
						  sp > nominal, nbt};

				// best starts zeroed, which would look like a perfect match, so the first
				// candidate is taken without comparing. On a full tie the earlier, smaller brp
				// stays.
				if (found && !better(c, best))
					continue;
				found = true;
				best = c;
				*t = can_timing{};
				t->bitrate = rate;
				t->sample_point = sp;
				t->tq_ns = uint32_t(uint64_t(brp) *
						    1000000000ULL / clock_hz);
				t->prop_seg = tseg1 / 2;
				t->phase_seg1 = tseg1 - t->prop_seg;
				t->phase_seg2 = tseg2;
				t->sjw = 1;
				t->brp = brp;
			}
		}
	}
	// Equality passes: 500000 bit/s tolerates 25000 off. *t is already filled in even when this
	// fails.
	if (uint64_t(best.rate_error) * 1000 >
	    uint64_t(bitrate) * CAN_TIMING_MAX_ERROR)
		return -1;
	return 0;
}

sja_btr can_timing_btr(const can_timing *t)
{
	sja_btr b;

	// brp 1, sjw 1, tseg1 13 and tseg2 2 give 0x00 and 0x1C.
	b.btr0 = uint8_t((t->brp - 1) | (t->sjw - 1) << 6);
	b.btr1 = uint8_t((t->prop_seg + t->phase_seg1 - 1) | (t->phase_seg2 - 1)
								     << 4);
	return b;
}

// Bit timing: the settings the Linux kernel's SJA1000 driver computes at
// an 8 MHz CAN clock (read from `ip -details link show` on the virtual
// board, where the board tests compare them again), with and without a
// sample point and sjw asked for.
#include "bittiming.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct timing_case {
	uint32_t bitrate;
	uint32_t asked_sample_point, asked_sjw;  // 0: none asked for
	uint32_t sample_point, tq_ns, prop_seg, phase_seg1, phase_seg2, sjw,
		brp;
	uint8_t btr0, btr1;
};

// The nine rates with the default sample point and sjw, then a sample
// point and sjw asked for, as ip link set type can bitrate BPS
// sample-point SP sjw N passes them: the sample point reached is the
// nearest at or before the one asked for; sjw at most phase_seg2.
// clang-format off
const timing_case KERNEL_8MHZ[] = {
	{10000, 0, 0, 875, 6250, 6, 7, 2, 1, 50, 0x31, 0x1C},
	{20000, 0, 0, 875, 3125, 6, 7, 2, 1, 25, 0x18, 0x1C},
	{50000, 0, 0, 875, 1250, 6, 7, 2, 1, 10, 0x09, 0x1C},
	{100000, 0, 0, 875, 625, 6, 7, 2, 1, 5, 0x04, 0x1C},
	{125000, 0, 0, 875, 500, 6, 7, 2, 1, 4, 0x03, 0x1C},
	{250000, 0, 0, 875, 250, 6, 7, 2, 1, 2, 0x01, 0x1C},
	{500000, 0, 0, 875, 125, 6, 7, 2, 1, 1, 0x00, 0x1C},
	{800000, 0, 0, 800, 125, 3, 4, 2, 1, 1, 0x00, 0x16},
	{1000000, 0, 0, 750, 125, 2, 3, 2, 1, 1, 0x00, 0x14},
	{500000, 750, 1, 750, 125, 5, 6, 4, 1, 1, 0x00, 0x3A},
	{500000, 800, 2, 750, 125, 5, 6, 4, 2, 1, 0x40, 0x3A},
	{250000, 600, 4, 562, 250, 4, 4, 7, 4, 2, 0xC1, 0x67},
	{125000, 500, 3, 500, 500, 3, 4, 8, 3, 4, 0x83, 0x76},
	{1000000, 875, 1, 875, 125, 3, 3, 1, 1, 1, 0x00, 0x05},
	{800000, 700, 4, 700, 125, 3, 3, 3, 3, 1, 0x80, 0x25},
	{100000, 900, 2, 900, 1000, 4, 4, 1, 1, 8, 0x07, 0x07},
};
// clang-format on

TEST(BitTiming, EqualsTheKernelsAtEightMegahertz)
{
	for (const auto &c : KERNEL_8MHZ) {
		can_timing t;
		ASSERT_EQ(0,
			  can_timing_compute(c.bitrate, 8000000, &t,
					     c.asked_sample_point, c.asked_sjw))
			<< c.bitrate;
		EXPECT_EQ(c.bitrate, t.bitrate);
		EXPECT_EQ(c.sample_point, t.sample_point) << c.bitrate;
		EXPECT_EQ(c.tq_ns, t.tq_ns) << c.bitrate;
		EXPECT_EQ(c.prop_seg, t.prop_seg) << c.bitrate;
		EXPECT_EQ(c.phase_seg1, t.phase_seg1) << c.bitrate;
		EXPECT_EQ(c.phase_seg2, t.phase_seg2) << c.bitrate;
		EXPECT_EQ(c.sjw, t.sjw) << c.bitrate;
		EXPECT_EQ(c.brp, t.brp) << c.bitrate;
		const sja_btr b = can_timing_btr(&t);
		EXPECT_EQ(c.btr0, b.btr0) << c.bitrate;
		EXPECT_EQ(c.btr1, b.btr1) << c.bitrate;
		EXPECT_EQ(c.btr1 | SJA_BTR1_SAM, can_timing_btr(&t, true).btr1)
			<< "triple sampling: BTR1.SAM, nothing else";
	}
}

TEST(BitTiming, SamplePointsThatNothingMeetsAreRefused)
{
	can_timing t;
	// No sample point that early fits a bit of 8 quanta: the sample
	// point is to blame, not the bit rate.
	EXPECT_EQ(CAN_TIMING_NO_SAMPLE_POINT,
		  can_timing_compute(1000000, 8000000, &t, 1, 0));
	EXPECT_EQ(CAN_TIMING_NO_BITRATE,
		  can_timing_compute(500000, 8000000, &t, 1000, 0));
}

// The registers as the SJA1000 reads them: BTR0 5:0 brp - 1, 7:6 sjw - 1;
// BTR1 3:0 tseg1 - 1, 6:4 tseg2 - 1, 7 SAM.
struct btr_meaning {
	uint32_t brp, sjw, tseg1, tseg2;
	bool sam;
};

btr_meaning decode(sja_btr b)
{
	return btr_meaning{
		uint32_t(b.btr0 & 0x3F) + 1, uint32_t(b.btr0 >> 6) + 1,
		uint32_t(b.btr1 & 0x0F) + 1, uint32_t((b.btr1 >> 4) & 0x07) + 1,
		(b.btr1 & 0x80) != 0};
}

// Each sample point asked for at each common rate, as two clocks: either
// refused (naming the sample point when the bit rate alone is reachable),
// or the registers mean exactly what the timing says (the bit rate and
// sample point the start line shows), the sample point at or before the
// one asked for, every segment within the controller's limits.
TEST(BitTiming, RegistersMeanWhatTheTimingSays)
{
	for (uint32_t clock : {8000000u, 12000000u}) {
		for (uint32_t rate : {10000u, 20000u, 50000u, 100000u, 125000u,
				      250000u, 500000u, 800000u, 1000000u}) {
			can_timing any;
			const bool rate_ok =
				can_timing_compute(rate, clock, &any) == 0;
			for (uint32_t sp = 1; sp <= 999; sp++) {
				can_timing t;
				const int r = can_timing_compute(rate, clock,
								 &t, sp, 4);
				if (r) {
					EXPECT_EQ(
						r,
						rate_ok ? CAN_TIMING_NO_SAMPLE_POINT
							: CAN_TIMING_NO_BITRATE)
						<< rate << " sample point "
						<< sp;
					continue;
				}
				const btr_meaning m =
					decode(can_timing_btr(&t));
				const uint32_t nbt = 1 + m.tseg1 + m.tseg2;
				const std::string what =
					std::to_string(rate) + " at " +
					std::to_string(clock) +
					", sample point " + std::to_string(sp);
				EXPECT_FALSE(m.sam) << what;
				EXPECT_EQ(m.brp, t.brp) << what;
				EXPECT_EQ(m.sjw, t.sjw) << what;
				EXPECT_EQ(m.tseg1, t.prop_seg + t.phase_seg1)
					<< what;
				EXPECT_EQ(m.tseg2, t.phase_seg2) << what;
				EXPECT_LE(m.sjw, m.tseg2) << what;
				EXPECT_EQ(clock / (m.brp * nbt), t.bitrate)
					<< what;
				EXPECT_EQ(1000 * (1 + m.tseg1) / nbt,
					  t.sample_point)
					<< what;
				EXPECT_LE(t.sample_point, sp) << what;
			}
		}
	}
}

// The sample points that once gave a first time segment of 0 (BTR1 0xff,
// another bit rate with triple sampling): refused up to the earliest
// reachable one, which is then taken exactly.
struct early_case {
	uint32_t rate, refused_below;  // per mille: the earliest reachable
	uint8_t btr0, btr1;            // for that one
};
const early_case EARLY[] = {
	{1000000, 250, 0x00, 0x50},  // 8 quanta: 1 + 1 + 6
	{500000, 250, 0x01, 0x50},  {250000, 250, 0x03, 0x50},
	{125000, 222, 0x06, 0x60},  // 9 quanta of 7 clocks: 1.6 % fast
	{100000, 200, 0x07, 0x70},  // 10 quanta: 1 + 1 + 8
	{20000, 200, 0x27, 0x70},
};

TEST(BitTiming, EarlySamplePointsAreRefusedNamingTheSamplePoint)
{
	for (const early_case &c : EARLY) {
		for (uint32_t sp = 111; sp < c.refused_below; sp++) {
			can_timing t;
			EXPECT_EQ(
				CAN_TIMING_NO_SAMPLE_POINT,
				can_timing_compute(c.rate, 8000000, &t, sp, 0))
				<< c.rate << " sample point " << sp;
		}
		can_timing t;
		ASSERT_EQ(0, can_timing_compute(c.rate, 8000000, &t,
						c.refused_below, 0))
			<< c.rate;
		EXPECT_EQ(c.refused_below, t.sample_point) << c.rate;
		const sja_btr b = can_timing_btr(&t);
		EXPECT_EQ(c.btr0, b.btr0) << c.rate;
		EXPECT_EQ(c.btr1, b.btr1) << c.rate;
	}
}

TEST(BitTiming, StaysWithinTheControllersLimits)
{
	for (uint32_t clock : {8000000u, 12000000u, 16000000u}) {
		for (uint32_t rate = 5000; rate <= 1000000; rate += 4999) {
			can_timing t;
			if (can_timing_compute(rate, clock, &t))
				continue;
			const uint32_t tseg1 = t.prop_seg + t.phase_seg1;
			EXPECT_GE(tseg1, 1u);
			EXPECT_LE(tseg1, 16u);
			EXPECT_GE(t.phase_seg2, 1u);
			EXPECT_LE(t.phase_seg2, 8u);
			EXPECT_GE(t.brp, 1u);
			EXPECT_LE(t.brp, 64u);
			EXPECT_GE(t.sjw, 1u);
			EXPECT_LE(t.sjw, 4u);
			const uint32_t reached =
				clock / (t.brp * (1 + tseg1 + t.phase_seg2));
			EXPECT_EQ(reached, t.bitrate);
			// In tenths of a percent, rounded down, as the kernel.
			EXPECT_LE(uint64_t(reached > rate ? reached - rate
							  : rate - reached) *
					  1000 / rate,
				  CAN_TIMING_MAX_ERROR)
				<< rate << " at " << clock;
		}
	}
}

TEST(BitTiming, UnreachableRatesAreRefused)
{
	can_timing t;
	// The slowest at 8 MHz: 64 * 25 clocks per bit = 5000 bit/s.
	EXPECT_EQ(0, can_timing_compute(5000, 8000000, &t));
	EXPECT_EQ(-1, can_timing_compute(4000, 8000000, &t));
	EXPECT_EQ(-1, can_timing_compute(1, 8000000, &t));
	EXPECT_EQ(-1, can_timing_compute(0, 8000000, &t));
	EXPECT_EQ(-1, can_timing_compute(500000, 0, &t));
	// Fewer than three time quanta per bit.
	EXPECT_EQ(-1, can_timing_compute(1000000, 2000000, &t));
}

}  // namespace

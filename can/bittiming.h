// bittiming.h - CAN bit timing for the SJA1000 from a bit rate and the CAN
// clock (half the crystal frequency), as the Linux kernel computes it for
// `ip link set DEV type can bitrate BPS [sample-point SP] [sjw N]`.
//
// A bit is sync (1 tq) + tseg1 (prop_seg + phase_seg1) + tseg2 (phase_seg2)
// time quanta of brp CAN clock periods each. The SJA1000 allows tseg1 1-16,
// tseg2 1-8, sjw 1-4 and brp 1-64 (the kernel's limits for it); a split
// outside them is never taken. Without a requested sample point the one
// aimed at follows CiA's recommendation: 75.0 % above 800 kbit/s, 80.0 %
// above 500 kbit/s, 87.5 % otherwise.
//
// The search is the kernel's: for every tseg from the longest to the
// shortest (each length tried twice, its prescaler rounded down and up),
// the prescaler that comes nearest the bit rate; of those with the
// smallest bit-rate error, the first whose sample point (at or before the
// one aimed at, at most one quantum earlier) lies nearest it. sjw is 1
// unless asked for, at most 4 and at most phase_seg2.
#ifndef TAVREN_CAN_BITTIMING_H
#define TAVREN_CAN_BITTIMING_H

#include "sja1000.h"

#include <stdint.h>

struct can_timing {
	uint32_t bitrate;       // the bit rate reached, bit/s
	uint32_t sample_point;  // per mille of the bit
	uint32_t tq_ns;         // time quantum, ns (rounded down)
	uint32_t prop_seg;
	uint32_t phase_seg1;
	uint32_t phase_seg2;
	uint32_t sjw;
	uint32_t brp;
};

// The largest bit-rate error accepted, per mille.
constexpr uint32_t CAN_TIMING_MAX_ERROR = 50;

// The largest synchronisation jump width of the SJA1000 (BTR0 bits 7:6).
constexpr uint32_t CAN_TIMING_SJW_MAX = 4;

// What can_timing_compute found.
enum can_timing_result {
	CAN_TIMING_OK = 0,
	// No setting comes within CAN_TIMING_MAX_ERROR of the bit rate.
	CAN_TIMING_NO_BITRATE = -1,
	// Some do, but none has its sample point at or before the one asked
	// for with both segments within the controller's limits.
	CAN_TIMING_NO_SAMPLE_POINT = -2,
};

// Computes the timing for bitrate at CAN clock clock_hz, aiming at
// sample_point (per mille, 1-999; 0 for CiA's) with the jump width sjw
// (0 for 1). Every field it fills lies within the controller's limits, so
// that can_timing_btr() holds them as they are.
int can_timing_compute(uint32_t bitrate, uint32_t clock_hz, can_timing *t,
		       uint32_t sample_point = 0, uint32_t sjw = 0);

// The bus timing registers: BTR0 = (brp - 1) | (sjw - 1) << 6,
// BTR1 = (prop_seg + phase_seg1 - 1) | (phase_seg2 - 1) << 4, with BTR1.SAM
// (three samples per bit) when triple_sampling.
sja_btr can_timing_btr(const can_timing *t, bool triple_sampling = false);

#endif

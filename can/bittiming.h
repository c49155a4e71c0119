// bittiming.h - CAN bit timing for the SJA1000 from a bit rate and the CAN
// clock (half the crystal frequency).
//
// A bit is sync (1 tq) + tseg1 (prop_seg + phase_seg1) + tseg2 (phase_seg2)
// time quanta of brp CAN clock periods each. The SJA1000 allows tseg1 1-16,
// tseg2 1-8, sjw 1-4 and brp 1-64. The sample point aimed at follows CiA's
// recommendation: 75.0 % above 800 kbit/s, 80.0 % above 500 kbit/s, 87.5 %
// otherwise. Of all settings, the one with the smallest bit-rate error wins,
// then the one closest to that sample point (one at or before it rather
// than one after it), then the one with the most time quanta per bit. This
// gives the same settings as the Linux kernel's SJA1000 driver.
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

// Computes the timing for bitrate at CAN clock clock_hz. 0 on success; -1
// when no setting comes within CAN_TIMING_MAX_ERROR of the bit rate.
int can_timing_compute(uint32_t bitrate, uint32_t clock_hz, can_timing *t);

// The bus timing registers: BTR0 = (brp - 1) | (sjw - 1) << 6,
// BTR1 = (prop_seg + phase_seg1 - 1) | (phase_seg2 - 1) << 4 (one sample).
sja_btr can_timing_btr(const can_timing *t);

#endif

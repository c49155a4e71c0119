/* SPDX-License-Identifier: GPL-2.0 */
/*
 * sja1000_timed.h: the records of the timed SJA1000 model's bus node
 * (/dev/sja1000-timed-bus), shared by the module and the guest programs
 * that drive the simulated peer.
 */
#ifndef SJA1000_TIMED_H
#define SJA1000_TIMED_H

#include <linux/can.h>
#include <linux/types.h>

/* clang-format off */
#define SJA1000_TIMED_BUS_NODE	"/dev/sja1000-timed-bus"
#define SJA1000_TIMED_FROM_PEER	0	/* bus record: the simulated peer sent it */
#define SJA1000_TIMED_FROM_NODE	1	/* bus record: our controller sent it */
/* clang-format on */

/*
 * Written to the bus node: a frame the peer puts on the bus, in the order
 * written, not before not_before_ns (CLOCK_MONOTONIC; 0 or a past time: as
 * soon as the bus is free).
 */
struct sja1000_timed_peer {
	__u64 not_before_ns;
	struct can_frame frame;
};

/*
 * Read from the bus node: a frame that went over the bus, and when; also
 * each attempt that an error frame ended (error not 0), which its sender
 * repeats.
 */
struct sja1000_timed_bus_frame {
	__u64 start_ns; /* CLOCK_MONOTONIC: its first bit */
	__u64 end_ns;   /* the end of its intermission: the bus is free */
	__u32 source;   /* SJA1000_TIMED_FROM_* */
	__u32 bits;  /* bits on the bus, stuff bits and intermission included */
	__u32 stuff; /* the stuff bits among them */
	__u32 error; /* 0, or the error code capture (ECC) of the error */
	struct can_frame frame;
};

#ifdef __KERNEL__
/* One register access on the model, as one port cycle on the board. */
u8 sja1000_timed_read(unsigned int reg);
void sja1000_timed_write(unsigned int reg, u8 val);
#endif

#endif /* SJA1000_TIMED_H */

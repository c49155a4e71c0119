// frame_time.h - how long a classic CAN frame holds the bus, in bit times.
//
// A data frame with a standard identifier is 47 + 8 x DLC bits, one with
// an extended identifier 67 + 8 x DLC, the 3-bit intermission included; a
// remote frame carries no data whatever its DLC. Stuff bits (one after
// every five equal bits, from the start of frame to the end of the CRC)
// make a frame longer: at most one per four bits after the first.
#ifndef TAVREN_CAN_FRAME_TIME_H
#define TAVREN_CAN_FRAME_TIME_H

#include <linux/can.h>

// The frame's bits without stuff bits (DLC above 8 counted as 8).
unsigned can_frame_bits(const can_frame *f);

// The most stuff bits the frame can need.
unsigned can_frame_stuff_bits_max(const can_frame *f);

#endif

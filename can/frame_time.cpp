// frame_time.cpp - bit counts of classic CAN frames.
#include "frame_time.h"

namespace {

// Start of frame to the end of the CRC: the part that is stuffed.
constexpr unsigned STUFFED_STD = 34;  // SOF, ID 11, RTR, IDE, r0, DLC, CRC 15
constexpr unsigned STUFFED_EXT = 54;  // ID 29, SRR, IDE, RTR, r1, r0 instead
// CRC delimiter, ACK slot and delimiter, end of frame, intermission.
constexpr unsigned TRAILER = 1 + 2 + 7 + 3;

unsigned data_bits(const can_frame *f)
{
	if (f->can_id & CAN_RTR_FLAG)
		return 0;
	return 8 * (f->len > CAN_MAX_DLEN ? CAN_MAX_DLEN : f->len);
}

unsigned stuffed_bits(const can_frame *f)
{
	return ((f->can_id & CAN_EFF_FLAG) ? STUFFED_EXT : STUFFED_STD) +
	       data_bits(f);
}

}  // namespace

unsigned can_frame_bits(const can_frame *f)
{
	return stuffed_bits(f) + TRAILER;
}

unsigned can_frame_stuff_bits_max(const can_frame *f)
{
	return (stuffed_bits(f) - 1) / 4;
}

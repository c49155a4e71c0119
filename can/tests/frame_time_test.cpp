// Bits of classic CAN frames on the bus, without and with stuff bits.
#include "frame_time.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameTime, BitsAndMostStuffBits)
{
	struct {
		canid_t id;
		uint8_t len;
		unsigned bits, most;  // most: bits with every stuff bit
	} cases[] = {
		{0x123, 0, 47, 55},
		{0x123, 1, 55, 65},
		{0x123, 4, 79, 95},
		{0x123, 7, 103, 125},
		{0x123, 8, 111, 135},
		{0x123, 15, 111, 135},  // a DLC above 8 sends 8 bytes
		{CAN_EFF_FLAG | 0x1234567, 0, 67, 80},
		{CAN_EFF_FLAG | 0x1234567, 3, 91, 110},
		{CAN_EFF_FLAG | 0x1234567, 8, 131, 160},
		{CAN_RTR_FLAG | 0x7FF, 0, 47, 55},
		{CAN_RTR_FLAG | 0x7FF, 8, 47,
		 55},  // a remote frame has no data
		{CAN_RTR_FLAG | CAN_EFF_FLAG | 0x1, 5, 67, 80},
	};
	for (const auto &c : cases) {
		can_frame f{};
		f.can_id = c.id;
		f.len = c.len;
		EXPECT_EQ(c.bits, can_frame_bits(&f))
			<< std::hex << c.id << " " << int(c.len);
		EXPECT_EQ(c.most,
			  can_frame_bits(&f) + can_frame_stuff_bits_max(&f))
			<< std::hex << c.id << " " << int(c.len);
	}
}

}  // namespace

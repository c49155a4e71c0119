// Error frames in the SocketCAN convention of the kernel's SJA1000 driver.
#include "error_frames.h"

#include <gtest/gtest.h>
#include <linux/can/error.h>

namespace {

// Compares the frames returned by the error_frame_* builders, field by field, with hand-written
// expectations. Each table row holds a label, a frame built while the table is initialised, and
// the identifier and payload it must carry. One loop then checks identifier, length and payload of
// the rows, so a new event needs only a new row.
struct error_case {
	const char *name;
	can_frame got;
	canid_t id;
	// Bytes left out of a row's initialiser are zero, so {} demands an all-zero payload.
	uint8_t data[8];
};

// State rows expect the transmit counter in byte 6 and the receive counter in byte 7. The larger
// counter picks the side: 96 against 5 gives TX_WARNING, while 99 against 99 sets both flags.
// Bus-off expects neither CAN_ERR_CNT nor counters, although 255 is passed in.
TEST(ErrorFrames, EveryEvent)
{
	// clang-format off
	const error_case cases[] = {
		{"overflow", error_frame_overflow(), CAN_ERR_FLAG | CAN_ERR_CRTL,
		 {0, CAN_ERR_CRTL_RX_OVERFLOW}},
		{"tx warning", error_frame_state(SJA_ERROR_WARNING, 96, 5),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_TX_WARNING, 0, 0, 0, 0, 96, 5}},
		{"rx warning", error_frame_state(SJA_ERROR_WARNING, 1, 100),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_RX_WARNING, 0, 0, 0, 0, 1, 100}},
		{"both warning", error_frame_state(SJA_ERROR_WARNING, 99, 99),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_WARNING, 0, 0, 0, 0, 99, 99}},
		{"tx passive", error_frame_state(SJA_ERROR_PASSIVE, 128, 0),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_TX_PASSIVE, 0, 0, 0, 0, 128, 0}},
		{"rx passive", error_frame_state(SJA_ERROR_PASSIVE, 0, 135),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_RX_PASSIVE, 0, 0, 0, 0, 0, 135}},
		{"back to active", error_frame_state(SJA_ERROR_ACTIVE, 20, 3),
		 CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT,
		 {0, CAN_ERR_CRTL_ACTIVE, 0, 0, 0, 0, 20, 3}},
		{"bus-off", error_frame_state(SJA_BUS_OFF, 255, 0),
		 CAN_ERR_FLAG | CAN_ERR_BUSOFF, {}},
		{"restarted", error_frame_restarted(), CAN_ERR_FLAG | CAN_ERR_RESTARTED, {}},
		{"tx timeout", error_frame_tx_timeout(), CAN_ERR_FLAG | CAN_ERR_TX_TIMEOUT, {}},
	};
	// clang-format on
	for (const auto &c : cases) {
		// EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the label tells
		// which row failed.
		EXPECT_EQ(c.id, c.got.can_id) << c.name;
		EXPECT_EQ(8, c.got.len) << c.name;
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(c.data[i], c.got.data[i])
				<< c.name << " byte " << i;
	}
}

}  // namespace

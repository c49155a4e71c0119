// error_frames.h - controller events as SocketCAN error frames, in the
// convention of the kernel's own SJA1000 driver (linux/can/error.h): the
// CAN_ERR_FLAG identifier with the event's class bits, eight data bytes.
#ifndef TAVREN_CAN_ERROR_FRAMES_H
#define TAVREN_CAN_ERROR_FRAMES_H

#include "sja1000.h"

#include <linux/can.h>

// A receive FIFO overrun: CAN_ERR_CRTL, data[1] CAN_ERR_CRTL_RX_OVERFLOW.
can_frame error_frame_overflow();

// A change to error state to: CAN_ERR_BUSOFF for bus-off; otherwise
// CAN_ERR_CRTL with the warning, passive or active bits for the counter
// that caused it in data[1], and CAN_ERR_CNT with txerr and rxerr in
// data[6] and data[7].
can_frame error_frame_state(sja_state to, uint8_t txerr, uint8_t rxerr);

// The controller restarted after bus-off: CAN_ERR_RESTARTED.
can_frame error_frame_restarted();

// A transmission that did not complete in time and was aborted:
// CAN_ERR_TX_TIMEOUT.
can_frame error_frame_tx_timeout();

#endif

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

// A bus error as the error code capture register ecc tells it:
// CAN_ERR_PROT | CAN_ERR_BUSERROR, data[2] the type (bit, form, stuff, or
// none for another error) with CAN_ERR_PROT_TX when it happened while
// transmitting, data[3] the location (the SJA1000's segment code, which
// CAN_ERR_PROT_LOC_* takes over).
can_frame error_frame_bus_error(uint8_t ecc);

// Arbitration lost, at the bit the capture register alc tells:
// CAN_ERR_LOSTARB, data[0] that bit.
can_frame error_frame_lost_arbitration(uint8_t alc);

// The controller restarted after bus-off: CAN_ERR_RESTARTED.
can_frame error_frame_restarted();

// A transmission that did not complete in time and was aborted:
// CAN_ERR_TX_TIMEOUT.
can_frame error_frame_tx_timeout();

#endif

// error_frames.cpp - SocketCAN error frames for controller events.
#include "error_frames.h"

#include <linux/can/error.h>

// Turns controller events into SocketCAN error frames, which the bridge writes to its socket like
// received ones. Each builder starts from a zeroed frame carrying the error flag and its class
// bits, then fills in the data bytes that class needs. No state is kept and no register is read
// here: callers pass in the captured values.
static_assert(CAN_ERR_DLC == 8, "error frames carry eight bytes");
// The SJA1000's segment codes are the kernel's error locations.
static_assert(CAN_ERR_PROT_LOC_SOF == 0x03 &&
		      CAN_ERR_PROT_LOC_ID28_21 == 0x02 &&
		      CAN_ERR_PROT_LOC_ACK == 0x19 &&
		      CAN_ERR_PROT_LOC_EOF == 0x1A &&
		      CAN_ERR_PROT_LOC_INTERM == 0x12,
	      "error locations as the error code capture register has them");

static can_frame error_frame(canid_t classes)
{
	can_frame f{};

	f.can_id = CAN_ERR_FLAG | classes;
	f.len = CAN_ERR_DLC;
	return f;
}

can_frame error_frame_overflow()
{
	can_frame f = error_frame(CAN_ERR_CRTL);

	f.data[1] = CAN_ERR_CRTL_RX_OVERFLOW;
	return f;
}

can_frame error_frame_state(sja_state to, uint8_t txerr, uint8_t rxerr)
{
	// Returned without CAN_ERR_CNT, so the counters are left out and bytes 6 and 7 stay 0.
	if (to == SJA_BUS_OFF)
		return error_frame(CAN_ERR_BUSOFF);

	can_frame f = error_frame(CAN_ERR_CRTL | CAN_ERR_CNT);
	// The side whose counter is the higher one (both when equal).
	const bool tx = txerr >= rxerr, rx = txerr <= rxerr;

	switch (to) {
	case SJA_ERROR_WARNING:
		f.data[1] = (tx ? CAN_ERR_CRTL_TX_WARNING : 0) |
			    (rx ? CAN_ERR_CRTL_RX_WARNING : 0);
		break;
	case SJA_ERROR_PASSIVE:
		// With txerr 130 and rxerr 5 only the TX flag is set; at 130 and 130 both are.
		f.data[1] = (tx ? CAN_ERR_CRTL_TX_PASSIVE : 0) |
			    (rx ? CAN_ERR_CRTL_RX_PASSIVE : 0);
		break;
	default:
		f.data[1] = CAN_ERR_CRTL_ACTIVE;
		break;
	}
	f.data[6] = txerr;
	f.data[7] = rxerr;
	return f;
}

can_frame error_frame_bus_error(uint8_t ecc)
{
	can_frame f = error_frame(CAN_ERR_PROT | CAN_ERR_BUSERROR);

	switch (ecc & SJA_ECC_CODE) {
	case SJA_ECC_BIT:
		f.data[2] = CAN_ERR_PROT_BIT;
		break;
	case SJA_ECC_FORM:
		f.data[2] = CAN_ERR_PROT_FORM;
		break;
	case SJA_ECC_STUFF:
		f.data[2] = CAN_ERR_PROT_STUFF;
		break;
	default:
		f.data[2] = CAN_ERR_PROT_UNSPEC;
		break;
	}
	// A clear direction bit means the error came while transmitting; ORed in to keep the error
	// type set above.
	if (!(ecc & SJA_ECC_RX))
		f.data[2] |= CAN_ERR_PROT_TX;
	// Copied untranslated, which the location assertions above make valid.
	f.data[3] = ecc & SJA_ECC_SEGMENT;
	return f;
}

can_frame error_frame_lost_arbitration(uint8_t alc)
{
	can_frame f = error_frame(CAN_ERR_LOSTARB);

	f.data[0] = alc & SJA_ALC_BIT;
	return f;
}

can_frame error_frame_restarted()
{
	return error_frame(CAN_ERR_RESTARTED);
}

can_frame error_frame_tx_timeout()
{
	return error_frame(CAN_ERR_TX_TIMEOUT);
}

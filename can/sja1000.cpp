// sja1000.cpp - PeliCAN register sequences of the SJA1000.
#include "sja1000.h"

#include "monotonic.h"

#include <errno.h>
#include <linux/can/error.h>
#include <time.h>

// Turns each controller operation into single-byte accesses through the caller's read and write
// callbacks, giving up at the first that fails. Set-up runs sja_configure, which ends in reset
// mode, then sja_leave_reset; from then on the status byte tells the caller which operation is
// due. No state is kept here, so a sequence broken off midway leaves the registers as far as it
// got.
static_assert(SJA_REGISTERS == 32, "the register window has 32 registers");
static_assert(SJA_ID + 4 + 8 <= SJA_RMC, "an extended frame fits the buffer");
static_assert(sizeof(sja_btr) == 2, "two bus timing registers");

static int rd(const sja_regs *r, unsigned reg, uint8_t *v)
{
	return r->read(r->ctx, reg, v);
}

static int wr(const sja_regs *r, unsigned reg, uint8_t v)
{
	return r->write(r->ctx, reg, v);
}

// Writes MOD (the reset bit as wanted, the other mode bits from mode) and
// waits until its reset bit reads as wanted.
static int set_reset(const sja_regs *r, bool reset, int timeout_ms,
		     uint8_t mode)
{
	const uint8_t want = reset ? SJA_MOD_RM : 0;
	const long long deadline = monotonic_ns() + timeout_ms * 1000000LL;

	for (;;) {
		uint8_t mod;

		// Written again each round: on silicon the first write after a
		// bus-off may be taken while the controller is still busy.
		if (wr(r, SJA_MOD, want | mode) || rd(r, SJA_MOD, &mod))
			return -1;
		if ((mod & SJA_MOD_RM) == want)
			return 0;
		if (monotonic_ns() >= deadline) {
			errno = ETIMEDOUT;
			return -1;
		}
		const timespec pause = {0, 100 * 1000};
		nanosleep(&pause, nullptr);
	}
}

int sja_enter_reset(const sja_regs *r, int timeout_ms)
{
	return set_reset(r, true, timeout_ms, 0);
}

int sja_leave_reset(const sja_regs *r, int timeout_ms, uint8_t mode)
{
	return set_reset(r, false, timeout_ms, mode);
}

uint8_t sja_mode_bits(const sja_setup *s)
{
	return uint8_t((s->mode & (SJA_MOD_LOM | SJA_MOD_STM)) |
		       (s->acceptance.single ? SJA_MOD_AFM : 0));
}

int sja_configure(const sja_regs *r, const sja_setup *s, int timeout_ms)
{
	const sja_btr *btr = &s->btr;
	uint8_t ir;

	// The mode bits other than the reset bit are written in reset mode
	// only: entering it clears them, and here they are set.
	if (sja_enter_reset(r, timeout_ms) ||
	    wr(r, SJA_MOD, SJA_MOD_RM | sja_mode_bits(s)))
		return -1;
	if (wr(r, SJA_CDR, SJA_CDR_PELICAN | SJA_CDR_CBP | SJA_CDR_CLKOFF) ||
	    wr(r, SJA_IER, s->ier))
		return -1;
	for (unsigned i = 0; i < 4; i++) {
		if (wr(r, SJA_ACR0 + i, s->acceptance.acr[i]) ||
		    wr(r, SJA_AMR0 + i, s->acceptance.amr[i]))
			return -1;
	}
	if (wr(r, SJA_BTR0, btr->btr0) || wr(r, SJA_BTR1, btr->btr1) ||
	    wr(r, SJA_OCR, SJA_OCR_DEFAULT) || wr(r, SJA_RXERR, 0) ||
	    wr(r, SJA_TXERR, 0) || rd(r, SJA_IR, &ir))
		return -1;
	return 0;
}

int sja_status(const sja_regs *r, uint8_t *sr)
{
	return rd(r, SJA_SR, sr);
}

static_assert(SJA_FI + SJA_TX_BYTES == SJA_RMC, "the buffer ends before RMC");

// The bytes f takes in the transmit buffer, from SJA_FI on; their count.
static unsigned tx_layout(const can_frame *f, uint8_t *b)
{
	const uint8_t dlc = f->len > CAN_MAX_DLEN ? CAN_MAX_DLEN : f->len;
	// Eight bytes, and a DLC of 9-15 on the wire when len8_dlc says so.
	const bool len8 = dlc == CAN_MAX_DLEN && f->len8_dlc > CAN_MAX_DLEN &&
			  f->len8_dlc <= CAN_MAX_RAW_DLC;
	unsigned n = 1;

	b[0] = len8 ? f->len8_dlc : dlc;
	if (f->can_id & CAN_RTR_FLAG)
		b[0] |= SJA_FI_RTR;
	if (f->can_id & CAN_EFF_FLAG) {
		const uint32_t id = (f->can_id & CAN_EFF_MASK) << 3;

		b[0] |= SJA_FI_FF;
		b[n++] = uint8_t(id >> 24);
		b[n++] = uint8_t(id >> 16);
		b[n++] = uint8_t(id >> 8);
		b[n++] = uint8_t(id);
	} else {
		const uint32_t id = f->can_id & CAN_SFF_MASK;

		b[n++] = uint8_t(id >> 3);
		b[n++] = uint8_t((id & 7) << 5);
	}
	if (!(f->can_id & CAN_RTR_FLAG)) {
		for (unsigned i = 0; i < dlc; i++)
			b[n++] = f->data[i];
	}
	return n;
}

int sja_transmit_changed(const sja_regs *r, const can_frame *f,
			 sja_tx_shadow *shadow, uint8_t command)
{
	uint8_t b[SJA_TX_BYTES];
	const unsigned n = tx_layout(f, b);

	for (unsigned i = 0; i < n; i++) {
		const uint16_t bit = uint16_t(1u << i);

		if ((shadow->known & bit) && shadow->bytes[i] == b[i])
			continue;
		if (wr(r, SJA_FI + i, b[i])) {
			shadow->known &= uint16_t(~bit);
			return -1;
		}
		shadow->bytes[i] = b[i];
		shadow->known |= bit;
	}
	return wr(r, SJA_CMR, command);
}

int sja_transmit(const sja_regs *r, const can_frame *f, uint8_t command)
{
	sja_tx_shadow none{};

	return sja_transmit_changed(r, f, &none, command);
}

int sja_abort(const sja_regs *r)
{
	return wr(r, SJA_CMR, SJA_CMR_AT);
}

int sja_receive(const sja_regs *r, can_frame *f)
{
	uint8_t fi, b[4];
	unsigned reg = SJA_ID;

	*f = can_frame{};
	if (rd(r, SJA_FI, &fi))
		return -1;
	if (fi & SJA_FI_FF) {
		for (unsigned i = 0; i < 4; i++) {
			if (rd(r, reg++, &b[i]))
				return -1;
		}
		f->can_id = CAN_EFF_FLAG |
			    ((uint32_t(b[0]) << 21 | uint32_t(b[1]) << 13 |
			      uint32_t(b[2]) << 5 | b[3] >> 3) &
			     CAN_EFF_MASK);
	} else {
		if (rd(r, reg++, &b[0]) || rd(r, reg++, &b[1]))
			return -1;
		f->can_id = uint32_t(b[0]) << 3 | b[1] >> 5;
	}
	// A DLC field above 8 still means 8 data bytes; the DLC is kept.
	f->len = fi & SJA_FI_DLC;
	if (f->len > CAN_MAX_DLEN) {
		f->len8_dlc = f->len;
		f->len = CAN_MAX_DLEN;
	}
	if (fi & SJA_FI_RTR) {
		f->can_id |= CAN_RTR_FLAG;
	} else {
		for (unsigned i = 0; i < f->len; i++) {
			if (rd(r, reg++, &f->data[i]))
				return -1;
		}
	}
	return wr(r, SJA_CMR, SJA_CMR_RRB);
}

int sja_discard_received(const sja_regs *r, unsigned *released)
{
	uint8_t sr;

	*released = 0;
	for (;;) {
		if (rd(r, SJA_SR, &sr))
			return -1;
		if (!(sr & SJA_SR_RBS) || *released == SJA_RX_FIFO_FRAMES_MAX)
			break;
		if (wr(r, SJA_CMR, SJA_CMR_RRB))
			return -1;
		++*released;
	}
	return (sr & SJA_SR_DOS) ? wr(r, SJA_CMR, SJA_CMR_CDO) : 0;
}

int sja_clear_overrun(const sja_regs *r)
{
	return wr(r, SJA_CMR, SJA_CMR_CDO);
}

int sja_interrupts(const sja_regs *r, uint8_t *ir)
{
	return rd(r, SJA_IR, ir);
}

int sja_error_code(const sja_regs *r, uint8_t *ecc)
{
	return rd(r, SJA_ECC, ecc);
}

int sja_arbitration_lost(const sja_regs *r, uint8_t *alc)
{
	return rd(r, SJA_ALC, alc);
}

int sja_error_counters(const sja_regs *r, uint8_t *txerr, uint8_t *rxerr)
{
	if (rd(r, SJA_TXERR, txerr) || rd(r, SJA_RXERR, rxerr))
		return -1;
	return 0;
}

sja_state sja_error_state(uint8_t sr, uint8_t txerr, uint8_t rxerr)
{
	if (sr & SJA_SR_BS)
		return SJA_BUS_OFF;
	// SR has no error-passive bit: the counters tell, against the
	// kernel's threshold.
	if (txerr >= CAN_ERROR_PASSIVE_THRESHOLD ||
	    rxerr >= CAN_ERROR_PASSIVE_THRESHOLD)
		return SJA_ERROR_PASSIVE;
	if (sr & SJA_SR_ES)
		return SJA_ERROR_WARNING;
	return SJA_ERROR_ACTIVE;
}

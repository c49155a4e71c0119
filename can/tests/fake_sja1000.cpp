// fake_sja1000.cpp - the fake register file of the unit tests.
#include "fake_sja1000.h"

#include <errno.h>

// Simulates the controller behind a pair of register callbacks: code under test uses what regs()
// returns, while tests play the bus through receive_std, bus_frame, advance and
// complete_transmission. Received frames queue in fifo until a release command pops them, and
// transmit requests copy txbuf into transmitted. Time is virtual: now_ns moves only through
// advance, which register accesses also call, and a timed transmission ends once tx_end_ns is
// reached. The reset bit in mod decides which registers can be written and what the shared buffer
// addresses mean.
sja_regs fake_sja1000::regs()
{
	// The callbacks get this object back as ctx, so it must outlive the returned sja_regs and stay
	// at the same address.
	return sja_regs{read, write, this};
}

// Queues a standard data frame directly, without the mode and acceptance checks of bus_frame. Data
// counts up from 0x10; id 0x123 is stored as 0x24, 0x60.
void fake_sja1000::receive_std(uint32_t id, uint8_t len)
{
	sja_buffer b{};

	b[0] = len;
	b[1] = uint8_t(id >> 3);
	b[2] = uint8_t((id & 7) << 5);
	for (uint8_t i = 0; i < len; i++)
		b[3 + i] = uint8_t(0x10 + i);
	fifo.push_back(b);
}

sja_buffer fake_sja1000::buffer_of(const can_frame &fr)
{
	sja_buffer b{};
	// A raw DLC of 9 to 15 is kept in the frame information, though at most 8 data bytes follow.
	const uint8_t dlc =
		fr.len == 8 && fr.len8_dlc > 8 ? fr.len8_dlc : fr.len;
	unsigned at = 1;

	b[0] = uint8_t(dlc | ((fr.can_id & CAN_RTR_FLAG) ? SJA_FI_RTR : 0));
	if (fr.can_id & CAN_EFF_FLAG) {
		// Left-aligns the 29 identifier bits in 32, so the low three bits of the fourth identifier
		// byte stay zero.
		const uint32_t id = (fr.can_id & CAN_EFF_MASK) << 3;
		b[0] |= SJA_FI_FF;
		for (int shift = 24; shift >= 0; shift -= 8)
			b[at++] = uint8_t(id >> shift);
	} else {
		const uint32_t id = (fr.can_id & CAN_SFF_MASK) << 5;
		b[at++] = uint8_t(id >> 8);
		b[at++] = uint8_t(id);
	}
	if (!(fr.can_id & CAN_RTR_FLAG)) {
		for (unsigned i = 0; i < fr.len && i < 8; i++)
			b[at++] = fr.data[i];
	}
	return b;
}

// The datasheet's acceptance filter, on the 32 code bits (ACR0 highest).
// Single filter: a standard frame is compared with its identifier and RTR
// bit in bits 31-20 and its first two data bytes in bits 15-0, an
// extended one with its identifier and RTR bit in bits 31-2. Dual filter:
// a standard frame passes filter 1 with identifier and RTR in bits 31-20
// and the first data byte in bits 19-16 and 3-0, or filter 2 with
// identifier and RTR in bits 15-4; an extended frame passes either filter
// with its identifier bits 28-13 in bits 31-16 or 15-0. Data bytes a frame
// lacks are not compared.
bool fake_sja1000::accepts(const sja_acceptance &a, const can_frame &fr)
{
	uint32_t code = 0, care = 0;
	for (int i = 0; i < 4; i++) {
		code = code << 8 | a.acr[i];
		// A set mask bit means "don't care", so the inversion leaves ones where the code must
		// match.
		care = care << 8 | uint8_t(~a.amr[i]);
	}
	const bool rtr = fr.can_id & CAN_RTR_FLAG;
	// A remote frame carries no data whatever its length says, so its data bits must drop out of
	// the comparison.
	const unsigned bytes = rtr ? 0 : fr.len;
	auto match = [&](uint32_t word, uint32_t used) {
		// XOR marks differing bits; used removes positions this frame cannot supply.
		return ((word ^ code) & care & used) == 0;
	};
	if (fr.can_id & CAN_EFF_FLAG) {
		const uint32_t id = fr.can_id & CAN_EFF_MASK;
		if (a.single)
			return match(id << 3 | (rtr ? 4u : 0), 0xFFFFFFFCu);
		return match((id >> 13) << 16, 0xFFFF0000u) ||
		       match(id >> 13, 0x0000FFFFu);
	}
	// Identifier and RTR form 12 bits: id 0x123 as a data frame gives 0x246, which the single
	// filter compares as 0x24600000.
	const uint32_t head = (fr.can_id & CAN_SFF_MASK) << 1 | (rtr ? 1 : 0);
	const uint8_t d0 = bytes > 0 ? fr.data[0] : 0;
	const uint8_t d1 = bytes > 1 ? fr.data[1] : 0;
	if (a.single)
		return match(head << 20 | uint32_t(d0) << 8 | d1,
			     0xFFF00000u | (bytes > 0 ? 0xFF00u : 0) |
				     (bytes > 1 ? 0xFFu : 0));
	// The first data byte is split into nibbles: 0xAB puts 0xA in bits 19-16 and 0xB in bits 3-0.
	const uint32_t f1 = head << 20 | uint32_t(d0 >> 4) << 16 | (d0 & 0xFu);
	return match(f1, 0xFFF00000u | (bytes > 0 ? 0x000F000Fu : 0)) ||
	       match(head << 4, 0x0000FFF0u);
}

sja_acceptance fake_sja1000::acceptance() const
{
	sja_acceptance a;

	a.single = mod & SJA_MOD_AFM;
	for (int i = 0; i < 4; i++) {
		a.acr[i] = acr[i];
		a.amr[i] = amr[i];
	}
	return a;
}

// Inverse of buffer_of, needed to run a self-received buffer through accepts.
can_frame fake_sja1000::frame_from(const sja_buffer &b)
{
	can_frame fr{};
	unsigned at;

	if (b[0] & SJA_FI_FF) {
		fr.can_id = CAN_EFF_FLAG |
			    (uint32_t(b[1]) << 21 | uint32_t(b[2]) << 13 |
			     uint32_t(b[3]) << 5 | b[4] >> 3);
		at = 5;
	} else {
		fr.can_id = uint32_t(b[1]) << 3 | b[2] >> 5;
		at = 3;
	}
	fr.len = b[0] & SJA_FI_DLC;
	// Restores the split buffer_of merges: DLC 12 becomes len 8 with len8_dlc 12, which also
	// bounds the data copy below.
	if (fr.len > 8) {
		fr.len8_dlc = fr.len;
		fr.len = 8;
	}
	if (b[0] & SJA_FI_RTR)
		fr.can_id |= CAN_RTR_FLAG;
	else
		for (unsigned i = 0; i < fr.len; i++)
			fr.data[i] = b[at + i];
	return fr;
}

// Returns whether the frame was queued; in reset mode or when the filter rejects it, fifo is
// unchanged.
bool fake_sja1000::bus_frame(const can_frame &fr)
{
	if ((mod & SJA_MOD_RM) || !accepts(acceptance(), fr))
		return false;
	fifo.push_back(buffer_of(fr));
	return true;
}

void fake_sja1000::complete_transmission(bool ok)
{
	tx_busy = false;
	tcs = ok;
}

void fake_sja1000::advance(long long ns)
{
	now_ns += ns;
	// With tx_completes false the buffer stays busy however far time moves, until an abort or a
	// direct complete_transmission call.
	if (tx_busy && bit_ns && tx_completes && now_ns >= tx_end_ns)
		complete_transmission(true);
}

unsigned fake_sja1000::frame_bits(const sja_buffer &b)
{
	const uint8_t fi = b[0];
	const unsigned dlc = (fi & SJA_FI_DLC) > 8 ? 8 : fi & SJA_FI_DLC;

	// A standard frame with two data bytes counts 47 + 16 = 63 bits; stuff bits are added by the
	// caller.
	return ((fi & SJA_FI_FF) ? 67 : 47) + ((fi & SJA_FI_RTR) ? 0 : 8 * dlc);
}

long long fake_sja1000::clock(void *ctx)
{
	return static_cast<fake_sja1000 *>(ctx)->now_ns;
}

uint8_t fake_sja1000::sr() const
{
	// The flags below are only ORed in, so a bit preset in status_bits stays set whatever the
	// simulated state.
	uint8_t v = status_bits;

	if (!fifo.empty())
		v |= SJA_SR_RBS;
	if (dos)
		v |= SJA_SR_DOS;
	if (!tx_busy)
		v |= SJA_SR_TBS;
	if (tcs)
		v |= SJA_SR_TCS;
	return v;
}

// Runs before each register access takes effect, so polling alone advances time and can finish a
// transmission. With fail_in at 2, two accesses succeed, the third fails with EIO, and the counter
// ends at -1, which disables further failures.
static bool access_fails(fake_sja1000 *f)
{
	f->accesses++;
	f->advance(f->access_ns);
	if (f->fail_in < 0)
		return false;
	if (f->fail_in-- > 0)
		return false;
	errno = EIO;
	return true;
}

int fake_sja1000::read(void *ctx, unsigned reg, uint8_t *value)
{
	auto *f = static_cast<fake_sja1000 *>(ctx);
	const bool reset = f->mod & SJA_MOD_RM;

	if (access_fails(f))
		return -1;
	// An absent chip still answers successfully: reads give 0xFF and writes are dropped.
	if (f->absent || reg >= SJA_REGISTERS) {
		*value = 0xFF;
		return 0;
	}
	switch (reg) {
	// clang-format off
	case SJA_MOD: *value = f->mod; return 0;
	case SJA_CMR: *value = 0xFF; return 0;
	case SJA_SR: *value = f->sr(); return 0;
	// Reading clears all pending bits, including those the enable mask hid from the returned
	// value.
	case SJA_IR: *value = f->ir & f->ier; f->ir = 0; return 0;
	case SJA_ECC: *value = f->ecc; f->ecc_reads++; return 0;
	case SJA_ALC: *value = f->alc; f->alc_reads++; return 0;
	case SJA_IER: *value = f->ier; return 0;
	case SJA_BTR0: *value = f->btr0; return 0;
	case SJA_BTR1: *value = f->btr1; return 0;
	case SJA_OCR: *value = f->ocr; return 0;
	case SJA_EWLR: *value = f->ewlr; return 0;
	case SJA_RXERR: *value = f->rxerr; return 0;
	case SJA_TXERR: *value = f->txerr; return 0;
	case SJA_CDR: *value = f->cdr; return 0;
		// clang-format on
	}
	// Acceptance registers are reachable only in reset mode; otherwise the buffer window further
	// down serves its addresses.
	if (reset && reg >= SJA_ACR0 && reg < SJA_ACR0 + 4) {
		*value = f->acr[reg - SJA_ACR0];
		return 0;
	}
	if (reset && reg >= SJA_AMR0 && reg < SJA_AMR0 + 4) {
		*value = f->amr[reg - SJA_AMR0];
		return 0;
	}
	// Reading leaves the frame at the front; only the SJA_CMR_RRB command moves on to the next.
	if (!reset && reg >= SJA_FI && reg < SJA_FI + 13) {
		*value = f->fifo.empty() ? 0 : f->fifo.front()[reg - SJA_FI];
		return 0;
	}
	*value = 0;
	return 0;
}

int fake_sja1000::write(void *ctx, unsigned reg, uint8_t value)
{
	auto *f = static_cast<fake_sja1000 *>(ctx);
	const bool reset = f->mod & SJA_MOD_RM;

	if (access_fails(f))
		return -1;
	if (f->absent || reg >= SJA_REGISTERS)
		return 0;
	switch (reg) {
	case SJA_MOD:
		// With ignores_reset the reset bit never sticks, while the other mode bits are still
		// stored.
		f->mod = f->ignores_reset ? value & ~SJA_MOD_RM : value;
		return 0;
	case SJA_CMR:
		// Recorded before any condition is tested, so commands without effect appear here too.
		f->commands.push_back(value);
		// Listen-only mode sends nothing.
		if ((value & (SJA_CMR_TR | SJA_CMR_SRR)) && !f->tx_busy &&
		    !(f->mod & (SJA_MOD_LOM | SJA_MOD_RM))) {
			// Only the bytes the frame information gives meaning to.
			sja_buffer sent = f->txbuf;
			const uint8_t fi = sent[0];
			// Frame information plus identifier plus data: a standard frame with DLC 2 uses 1 + 2
			// + 2 = 5 bytes. Clearing the rest keeps leftovers of an earlier, longer frame out of
			// the record.
			unsigned used = 1 + ((fi & SJA_FI_FF) ? 4 : 2);
			if (!(fi & SJA_FI_RTR))
				used += (fi & SJA_FI_DLC) > 8 ? 8
							      : fi & SJA_FI_DLC;
			for (unsigned i = used; i < sent.size(); i++)
				sent[i] = 0;
			// Logged at the start, so frames later aborted or failed are included; tx_started
			// holds the matching time at the same index.
			f->transmitted.push_back(sent);
			f->tx_started.push_back(f->now_ns);
			// A zero bit_ns means untimed: the request completes within this write, or stays busy
			// if tx_completes is false.
			if (f->bit_ns) {
				f->tx_busy = true;
				f->tcs = false;
				f->tx_end_ns = f->now_ns +
					       (long long)(frame_bits(sent) +
							   f->stuff_bits) *
						       f->bit_ns;
			} else {
				f->tx_busy = !f->tx_completes;
				f->tcs = f->tx_completes;
			}
			// AT with the request: a single attempt, which may fail.
			if ((value & SJA_CMR_AT) && f->attempt_fails) {
				f->tx_busy = false;
				f->tcs = false;
			}
			// Self reception: the frame comes back through the
			// acceptance filter, as one from the bus would.
			if ((value & SJA_CMR_SRR) && f->tcs &&
			    accepts(f->acceptance(), frame_from(sent)))
				f->fifo.push_back(sent);
		} else if ((value & SJA_CMR_AT) && f->tx_busy) {
			// Reached only while a frame is pending; status then shows the buffer free but the
			// transmission not complete.
			f->aborts++;
			f->complete_transmission(false);
		}
		// Tested separately from the transmit branches, so one command byte can both request a
		// transmission and release a frame.
		if ((value & SJA_CMR_RRB) && !f->fifo.empty())
			f->fifo.pop_front();
		if (value & SJA_CMR_CDO)
			f->dos = false;
		return 0;
		// clang-format off
	case SJA_IER: f->ier = value; return 0;
	// Outside reset mode, writes to these configuration registers are ignored yet still report
	// success.
	case SJA_CDR: if (reset) f->cdr = value; return 0;
	case SJA_EWLR: if (reset) f->ewlr = value; return 0;
	case SJA_RXERR: if (reset) f->rxerr = value; return 0;
	case SJA_TXERR: if (reset) f->txerr = value; return 0;
	case SJA_BTR0: if (reset) f->btr0 = value; return 0;
	case SJA_BTR1: if (reset) f->btr1 = value; return 0;
	case SJA_OCR: if (reset) f->ocr = value; return 0;
		// clang-format on
	}
	// The same addresses reach the filter in reset mode and txbuf otherwise. Reads there return
	// the received frame, so written transmit bytes cannot be read back.
	if (reset && reg >= SJA_ACR0 && reg < SJA_ACR0 + 4)
		f->acr[reg - SJA_ACR0] = value;
	else if (reset && reg >= SJA_AMR0 && reg < SJA_AMR0 + 4)
		f->amr[reg - SJA_AMR0] = value;
	else if (!reset && reg >= SJA_FI && reg < SJA_FI + 13)
		f->txbuf[reg - SJA_FI] = value;
	return 0;
}

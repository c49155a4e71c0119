// fake_sja1000.cpp - the fake register file of the unit tests.
#include "fake_sja1000.h"

#include <errno.h>

sja_regs fake_sja1000::regs()
{
	return sja_regs{read, write, this};
}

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

void fake_sja1000::complete_transmission(bool ok)
{
	tx_busy = false;
	tcs = ok;
}

void fake_sja1000::advance(long long ns)
{
	now_ns += ns;
	if (tx_busy && bit_ns && tx_completes && now_ns >= tx_end_ns)
		complete_transmission(true);
}

unsigned fake_sja1000::frame_bits(const sja_buffer &b)
{
	const uint8_t fi = b[0];
	const unsigned dlc = (fi & SJA_FI_DLC) > 8 ? 8 : fi & SJA_FI_DLC;

	return ((fi & SJA_FI_FF) ? 67 : 47) + ((fi & SJA_FI_RTR) ? 0 : 8 * dlc);
}

long long fake_sja1000::clock(void *ctx)
{
	return static_cast<fake_sja1000 *>(ctx)->now_ns;
}

uint8_t fake_sja1000::sr() const
{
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
	if (f->absent || reg >= SJA_REGISTERS) {
		*value = 0xFF;
		return 0;
	}
	switch (reg) {
	// clang-format off
	case SJA_MOD: *value = f->mod; return 0;
	case SJA_CMR: *value = 0xFF; return 0;
	case SJA_SR: *value = f->sr(); return 0;
	case SJA_IR: *value = 0; return 0;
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
	if (reset && reg >= SJA_ACR0 && reg < SJA_ACR0 + 4) {
		*value = f->acr[reg - SJA_ACR0];
		return 0;
	}
	if (reset && reg >= SJA_AMR0 && reg < SJA_AMR0 + 4) {
		*value = f->amr[reg - SJA_AMR0];
		return 0;
	}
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
		f->mod = f->ignores_reset ? value & ~SJA_MOD_RM : value;
		return 0;
	case SJA_CMR:
		f->commands.push_back(value);
		if ((value & SJA_CMR_TR) && !f->tx_busy) {
			// Only the bytes the frame information gives meaning to.
			sja_buffer sent = f->txbuf;
			const uint8_t fi = sent[0];
			unsigned used = 1 + ((fi & SJA_FI_FF) ? 4 : 2);
			if (!(fi & SJA_FI_RTR))
				used += (fi & SJA_FI_DLC) > 8 ? 8
							      : fi & SJA_FI_DLC;
			for (unsigned i = used; i < sent.size(); i++)
				sent[i] = 0;
			f->transmitted.push_back(sent);
			f->tx_started.push_back(f->now_ns);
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
		}
		if ((value & SJA_CMR_AT) && f->tx_busy) {
			f->aborts++;
			f->complete_transmission(false);
		}
		if ((value & SJA_CMR_RRB) && !f->fifo.empty())
			f->fifo.pop_front();
		if (value & SJA_CMR_CDO)
			f->dos = false;
		return 0;
		// clang-format off
	case SJA_IER: f->ier = value; return 0;
	case SJA_CDR: if (reset) f->cdr = value; return 0;
	case SJA_EWLR: if (reset) f->ewlr = value; return 0;
	case SJA_RXERR: if (reset) f->rxerr = value; return 0;
	case SJA_TXERR: if (reset) f->txerr = value; return 0;
	case SJA_BTR0: if (reset) f->btr0 = value; return 0;
	case SJA_BTR1: if (reset) f->btr1 = value; return 0;
	case SJA_OCR: if (reset) f->ocr = value; return 0;
		// clang-format on
	}
	if (reset && reg >= SJA_ACR0 && reg < SJA_ACR0 + 4)
		f->acr[reg - SJA_ACR0] = value;
	else if (reset && reg >= SJA_AMR0 && reg < SJA_AMR0 + 4)
		f->amr[reg - SJA_AMR0] = value;
	else if (!reset && reg >= SJA_FI && reg < SJA_FI + 13)
		f->txbuf[reg - SJA_FI] = value;
	return 0;
}

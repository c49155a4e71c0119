// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the board's /dev/TAVREN_CAN1, for the virtual board only: a
 * software SJA1000 in PeliCAN mode that takes silicon's time.
 *
 * /dev/TAVREN_CAN1 keeps the driver's convention: read() and write() move one
 * byte between the caller's buffer and register n, n being the length
 * argument (0-31), and return 0; each access costs about 1 us, as a port
 * cycle on the board's LPC bus does (the parameter access_ns).
 *
 * The controller sits on one bus with a simulated peer. Time is
 * CLOCK_MONOTONIC, and the bus is brought up to date lazily at each access
 * of either node: a frame holds the bus for its bits at the bit time that
 * BTR0/BTR1 give (tq = 2 (BRP + 1) / 16 MHz, a bit 1 + (TSEG1 + 1) +
 * (TSEG2 + 1) tq), 47 + 8 DLC bits for a standard data frame and 67 + 8 DLC
 * for an extended one, the 3-bit intermission included and no stuff bits
 * (nominal length). Whoever is ready first when the bus falls free sends;
 * when both are, the lower identifier wins. Our transmission starts when
 * the bus is free after TR and completes (TBS, TCS) at the end of its bits;
 * the peer's frames reach the 64-byte receive FIFO at the end of theirs,
 * 3 + DLC bytes a standard frame, 5 + DLC an extended one (remote frames
 * carry no data bytes); a frame that does not fit is dropped and sets DOS,
 * the older frames stay, as on silicon. The peer's frames are acknowledged
 * whatever our controller does: in reset mode they go by unseen.
 *
 * /dev/sja1000-timed-bus is the peer: write() queues struct
 * sja1000_timed_peer records (sent in the order written, not before their
 * not_before_ns), read() returns the struct sja1000_timed_bus_frame records
 * of the frames that went over the bus since the last read, or 0 when none
 * did. The read-only module parameters count what happened; fail_register
 * makes the load fail at one of the two registrations, for the tests of
 * its unwinding.
 *
 * Not modelled: BasicCAN mode (the register map is PeliCAN's whatever CDR
 * says), errors (counters move only when written, no bus-off), listen-only
 * and self-test modes, arbitration lost capture, the error code capture,
 * interrupts reaching the CPU.
 */

#include <linux/can.h>
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/ktime.h>
#include <linux/limits.h>
#include <linux/minmax.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "sja1000_timed.h"

/* clang-format off */
#define SJA_NAME		"TAVREN_CAN1"	/* the node it stands in for */
#define SJA_BUS_NAME		"sja1000-timed-bus"
#define SJA_REGISTERS		32	/* registers in the window */
#define SJA_ACCESS_NS		1000	/* one LPC port cycle, by default */
#define SJA_OSC_HZ		16000000ULL	/* the crystal, f_osc */
#define SJA_FIFO_BYTES		64
#define SJA_FRAME_BYTES		13	/* FI, 4 ID bytes, 8 data bytes */
#define SJA_PEER_QUEUE		4096	/* peer frames waiting (power of 2) */
#define SJA_BUS_LOG		4096	/* bus records kept (power of 2) */

/* PeliCAN registers */
#define REG_MOD		0
#define REG_CMR		1
#define REG_SR		2
#define REG_IR		3
#define REG_IER		4
#define REG_BTR0	6
#define REG_BTR1	7
#define REG_OCR		8
#define REG_EWLR	13
#define REG_RXERR	14
#define REG_TXERR	15
#define REG_BUF		16	/* frame buffer; ACR0-3 in reset mode */
#define REG_AMR0	20	/* AMR0-3 in reset mode */
#define REG_BUF_END	29	/* first register after the frame buffer */
#define REG_RMC		29
#define REG_RBSA	30
#define REG_CDR		31

#define MOD_RM		0x01	/* reset mode */
#define MOD_LOM		0x02
#define MOD_STM		0x04
#define MOD_AFM		0x08	/* single acceptance filter */
#define MOD_SM		0x10
#define MOD_RESET_ONLY	(MOD_LOM | MOD_STM | MOD_AFM)

#define CMR_TR		0x01
#define CMR_AT		0x02
#define CMR_RRB		0x04
#define CMR_CDO		0x08
#define CMR_SRR		0x10

#define SR_RBS		0x01
#define SR_DOS		0x02
#define SR_TBS		0x04
#define SR_TCS		0x08
#define SR_RS		0x10
#define SR_TS		0x20
#define SR_ES		0x40

#define IR_RI		0x01
#define IR_TI		0x02
#define IR_DOI		0x08

#define FI_FF		0x80
#define FI_RTR		0x40
#define FI_DLC		0x0f

#define BTR0_BRP	0x3f
#define BTR1_TSEG1	0x0f
#define BTR1_TSEG2	0x70
#define BTR1_TSEG2_SHIFT 4

#define EWLR_DEFAULT	96
#define STD_BITS	47	/* a standard frame without data, intermission included */
#define EXT_BITS	67	/* an extended one */
#define CDR_RESET_ONLY	0xc0	/* CAN mode, comparator bypass */
/* clang-format on */

enum sja_tx {
	TX_IDLE, /* the transmit buffer is free (TBS) */
	TX_WAITING, /* requested, waiting for the bus */
	TX_ON_BUS, /* on the bus now */
};

struct sja_peer_slot {
	u64 ready_ns;
	struct can_frame frame;
};

static DEFINE_SPINLOCK(sja_lock);

static struct {
	u8 mod, ier, ir, btr0, btr1, ocr, ewlr, rxerr, txerr, cdr;
	u8 acr[4], amr[4];
	u8 txbuf[SJA_FRAME_BYTES];
	u8 fifo[SJA_FIFO_BYTES];
	unsigned int rbsa, fifo_used, rmc;
	bool dos, tcs;

	enum sja_tx tx;
	bool tx_self; /* self-reception request */
	u64 tx_ready_ns;
	struct can_frame tx_frame;

	bool busy; /* a frame is on the bus */
	u32 cur_source, cur_bits;
	u64 cur_start_ns, cur_end_ns, bus_free_ns;
	struct can_frame cur;

	struct sja_peer_slot peer[SJA_PEER_QUEUE];
	unsigned int peer_head, peer_tail; /* free-running */
	struct sja1000_timed_bus_frame log[SJA_BUS_LOG];
	unsigned int log_head, log_tail; /* free-running */
} sja;

static unsigned int access_ns = SJA_ACCESS_NS;
module_param(access_ns, uint, 0644);
MODULE_PARM_DESC(access_ns,
		 "what a register access costs, in ns (default 1000)");

static int fail_register;
module_param(fail_register, int, 0444);
MODULE_PARM_DESC(fail_register,
		 "for tests: the load fails at the Nth node's registration (1: "
		 "the bus node, 2: the window)");

static unsigned int received;
module_param(received, uint, 0444);
MODULE_PARM_DESC(received, "frames put into the receive FIFO");

static unsigned int overruns;
module_param(overruns, uint, 0444);
MODULE_PARM_DESC(overruns, "frames dropped for a full receive FIFO (DOS)");

static unsigned int transmitted;
module_param(transmitted, uint, 0444);
MODULE_PARM_DESC(transmitted, "our frames that completed on the bus");

static unsigned int peer_sent;
module_param(peer_sent, uint, 0444);
MODULE_PARM_DESC(peer_sent, "the peer's frames that completed on the bus");

static unsigned int log_lost;
module_param(log_lost, uint, 0444);
MODULE_PARM_DESC(log_lost, "bus records dropped because nobody read them");

/* Data bytes on the bus and in the FIFO: none for a remote frame. */
static unsigned int sja_data_bytes(const struct can_frame *cf)
{
	if (cf->can_id & CAN_RTR_FLAG)
		return 0;
	return min_t(unsigned int, cf->len, CAN_MAX_DLEN);
}

static u32 sja_frame_bits(const struct can_frame *cf)
{
	return ((cf->can_id & CAN_EFF_FLAG) ? EXT_BITS : STD_BITS) +
	       BITS_PER_BYTE * sja_data_bytes(cf);
}

/* The nominal bit time in ns from BTR0/BTR1. */
static u64 sja_bit_ns(void)
{
	u64 tq = 2 * ((sja.btr0 & BTR0_BRP) + 1) * NSEC_PER_SEC / SJA_OSC_HZ;
	unsigned int tseg1 = sja.btr1 & BTR1_TSEG1;
	unsigned int tseg2 = (sja.btr1 & BTR1_TSEG2) >> BTR1_TSEG2_SHIFT;

	return tq * (1 + (tseg1 + 1) + (tseg2 + 1));
}

/* Identifier and data as the frame buffer holds them, from FI on. */
static unsigned int sja_pack(const struct can_frame *cf, u8 *b)
{
	unsigned int n = 0, i;
	u32 id;

	b[n] = min_t(u8, cf->len, FI_DLC);
	if (cf->can_id & CAN_RTR_FLAG)
		b[n] |= FI_RTR;
	if (cf->can_id & CAN_EFF_FLAG) {
		id = (cf->can_id & CAN_EFF_MASK) << 3;
		b[n++] |= FI_FF;
		b[n++] = id >> 24;
		b[n++] = id >> 16;
		b[n++] = id >> 8;
		b[n++] = id;
	} else {
		id = cf->can_id & CAN_SFF_MASK;
		n++;
		b[n++] = id >> 3;
		b[n++] = (id & 7) << 5;
	}
	for (i = 0; i < sja_data_bytes(cf); i++)
		b[n++] = cf->data[i];
	return n;
}

static void sja_unpack(const u8 *b, struct can_frame *cf)
{
	unsigned int n = 1, i;

	memset(cf, 0, sizeof(*cf));
	cf->len = min_t(u8, b[0] & FI_DLC, CAN_MAX_DLEN);
	if (b[0] & FI_FF) {
		cf->can_id =
			CAN_EFF_FLAG | (((u32)b[1] << 21 | (u32)b[2] << 13 |
					 (u32)b[3] << 5 | b[4] >> 3) &
					CAN_EFF_MASK);
		n = 5;
	} else {
		cf->can_id = (u32)b[1] << 3 | b[2] >> 5;
		n = 3;
	}
	if (b[0] & FI_RTR) {
		cf->can_id |= CAN_RTR_FLAG;
		return;
	}
	for (i = 0; i < cf->len; i++)
		cf->data[i] = b[n + i];
}

static bool sja_match(const u8 *code, const u8 *mask, const u8 *bits)
{
	unsigned int i;

	for (i = 0; i < 4; i++) {
		if ((bits[i] ^ code[i]) & ~mask[i])
			return false;
	}
	return true;
}

/*
 * The acceptance filter. Its four bytes are the identifier bytes as the
 * buffer holds them, the RTR bit beside the identifier's last bits, then
 * the first data bytes (standard frames).
 */
static bool sja_accept(const struct can_frame *cf)
{
	static const u8 open[4] = { 0xff, 0xff, 0xff, 0xff };
	u8 b[SJA_FRAME_BYTES] = { 0 }, bits[4], code[4], mask[4];
	bool ext = cf->can_id & CAN_EFF_FLAG, rtr = cf->can_id & CAN_RTR_FLAG;

	sja_pack(cf, b);
	memcpy(bits, b + 1, sizeof(bits));
	if (ext)
		bits[3] = (bits[3] & ~0x07) | (rtr ? 0x04 : 0);
	else
		bits[1] |= rtr ? 0x10 : 0;

	if (sja.mod & MOD_AFM) {
		memcpy(mask, sja.amr, sizeof(mask));
		if (ext)
			mask[3] |= 0x03;
		else
			mask[1] |= 0x0f;
		return sja_match(sja.acr, mask, bits);
	}

	/* Dual filter: filter 1, then filter 2. */
	memcpy(code, open, sizeof(code));
	memcpy(mask, open, sizeof(mask));
	code[0] = sja.acr[0];
	mask[0] = sja.amr[0];
	if (ext) {
		code[1] = sja.acr[1];
		mask[1] = sja.amr[1];
	} else {
		/* ID.20-18 and RTR, then the first data byte in two halves */
		code[1] = sja.acr[1] & 0xf0;
		mask[1] = sja.amr[1] | 0x0f;
		code[2] = (sja.acr[1] & 0x0f) << 4 | (sja.acr[3] & 0x0f);
		mask[2] = (sja.amr[1] & 0x0f) << 4 | (sja.amr[3] & 0x0f);
		if (!sja_data_bytes(cf))
			mask[2] = 0xff;
	}
	if (sja_match(code, mask, bits))
		return true;

	memcpy(code, open, sizeof(code));
	memcpy(mask, open, sizeof(mask));
	code[0] = sja.acr[2];
	mask[0] = sja.amr[2];
	if (ext) {
		code[1] = sja.acr[3];
		mask[1] = sja.amr[3];
	} else {
		code[1] = sja.acr[3] & 0xf0;
		mask[1] = sja.amr[3] | 0x0f;
	}
	return sja_match(code, mask, bits);
}

/* A frame from the bus into the receive FIFO, or DOS when it does not fit. */
static void sja_fifo_put(const struct can_frame *cf)
{
	u8 b[SJA_FRAME_BYTES];
	unsigned int n, i;

	if ((sja.mod & MOD_RM) || !sja_accept(cf))
		return;
	n = sja_pack(cf, b);
	if (sja.fifo_used + n > SJA_FIFO_BYTES) {
		sja.dos = true;
		if (sja.ier & IR_DOI)
			sja.ir |= IR_DOI;
		overruns++;
		return;
	}
	for (i = 0; i < n; i++)
		sja.fifo[(sja.rbsa + sja.fifo_used + i) % SJA_FIFO_BYTES] =
			b[i];
	sja.fifo_used += n;
	sja.rmc++;
	received++;
}

/* Bytes of the frame at the head of the FIFO. */
static unsigned int sja_fifo_head_bytes(void)
{
	u8 fi = sja.fifo[sja.rbsa];
	unsigned int n = (fi & FI_FF) ? 5 : 3, dlc = fi & FI_DLC;

	if (!(fi & FI_RTR))
		n += min_t(unsigned int, dlc, CAN_MAX_DLEN);
	return n;
}

static void sja_fifo_release(void)
{
	unsigned int n;

	if (!sja.rmc)
		return;
	n = sja_fifo_head_bytes();
	sja.rbsa = (sja.rbsa + n) % SJA_FIFO_BYTES;
	sja.fifo_used -= n;
	sja.rmc--;
}

static void sja_log(void)
{
	struct sja1000_timed_bus_frame *r;

	if (sja.log_tail - sja.log_head >= SJA_BUS_LOG) {
		log_lost++;
		return;
	}
	r = &sja.log[sja.log_tail++ % SJA_BUS_LOG];
	r->start_ns = sja.cur_start_ns;
	r->end_ns = sja.cur_end_ns;
	r->source = sja.cur_source;
	r->bits = sja.cur_bits;
	r->frame = sja.cur;
}

/* The frame on the bus has ended. */
static void sja_finish(void)
{
	sja.busy = false;
	sja.bus_free_ns = sja.cur_end_ns;
	sja_log();
	if (sja.cur_source == SJA1000_TIMED_FROM_PEER) {
		peer_sent++;
		sja_fifo_put(&sja.cur);
		return;
	}
	/* Reset mode since the start forgets the transmission. */
	if (sja.tx != TX_ON_BUS)
		return;
	sja.tx = TX_IDLE;
	sja.tcs = true;
	if (sja.ier & IR_TI)
		sja.ir |= IR_TI;
	transmitted++;
	if (sja.tx_self)
		sja_fifo_put(&sja.cur);
}

/* Arbitration order: the identifier's bits as they go on the bus. */
static u64 sja_arbitration_key(const struct can_frame *cf)
{
	if (cf->can_id & CAN_EFF_FLAG) {
		u32 id = cf->can_id & CAN_EFF_MASK;

		/* SRR and IDE are recessive: a standard frame wins a tie */
		return (u64)(id >> 18) << 20 | 1 << 19 | (id & 0x3ffff);
	}
	return (u64)(cf->can_id & CAN_SFF_MASK) << 20;
}

/* Puts the next frame on the bus if one is due by now; false if none. */
static bool sja_start_next(u64 now)
{
	u64 ours = sja.tx == TX_WAITING ? sja.tx_ready_ns : U64_MAX;
	u64 theirs = sja.peer_head != sja.peer_tail
			     ? sja.peer[sja.peer_head % SJA_PEER_QUEUE].ready_ns
			     : U64_MAX;
	const struct can_frame *peer_frame =
		&sja.peer[sja.peer_head % SJA_PEER_QUEUE].frame;
	u64 start = max(sja.bus_free_ns, min(ours, theirs));
	bool send_ours;

	if (ours == U64_MAX && theirs == U64_MAX)
		return false;
	if (start > now)
		return false;
	if (ours <= start && theirs <= start)
		send_ours = sja_arbitration_key(&sja.tx_frame) <=
			    sja_arbitration_key(peer_frame);
	else
		send_ours = ours <= start;

	if (send_ours) {
		sja.cur = sja.tx_frame;
		sja.cur_source = SJA1000_TIMED_FROM_NODE;
		sja.tx = TX_ON_BUS;
	} else {
		sja.cur = *peer_frame;
		sja.cur_source = SJA1000_TIMED_FROM_PEER;
		sja.peer_head++;
	}
	sja.busy = true;
	sja.cur_bits = sja_frame_bits(&sja.cur);
	sja.cur_start_ns = start;
	sja.cur_end_ns = start + sja.cur_bits * sja_bit_ns();
	return true;
}

/* Brings the bus up to now. Caller holds sja_lock. */
static void sja_advance(void)
{
	u64 now = ktime_get_ns();

	for (;;) {
		if (sja.busy) {
			if (sja.cur_end_ns > now)
				return;
			sja_finish();
		}
		if (!sja_start_next(now))
			return;
	}
}

/* What entering reset mode does: buffers released, FIFO emptied. */
static void sja_enter_reset(void)
{
	sja.tx = TX_IDLE;
	sja.tcs = true;
	sja.rbsa = 0;
	sja.fifo_used = 0;
	sja.rmc = 0;
	sja.dos = false;
	sja.ir = 0;
}

static void sja_power_up(void)
{
	sja.mod = MOD_RM;
	sja.ewlr = EWLR_DEFAULT;
	sja_enter_reset();
}

static u8 sja_status(void)
{
	u8 sr = 0;

	if (sja.rmc)
		sr |= SR_RBS;
	if (sja.dos)
		sr |= SR_DOS;
	if (sja.tx == TX_IDLE)
		sr |= SR_TBS;
	if (sja.tcs)
		sr |= SR_TCS;
	if (sja.busy && !(sja.mod & MOD_RM))
		sr |= sja.cur_source == SJA1000_TIMED_FROM_NODE ? SR_TS : SR_RS;
	if (sja.rxerr >= sja.ewlr || sja.txerr >= sja.ewlr)
		sr |= SR_ES;
	return sr;
}

static u8 sja_read_reg(unsigned int reg)
{
	bool reset = sja.mod & MOD_RM;
	u8 v;

	switch (reg) {
	case REG_MOD:
		return sja.mod;
	case REG_SR:
		return sja_status();
	case REG_IR:
		v = sja.ir;
		if (sja.rmc && (sja.ier & IR_RI))
			v |= IR_RI;
		sja.ir = 0;
		return v;
	case REG_IER:
		return sja.ier;
	case REG_BTR0:
		return sja.btr0;
	case REG_BTR1:
		return sja.btr1;
	case REG_OCR:
		return sja.ocr;
	case REG_EWLR:
		return sja.ewlr;
	case REG_RXERR:
		return sja.rxerr;
	case REG_TXERR:
		return sja.txerr;
	case REG_RMC:
		return sja.rmc;
	case REG_RBSA:
		return sja.rbsa;
	case REG_CDR:
		return sja.cdr;
	case REG_CMR:
		return 0xff;
	}
	if (reg >= REG_BUF && reg < REG_BUF_END) {
		if (!reset)
			return sja.fifo[(sja.rbsa + reg - REG_BUF) %
					SJA_FIFO_BYTES];
		if (reg < REG_AMR0)
			return sja.acr[reg - REG_BUF];
		if (reg < REG_AMR0 + 4)
			return sja.amr[reg - REG_AMR0];
	}
	return 0;
}

static void sja_command(u8 v)
{
	u64 now = ktime_get_ns();

	if (v & CMR_CDO)
		sja.dos = false;
	if (v & CMR_RRB)
		sja_fifo_release();
	if (sja.mod & MOD_RM)
		return;
	if ((v & (CMR_TR | CMR_SRR)) && sja.tx == TX_IDLE) {
		sja_unpack(sja.txbuf, &sja.tx_frame);
		sja.tx = TX_WAITING;
		sja.tx_self = v & CMR_SRR;
		sja.tx_ready_ns = now;
		sja.tcs = false;
	} else if ((v & CMR_AT) && sja.tx == TX_WAITING) {
		sja.tx = TX_IDLE;
		if (sja.ier & IR_TI)
			sja.ir |= IR_TI;
	}
}

static void sja_write_reg(unsigned int reg, u8 v)
{
	bool reset = sja.mod & MOD_RM;

	switch (reg) {
	case REG_MOD:
		if (reset)
			sja.mod = v & (MOD_RM | MOD_RESET_ONLY | MOD_SM);
		else
			sja.mod = (sja.mod & MOD_RESET_ONLY) |
				  (v & (MOD_RM | MOD_SM));
		if (!reset && (sja.mod & MOD_RM))
			sja_enter_reset();
		return;
	case REG_CMR:
		sja_command(v);
		return;
	case REG_IER:
		sja.ier = v;
		return;
	case REG_CDR:
		/* the mode and comparator bits only in reset mode */
		if (reset)
			sja.cdr = v;
		else
			sja.cdr = (sja.cdr & CDR_RESET_ONLY) |
				  (v & ~CDR_RESET_ONLY);
		return;
	}
	if (reg >= REG_BUF && reg < REG_BUF_END) {
		/* The transmit buffer is locked while it waits or sends. */
		if (!reset && sja.tx == TX_IDLE)
			sja.txbuf[reg - REG_BUF] = v;
		else if (reset && reg < REG_AMR0)
			sja.acr[reg - REG_BUF] = v;
		else if (reset && reg < REG_AMR0 + 4)
			sja.amr[reg - REG_AMR0] = v;
		return;
	}
	if (!reset)
		return;
	switch (reg) {
	case REG_BTR0:
		sja.btr0 = v;
		break;
	case REG_BTR1:
		sja.btr1 = v;
		break;
	case REG_OCR:
		sja.ocr = v;
		break;
	case REG_EWLR:
		sja.ewlr = v;
		break;
	case REG_RXERR:
		sja.rxerr = v;
		break;
	case REG_TXERR:
		sja.txerr = v;
		break;
	case REG_RBSA:
		sja.rbsa = v % SJA_FIFO_BYTES;
		break;
	}
}

/*
 * One port cycle on the model, for kernel code that drives the controller
 * directly (a driver's register accessors, built against the model for the
 * tests only): the same cost and the same bus update as a system call's.
 */
u8 sja1000_timed_read(unsigned int reg)
{
	unsigned long flags;
	u8 v;

	if (reg >= SJA_REGISTERS)
		return 0xff;
	ndelay(READ_ONCE(access_ns));
	spin_lock_irqsave(&sja_lock, flags);
	sja_advance();
	v = sja_read_reg(reg);
	spin_unlock_irqrestore(&sja_lock, flags);
	return v;
}
EXPORT_SYMBOL_GPL(sja1000_timed_read);

void sja1000_timed_write(unsigned int reg, u8 val)
{
	unsigned long flags;

	if (reg >= SJA_REGISTERS)
		return;
	ndelay(READ_ONCE(access_ns));
	spin_lock_irqsave(&sja_lock, flags);
	sja_advance();
	sja_write_reg(reg, val);
	spin_unlock_irqrestore(&sja_lock, flags);
}
EXPORT_SYMBOL_GPL(sja1000_timed_write);

static ssize_t sja_read(struct file *file, char __user *buf, size_t reg,
			loff_t *ppos)
{
	/* The length selects the register; nothing outside the window. */
	if (reg >= SJA_REGISTERS)
		return -EINVAL;
	if (put_user(sja1000_timed_read(reg), (u8 __user *)buf))
		return -EFAULT;
	return 0;
}

static ssize_t sja_write(struct file *file, const char __user *buf, size_t reg,
			 loff_t *ppos)
{
	u8 v;

	if (reg >= SJA_REGISTERS)
		return -EINVAL;
	if (get_user(v, (const u8 __user *)buf))
		return -EFAULT;
	sja1000_timed_write(reg, v);
	return 0;
}

/* The peer queues frames: whole records, as many as fit. */
static ssize_t sja_bus_write(struct file *file, const char __user *buf,
			     size_t len, loff_t *ppos)
{
	struct sja1000_timed_peer p;
	size_t done = 0;
	bool full;

	if (!len || len % sizeof(p))
		return -EINVAL;
	for (; done < len; done += sizeof(p)) {
		if (copy_from_user(&p, buf + done, sizeof(p)))
			return done ? done : -EFAULT;
		if (p.frame.len > CAN_MAX_DLEN ||
		    (p.frame.can_id & CAN_ERR_FLAG) ||
		    (!(p.frame.can_id & CAN_EFF_FLAG) &&
		     (p.frame.can_id & CAN_EFF_MASK & ~CAN_SFF_MASK)))
			return done ? done : -EINVAL;
		spin_lock_irq(&sja_lock);
		sja_advance();
		full = sja.peer_tail - sja.peer_head >= SJA_PEER_QUEUE;
		if (!full) {
			struct sja_peer_slot *s =
				&sja.peer[sja.peer_tail++ % SJA_PEER_QUEUE];

			s->ready_ns =
				max_t(u64, p.not_before_ns, ktime_get_ns());
			s->frame = p.frame;
		}
		spin_unlock_irq(&sja_lock);
		if (full)
			return done ? done : -EAGAIN;
	}
	return done;
}

/* The frames that went over the bus: whole records, 0 when none. */
static ssize_t sja_bus_read(struct file *file, char __user *buf, size_t len,
			    loff_t *ppos)
{
	struct sja1000_timed_bus_frame r;
	size_t done = 0;
	bool got;

	if (len < sizeof(r))
		return -EINVAL;
	for (; done + sizeof(r) <= len; done += sizeof(r)) {
		spin_lock_irq(&sja_lock);
		sja_advance();
		got = sja.log_head != sja.log_tail;
		if (got)
			r = sja.log[sja.log_head++ % SJA_BUS_LOG];
		spin_unlock_irq(&sja_lock);
		if (!got)
			break;
		/* a record read off the log and lost here is counted */
		if (copy_to_user(buf + done, &r, sizeof(r))) {
			spin_lock_irq(&sja_lock);
			log_lost++;
			spin_unlock_irq(&sja_lock);
			return done ? done : -EFAULT;
		}
	}
	return done;
}

/* clang-format off */
static const struct file_operations sja_fops = {
	.owner	= THIS_MODULE,
	.llseek	= noop_llseek,
	.read	= sja_read,
	.write	= sja_write,
};

static const struct file_operations sja_bus_fops = {
	.owner	= THIS_MODULE,
	.llseek	= noop_llseek,
	.read	= sja_bus_read,
	.write	= sja_bus_write,
};

static struct miscdevice sja_dev = {
	.minor	= MISC_DYNAMIC_MINOR,
	.name	= SJA_NAME,
	.fops	= &sja_fops,
	.mode	= 0600,
};

static struct miscdevice sja_bus_dev = {
	.minor	= MISC_DYNAMIC_MINOR,
	.name	= SJA_BUS_NAME,
	.fops	= &sja_bus_fops,
	.mode	= 0600,
};
/* clang-format on */

/* misc_register(), or the failure fail_register asks for. */
static int sja_register(struct miscdevice *dev, int nth)
{
	if (fail_register == nth)
		return -ENOMEM;
	return misc_register(dev);
}

static int __init sja_init(void)
{
	int ret;

	sja_power_up();
	ret = sja_register(&sja_bus_dev, 1);
	if (ret)
		return ret;
	ret = sja_register(&sja_dev, 2);
	if (ret)
		goto err_bus;
	return 0;

err_bus:
	misc_deregister(&sja_bus_dev);
	return ret;
}

static void __exit sja_exit(void)
{
	misc_deregister(&sja_dev);
	misc_deregister(&sja_bus_dev);
}

module_init(sja_init);
module_exit(sja_exit);

MODULE_DESCRIPTION("Virtual-board stand-in for /dev/TAVREN_CAN1: an SJA1000 on "
		   "silicon's time");
MODULE_LICENSE("GPL");

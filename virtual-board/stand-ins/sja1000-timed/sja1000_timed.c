// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the board's /dev/TAVREN_CAN1, for the virtual board only: a
 * software SJA1000 in PeliCAN mode that takes silicon's time.
 *
 * /dev/TAVREN_CAN1 keeps the driver's convention: read() and write() move one
 * byte between the caller's buffer and register n, n being the length
 * argument (0-31), and return 0; each access costs about 1 us, as a port
 * cycle on the board's LPC bus does (the parameter access_ns), the model's
 * own work included, and takes effect at the end of that cycle.
 *
 * The controller sits on one bus with a simulated peer. Time is
 * CLOCK_MONOTONIC, and the bus is brought up to date lazily at each access
 * of either node, bit by bit where a bit matters: a frame holds the bus for
 * its bits at the bit time that BTR0/BTR1 give (tq = 2 (BRP + 1) / 16 MHz,
 * a bit 1 + (TSEG1 + 1) + (TSEG2 + 1) tq): 47 + 8 DLC bits for a standard
 * data frame and 67 + 8 DLC for an extended one, the 3-bit intermission
 * included, and the stuff bits of its real bits (one after each five equal
 * bits from the start of frame to the end of the CRC, the CRC-15 of the
 * standard). Whoever is ready first when the bus falls free sends; when
 * both are, the arbitration field's bits decide (a dominant 0 wins), and
 * our controller, losing, captures the bit in ALC. A transmission starts
 * when the bus is free after TR (a request during the intermission goes out
 * in the bit after it) and is complete (TBS, TCS, TI) at the end of its end
 * of frame; a frame is valid for our receiver at its last-but-one end of
 * frame bit (RI, RBS). The 64-byte receive FIFO takes 3 bytes a standard
 * frame and 5 an extended one once the frame has passed the acceptance
 * filter (after the data bytes the filter looks at), then each data byte as
 * it arrives (remote frames carry none); a byte that does not fit sets DOS
 * and deletes the message being written, the older ones stay, as on
 * silicon. The peer's frames are acknowledged whatever our controller does.
 *
 * In reset mode SR shows RS and TS (waiting for the bus to be idle) and the
 * controller takes no part in the bus; leaving it, it waits for 11
 * recessive bits (the end of a frame gives them) before it receives or
 * sends. Errors follow the standard's fault confinement: our transmission
 * that meets an error counts TEC up by 8 (not for a missing acknowledgement
 * while error passive), one that succeeds down by 1; a received frame with
 * an error counts REC up by 1, a valid one down by 1 (from above 127 to
 * 127). ES and EI at EWLR (96 by default), error passive at 128 (EPI, and
 * its transmissions 8 bits later: suspend transmission), bus-off above 255:
 * BS, reset mode, TXERR 127, which counts down the 128 times 11 recessive
 * bits of the recovery once reset mode is left; then BS clears, the
 * counters are 0. Each error frame is 6 flag and 8 delimiter bits after the
 * bit in error, then the intermission; the error's code, direction and
 * segment are captured in ECC (BEI), held until ECC is read, and the sender
 * repeats the frame, unless it was a single shot (TR with AT) or aborted.
 * In self-test mode (STM) our frames need no acknowledgement. IR shows an
 * event only when its bit in IER is set.
 *
 * /dev/sja1000-timed-bus is the peer: write() queues struct
 * sja1000_timed_peer records (sent in the order written, not before their
 * not_before_ns), read() returns the struct sja1000_timed_bus_frame records
 * of the frames and error frames that went over the bus since the last
 * read, or 0 when none did. The read-only module parameters count what
 * happened; fail_register makes the load fail at one of the two
 * registrations, for the tests of its unwinding. The bus's faults are
 * writable parameters (/sys/module/sja1000_timed/parameters/):
 *   peer_ack   Y: the peer acknowledges our frames; N: our controller is
 *              alone on the bus (each transmission ends in an ACK error,
 *              ECC 0xd9);
 *   tx_errors  N: our next N transmission attempts meet a bit error at the
 *              first bit after their DLC (ECC 0x0a data, 0x08 CRC without
 *              data), counted down as they do;
 *   rx_errors  N: the next N frames of the peer that our controller
 *              receives have a stuff error there for it (ECC 0xaa, 0xa8):
 *              its error flag destroys the frame and the peer repeats it,
 *              while error passive it only misses the frame.
 *
 * Not modelled: BasicCAN mode (the register map is PeliCAN's whatever CDR
 * says), listen-only mode, errors other than these, overload frames,
 * interrupts reaching the CPU.
 */

#include <linux/can.h>
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/ktime.h>
#include <linux/limits.h>
#include <linux/math64.h>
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
#define REG_ALC		11
#define REG_ECC		12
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
#define MOD_STM		0x04	/* self test: no acknowledgement needed */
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
#define SR_BS		0x80

#define IR_RI		0x01
#define IR_TI		0x02
#define IR_EI		0x04
#define IR_DOI		0x08
#define IR_EPI		0x20
#define IR_ALI		0x40
#define IR_BEI		0x80

#define ECC_BIT		0x00	/* error code, bits 7-6 */
#define ECC_STUFF	0x80
#define ECC_OTHER	0xc0
#define ECC_RX		0x20	/* direction: during reception */
#define SEG_CRC		0x08	/* segment, bits 4-0 */
#define SEG_DATA	0x0a
#define SEG_ACK		0x19
#define ECC_SEGMENT	0x1f

#define FI_FF		0x80
#define FI_RTR		0x40
#define FI_DLC		0x0f

#define BTR0_BRP	0x3f
#define BTR1_TSEG1	0x0f
#define BTR1_TSEG2	0x70
#define BTR1_TSEG2_SHIFT 4

#define EWLR_DEFAULT	96
#define CDR_RESET_ONLY	0xc0	/* CAN mode, comparator bypass */

/* The frame on the wire (ISO 11898-1) */
#define CRC15_POLY	0x4599
#define CRC15_BITS	15
#define STD_ARB_BITS	13	/* after SOF: identifier, RTR, IDE */
#define EXT_ARB_BITS	32	/* identifier, SRR, IDE, extension, RTR */
#define STD_HEAD_BITS	19	/* SOF, arbitration, r0, DLC */
#define EXT_HEAD_BITS	39	/* SOF, arbitration, r1, r0, DLC */
#define STUFF_STATES	(2 * (STUFF_RUN + 1))	/* last bit, equal bits so far */
#define STUFF_RUN	5	/* equal bits before a stuff bit */
#define RX_VALID_BITS	9	/* after the CRC: its delimiter, ACK, 6 EOF bits */
#define TX_VALID_BITS	10	/* ... and the seventh EOF bit */
#define TAIL_BITS	13	/* ... and the intermission */
#define ACK_ERROR_BITS	2	/* the ACK slot ends after the CRC delimiter */
#define ERROR_TAIL_BITS	17	/* error flag 6, delimiter 8, intermission 3 */
#define IDLE_BITS	11	/* recessive bits that make the bus idle */
#define SUSPEND_BITS	8	/* an error-passive sender's wait */
#define RECOVERY_IDLES	128	/* idle spells that end a bus-off */
#define TEC_STEP	8
#define PASSIVE_LIMIT	128
#define BUS_OFF_LIMIT	256
#define BUS_OFF_TEC	127
#define REC_BACK	127	/* REC after a valid frame while above 127 */
#define NO_ERROR	U32_MAX
/* clang-format on */

enum sja_tx {
	TX_IDLE, /* the transmit buffer is free (TBS) */
	TX_WAITING, /* requested, waiting for the bus */
	TX_ON_BUS, /* on the bus now */
};

/* Where a frame's bits fall on the wire, stuff bits included. */
struct sja_wire {
	u64 arb; /* the arbitration field after SOF, from bit 63 down */
	u8 arb_bits;
	u8 stuffed; /* SOF to the end of the CRC */
	u8 stuff;
	u8 data_at; /* bits before the first data bit */
	u8 byte_end[CAN_MAX_DLEN]; /* bits up to the end of data byte i */
	u8 data_bytes;
};

struct sja_peer_slot {
	u64 ready_ns;
	struct can_frame frame;
	struct sja_wire wire;
};

/* Bits fed through the CRC and the stuffing, 8 at a time where they can. */
struct sja_feed {
	u16 crc;
	u8 state; /* STUFF_STATES */
	unsigned int stuffed, stuff;
};

/* The CRC-15 of 8 more bits, and stuffing's steps over 8 bits. */
static u16 sja_crc_table[256];
static struct {
	u8 state, stuff;
} sja_stuff_table[STUFF_STATES][256];

static DEFINE_SPINLOCK(sja_lock);

static struct {
	u8 mod, ier, ir, btr0, btr1, ocr, ewlr, cdr, alc, ecc;
	unsigned int tec, rec;
	bool es, passive, bs, alc_held, ecc_held;
	u8 acr[4], amr[4];
	u8 txbuf[SJA_FRAME_BYTES];
	u8 fifo[SJA_FIFO_BYTES];
	unsigned int rbsa, fifo_used, rmc;
	bool dos, tcs;

	enum sja_tx tx;
	struct sja_wire tx_wire;
	bool tx_self; /* self-reception request */
	bool tx_once; /* no repetition: single shot, or aborted on the bus */
	u64 tx_ready_ns, tx_earliest_ns;
	struct can_frame tx_frame;

	/* Taking part in the bus: idle spells still to see, counted since */
	unsigned int sync_need;
	u64 sync_from_ns, idle_from_ns;

	bool busy; /* a frame is on the bus */
	bool cur_seen; /* our controller takes part in it */
	u32 cur_source, cur_bits, cur_done, cur_error_at;
	bool cur_destroyed; /* an error frame ends it for everyone */
	u8 cur_ecc;
	u64 cur_start_ns, cur_end_ns, cur_bit_ns, bus_free_ns, now_ns;
	struct can_frame cur;
	struct sja_wire cur_wire;

	/* The message being written into the FIFO */
	bool rx_on, rx_taking, rx_accepted;
	unsigned int rx_decide_at, rx_descriptor, rx_claimed, rx_at;

	struct sja_peer_slot peer[SJA_PEER_QUEUE];
	unsigned int peer_head, peer_tail; /* free-running */
	struct sja1000_timed_bus_frame log[SJA_BUS_LOG];
	unsigned int log_head, log_tail; /* free-running */
} sja;

static unsigned int access_ns = SJA_ACCESS_NS;
module_param(access_ns, uint, 0644);
MODULE_PARM_DESC(access_ns,
		 "what a register access costs, in ns (default 1000)");

static bool peer_ack = true;
module_param(peer_ack, bool, 0644);
MODULE_PARM_DESC(peer_ack,
		 "the peer acknowledges our frames (N: alone on the bus)");

static unsigned int tx_errors;
module_param(tx_errors, uint, 0644);
MODULE_PARM_DESC(tx_errors,
		 "our next N transmission attempts meet a bit error");

static unsigned int rx_errors;
module_param(rx_errors, uint, 0644);
MODULE_PARM_DESC(
	rx_errors,
	"the peer's next N frames reach our receiver with a stuff error");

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

static unsigned int bus_errors;
module_param(bus_errors, uint, 0444);
MODULE_PARM_DESC(bus_errors, "errors our controller met (captured in ECC)");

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

static u16 sja_crc_bit(u16 crc, unsigned int bit)
{
	bool top = crc >> (CRC15_BITS - 1) & 1;

	crc = (crc << 1) & (BIT(CRC15_BITS) - 1);
	return (bit ^ top) ? crc ^ CRC15_POLY : crc;
}

/* One bit through the stuffing: the stuff bit inserted before it (0, 1). */
static unsigned int sja_stuff_bit(u8 *state, unsigned int bit)
{
	unsigned int last = *state / (STUFF_RUN + 1);
	unsigned int run = *state % (STUFF_RUN + 1), stuff = 0;

	if (run == STUFF_RUN) {
		stuff = 1;
		last ^= 1;
		run = 1;
	}
	if (bit == last) {
		run++;
	} else {
		last = bit;
		run = 1;
	}
	*state = last * (STUFF_RUN + 1) + run;
	return stuff;
}

static void sja_wire_tables(void)
{
	unsigned int s, v, i;

	for (v = 0; v < 256; v++) {
		u16 crc = (u16)v << (CRC15_BITS - 8);

		for (i = 0; i < 8; i++)
			crc = sja_crc_bit(crc, 0);
		sja_crc_table[v] = crc;
	}
	for (s = 0; s < STUFF_STATES; s++) {
		for (v = 0; v < 256; v++) {
			u8 state = s, stuff = 0;

			for (i = 0; i < 8; i++)
				stuff +=
					sja_stuff_bit(&state, v >> (7 - i) & 1);
			sja_stuff_table[s][v].state = state;
			sja_stuff_table[s][v].stuff = stuff;
		}
	}
}

/* width bits of v, the first the highest, through the CRC (crc) and the
 * stuffing. */
static void sja_feed(struct sja_feed *f, u32 v, unsigned int width, bool crc)
{
	unsigned int stuff;

	while (width >= 8) {
		u8 b = v >> (width - 8);

		if (crc)
			f->crc =
				((f->crc << 8) & (BIT(CRC15_BITS) - 1)) ^
				sja_crc_table[(f->crc >> (CRC15_BITS - 8) ^ b) &
					      0xff];
		stuff = sja_stuff_table[f->state][b].stuff;
		f->state = sja_stuff_table[f->state][b].state;
		f->stuff += stuff;
		f->stuffed += 8 + stuff;
		width -= 8;
	}
	while (width--) {
		unsigned int bit = v >> width & 1;

		if (crc)
			f->crc = sja_crc_bit(f->crc, bit);
		stuff = sja_stuff_bit(&f->state, bit);
		f->stuff += stuff;
		f->stuffed += 1 + stuff;
	}
}

/*
 * Where the frame's bits from SOF to the end of the CRC (CRC-15 over SOF
 * to the last data bit) fall once stuffed; its arbitration field.
 */
static void sja_wire(const struct can_frame *cf, struct sja_wire *w)
{
	struct sja_feed f = { 0 };
	bool rtr = cf->can_id & CAN_RTR_FLAG;
	u32 id = cf->can_id & CAN_EFF_MASK, dlc = cf->len & FI_DLC;
	u64 head;
	unsigned int i, head_bits, n;

	memset(w, 0, sizeof(*w));
	w->data_bytes = sja_data_bytes(cf);
	if (cf->can_id & CAN_EFF_FLAG) {
		/* ID.28-18, SRR and IDE recessive, ID.17-0, RTR */
		head = (u64)(id >> 18) << 21 | 3 << 19 | (id & 0x3ffff) << 1 |
		       rtr;
		w->arb_bits = EXT_ARB_BITS;
		head_bits = EXT_HEAD_BITS;
	} else {
		/* ID.10-0, RTR, IDE dominant */
		head = (u64)(id & CAN_SFF_MASK) << 2 | (u64)rtr << 1;
		w->arb_bits = STD_ARB_BITS;
		head_bits = STD_HEAD_BITS;
	}
	w->arb = head << (64 - w->arb_bits);
	/* then r1 and r0 (or r0), dominant, and the DLC */
	head = head << (head_bits - 1 - w->arb_bits) | dlc;
	/* SOF (dominant) first */
	sja_feed(&f, 0, 1, true);
	n = head_bits - 1;
	if (n > 32) {
		sja_feed(&f, head >> 32, n - 32, true);
		n = 32;
	}
	sja_feed(&f, (u32)head, n, true);
	w->data_at = f.stuffed;
	for (i = 0; i < w->data_bytes; i++) {
		sja_feed(&f, cf->data[i], 8, true);
		w->byte_end[i] = f.stuffed;
	}
	sja_feed(&f, f.crc, CRC15_BITS, false);
	/* five equal bits at the CRC's end take a stuff bit too */
	if (f.state % (STUFF_RUN + 1) == STUFF_RUN) {
		f.stuffed++;
		f.stuff++;
	}
	w->stuffed = f.stuffed;
	w->stuff = f.stuff;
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

/* An event in IR, when IER lets it through. */
static void sja_raise(u8 bit)
{
	if (sja.ier & bit)
		sja.ir |= bit;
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

/* The message being written is deleted (an overrun, an error, reset). */
static void sja_rx_drop(void)
{
	if (sja.rx_taking)
		sja.fifo_used -= sja.rx_claimed;
	sja.rx_taking = false;
}

/*
 * The bytes of the frame on the bus that have arrived by bit upto go into
 * the FIFO: nothing before the acceptance filter has decided, then the
 * descriptor and the data bytes so far, then each data byte at its end.
 */
static void sja_rx_bytes(u32 upto)
{
	const struct sja_wire *w = &sja.cur_wire;
	u8 b[SJA_FRAME_BYTES];
	unsigned int want = sja.rx_descriptor, i;

	if (!sja.rx_on || upto < sja.rx_decide_at)
		return;
	if (!sja.rx_accepted) {
		sja.rx_accepted = true;
		sja.rx_taking = sja_accept(&sja.cur);
		sja.rx_claimed = 0;
		sja.rx_at = (sja.rbsa + sja.fifo_used) % SJA_FIFO_BYTES;
	}
	if (!sja.rx_taking)
		return;
	for (i = 0; i < w->data_bytes && w->byte_end[i] <= upto; i++)
		want++;
	if (want <= sja.rx_claimed)
		return;
	if (sja.fifo_used + want - sja.rx_claimed > SJA_FIFO_BYTES) {
		sja_rx_drop();
		sja.rx_on = false;
		sja.dos = true;
		sja_raise(IR_DOI);
		overruns++;
		return;
	}
	sja_pack(&sja.cur, b);
	for (i = sja.rx_claimed; i < want; i++)
		sja.fifo[(sja.rx_at + i) % SJA_FIFO_BYTES] = b[i];
	sja.fifo_used += want - sja.rx_claimed;
	sja.rx_claimed = want;
}

/*
 * What entering reset mode does: buffers released, FIFO emptied (RBSA
 * kept), events cleared, the bus left.
 */
static void sja_enter_reset(void)
{
	sja.tx = TX_IDLE;
	sja.tcs = true;
	sja.fifo_used = 0;
	sja.rmc = 0;
	sja.rx_taking = false;
	sja.rx_on = false;
	sja.cur_seen = false;
	sja.dos = false;
	sja.ir = 0;
}

/* ES, error passive and BS after the counters moved, and their events. */
static void sja_errors_moved(void)
{
	bool off = sja.tec >= BUS_OFF_LIMIT && !sja.bs, es, passive;

	if (off) {
		/* off the bus, in reset mode until recovered */
		sja.bs = true;
		sja.tec = BUS_OFF_TEC;
		sja.rec = 0;
		sja.mod |= MOD_RM;
		sja_enter_reset();
		sja_raise(IR_EI);
	}
	es = sja.tec >= sja.ewlr || sja.rec >= sja.ewlr;
	passive = sja.tec >= PASSIVE_LIMIT || sja.rec >= PASSIVE_LIMIT;
	if (es != sja.es && !off)
		sja_raise(IR_EI);
	if (passive != sja.passive && !off)
		sja_raise(IR_EPI);
	sja.es = es;
	sja.passive = passive;
}

/* The idle spells needed are seen: the controller takes part again. */
static void sja_synced(void)
{
	sja.sync_need = 0;
	if (!sja.bs)
		return;
	sja.bs = false;
	sja.tec = 0;
	sja.rec = 0;
	sja_raise(IR_EI);
	sja_errors_moved();
}

static u64 sja_idle_ns(void)
{
	return IDLE_BITS * sja_bit_ns();
}

/* When the spells still needed are over if the bus stays idle. */
static u64 sja_sync_at(void)
{
	return max(sja.idle_from_ns, sja.sync_from_ns) +
	       sja.sync_need * sja_idle_ns();
}

/* The idle spells of a bus recessive from idle_from_ns up to t. */
static void sja_sync_to(u64 t)
{
	u64 from = max(sja.idle_from_ns, sja.sync_from_ns), n;

	if (!sja.sync_need || (sja.mod & MOD_RM) || t <= from)
		return;
	n = div64_u64(t - from, sja_idle_ns());
	if (n >= sja.sync_need) {
		sja_synced();
		return;
	}
	sja.sync_need -= n;
	sja.sync_from_ns = from + n * sja_idle_ns();
}

/* Our controller met an error in the frame on the bus. */
static void sja_bus_error(void)
{
	bool ours = sja.cur_source == SJA1000_TIMED_FROM_NODE;

	if (!sja.cur_seen || (ours && sja.tx != TX_ON_BUS))
		return;
	bus_errors++;
	if (!sja.ecc_held) {
		sja.ecc = sja.cur_ecc;
		sja.ecc_held = true;
	}
	sja_raise(IR_BEI);
	sja_rx_drop();
	sja.rx_on = false;
	if (!ours)
		sja.rec++;
	else if (!(sja.passive && (sja.cur_ecc & ECC_SEGMENT) == SEG_ACK))
		/* alone on the bus, an error-passive sender's count stays */
		sja.tec += TEC_STEP;
	sja_errors_moved();
}

/* A frame valid for our receiver. */
static void sja_rx_valid(void)
{
	if (sja.rx_taking) {
		sja.rmc++;
		received++;
		sja.rx_taking = false;
	}
	sja.rx_on = false;
	if (sja.cur_source != SJA1000_TIMED_FROM_PEER)
		return;
	if (sja.rec > PASSIVE_LIMIT - 1)
		sja.rec = REC_BACK;
	else if (sja.rec)
		sja.rec--;
	sja_errors_moved();
}

/* Our frame is complete for its sender. */
static void sja_tx_valid(void)
{
	if (sja.tx != TX_ON_BUS)
		return; /* reset mode forgot it */
	sja.tx = TX_IDLE;
	sja.tcs = true;
	sja_raise(IR_TI);
	transmitted++;
	if (sja.tec)
		sja.tec--;
	sja_errors_moved();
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
	r->stuff = sja.cur_wire.stuff;
	r->error = sja.cur_destroyed ? sja.cur_ecc : 0;
	r->frame = sja.cur;
}

/* The frame on the bus has ended: the bus is free. */
static void sja_finish(void)
{
	bool ours = sja.cur_source == SJA1000_TIMED_FROM_NODE;

	sja.busy = false;
	sja.bus_free_ns = sja.cur_end_ns;
	sja.idle_from_ns = sja.cur_end_ns - sja_idle_ns();
	sja_log();
	if (!ours) {
		if (!sja.cur_destroyed) {
			peer_sent++;
			sja.peer_head++;
		}
		return;
	}
	if (sja.passive)
		sja.tx_earliest_ns =
			sja.cur_end_ns + SUSPEND_BITS * sja.cur_bit_ns;
	if (sja.tx != TX_ON_BUS)
		return;
	if (sja.tx_once) {
		/* no second attempt: the buffer is free, TCS stays clear */
		sja.tx = TX_IDLE;
		sja_raise(IR_TI);
		return;
	}
	sja.tx = TX_WAITING;
}

/* Plays the frame on the bus up to bit upto of it. */
static void sja_play(u32 upto)
{
	const u32 rx_valid = sja.cur_wire.stuffed + RX_VALID_BITS;
	const u32 tx_valid = sja.cur_wire.stuffed + TX_VALID_BITS;
	const u32 done = sja.cur_done;

	upto = min(upto, sja.cur_bits);
	if (upto <= done)
		return;
	sja.cur_done = upto;
	if (sja.cur_error_at != NO_ERROR) {
		sja_rx_bytes(min(upto, sja.cur_error_at - 1));
		if (done < sja.cur_error_at && sja.cur_error_at <= upto)
			sja_bus_error();
	} else {
		sja_rx_bytes(upto);
	}
	if (sja.cur_error_at == NO_ERROR) {
		if (done < rx_valid && rx_valid <= upto && sja.cur_seen)
			sja_rx_valid();
		if (done < tx_valid && tx_valid <= upto &&
		    sja.cur_source == SJA1000_TIMED_FROM_NODE)
			sja_tx_valid();
	}
	if (upto == sja.cur_bits)
		sja_finish();
}

/*
 * Who wins arbitration between our frame and the peer's: the first bit of
 * the arbitration field where they differ, the dominant 0 wins; the bit
 * (ALC's numbering: 0 is the identifier's first) in *lost. Ours wins a tie.
 */
static bool sja_we_win(const struct sja_wire *ours,
		       const struct sja_wire *theirs, unsigned int *lost)
{
	unsigned int n = min(ours->arb_bits, theirs->arb_bits);
	u64 differ = (ours->arb ^ theirs->arb) & ~(U64_MAX >> n);

	if (!differ)
		return true;
	*lost = 63 - __fls(differ);
	return !(ours->arb & BIT_ULL(__fls(differ)));
}

/* The error our controller will meet in the frame about to start. */
static void sja_plan_errors(bool ours)
{
	const struct sja_wire *w = &sja.cur_wire;
	u8 seg = w->data_bytes ? SEG_DATA : SEG_CRC;

	sja.cur_error_at = NO_ERROR;
	sja.cur_destroyed = false;
	sja.cur_ecc = 0;
	if (ours && tx_errors) {
		tx_errors--;
		sja.cur_error_at = w->data_at + 1;
		sja.cur_ecc = ECC_BIT | seg;
	} else if (ours && !READ_ONCE(peer_ack) && !(sja.mod & MOD_STM)) {
		sja.cur_error_at = w->stuffed + ACK_ERROR_BITS;
		sja.cur_ecc = ECC_OTHER | SEG_ACK;
	} else if (!ours && sja.rx_on && rx_errors) {
		rx_errors--;
		sja.cur_error_at = w->data_at + 1;
		sja.cur_ecc = ECC_STUFF | ECC_RX | seg;
		/* an error-passive receiver's flag goes unseen */
		if (sja.passive)
			return;
	}
	if (sja.cur_error_at != NO_ERROR)
		sja.cur_destroyed = true;
}

/* Puts the next frame on the bus if one is due by now; false if none. */
static bool sja_start_next(u64 now)
{
	const struct sja_peer_slot *slot =
		&sja.peer[sja.peer_head % SJA_PEER_QUEUE];
	u64 ours = U64_MAX, start;
	u64 theirs = sja.peer_head != sja.peer_tail ? slot->ready_ns : U64_MAX;
	unsigned int lost, filtered = 0;
	bool send_ours, both;

	if (sja.tx == TX_WAITING) {
		ours = max(sja.tx_ready_ns, sja.tx_earliest_ns);
		if (sja.sync_need)
			ours = max(ours, sja_sync_at());
	}
	if (ours == U64_MAX && theirs == U64_MAX)
		return false;
	start = max(sja.bus_free_ns, min(ours, theirs));
	if (start > now)
		return false;
	sja_sync_to(start);
	both = ours <= start && theirs <= start;
	send_ours = ours <= start;
	if (both) {
		send_ours = sja_we_win(&sja.tx_wire, &slot->wire, &lost);
		if (!send_ours) {
			if (!sja.alc_held) {
				sja.alc = lost;
				sja.alc_held = true;
			}
			sja_raise(IR_ALI);
			if (sja.tx_once) {
				sja.tx = TX_IDLE;
				sja_raise(IR_TI);
			}
		}
	}

	if (send_ours) {
		sja.cur = sja.tx_frame;
		sja.cur_wire = sja.tx_wire;
		sja.cur_source = SJA1000_TIMED_FROM_NODE;
		sja.tx = TX_ON_BUS;
		sja.cur_seen = true;
		sja.rx_on = sja.tx_self;
	} else {
		sja.cur = slot->frame;
		sja.cur_wire = slot->wire;
		sja.cur_source = SJA1000_TIMED_FROM_PEER;
		sja.cur_seen = !(sja.mod & MOD_RM) && !sja.sync_need;
		sja.rx_on = sja.cur_seen;
	}
	sja.rx_accepted = false;
	sja.rx_taking = false;
	sja.rx_descriptor = (sja.cur.can_id & CAN_EFF_FLAG) ? 5 : 3;
	/* the data bytes the filter looks at: standard frames only */
	if (!(sja.cur.can_id & CAN_EFF_FLAG))
		filtered = min(sja.cur_wire.data_bytes,
			       (sja.mod & MOD_AFM) ? 2U : 1U);
	sja.rx_decide_at = filtered ? sja.cur_wire.byte_end[filtered - 1]
				    : sja.cur_wire.data_at;
	sja_plan_errors(send_ours);
	sja.busy = true;
	sja.cur_done = 0;
	sja.cur_bit_ns = sja_bit_ns();
	sja.cur_bits = sja.cur_destroyed ? sja.cur_error_at + ERROR_TAIL_BITS
					 : sja.cur_wire.stuffed + TAIL_BITS;
	sja.cur_start_ns = start;
	sja.cur_end_ns = start + sja.cur_bits * sja.cur_bit_ns;
	return true;
}

/* Brings the bus up to now (or later, never back). Caller holds sja_lock. */
static void sja_advance(u64 now)
{
	now = max(now, sja.now_ns);
	sja.now_ns = now;
	for (;;) {
		if (sja.busy) {
			sja_play(min_t(u64, sja.cur_bits,
				       div64_u64(now - sja.cur_start_ns,
						 sja.cur_bit_ns)));
			if (sja.busy)
				return;
		}
		if (!sja_start_next(now)) {
			if (!sja.busy)
				sja_sync_to(now);
			return;
		}
	}
}

/* Leaving reset mode: an idle bus to wait for, 128 times after bus-off. */
static void sja_leave_reset(void)
{
	sja.sync_need = sja.bs ? RECOVERY_IDLES : 1;
	sja.sync_from_ns = sja.now_ns;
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
	if ((sja.mod & MOD_RM) || sja.sync_need)
		sr |= SR_RS | SR_TS; /* waiting for an idle bus */
	else if (sja.busy)
		sr |= sja.cur_source == SJA1000_TIMED_FROM_NODE ? SR_TS : SR_RS;
	if (sja.es)
		sr |= SR_ES;
	if (sja.bs)
		sr |= SR_BS;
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
	case REG_ALC:
		sja.alc_held = false;
		return sja.alc;
	case REG_ECC:
		sja.ecc_held = false;
		return sja.ecc;
	case REG_EWLR:
		return sja.ewlr;
	case REG_RXERR:
		return min(sja.rec, 255U);
	case REG_TXERR:
		/* the recovery from bus-off counts down */
		if (sja.bs && !reset && sja.sync_need)
			return sja.sync_need - 1;
		return min(sja.tec, 255U);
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
	if (v & CMR_CDO)
		sja.dos = false;
	if (v & CMR_RRB)
		sja_fifo_release();
	if (sja.mod & MOD_RM)
		return;
	if ((v & (CMR_TR | CMR_SRR)) && sja.tx == TX_IDLE) {
		sja_unpack(sja.txbuf, &sja.tx_frame);
		sja_wire(&sja.tx_frame, &sja.tx_wire);
		sja.tx = TX_WAITING;
		sja.tx_self = v & CMR_SRR;
		sja.tx_once = v & CMR_AT; /* single shot */
		sja.tx_ready_ns = sja.now_ns;
		sja.tcs = false;
	} else if ((v & CMR_AT) && sja.tx == TX_WAITING) {
		sja.tx = TX_IDLE;
		sja_raise(IR_TI);
	} else if (v & CMR_AT) {
		/* on the bus: it ends as it ends, but is not repeated */
		sja.tx_once = true;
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
		else if (reset && !(sja.mod & MOD_RM))
			sja_leave_reset();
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
		sja_errors_moved();
		break;
	case REG_RXERR:
		sja.rec = v;
		sja_errors_moved();
		break;
	case REG_TXERR:
		sja.tec = v;
		sja_errors_moved();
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
 * The access takes effect at the end of its cycle; the model's work is part
 * of the cycle, not added to it.
 */
static void sja_cycle_end(u64 t0, u64 cost)
{
	while (ktime_get_ns() - t0 < cost)
		cpu_relax();
}

u8 sja1000_timed_read(unsigned int reg)
{
	u64 t0 = ktime_get_ns(), cost = READ_ONCE(access_ns);
	unsigned long flags;
	u8 v;

	if (reg >= SJA_REGISTERS)
		return 0xff;
	spin_lock_irqsave(&sja_lock, flags);
	sja_advance(t0 + cost);
	v = sja_read_reg(reg);
	spin_unlock_irqrestore(&sja_lock, flags);
	sja_cycle_end(t0, cost);
	return v;
}
EXPORT_SYMBOL_GPL(sja1000_timed_read);

void sja1000_timed_write(unsigned int reg, u8 val)
{
	u64 t0 = ktime_get_ns(), cost = READ_ONCE(access_ns);
	unsigned long flags;

	if (reg >= SJA_REGISTERS)
		return;
	spin_lock_irqsave(&sja_lock, flags);
	sja_advance(t0 + cost);
	sja_write_reg(reg, val);
	spin_unlock_irqrestore(&sja_lock, flags);
	sja_cycle_end(t0, cost);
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
	struct sja_wire w;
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
		/* worked out here, not in the controller's accesses */
		sja_wire(&p.frame, &w);
		spin_lock_irq(&sja_lock);
		sja_advance(ktime_get_ns());
		full = sja.peer_tail - sja.peer_head >= SJA_PEER_QUEUE;
		if (!full) {
			struct sja_peer_slot *s =
				&sja.peer[sja.peer_tail++ % SJA_PEER_QUEUE];

			s->ready_ns = max_t(u64, p.not_before_ns, sja.now_ns);
			s->frame = p.frame;
			s->wire = w;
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
		sja_advance(ktime_get_ns());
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

	sja_wire_tables();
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

/*
 * sja1000-timed-probe: checks, inside the virtual board, that the timed
 * SJA1000 model keeps silicon's rules: registers that read back, reset
 * mode and the wait for an idle bus after it, a frame's time on the bus at
 * the bit time of BTR0/BTR1 with its stuff bits, TBS held for the frame
 * and back at the end of EOF, reception at the last-but-one EOF bit,
 * arbitration and its capture, the 64-byte receive FIFO filled byte by
 * byte and its overrun, the acceptance filter, the bus's faults (no
 * acknowledgement, bit and stuff errors, the error counters, warning,
 * passive, bus-off and its recovery). The frames' lengths and bit
 * positions are computed by hand from ISO 11898-1 (CRC-15, stuffing).
 * Drives /dev/TAVREN_CAN1 and the peer's
 * /dev/sja1000-timed-bus directly; no bridge may run. Prints one "ok"/"not
 * ok" line a check and exits non-zero when any check fails. Run as root on
 * a freshly loaded module.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "sja1000_timed.h"

#define WINDOW "/dev/TAVREN_CAN1"

/* PeliCAN registers and bits (the datasheet's names). */
enum { MOD, CMR, SR, IR, IER, BTR0 = 6, BTR1, OCR, ALC = 11, ECC, EWLR };
enum { RXERR = 14, TXERR };
enum { BUF = 16, ACR0 = 16, AMR0 = 20, RMC = 29, RBSA, CDR };
#define RM 0x01
#define AFM 0x08
#define TR 0x01
#define AT 0x02
#define RRB 0x04
#define CDO 0x08
#define SRR 0x10
#define RBS 0x01
#define DOS 0x02
#define TBS 0x04
#define TCS 0x08
#define RS 0x10
#define TS 0x20
#define ES 0x40
#define BS 0x80
#define RI 0x01
#define TI 0x02
#define EI 0x04
#define DOI 0x08
#define EPI 0x20
#define ALI 0x40
#define BEI 0x80

static int failures, win, bus;

static void __attribute__((format(printf, 2, 3)))
check(int good, const char *fmt, ...)
{
	va_list ap;

	printf("%s - sja1000-timed: ", good ? "ok" : "not ok");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	putchar('\n');
	if (!good)
		failures++;
}

/* The length names the register: the buffer is as long, the byte is its
 * first. */
static unsigned char buf[40];

static unsigned char rd(unsigned reg)
{
	buf[0] = 0xEE;
	if (read(win, buf, reg) != 0) {
		perror("register read");
		exit(1);
	}
	return buf[0];
}

static void wr(unsigned reg, unsigned char v)
{
	buf[0] = v;
	if (write(win, buf, reg) != 0) {
		perror("register write");
		exit(1);
	}
}

static long long now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* One of the model's counters. */
static int counter(const char *name)
{
	char path[128];
	FILE *fp;
	int n = -1;

	snprintf(path, sizeof(path), "/sys/module/sja1000_timed/parameters/%s",
		 name);
	fp = fopen(path, "r");

	if (fp && fscanf(fp, "%d", &n) != 1)
		n = -1;
	if (fp)
		fclose(fp);
	return n;
}

/* One of the model's fault controls. */
static void set_param(const char *name, const char *value)
{
	char path[128];
	FILE *fp;

	snprintf(path, sizeof(path), "/sys/module/sja1000_timed/parameters/%s",
		 name);
	fp = fopen(path, "w");
	if (!fp || fputs(value, fp) < 0 || fclose(fp)) {
		perror(path);
		exit(1);
	}
}

static int overruns(void)
{
	return counter("overruns");
}

static int peer_sent_count(void)
{
	return counter("peer_sent");
}

static int log_lost_count(void)
{
	return counter("log_lost");
}

static void set_reset(int on)
{
	wr(MOD, on ? RM : 0);
}

/* Until SR shows the controller in step with an idle bus (at most 1 s). */
static int wait_idle(void)
{
	long long until = now_ns() + 1000000000LL;

	while (rd(SR) & (RS | TS))
		if (now_ns() > until)
			return 0;
	return 1;
}

/*
 * One poll of register reg for bit: a read takes effect between the times
 * before and after it, so a clear bit is dated before the read (*clear), a
 * set one after it (*set). True when set.
 */
static int poll_bit(unsigned reg, unsigned char bit, long long *clear,
		    long long *set)
{
	long long before = now_ns();

	if (rd(reg) & bit) {
		*set = now_ns();
		return 1;
	}
	*clear = before;
	return 0;
}

/* Bus timing, counters 0 and their warning limit 96, captures released,
 * filters open, as the bridge sets them; left running once the controller
 * takes part in the bus. */
static void start(unsigned char btr0, unsigned char btr1)
{
	set_reset(1);
	wr(BTR0, btr0);
	wr(BTR1, btr1);
	wr(TXERR, 0);
	wr(RXERR, 0);
	wr(EWLR, 96);
	rd(ALC);
	rd(ECC);
	for (int i = 0; i < 4; i++) {
		wr(ACR0 + i, 0);
		wr(AMR0 + i, 0xFF);
	}
	set_reset(0);
	wait_idle();
}

static void peer_send(const struct can_frame *f, long long not_before)
{
	struct sja1000_timed_peer p = {.not_before_ns = not_before,
				       .frame = *f};

	if (write(bus, &p, sizeof(p)) != sizeof(p)) {
		perror("peer write");
		exit(1);
	}
}

/* Up to max bus records, waiting until n have come (at most 1 s). */
static int bus_records(struct sja1000_timed_bus_frame *r, int n, int max)
{
	long long until = now_ns() + 1000000000LL;
	int got = 0;

	while (got < max) {
		ssize_t len = read(bus, r + got, (max - got) * sizeof(*r));

		if (len < 0) {
			perror("bus read");
			exit(1);
		}
		got += len / sizeof(*r);
		if (got >= n || now_ns() > until)
			break;
		if (!len)
			usleep(200);
	}
	return got;
}

static void drain(void)
{
	struct sja1000_timed_bus_frame r[64];

	usleep(20000);
	while (read(bus, r, sizeof(r)) > 0)
		;
}

static void load_tx(const struct can_frame *f)
{
	unsigned reg = BUF + 1;
	unsigned char fi = f->len;

	if (f->can_id & CAN_RTR_FLAG)
		fi |= 0x40;
	if (f->can_id & CAN_EFF_FLAG) {
		unsigned id = (f->can_id & CAN_EFF_MASK) << 3;

		wr(BUF, fi | 0x80);
		wr(reg++, id >> 24);
		wr(reg++, id >> 16);
		wr(reg++, id >> 8);
		wr(reg++, id);
	} else {
		wr(BUF, fi);
		wr(reg++, (f->can_id & CAN_SFF_MASK) >> 3);
		wr(reg++, (f->can_id & 7) << 5);
	}
	for (int i = 0; i < f->len && !(f->can_id & CAN_RTR_FLAG); i++)
		wr(reg++, f->data[i]);
}

/* The frame at the head of the receive FIFO, then released. */
static struct can_frame receive(void)
{
	struct can_frame f = {0};
	unsigned char fi = rd(BUF);
	unsigned reg = BUF + 1;

	f.len = fi & 0x0F;
	if (fi & 0x80) {
		unsigned id = 0;

		for (int i = 0; i < 4; i++)
			id = id << 8 | rd(reg++);
		f.can_id = CAN_EFF_FLAG | id >> 3;
	} else {
		f.can_id = rd(reg) << 3 | rd(reg + 1) >> 5;
		reg += 2;
	}
	if (fi & 0x40)
		f.can_id |= CAN_RTR_FLAG;
	else
		for (int i = 0; i < f.len; i++)
			f.data[i] = rd(reg++);
	wr(CMR, RRB);
	return f;
}

static int same(const struct can_frame *a, const struct can_frame *b)
{
	return a->can_id == b->can_id && a->len == b->len &&
	       ((a->can_id & CAN_RTR_FLAG) ||
		!memcmp(a->data, b->data, a->len));
}

static struct can_frame frame(canid_t id, int len)
{
	struct can_frame f = {.can_id = id, .len = len};

	for (int i = 0; i < len; i++)
		f.data[i] = 0x11 * (i + 1) + id;
	return f;
}

static void registers(void)
{
	static const struct {
		unsigned reg;
		unsigned char value;
	} table[] = {
		{BTR0, 0x43},     {BTR1, 0x2f},     {OCR, 0x1a},
		{EWLR, 0x40},     {RXERR, 5},       {TXERR, 7},
		{ACR0, 0x12},     {ACR0 + 1, 0x34}, {ACR0 + 2, 0x56},
		{ACR0 + 3, 0x78}, {AMR0, 0x9a},     {AMR0 + 1, 0xbc},
		{AMR0 + 2, 0xde}, {AMR0 + 3, 0xf0}, {CDR, 0xc8},
		{IER, 0x0b},
	};

	check(rd(MOD) == RM, "after the load MOD reads 0x01 (reset mode)");
	check(rd(SR) == 0x3c,
	      "...SR reads 0x3c: TBS|TCS, RS|TS waiting for an idle bus (0x%02x)",
	      rd(SR));
	check(rd(EWLR) == 96, "...EWLR reads 96");
	for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		wr(table[i].reg, table[i].value);
		check(rd(table[i].reg) == table[i].value,
		      "register %u reads back 0x%02x in reset mode (0x%02x)",
		      table[i].reg, table[i].value, rd(table[i].reg));
	}
	wr(IER, 0);
	set_reset(0);
	unsigned char sr = rd(SR);
	check(rd(MOD) == 0 && (sr & (RS | TS)) == (RS | TS),
	      "MOD 0x00 leaves reset mode; RS|TS until 11 recessive bits (SR 0x%02x)",
	      sr);
	usleep(200); /* 110 us at 10 us a bit */
	wr(BTR0, 0x01);
	wr(OCR, 0x00);
	wr(TXERR, 0);
	check(rd(BTR0) == 0x43 && rd(OCR) == 0x1a && rd(TXERR) == 7,
	      "BTR0, OCR, TXERR keep their value against writes in operating mode");
	check(rd(SR) == (TBS | TCS), "...and SR reads TBS|TCS, no frame");
	check(read(win, buf, 32) < 0 && errno == EINVAL &&
		      write(win, buf, 32) < 0 && errno == EINVAL,
	      "register 32 (outside the window) is refused with EINVAL");
}

/* Frames whose stuff bits were counted by hand (CRC-15, stuffing). */
static const unsigned char no_stuff_data[8] = {0x55, 0x55, 0x55, 0x55,
					       0x55, 0x55, 0x55, 0x55};
static const unsigned char most_stuff_data[8] = {0x01, 0xe1, 0xe1, 0xe1,
						 0xe1, 0xe1, 0xe0, 0x0f};
static const unsigned char most_stuff_ext_data[8] = {0x3c, 0x3c, 0x3f, 0xff,
						     0x0f, 0x0f, 0x0f, 0x0f};
#define NO_STUFF_ID 0x086   /* with no_stuff_data: no stuff bit at all */
#define MOST_STUFF_ID 0x078 /* 22, the most any 8-byte standard frame has */
#define MOST_STUFF_EXT_ID (0x00c3c3c | CAN_EFF_FLAG) /* 27, extended */

static struct can_frame frame_of(canid_t id, const unsigned char *data)
{
	struct can_frame f = {.can_id = id, .len = 8};

	memcpy(f.data, data, 8);
	return f;
}

/* Our frames' time on the bus at three bit rates, stuff bits included. */
static void durations(void)
{
	static const struct {
		unsigned char btr0, btr1;
		long long bit_ns;
		canid_t id;
		int len;
		const unsigned char *data; /* NULL: frame()'s */
		int bits, stuff;
	} table[] = {
		/* 125 kbit/s: tq 500 ns, 16 tq */
		{0x03, 0x1c, 8000, 0x123, 8, NULL, 113, 2},
		{0x03, 0x1c, 8000, 0x123, 0, NULL, 48, 1},
		{0x03, 0x1c, 8000, 0x123 | CAN_RTR_FLAG, 4, NULL, 47, 0},
		{0x03, 0x1c, 8000, 0x1abcde | CAN_EFF_FLAG, 8, NULL, 134, 3},
		{0x03, 0x1c, 8000, NO_STUFF_ID, 8, no_stuff_data, 111, 0},
		{0x03, 0x1c, 8000, MOST_STUFF_ID, 8, most_stuff_data, 133, 22},
		{0x03, 0x1c, 8000, MOST_STUFF_EXT_ID, 8, most_stuff_ext_data,
		 158, 27},
		/* 1 Mbit/s: tq 125 ns, 8 tq */
		{0x00, 0x14, 1000, 0x7ff, 8, NULL, 115, 4},
		{0x00, 0x14, 1000, 0x1abcde | CAN_EFF_FLAG, 3, NULL, 96, 5},
		{0x00, 0x14, 1000, MOST_STUFF_ID, 8, most_stuff_data, 133, 22},
		/* BRP 9, TSEG1 15, TSEG2 7: 25 tq of 1250 ns */
		{0x09, 0x7f, 31250, 0x001, 1, NULL, 59, 4},
	};

	for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		struct can_frame f =
			table[i].data ? frame_of(table[i].id, table[i].data)
				      : frame(table[i].id, table[i].len);
		struct sja1000_timed_bus_frame r;
		long long busy = 0, seen = 0, until;
		unsigned char sr_during;

		start(table[i].btr0, table[i].btr1);
		load_tx(&f);
		wr(CMR, TR);
		sr_during = rd(SR);
		/* SR polled until TBS: when last seen clear, when first set */
		until = now_ns() + 2000000000LL;
		while (!poll_bit(SR, TBS, &busy, &seen) && now_ns() < until)
			;
		int n = bus_records(&r, 1, 1);
		long long len = r.end_ns - r.start_ns;
		long long eof_end = r.end_ns - 3 * table[i].bit_ns;

		check(n == 1 && r.source == SJA1000_TIMED_FROM_NODE &&
			      same(&r.frame, &f) && !r.error,
		      "BTR %02x/%02x: frame %x [%d] goes on the bus as loaded",
		      table[i].btr0, table[i].btr1, table[i].id, table[i].len);
		check(n == 1 && r.bits == (unsigned)table[i].bits &&
			      r.stuff == (unsigned)table[i].stuff &&
			      len == table[i].bits * table[i].bit_ns,
		      "...for %d bits (%d stuff bits) of %lld ns: %lld ns (%u bits, %u stuff)",
		      table[i].bits, table[i].stuff, table[i].bit_ns, len,
		      r.bits, r.stuff);
		check((sr_during & (TBS | TCS | TS)) == TS,
		      "...SR right after TR: transmitting, TBS and TCS clear (0x%02x)",
		      sr_during);
		check(n == 1 && seen >= eof_end && busy < eof_end &&
			      busy > (long long)(r.start_ns + r.end_ns) / 2 &&
			      (rd(SR) & (TBS | TCS)) == (TBS | TCS),
		      "...TBS clear into its second half, TBS|TCS back at the end of EOF, 3 bits before the bus is free (last clear %lld ns before, first set %lld ns after)",
		      eof_end - busy, seen - eof_end);
	}
	drain();
}

/*
 * When a frame is complete: for its sender (TBS, TI) at the end of EOF, a
 * request then goes out in the bit after the intermission; for a receiver
 * (RBS, RI) at the last-but-one EOF bit. 31.25 us a bit.
 */
static void completion(void)
{
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);
	struct sja1000_timed_bus_frame r[2];
	const long long bit = 31250;
	long long clear = 0, set = 0, until;

	start(0x09, 0x7f);
	wr(IER, TI | RI);
	load_tx(&f);
	wr(CMR, TR);
	until = now_ns() + 1000000000LL;
	while (!poll_bit(IR, TI, &clear, &set) && now_ns() < until)
		;
	wr(CMR, TR); /* the same frame again, in the intermission */
	int n = bus_records(r, 2, 2);
	long long eof_end = r[0].end_ns - 3 * bit;
	check(n == 2 && clear < eof_end && set >= eof_end &&
		      set < (long long)r[0].end_ns,
	      "TI at the end of our frame's EOF (last clear %lld ns before, first set %lld ns after)",
	      eof_end - clear, set - eof_end);
	check(n == 2 && r[1].start_ns == r[0].end_ns && !r[1].error,
	      "...TR then, in the intermission: the frame starts in the bit after it");

	peer_send(&f, 0);
	clear = set = 0;
	until = now_ns() + 1000000000LL;
	while (!poll_bit(SR, RBS, &clear, &set) && now_ns() < until)
		;
	unsigned char ir = rd(IR);
	n = bus_records(r, 1, 1);
	long long valid = r[0].end_ns - 4 * bit;
	check(n == 1 && clear < valid && set >= valid && set < valid + bit &&
		      (ir & RI),
	      "a peer frame is in the FIFO (RBS, RI) at the last-but-one EOF bit (last clear %lld ns before, first set %lld ns after)",
	      valid - clear, set - valid);
	receive();
	wr(IER, 0);
	drain();
}

/*
 * Ours and the peer's frame both waiting for the bus: the arbitration
 * field's first differing bit decides, ALC (with ALI) tells which bit our
 * controller lost at, and holds it until read.
 */
static void lost_arbitration(void)
{
	static const struct {
		const char *what;
		canid_t ours, theirs;
		int alc; /* -1: ours wins */
	} table[] = {
		{"200 against 001: at ID.9", 0x200, 0x001, 1},
		{"201 against 200: at ID.0", 0x201, 0x200, 10},
		{"remote 200 against data 200: at RTR", 0x200 | CAN_RTR_FLAG,
		 0x200, 11},
		{"extended against remote 200: at IDE",
		 (0x200 << 18) | CAN_EFF_FLAG, 0x200 | CAN_RTR_FLAG, 12},
		{"extended, at ID.0", 0x10000001 | CAN_EFF_FLAG,
		 0x10000000 | CAN_EFF_FLAG, 30},
		{"extended remote against data, at RTR",
		 0x10000000 | CAN_EFF_FLAG | CAN_RTR_FLAG,
		 0x10000000 | CAN_EFF_FLAG, 31},
		{"standard data 200 wins over extended", 0x200,
		 (0x200 << 18) | CAN_EFF_FLAG, -1},
	};
	struct sja1000_timed_bus_frame r[3];
	struct can_frame hold = frame(0x000, 8);

	wr(IER, ALI);
	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		struct can_frame ours = frame(table[t].ours, 2),
				 theirs = frame(table[t].theirs, 2);

		rd(ALC);
		rd(IR);
		peer_send(&hold, 0);
		usleep(50);
		load_tx(&ours);
		wr(CMR, TR);
		peer_send(&theirs, 0);
		int n = bus_records(r, 3, 3);
		unsigned char ir = rd(IR), alc = rd(ALC);
		int lost = table[t].alc >= 0;

		check(n == 3 && same(&r[1].frame, lost ? &theirs : &ours) &&
			      same(&r[2].frame, lost ? &ours : &theirs) &&
			      (lost ? (ir & ALI) && alc == table[t].alc
				    : !(ir & ALI)),
		      "arbitration, %s (IR 0x%02x, ALC %u)", table[t].what, ir,
		      alc);
		while (rd(SR) & RBS)
			receive();
	}
	wr(IER, 0);
	drain();
}

/* Frames queued while the bus is busy go by lowest identifier first. */
static void arbitration(void)
{
	struct can_frame a = frame(0x400, 8), b = frame(0x001, 8),
			 ours = frame(0x200, 8);
	struct sja1000_timed_bus_frame r[3];

	start(0x03, 0x1c);
	peer_send(&a, 0);
	load_tx(&ours);
	wr(CMR, TR);
	peer_send(&b, 0);
	int n = bus_records(r, 3, 3);

	check(n == 3 && same(&r[0].frame, &a) && same(&r[1].frame, &b) &&
		      same(&r[2].frame, &ours),
	      "while the peer's frame 400 holds the bus, its 001 wins over our 200");
	check(n == 3 && r[1].start_ns == r[0].end_ns &&
		      r[2].start_ns == r[1].end_ns,
	      "...each starts as the one before ends: no gap, no overlap");
	while (rd(SR) & RBS)
		receive();
	lost_arbitration();

	/* Abort of a frame still waiting for the bus. */
	peer_send(&a, 0);
	usleep(100);
	wr(IER, TI);
	rd(IR);
	load_tx(&ours);
	wr(CMR, TR);
	wr(CMR, AT);
	unsigned char sr = rd(SR), ir = rd(IR);
	check((sr & (TBS | TCS)) == TBS && (ir & TI) && !(rd(IR) & TI),
	      "AT while waiting for the bus: TBS back, TCS clear, TI once (SR 0x%02x IR 0x%02x)",
	      sr, ir);
	n = bus_records(r, 1, 3);
	usleep(2000);
	n += bus_records(r + n, 0, 3 - n);
	check(n == 1 && r[0].source == SJA1000_TIMED_FROM_PEER,
	      "...and the aborted frame never goes on the bus");
	wr(IER, 0);
	drain();
}

/* The receive FIFO: 64 bytes, per-frame sizes, overrun. */
static void fifo(void)
{
	static const struct {
		const char *what;
		canid_t id;
		int len, count; /* then one 3-byte frame more */
	} table[] = {
		{"5 standard 8-byte frames, 3 of 3 bytes", 0x10, 8, 5},
		{"16 standard 1-byte frames", 0x20, 1, 16},
		{"21 remote frames of DLC 8", 0x30 | CAN_RTR_FLAG, 8, 21},
		{"4 extended 8-byte frames, 4 of 3 bytes", 0x40 | CAN_EFF_FLAG,
		 8, 4},
	};

	start(0x00, 0x14);
	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		struct can_frame sent[32], last = frame(0x7f0, 0);
		int bytes = 0, n = 0;

		wr(IER, DOI);
		for (int i = 0; i < table[t].count; i++) {
			sent[n] = frame(table[t].id + i, table[t].len);
			bytes += (table[t].id & CAN_EFF_FLAG) ? 5 : 3;
			if (!(table[t].id & CAN_RTR_FLAG))
				bytes += table[t].len;
			peer_send(&sent[n++], 0);
		}
		/* fill to exactly 64 with 3-byte frames */
		while (bytes + 3 <= 64) {
			sent[n] = frame(0x600 + n, 0);
			peer_send(&sent[n++], 0);
			bytes += 3;
		}
		usleep(5000);
		rd(IR);
		check(rd(RMC) == n && !(rd(SR) & DOS),
		      "%s: %d frames, %d bytes held, no overrun (RMC %u)",
		      table[t].what, n, bytes, rd(RMC));
		peer_send(&last, 0);
		usleep(5000);
		unsigned char sr = rd(SR), ir = rd(IR);
		check((sr & DOS) && (ir & DOI) && rd(RMC) == n &&
			      overruns() == (int)t + 1,
		      "...the next 3-byte frame (byte %d to %d) overruns: DOS, DOI, dropped (SR 0x%02x IR 0x%02x RMC %u, overruns %d)",
		      bytes + 1, bytes + 3, sr, ir, rd(RMC), overruns());
		int good = 1, got = 0;
		while ((rd(SR) & RBS) && got < 40) {
			struct can_frame f = receive();

			good &= got < n && same(&f, &sent[got]);
			got++;
		}
		check(good && got == n,
		      "...the FIFO hands out the older %d frames whole, in order (%d)",
		      n, got);
		wr(CMR, CDO);
		check(!(rd(SR) & (DOS | RBS)), "...CDO clears DOS; FIFO empty");
	}
	wr(IER, 0);
	drain();
}

/* Polls SR until bit shows (at most 1 s): when last clear, when first set. */
static void sr_watch(unsigned char bit, long long *clear, long long *set)
{
	long long until = now_ns() + 1000000000LL;

	*clear = *set = 0;
	while (!poll_bit(SR, bit, clear, set) && now_ns() < until)
		;
}

/*
 * FIFO room as the bytes arrive, at 31.25 us a bit, with the frame without
 * stuff bits: its first data byte ends at bit 27 (where the dual filter has
 * seen what it looks at: the descriptor and that byte go in), data byte k
 * at bit 19 + 8 k. The FIFO filled with 8 messages first (of 11 and 3
 * bytes); a release right after the overrun does not bring the frame back.
 */
static void fifo_bytes(void)
{
	static const struct {
		const char *what;
		int eights, smalls, bit, release;
	} table[] = {
		{"8 bytes free: an 8-byte frame overruns at its 6th data byte, bit 67",
		 4, 4, 67, 0},
		{"FIFO full: an 8-byte frame overruns at the filter's decision, its first data byte, bit 27",
		 5, 3, 27, 1},
	};
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);
	struct can_frame small = frame(0x7f0, 0), eight = frame(0x10, 8);
	struct sja1000_timed_bus_frame r[2];
	const long long bit = 31250;

	start(0x09, 0x7f);
	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		int n, rmc, before = overruns(), left = 8 - table[t].release;
		long long clear, set, at;

		for (int i = 0; i < table[t].eights; i++)
			peer_send(&eight, 0);
		for (int i = 0; i < table[t].smalls; i++)
			peer_send(&small, 0);
		usleep(100000);
		drain();
		rmc = rd(RMC);
		peer_send(&f, 0);
		sr_watch(DOS, &clear, &set);
		if (table[t].release)
			wr(CMR, RRB);
		n = bus_records(r, 1, 2);
		at = r[0].start_ns + table[t].bit * bit;
		check(rmc == 8 && n >= 1 && clear < at && set >= at &&
			      set < at + bit,
		      "%s (DOS last clear %lld ns before, first set %lld ns after)",
		      table[t].what, at - clear, set - at);
		usleep(20000);
		check(rd(RMC) == left && overruns() == before + 1,
		      "...the partly written message is deleted%s (RMC %u)",
		      table[t].release
			      ? ", a release after that bit does not save it"
			      : "",
		      rd(RMC));
		wr(CMR, CDO);
		peer_send(&small, 0);
		usleep(20000);
		check(rd(RMC) == left + 1,
		      "...and the bytes it took are free again: a 3-byte frame fits (RMC %u)",
		      rd(RMC));
		while (rd(RMC) > 0)
			receive();
	}
	drain();
}

/* The transmit buffer is locked while it is busy; self-reception. */
static void transmit_buffer(void)
{
	struct can_frame f = frame(0x321, 8);
	struct sja1000_timed_bus_frame r[2];

	start(0x00, 0x14);
	load_tx(&f);
	wr(CMR, TR);
	wr(BUF + 3, 0x99); /* the first data byte, while TBS is clear */
	usleep(2000);
	wr(CMR, SRR); /* the same buffer again, received by ourselves too */
	int n = bus_records(r, 2, 2);
	check(n == 2 && same(&r[0].frame, &f) && same(&r[1].frame, &f),
	      "a write into the transmit buffer while TBS is clear is ignored");
	check(rd(RMC) == 1 && same((struct can_frame[]){receive()}, &f) &&
		      !(rd(SR) & RBS),
	      "...SRR sends the frame and puts it into our own FIFO");
	drain();
}

/* Reset mode: frames arriving are dropped, TR ignored, FIFO emptied. */
static void reset_mode(void)
{
	struct can_frame f = frame(0x55, 2);
	struct sja1000_timed_bus_frame r[2];

	start(0x00, 0x14);
	unsigned char rbsa = rd(RBSA);
	peer_send(&f, 0);
	peer_send(&f, 0);
	usleep(2000);
	check(rd(RMC) == 2 && (rd(SR) & RBS),
	      "two peer frames land in the FIFO");
	receive();
	rbsa = (rbsa + 5) % 64;
	load_tx(&f);
	set_reset(1);
	check(rd(RMC) == 0 && !(rd(SR) & RBS) && rd(RBSA) == rbsa,
	      "...entering reset mode empties the FIFO, RBSA stays (%u, %u)",
	      rbsa, rd(RBSA));
	drain();
	peer_send(&f, 0);
	wr(CMR, TR);
	int n = bus_records(r, 2, 2);
	check(n == 1 && r[0].source == SJA1000_TIMED_FROM_PEER,
	      "in reset mode TR sends nothing, the peer's frame still goes by");
	set_reset(0);
	check(rd(RMC) == 0 && (rd(SR) & TBS),
	      "...which the controller did not take (RMC 0 after reset mode)");
	drain();
}

/* The acceptance filter, dual and single. */
static void filters(void)
{
	/* ACR0-3 and AMR0-3 as one word each, ACR0 / AMR0 the top byte */
	static const struct {
		unsigned char mod;
		unsigned acr, amr;
		canid_t id;
		int accepted;
	} table[] = {
		/* dual: filter 1 ID.28-21 = 0x24, filter 2 ID 0x000 exactly */
		{0, 0x24000000, 0x00ff000f, 0x120, 1},
		{0, 0x24000000, 0x00ff000f, 0x127, 1},
		{0, 0x24000000, 0x00ff000f, 0x000, 1},
		{0, 0x24000000, 0x00ff000f, 0x130, 0},
		{0, 0x24000000, 0x00ff000f, 0x001, 0},
		/* dual, extended: ID.28-13 against ACR0-1 */
		{0, 0x24680000, 0x00000000, 0x48d1234 | CAN_EFF_FLAG, 1},
		{0, 0x24680000, 0x00000000, 0x58d1234 | CAN_EFF_FLAG, 0},
		/* single: the whole 29-bit ID, shifted left by 3 */
		{AFM, 0x2468acf0, 0x00000007, 0x02468acf | CAN_EFF_FLAG, 0},
		{AFM, 0x91a2b3c0, 0x00000003, 0x12345678 | CAN_EFF_FLAG, 1},
		{AFM, 0x91a2b3c0, 0x00000003, 0x12345679 | CAN_EFF_FLAG, 0},
	};

	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		struct can_frame f = frame(table[t].id, 2);

		set_reset(1);
		wr(MOD, RM | table[t].mod);
		wr(BTR0, 0);
		wr(BTR1, 0x14);
		for (int i = 0; i < 4; i++) {
			wr(ACR0 + i, table[t].acr >> (24 - 8 * i));
			wr(AMR0 + i, table[t].amr >> (24 - 8 * i));
		}
		wr(MOD, table[t].mod);
		wait_idle();
		peer_send(&f, 0);
		usleep(2000);
		int got = rd(RMC);
		check(got == table[t].accepted,
		      "%s filter ACR %08x AMR %08x: frame %x %s",
		      table[t].mod ? "single" : "dual", table[t].acr,
		      table[t].amr, table[t].id,
		      table[t].accepted ? "accepted" : "rejected");
		if (got)
			receive();
	}
	set_reset(1);
	wr(MOD, RM);
	drain();
}

/* The peer's frames wait for their time. */
static void not_before(void)
{
	struct can_frame f = frame(0x66, 8);
	struct sja1000_timed_bus_frame r[3];
	long long t0 = now_ns() + 5000000;

	start(0x00, 0x14);
	for (int i = 0; i < 3; i++)
		peer_send(&f, t0 + i * 1000000LL);
	int n = bus_records(r, 3, 3);
	check(n == 3 && r[0].start_ns == (unsigned long long)t0 &&
		      r[1].start_ns == (unsigned long long)t0 + 1000000 &&
		      r[2].start_ns == (unsigned long long)t0 + 2000000,
	      "peer frames queued 1 ms apart start 1 ms apart, not before their time");
	struct sja1000_timed_peer bad = {.frame = frame(0x800, 1)};
	check(write(bus, &bad, sizeof(bad)) < 0 && errno == EINVAL,
	      "a standard frame with an 11-bit-overflowing ID is refused (EINVAL)");
	check(write(bus, &bad, sizeof(bad) - 1) < 0 && errno == EINVAL,
	      "a partial record is refused (EINVAL)");
	set_reset(1);
	drain();
}

/* Our frames among the bus records (at most max, waiting 20 ms at most
 * after the last one for more). */
static int our_attempts(struct sja1000_timed_bus_frame *r, int max)
{
	int n = 0;

	while (n < max) {
		struct sja1000_timed_bus_frame got;

		if (!bus_records(&got, 1, 1)) {
			usleep(20000);
			if (!bus_records(&got, 1, 1))
				break;
		}
		if (got.source == SJA1000_TIMED_FROM_NODE)
			r[n++] = got;
	}
	return n;
}

/* Until TBS (at most 1 s); the first SR with it. */
static unsigned char wait_tbs(void)
{
	long long until = now_ns() + 1000000000LL;
	unsigned char sr;

	while (!((sr = rd(SR)) & TBS) && now_ns() < until)
		;
	return sr;
}

/*
 * Alone on the bus at 1 Mbit/s: the frame without stuff bits ends each
 * attempt with an ACK error (ECC 0xd9: other, transmitting, ACK slot) after
 * its 98 bits, the CRC delimiter and the ACK slot, then 6 + 8 + 3 bits:
 * 117 bits. TEC goes up by 8 to 128 (ES and EI at 96 on the way, EPI at
 * 128), then stays: an error-passive sender's ACK error counts nothing;
 * its attempts are 8 bits apart from then on.
 */
static void no_acknowledgement(void)
{
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);
	static struct sja1000_timed_bus_frame r[24];
	const long long bit = 1000;
	int good = 1, n;

	start(0x00, 0x14);
	wr(IER, EI | EPI | BEI | TI);
	set_param("peer_ack", "N");
	load_tx(&f);
	wr(CMR, TR);
	n = our_attempts(r, 24);
	for (int i = 0; i < n; i++)
		good &= r[i].error == 0xd9 && r[i].bits == 117 &&
			(i == 0 ||
			 r[i].start_ns ==
				 r[i - 1].end_ns + (i >= 16 ? 8 * bit : 0));
	check(n == 24 && good,
	      "no acknowledgement: 24 attempts of 117 bits, ECC 0xd9, back to back, 8 bits apart from the 17th (%d, error 0x%x, %u bits)",
	      n, r[0].error, r[0].bits);
	unsigned char sr = rd(SR), ir = rd(IR), ecc = rd(ECC);
	check(rd(TXERR) == 128 && (sr & (ES | TBS | TCS)) == ES &&
		      (ir & (EI | EPI | BEI | TI)) == (EI | EPI | BEI) &&
		      ecc == 0xd9,
	      "...TXERR stays at 128 (%u), ES, EI, EPI and BEI, the first ECC held (SR 0x%02x IR 0x%02x ECC 0x%02x)",
	      rd(TXERR), sr, ir, ecc);
	set_param("peer_ack", "Y");
	sr = wait_tbs();
	ir = rd(IR);
	check((sr & (TBS | TCS | ES)) == (TBS | TCS | ES) && rd(TXERR) == 127 &&
		      (ir & (TI | EPI)) == (TI | EPI),
	      "...acknowledged again: sent, TXERR 127, error active again (EPI), ES still (SR 0x%02x IR 0x%02x)",
	      sr, ir);

	/* A single shot (TR with AT) is tried once. */
	start(0x00, 0x14);
	drain();
	set_param("peer_ack", "N");
	wr(IER, TI);
	rd(IR);
	wr(CMR, TR | AT);
	sr = wait_tbs();
	ir = rd(IR);
	n = our_attempts(r, 3);
	check(n == 1 && r[0].error == 0xd9 && !(sr & TCS) && (ir & TI) &&
		      rd(TXERR) == 8,
	      "a single shot alone on the bus: one attempt, TBS with TCS clear, TI, TXERR 8 (%d, SR 0x%02x IR 0x%02x)",
	      n, sr, ir);

	/* An abort while on the bus: this attempt ends, no other one. */
	wr(CMR, TR);
	usleep(300); /* two or three attempts */
	for (int i = 0; i < 1000 && !(rd(SR) & TS); i++)
		;
	long long before = now_ns();
	wr(CMR, AT);
	long long after = now_ns();
	sr = wait_tbs();
	n = our_attempts(r, 24);
	check(n >= 2 && r[n - 1].start_ns < (unsigned long long)after &&
		      r[n - 1].end_ns > (unsigned long long)before &&
		      !(sr & TCS),
	      "an abort during the attempts: the one on the bus ends, no other starts, TCS clear (%d attempts, SR 0x%02x)",
	      n, sr);
	set_param("peer_ack", "Y");
	drain();
}

/*
 * The counters' limits, one error at a time (a single shot with a bit
 * error, then the frame sent): EI where ES changes at EWLR 96, EPI at 128
 * either way, IR empty for what IER does not let through.
 */
static void error_limits(void)
{
	static const struct {
		unsigned char txerr, ier;
		/* TXERR, SR & ES, IR after the error, then after the frame */
		unsigned char after_err, sr_err, ir_err;
		unsigned char after_ok, sr_ok, ir_ok;
	} table[] = {
		{88, EI | EPI, 96, ES, EI, 95, 0, EI},
		{120, EI | EPI, 128, ES, EPI, 127, ES, EPI},
		{0, EI | EPI, 8, 0, 0, 7, 0, 0},
		{88, 0, 96, ES, 0, 95, 0, 0},
	};
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);

	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		start(0x00, 0x14);
		set_reset(1);
		wr(TXERR, table[t].txerr);
		set_reset(0);
		wait_idle();
		wr(IER, table[t].ier);
		rd(IR);
		load_tx(&f);
		set_param("tx_errors", "1");
		wr(CMR, TR | AT);
		wait_tbs();
		usleep(100);
		unsigned char te = rd(TXERR), se = rd(SR) & ES, ie = rd(IR);
		wr(CMR, TR);
		wait_tbs();
		unsigned char to = rd(TXERR), so = rd(SR) & ES, io = rd(IR);
		check(te == table[t].after_err && se == table[t].sr_err &&
			      ie == table[t].ir_err &&
			      to == table[t].after_ok && so == table[t].sr_ok &&
			      io == table[t].ir_ok,
		      "TXERR %u, IER 0x%02x: a bit error gives %u, ES 0x%02x, IR 0x%02x; a sent frame %u, ES 0x%02x, IR 0x%02x (%u 0x%02x 0x%02x, %u 0x%02x 0x%02x)",
		      table[t].txerr, table[t].ier, table[t].after_err,
		      table[t].sr_err, table[t].ir_err, table[t].after_ok,
		      table[t].sr_ok, table[t].ir_ok, te, se, ie, to, so, io);
	}
	drain();
}

/*
 * Bit errors to bus-off at 1 Mbit/s: each attempt meets one at its first
 * data bit (ECC 0x0a: bit error, transmitting, data field), after 19 bits:
 * 19 + 1 + 17 = 37 bits; the 32nd makes TEC 256: BS, reset mode, TXERR
 * 127, no more attempts. Leaving reset mode starts the recovery: 128 times
 * 11 recessive bits, 1408 us, TXERR counting down, then BS clear and the
 * counters 0.
 */
static void bus_off(void)
{
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);
	static struct sja1000_timed_bus_frame r[40];
	int good = 1, n;

	start(0x00, 0x14);
	wr(IER, EI | BEI);
	load_tx(&f);
	set_param("tx_errors", "40");
	wr(CMR, TR);
	n = our_attempts(r, 40);
	for (int i = 0; i < n; i++)
		good &= r[i].error == 0x0a && r[i].bits == 37;
	unsigned char sr = rd(SR), ir = rd(IR), ecc = rd(ECC);
	check(n == 32 && good,
	      "bit errors: 32 attempts of 37 bits, ECC 0x0a, then none (%d)",
	      n);
	check((rd(MOD) & RM) && (sr & (BS | TBS)) == (BS | TBS) &&
		      rd(TXERR) == 127 && rd(RXERR) == 0 && (ir & EI) &&
		      ecc == 0x0a,
	      "...bus-off: reset mode, BS, TXERR 127, RXERR 0, EI (SR 0x%02x IR 0x%02x ECC 0x%02x)",
	      sr, ir, ecc);
	set_param("tx_errors", "0");

	long long t0 = now_ns(), clear = 0, set = 0;
	set_reset(0);
	unsigned char first = rd(TXERR);
	usleep(700);
	unsigned char half = rd(TXERR);
	long long until = now_ns() + 1000000000LL;
	while (now_ns() < until) {
		long long before = now_ns();

		if (!(rd(SR) & BS)) {
			set = now_ns();
			break;
		}
		clear = before; /* BS still set */
	}
	ir = rd(IR);
	check(first == 127 && half > 0 && half < 127 && clear - t0 < 1408000 &&
		      set - t0 >= 1408000 && set - t0 < 1508000,
	      "...leaving reset mode: BS for 128 x 11 bits, 1408 us (%lld us), TXERR counting down (%u, %u)",
	      (set - t0) / 1000, first, half);
	check(rd(TXERR) == 0 && rd(RXERR) == 0 && !(rd(SR) & ES) && (ir & EI),
	      "...then the counters 0, ES clear, EI (IR 0x%02x)", ir);
	wr(CMR, TR);
	n = our_attempts(r, 2);
	check(n == 1 && !r[0].error && (rd(SR) & TCS),
	      "...and the controller sends again");
	wr(IER, 0);
	drain();
}

/*
 * Frames of the peer that our receiver finds a stuff error in (ECC 0xaa:
 * stuff, receiving, data field): its error flag destroys them and the peer
 * repeats; REC up by 1 each, down by 1 for the valid one. Error passive,
 * its flag goes unseen: the frame is valid on the bus, lost for it; the
 * next valid frame brings REC from above 127 to 127 (EPI).
 */
static void receive_errors(void)
{
	struct can_frame f = frame_of(NO_STUFF_ID, no_stuff_data);
	struct sja1000_timed_bus_frame r[5];
	int good = 1, n;

	start(0x00, 0x14);
	wr(IER, BEI | EPI);
	set_param("rx_errors", "3");
	peer_send(&f, 0);
	n = bus_records(r, 4, 5);
	for (int i = 0; i < 3 && i < n; i++)
		good &= r[i].error == 0xaa && r[i].bits == 37 &&
			r[i].source == SJA1000_TIMED_FROM_PEER;
	usleep(1000);
	check(n == 4 && good && !r[3].error && rd(RMC) == 1 && rd(RXERR) == 2 &&
		      rd(ECC) == 0xaa && (rd(IR) & BEI),
	      "3 stuff errors in a peer frame: 3 error frames of 37 bits, ECC 0xaa, BEI, the frame repeated and received once, RXERR 2 (%d records, RXERR %u)",
	      n, rd(RXERR));
	receive();

	set_reset(1);
	wr(RXERR, 130);
	set_reset(0);
	wait_idle();
	rd(IR);
	set_param("rx_errors", "1");
	peer_send(&f, 0);
	n = bus_records(r, 1, 5);
	usleep(1000);
	check(n == 1 && !r[0].error && rd(RMC) == 0 && rd(RXERR) == 131,
	      "error passive (RXERR 130), a stuff error: the frame valid on the bus, not received, RXERR 131 (%d, %u)",
	      n, rd(RXERR));
	peer_send(&f, 0);
	usleep(2000);
	check(rd(RMC) == 1 && rd(RXERR) == 127 && (rd(IR) & EPI),
	      "...the next valid frame: received, RXERR 127, error active (EPI)");
	receive();
	wr(IER, 0);
	drain();
}

/* The refusals: bad buffers, a full peer queue, a short read. */
static void refusals(void)
{
	struct sja1000_timed_peer p[2] = {{.frame = frame(0x10, 1)},
					  {.frame = frame(0x11, 1)}};
	struct sja1000_timed_bus_frame r;
	long long later = now_ns() + 100000000LL;
	int queued = 0;
	/* a page nobody may touch: the kernel's copy faults */
	void *bad =
		mmap(NULL, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	check(bad != MAP_FAILED, "a page without access for the next checks");
	check(read(win, bad, SR) < 0 && errno == EFAULT &&
		      write(win, bad, BTR0) < 0 && errno == EFAULT,
	      "a register access with a bad buffer fails with EFAULT");
	check(write(bus, bad, sizeof(p[0])) < 0 && errno == EFAULT,
	      "a peer write with a bad buffer fails with EFAULT");
	check(read(bus, &r, sizeof(r) - 1) < 0 && errno == EINVAL,
	      "a bus read shorter than a record fails with EINVAL");

	/* 4096 wait at most: the head waits 100 ms, the rest behind it */
	start(0x00, 0x14);
	p[0].not_before_ns = later;
	while (queued < 4095 && write(bus, p, sizeof(p[0])) == sizeof(p[0]))
		queued++;
	check(queued == 4095 && write(bus, p, sizeof(p)) == sizeof(p[0]),
	      "the peer queue takes 4096 frames: two records on the last slot, one taken (%d)",
	      queued);
	check(write(bus, p, sizeof(p[0])) < 0 && errno == EAGAIN,
	      "...then a write fails with EAGAIN");
	usleep(800000); /* 100 ms, then 4096 frames of 56 us */
	while (bus_records(&r, 1, 1))
		;
	check(peer_sent_count() >= 4096 && read(bus, &r, sizeof(r)) == 0,
	      "...all of them go over the bus");

	peer_send(&p[1].frame, 0);
	usleep(2000);
	int lost = log_lost_count();
	check(read(bus, bad, sizeof(r)) < 0 && errno == EFAULT &&
		      log_lost_count() == lost + 1,
	      "a bus read into a bad buffer fails with EFAULT, the record counted lost");
	set_reset(1);
	drain();
}

int main(void)
{
	win = open(WINDOW, O_RDWR);
	bus = open(SJA1000_TIMED_BUS_NODE, O_RDWR);
	if (win < 0 || bus < 0) {
		perror("open");
		return 1;
	}
	registers();
	/* A figure, not a check: what one access costs the caller. */
	long long t0 = now_ns();
	for (int i = 0; i < 1000; i++)
		rd(SR);
	printf("bench: timed model: one register access %.2f us (1000 reads of SR)\n",
	       (now_ns() - t0) / 1e6);
	durations();
	completion();
	arbitration();
	fifo();
	fifo_bytes();
	transmit_buffer();
	reset_mode();
	filters();
	not_before();
	no_acknowledgement();
	error_limits();
	bus_off();
	receive_errors();
	refusals();
	printf("sja1000-timed-probe: %d failed\n", failures);
	return failures != 0;
}

/*
 * sja1000-timed-probe: checks, inside the virtual board, that the timed
 * SJA1000 model keeps silicon's rules: registers that read back, reset
 * mode, a frame's time on the bus at the bit time of BTR0/BTR1, TBS held
 * for the frame, arbitration, the 64-byte receive FIFO and its overrun,
 * the acceptance filter. Drives /dev/TAVREN_CAN1 and the peer's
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
#include <time.h>
#include <unistd.h>

#include "sja1000_timed.h"

#define WINDOW "/dev/TAVREN_CAN1"

/* PeliCAN registers and bits (the datasheet's names). */
enum { MOD, CMR, SR, IR, IER, BTR0 = 6, BTR1, OCR, EWLR = 13, RXERR, TXERR };
enum { BUF = 16, ACR0 = 16, AMR0 = 20, RMC = 29, RBSA, CDR };
#define RM 0x01
#define AFM 0x08
#define TR 0x01
#define AT 0x02
#define RRB 0x04
#define CDO 0x08
#define RBS 0x01
#define DOS 0x02
#define TBS 0x04
#define TCS 0x08
#define TS 0x20
#define RI 0x01
#define TI 0x02
#define DOI 0x08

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

/* The model's count of frames lost to a full FIFO. */
static int overruns(void)
{
	FILE *fp = fopen("/sys/module/sja1000_timed/parameters/overruns", "r");
	int n = -1;

	if (fp && fscanf(fp, "%d", &n) != 1)
		n = -1;
	if (fp)
		fclose(fp);
	return n;
}

static void set_reset(int on)
{
	wr(MOD, on ? RM : 0);
}

/* Bus timing and filters open, as the bridge sets them; left running. */
static void start(unsigned char btr0, unsigned char btr1)
{
	set_reset(1);
	wr(BTR0, btr0);
	wr(BTR1, btr1);
	for (int i = 0; i < 4; i++) {
		wr(ACR0 + i, 0);
		wr(AMR0 + i, 0xFF);
	}
	set_reset(0);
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
		{BTR0, 0x43}, {BTR1, 0x2f},   {OCR, 0x1a},      {EWLR, 0x40},
		{RXERR, 5},   {TXERR, 7},     {ACR0, 0x12},     {ACR0 + 1, 0x34},
		{ACR0 + 2, 0x56}, {ACR0 + 3, 0x78}, {AMR0, 0x9a}, {AMR0 + 1, 0xbc},
		{AMR0 + 2, 0xde}, {AMR0 + 3, 0xf0}, {CDR, 0xc8},  {IER, 0x0b},
	};

	check(rd(MOD) == RM, "after the load MOD reads 0x01 (reset mode)");
	check(rd(SR) == (TBS | TCS), "...SR reads TBS|TCS (0x%02x)", rd(SR));
	check(rd(EWLR) == 96, "...EWLR reads 96");
	for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		wr(table[i].reg, table[i].value);
		check(rd(table[i].reg) == table[i].value,
		      "register %u reads back 0x%02x in reset mode (0x%02x)",
		      table[i].reg, table[i].value, rd(table[i].reg));
	}
	wr(IER, 0);
	set_reset(0);
	check(rd(MOD) == 0, "MOD 0x00 leaves reset mode");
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

/* Our frames' time on the bus at two bit rates. */
static void durations(void)
{
	static const struct {
		unsigned char btr0, btr1;
		long long bit_ns;
		canid_t id;
		int len, bits;
	} table[] = {
		/* 125 kbit/s: tq 500 ns, 16 tq */
		{0x03, 0x1c, 8000, 0x123, 8, 111},
		{0x03, 0x1c, 8000, 0x123, 0, 47},
		{0x03, 0x1c, 8000, 0x123 | CAN_RTR_FLAG, 4, 47},
		{0x03, 0x1c, 8000, 0x1abcde | CAN_EFF_FLAG, 8, 131},
		/* 1 Mbit/s: tq 125 ns, 8 tq */
		{0x00, 0x14, 1000, 0x7ff, 8, 111},
		{0x00, 0x14, 1000, 0x1abcde | CAN_EFF_FLAG, 3, 91},
		/* BRP 9, TSEG1 15, TSEG2 7: 25 tq of 1250 ns */
		{0x09, 0x7f, 31250, 0x001, 1, 55},
	};

	for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		struct can_frame f = frame(table[i].id, table[i].len);
		struct sja1000_timed_bus_frame r;
		long long busy = 0, seen = 0, until;
		unsigned char sr_during;

		start(table[i].btr0, table[i].btr1);
		load_tx(&f);
		wr(CMR, TR);
		sr_during = rd(SR);
		/* SR polled until TBS: when last seen clear, when first set */
		until = now_ns() + 2000000000LL;
		while (!seen && busy < until) {
			unsigned char sr = rd(SR);

			*(sr & TBS ? &seen : &busy) = now_ns();
		}
		int n = bus_records(&r, 1, 1);
		long long len = r.end_ns - r.start_ns;

		check(n == 1 && r.source == SJA1000_TIMED_FROM_NODE &&
			      same(&r.frame, &f),
		      "BTR %02x/%02x: frame %x [%d] goes on the bus as loaded",
		      table[i].btr0, table[i].btr1, table[i].id, table[i].len);
		check(n == 1 && r.bits == (unsigned)table[i].bits &&
			      len == table[i].bits * table[i].bit_ns,
		      "...for %d bits of %lld ns: %lld ns (%u bits)",
		      table[i].bits, table[i].bit_ns, len, r.bits);
		check((sr_during & (TBS | TCS | TS)) == TS,
		      "...SR right after TR: transmitting, TBS and TCS clear (0x%02x)",
		      sr_during);
		check(n == 1 && seen >= (long long)r.end_ns &&
			      busy > (long long)(r.start_ns + r.end_ns) / 2 &&
			      (rd(SR) & (TBS | TCS)) == (TBS | TCS),
		      "...TBS clear into its second half, TBS|TCS back at its end (last clear %lld ns before, first set %lld ns after)",
		      (long long)r.end_ns - busy, seen - (long long)r.end_ns);
	}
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
		{"5 standard 8-byte frames (55 bytes) and 3 of 3 bytes", 0x10, 8, 5},
		{"16 standard 1-byte frames (4 bytes each)", 0x20, 1, 16},
		{"21 remote frames of DLC 8 (3 bytes each, 63 bytes)", 0x30 | CAN_RTR_FLAG, 8, 21},
		{"4 extended 8-byte frames (52 bytes) and 4 of 3 bytes", 0x40 | CAN_EFF_FLAG, 8, 4},
	};

	start(0x00, 0x14);
	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		struct can_frame sent[32], last = frame(0x7f0, 0);
		int bytes = 0, n = 0;

		wr(IER, DOI);
		for (int i = 0; i < table[t].count; i++) {
			sent[n] = frame(table[t].id + i, table[t].len);
			bytes += ((table[t].id & CAN_EFF_FLAG) ? 5 : 3) +
				 ((table[t].id & CAN_RTR_FLAG) ? 0 : table[t].len);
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
		check((sr & DOS) && (ir & DOI) && rd(RMC) == n && overruns() == (int)t + 1,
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

/* Reset mode: frames arriving are dropped, TR ignored, FIFO emptied. */
static void reset_mode(void)
{
	struct can_frame f = frame(0x55, 2);
	struct sja1000_timed_bus_frame r[2];

	start(0x00, 0x14);
	peer_send(&f, 0);
	usleep(2000);
	check(rd(RMC) == 1 && (rd(SR) & RBS), "a peer frame lands in the FIFO");
	load_tx(&f);
	set_reset(1);
	check(rd(RMC) == 0 && !(rd(SR) & RBS) && rd(RBSA) == 0,
	      "...entering reset mode empties the FIFO");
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
	static const struct {
		unsigned char mod, acr[4], amr[4];
		canid_t id;
		int accepted;
	} table[] = {
		/* dual: filter 1 ID.28-21 = 0x24, filter 2 ID 0x000 exactly */
		{0, {0x24, 0, 0, 0}, {0, 0xff, 0, 0x0f}, 0x120, 1},
		{0, {0x24, 0, 0, 0}, {0, 0xff, 0, 0x0f}, 0x127, 1},
		{0, {0x24, 0, 0, 0}, {0, 0xff, 0, 0x0f}, 0x000, 1},
		{0, {0x24, 0, 0, 0}, {0, 0xff, 0, 0x0f}, 0x130, 0},
		{0, {0x24, 0, 0, 0}, {0, 0xff, 0, 0x0f}, 0x001, 0},
		/* dual, extended: ID.28-13 against ACR0-1 */
		{0, {0x24, 0x68, 0, 0}, {0, 0, 0, 0}, 0x48d1234 | CAN_EFF_FLAG, 1},
		{0, {0x24, 0x68, 0, 0}, {0, 0, 0, 0}, 0x58d1234 | CAN_EFF_FLAG, 0},
		/* single: the whole 29-bit ID */
		{AFM, {0x24, 0x68, 0xac, 0xf0}, {0, 0, 0, 0x07}, 0x12345678 >> 3 | CAN_EFF_FLAG, 0},
		{AFM, {0x91, 0xa2, 0xb3, 0xc0}, {0, 0, 0, 0x03}, 0x12345678 | CAN_EFF_FLAG, 1},
		{AFM, {0x91, 0xa2, 0xb3, 0xc0}, {0, 0, 0, 0x03}, 0x12345679 | CAN_EFF_FLAG, 0},
	};

	for (unsigned t = 0; t < sizeof(table) / sizeof(table[0]); t++) {
		struct can_frame f = frame(table[t].id, 2);

		set_reset(1);
		wr(MOD, RM | table[t].mod);
		wr(BTR0, 0);
		wr(BTR1, 0x14);
		for (int i = 0; i < 4; i++) {
			wr(ACR0 + i, table[t].acr[i]);
			wr(AMR0 + i, table[t].amr[i]);
		}
		wr(MOD, table[t].mod);
		peer_send(&f, 0);
		usleep(2000);
		int got = rd(RMC);
		check(got == table[t].accepted,
		      "%s filter ACR %02x%02x%02x%02x AMR %02x%02x%02x%02x: frame %x %s",
		      table[t].mod ? "single" : "dual", table[t].acr[0],
		      table[t].acr[1], table[t].acr[2], table[t].acr[3],
		      table[t].amr[0], table[t].amr[1], table[t].amr[2],
		      table[t].amr[3], table[t].id,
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

int main(void)
{
	win = open(WINDOW, O_RDWR);
	bus = open(SJA1000_TIMED_BUS_NODE, O_RDWR);
	if (win < 0 || bus < 0) {
		perror("open");
		return 1;
	}
	registers();
	durations();
	arbitration();
	fifo();
	reset_mode();
	filters();
	not_before();
	printf("sja1000-timed-probe: %d failed\n", failures);
	return failures != 0;
}

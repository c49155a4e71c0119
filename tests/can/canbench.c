/*
 * canbench: the CAN board's traffic and figures, printed as "bench:" lines
 * (not asserted). Built static for the guest. A FROM that is a path is
 * the timed SJA1000 model's bus node: the frames are then the simulated
 * peer's, queued there as they are sent. The frames sent carry eight data
 * bytes that all change from one frame to the next.
 *
 *   canbench latency FROM TO... [-n N]
 *       N frames (default 200) sent on FROM one at a time, 2-4 ms apart;
 *       for each receiver TO the one-way latency from the send to the
 *       kernel's receive timestamp: median, 90th percentile, maximum.
 *   canbench load LABEL FROM RATE SECONDS PID
 *       RATE frames/s (0: none) sent on FROM for SECONDS on absolute
 *       deadlines; the CPU share and the wake-ups (voluntary context
 *       switches) of process PID (0: none) and of the whole guest.
 *   canbench paced FROM N PERIOD_US GAP_US
 *       N frames with identifiers 0, 1, 2, ... sent on deadlines PERIOD_US
 *       apart, never sooner than GAP_US after the previous one (the frame's
 *       length on the wire); prints the rate reached.
 *   canbench burst FROM N
 *       N frames with identifiers 0, 1, 2, ... sent back to back.
 *   canbench buslog LABEL NODE N BITRATE [FROM WINDOW]
 *       the frames our controller put on the timed model's bus (NODE,
 *       /dev/sja1000-timed-bus), until N of them have come or gone missing
 *       (or 3 s pass without one), which should be the identifiers 0, 1,
 *       2, ... of a burst: how many came, went missing, came out of order,
 *       their rate against the line rate at BITRATE of the frames sent
 *       (their stuff bits included: the share of the time the bus carried
 *       them) and against the nominal one (without stuff bits, as a frame
 *       of the same kind has on every bus). With FROM and WINDOW
 *       it sends those N frames on FROM itself, never more than WINDOW
 *       ahead of the bus: frames always wait, none overflows a socket.
 *   canbench fdsend IFNAME
 *       one CAN FD frame written to IFNAME on a raw socket with FD frames
 *       enabled: "fdsend: 72" when the socket took it, "fdsend: ERRNO"
 *       (the name, e.g. EINVAL) when it refused it.
 *   canbench outl PORT VALUE | inl PORT | inb PORT
 *       one 32-bit port write / 32-bit read / byte read (the PCI bridge's
 *       interrupt control register takes only 32-bit accesses).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "sja1000_timed.h"

#define MAX_RX 4
#define MAX_ROUNDS 2000

static long long now_ns(clockid_t clock)
{
	struct timespec ts;

	clock_gettime(clock, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void sleep_until(long long deadline)
{
	struct timespec ts = {deadline / 1000000000, deadline % 1000000000};

	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) ==
	       EINTR)
		;
}

static int open_can(const char *ifname, int timestamps)
{
	struct sockaddr_can addr = {.can_family = AF_CAN};
	int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);
	int on = 1;

	addr.can_ifindex = if_nametoindex(ifname);
	if (s < 0 || !addr.can_ifindex ||
	    (timestamps &&
	     setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on))) ||
	    bind(s, (struct sockaddr *)&addr, sizeof(addr))) {
		perror(ifname);
		exit(1);
	}
	return s;
}

/* The timed model's bus node, when a sender opened it. */
static int peer_node = -1;

static int open_sender(const char *name)
{
	if (name[0] != '/')
		return open_can(name, 0);
	peer_node = open(name, O_WRONLY | O_CLOEXEC);
	if (peer_node < 0) {
		perror(name);
		exit(1);
	}
	return peer_node;
}

/* The data of frame id: all eight bytes differ from one frame to the
 * next, as in a download, so that no controller reload is cheaper than
 * another. */
static uint64_t frame_data(canid_t id)
{
	return (id + 1ULL) * 0x9E3779B97F4A7C15ULL;
}

static void send_frame(int s, canid_t id)
{
	struct can_frame f = {.can_id = id, .len = 8};
	uint64_t data = frame_data(id);

	memcpy(f.data, &data, sizeof(data));
	if (s == peer_node) {
		struct sja1000_timed_peer p = {.frame = f};

		/* as soon as the bus is free; the queue waits when full */
		while (write(s, &p, sizeof(p)) != sizeof(p)) {
			if (errno != EAGAIN) {
				perror("peer");
				exit(1);
			}
			usleep(1000);
		}
		return;
	}
	while (write(s, &f, sizeof(f)) != sizeof(f)) {
		struct pollfd p = {s, POLLOUT, 0};

		if (errno != ENOBUFS && errno != EAGAIN) {
			perror("write");
			exit(1);
		}
		poll(&p, 1, 10);
	}
}

/* The next data frame on s within timeout_ms and its kernel receive time
 * (CLOCK_REALTIME, ns); 0 on time-out. */
static int recv_stamped(int s, struct can_frame *f, long long *stamp,
			int timeout_ms)
{
	char ctl[CMSG_SPACE(sizeof(struct timespec))];
	struct iovec iov = {f, sizeof(*f)};
	struct msghdr m = {.msg_iov = &iov, .msg_iovlen = 1};

	for (;;) {
		struct pollfd p = {s, POLLIN, 0};

		if (poll(&p, 1, timeout_ms) <= 0)
			return 0;
		m.msg_control = ctl;
		m.msg_controllen = sizeof(ctl);
		if (recvmsg(s, &m, 0) != sizeof(*f))
			return 0;
		if (f->can_id & CAN_ERR_FLAG)
			continue;
		*stamp = 0;
		for (struct cmsghdr *c = CMSG_FIRSTHDR(&m); c;
		     c = CMSG_NXTHDR(&m, c)) {
			if (c->cmsg_level == SOL_SOCKET &&
			    c->cmsg_type == SO_TIMESTAMPNS) {
				struct timespec ts;

				memcpy(&ts, CMSG_DATA(c), sizeof(ts));
				*stamp = ts.tv_sec * 1000000000LL + ts.tv_nsec;
			}
		}
		return 1;
	}
}

static int cmp(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;

	return x < y ? -1 : x > y;
}

static int latency(int argc, char **argv)
{
	static double t[MAX_RX][MAX_ROUNDS];
	int rx[MAX_RX], n[MAX_RX] = {0}, nrx = 0, rounds = 200;
	const char *names[MAX_RX];
	int from;

	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "-n") && i + 1 < argc)
			rounds = atoi(argv[++i]);
		else if (nrx < MAX_RX)
			names[nrx++] = argv[i];
	}
	if (nrx < 2 || rounds < 1 || rounds > MAX_ROUNDS) {
		fprintf(stderr, "usage: canbench latency FROM TO... [-n N]\n");
		return 2;
	}
	from = open_can(names[0], 0);
	for (int r = 1; r < nrx; r++)
		rx[r] = open_can(names[r], 1);
	for (int i = 0; i < rounds; i++) {
		canid_t id = 0x100 + (i & 0xff);
		long long sent = now_ns(CLOCK_REALTIME);

		send_frame(from, id);
		for (int r = 1; r < nrx; r++) {
			struct can_frame f = {.can_id = CAN_ERR_FLAG};
			long long stamp = 0;

			/* An earlier frame that came late is not this one. */
			while (recv_stamped(rx[r], &f, &stamp, 1000) &&
			       f.can_id != id)
				;
			if (f.can_id == id && stamp)
				t[r][n[r]++] = (stamp - sent) / 1e3;
		}
		usleep(2000 + (i % 7) * 300); /* the receivers fall idle */
	}
	for (int r = 1; r < nrx; r++) {
		if (!n[r]) {
			printf("bench: latency %s -> %s: no frame arrived\n",
			       names[0], names[r]);
			continue;
		}
		qsort(t[r], n[r], sizeof(t[r][0]), cmp);
		printf("bench: latency %s -> %s: median %.0f us, 90%% %.0f us, max %.0f us (%d of %d frames)\n",
		       names[0], names[r], t[r][n[r] / 2], t[r][n[r] * 9 / 10],
		       t[r][n[r] - 1], n[r], rounds);
	}
	return 0;
}

/* Time on the CPU (ns, from the scheduler's own clock, not sampled at
 * ticks) and voluntary context switches (wake-ups) of a process. */
static void proc_usage(const char *pid, unsigned long long *ns,
		       unsigned long long *wakeups)
{
	char path[64], buf[256];
	FILE *fp;

	*ns = *wakeups = 0;
	if (!strcmp(pid, "0"))
		return;
	snprintf(path, sizeof(path), "/proc/%s/schedstat", pid);
	fp = fopen(path, "r");
	if (!fp || fscanf(fp, "%llu", ns) != 1) {
		perror(path);
		exit(1);
	}
	fclose(fp);
	snprintf(path, sizeof(path), "/proc/%s/status", pid);
	fp = fopen(path, "r");
	while (fp && fgets(buf, sizeof(buf), fp))
		sscanf(buf, "voluntary_ctxt_switches: %llu", wakeups);
	if (fp)
		fclose(fp);
}

/* The guest's idle time (ticks) from /proc/stat: idle and iowait, which a
 * tickless kernel measures exactly, unlike the busy fields it samples. */
static unsigned long long guest_idle(void)
{
	unsigned long long v[5] = {0};
	FILE *fp = fopen("/proc/stat", "r");

	if (!fp || fscanf(fp, "cpu %llu %llu %llu %llu %llu", &v[0], &v[1],
			  &v[2], &v[3], &v[4]) != 5) {
		perror("/proc/stat");
		exit(1);
	}
	fclose(fp);
	return v[3] + v[4];
}

static int load(int argc, char **argv)
{
	unsigned long long t0, w0, i0, t1, w1, i1;
	int s, rate, seconds, sent = 0;
	long hz = sysconf(_SC_CLK_TCK);
	long long start, next;

	if (argc != 6) {
		fprintf(stderr,
			"usage: canbench load LABEL FROM RATE SECONDS PID\n");
		return 2;
	}
	s = open_sender(argv[2]);
	rate = atoi(argv[3]);
	seconds = atoi(argv[4]);
	proc_usage(argv[5], &t0, &w0);
	i0 = guest_idle();
	start = next = now_ns(CLOCK_MONOTONIC);
	while (now_ns(CLOCK_MONOTONIC) - start < seconds * 1000000000LL) {
		if (!rate) {
			sleep_until(start + seconds * 1000000000LL);
			break;
		}
		send_frame(s, 0x300 + (sent++ & 0xff));
		next += 1000000000LL / rate;
		sleep_until(next);
	}
	double secs = (now_ns(CLOCK_MONOTONIC) - start) / 1e9;
	proc_usage(argv[5], &t1, &w1);
	i1 = guest_idle();
	double guest = 100.0 * (1 - (i1 - i0) / (double)hz / secs);
	if (guest < 0)
		guest = 0;
	if (strcmp(argv[5], "0"))
		printf("bench: %s, %.0f frames/s: the process %.1f %% CPU, %.0f wake-ups/s; guest %.1f %% CPU\n",
		       argv[1], sent / secs, (t1 - t0) / 1e7 / secs,
		       (w1 - w0) / secs, guest);
	else
		printf("bench: %s, %.0f frames/s: guest %.1f %% CPU\n", argv[1],
		       sent / secs, guest);
	return 0;
}

static int paced(int argc, char **argv)
{
	int s, n, period, gap;
	long long start, next, last = 0;

	if (argc != 5) {
		fprintf(stderr,
			"usage: canbench paced FROM N PERIOD_US GAP_US\n");
		return 2;
	}
	s = open_sender(argv[1]);
	n = atoi(argv[2]);
	period = atoi(argv[3]) * 1000;
	gap = atoi(argv[4]) * 1000;
	start = next = now_ns(CLOCK_MONOTONIC);
	for (int i = 0; i < n; i++) {
		long long t = next > last + gap ? next : last + gap;

		sleep_until(t);
		last = now_ns(CLOCK_MONOTONIC);
		send_frame(s, i);
		next += period;
	}
	double secs = (now_ns(CLOCK_MONOTONIC) - start) / 1e9;
	printf("bench: paced %d frames on %s in %.2f s: %.0f frames/s\n", n,
	       argv[1], secs, n / secs);
	return 0;
}

static int burst(int argc, char **argv)
{
	int s, n;

	if (argc != 3) {
		fprintf(stderr, "usage: canbench burst FROM N\n");
		return 2;
	}
	s = open_sender(argv[1]);
	n = atoi(argv[2]);
	for (int i = 0; i < n; i++)
		send_frame(s, i);
	return 0;
}

/* Our frames on the timed model's bus, which should be identifiers 0, 1,
 * 2, ... in order (those of burst). */
struct bus_count {
	int got, missing, disorder;
	long long bits, stuff;
	long long first, end;
	canid_t next;
};

/* Reads the bus records there are; the number read (0: none yet). */
static int bus_take(int fd, struct bus_count *c)
{
	static struct sja1000_timed_bus_frame r[256];
	ssize_t len = read(fd, r, sizeof(r));

	if (len < 0) {
		perror("bus");
		exit(1);
	}
	for (size_t i = 0; i < len / sizeof(r[0]); i++) {
		canid_t id = r[i].frame.can_id;
		uint64_t data;

		/* an attempt that an error ended is repeated */
		if (r[i].source != SJA1000_TIMED_FROM_NODE || r[i].error)
			continue;
		memcpy(&data, r[i].frame.data, sizeof(data));
		if (id < c->next || data != frame_data(id))
			c->disorder++;
		else
			c->missing += id - c->next;
		c->next = id + 1;
		if (!c->got++)
			c->first = r[i].start_ns;
		c->end = r[i].end_ns;
		c->bits += r[i].bits;
		c->stuff += r[i].stuff;
	}
	return len / sizeof(r[0]);
}

static int buslog(int argc, char **argv)
{
	struct bus_count c = {0};
	int fd, s = -1, n, bitrate, window = 0, sent = 0;
	long long quiet_since;

	if ((argc != 5 && argc != 7) || (n = atoi(argv[3])) < 1 ||
	    (bitrate = atoi(argv[4])) < 1 ||
	    (argc == 7 && (window = atoi(argv[6])) < 1)) {
		fprintf(stderr,
			"usage: canbench buslog LABEL NODE N BITRATE [FROM WINDOW]\n");
		return 2;
	}
	fd = open(argv[2], O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		perror(argv[2]);
		return 1;
	}
	if (window)
		s = open_can(argv[5], 0);
	quiet_since = now_ns(CLOCK_MONOTONIC);
	while (c.got + c.missing < n &&
	       now_ns(CLOCK_MONOTONIC) - quiet_since < 3000000000LL) {
		/* the sender keeps the queue full, never WINDOW ahead */
		while (window && sent < n && sent - c.got < window)
			send_frame(s, sent++);
		if (bus_take(fd, &c))
			quiet_since = now_ns(CLOCK_MONOTONIC);
		else
			usleep(window ? 1000 : 10000);
	}
	close(fd);
	double rate = c.got > 1 ? c.got * 1e9 / (c.end - c.first) : 0;
	double line = c.bits ? bitrate / ((double)c.bits / c.got) : 0;
	double nominal =
		c.bits ? bitrate / ((double)(c.bits - c.stuff) / c.got) : 0;
	printf("bench: transmit at %d bit/s, %s: on the bus got=%d missing=%d disorder=%d of %d; %.0f frames/s of the line rate %.0f (%.2f stuff bits a frame): %.2f; of the nominal line rate %.0f: %.2f\n",
	       bitrate, argv[1], c.got, c.missing, c.disorder, n, rate, line,
	       c.got ? (double)c.stuff / c.got : 0, line ? rate / line : 0,
	       nominal, nominal ? rate / nominal : 0);
	return 0;
}

static int fdsend(int argc, char **argv)
{
	struct canfd_frame f = {.can_id = 0x123, .len = 12, .flags = CANFD_BRS};
	int on = 1, s;
	ssize_t n;

	if (argc != 2) {
		fprintf(stderr, "usage: canbench fdsend IFNAME\n");
		return 2;
	}
	s = open_can(argv[1], 0);
	if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof(on))) {
		perror("CAN_RAW_FD_FRAMES");
		return 1;
	}
	n = write(s, &f, sizeof(f));
	if (n < 0)
		printf("fdsend: %s\n", strerrorname_np(errno));
	else
		printf("fdsend: %zd\n", n);
	return 0;
}

static int port(int argc, char **argv)
{
	unsigned long p = argc > 1 ? strtoul(argv[1], NULL, 0) : 0;

	if ((strcmp(argv[0], "outl") || argc != 3) &&
	    (strcmp(argv[0], "inl") || argc != 2) &&
	    (strcmp(argv[0], "inb") || argc != 2)) {
		fprintf(stderr,
			"usage: canbench outl PORT VALUE | inl PORT | inb PORT\n");
		return 2;
	}
	if (p > 0xfffc || ioperm(p, 4, 1)) {
		perror("ioperm");
		return 1;
	}
	if (argc == 3)
		outl(strtoul(argv[2], NULL, 0), p);
	else if (!strcmp(argv[0], "inl"))
		printf("0x%08x\n", inl(p));
	else
		printf("0x%02x\n", inb(p));
	return 0;
}

int main(int argc, char **argv)
{
	if (argc >= 2 && !strcmp(argv[1], "latency"))
		return latency(argc - 1, argv + 1);
	if (argc >= 2 && !strcmp(argv[1], "load"))
		return load(argc - 1, argv + 1);
	if (argc >= 2 && !strcmp(argv[1], "paced"))
		return paced(argc - 1, argv + 1);
	if (argc >= 2 && !strcmp(argv[1], "burst"))
		return burst(argc - 1, argv + 1);
	if (argc >= 2 && !strcmp(argv[1], "buslog"))
		return buslog(argc - 1, argv + 1);
	if (argc >= 2 && !strcmp(argv[1], "fdsend"))
		return fdsend(argc - 1, argv + 1);
	if (argc >= 2 && (!strcmp(argv[1], "outl") || !strcmp(argv[1], "inl") ||
			  !strcmp(argv[1], "inb")))
		return port(argc - 1, argv + 1);
	fprintf(stderr,
		"usage: canbench latency|load|paced|burst|buslog|fdsend|outl|inl|inb ...\n");
	return 2;
}

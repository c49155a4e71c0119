/*
 * canbench: the bridge's figures on the virtual board, printed as "bench:"
 * lines (not asserted). Built static for the guest.
 *
 *   canbench MAINLINE BRIDGED PID
 *
 * MAINLINE is the mainline card's interface (can0), BRIDGED the vcan that
 * tavren-cand (process PID) serves. Measures the one-way latency
 * MAINLINE -> BRIDGED and BRIDGED -> MAINLINE (one frame at a time), the
 * largest back-to-back burst from MAINLINE that arrives without an
 * overrun, and the bridge's CPU use while idle over 5 s.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define ROUNDS 200

static double now_us(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static int open_can(const char *ifname)
{
	struct sockaddr_can addr = { .can_family = AF_CAN };
	can_err_mask_t errs = CAN_ERR_MASK;
	int s = socket(PF_CAN, SOCK_RAW, CAN_RAW);

	addr.can_ifindex = if_nametoindex(ifname);
	if (s < 0 || !addr.can_ifindex ||
	    setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errs, sizeof(errs)) ||
	    bind(s, (struct sockaddr *)&addr, sizeof(addr))) {
		perror(ifname);
		exit(1);
	}
	return s;
}

static void send_frame(int s, canid_t id)
{
	struct can_frame f = { .can_id = id, .len = 8 };

	memcpy(f.data, &id, sizeof(id));
	while (write(s, &f, sizeof(f)) != sizeof(f)) {
		struct pollfd p = { s, POLLOUT, 0 };

		if (errno != ENOBUFS && errno != EAGAIN) {
			perror("write");
			exit(1);
		}
		poll(&p, 1, 10);
	}
}

/* The next frame within timeout_ms; 0 on time-out. */
static int recv_frame(int s, struct can_frame *f, int timeout_ms)
{
	struct pollfd p = { s, POLLIN, 0 };

	if (poll(&p, 1, timeout_ms) <= 0)
		return 0;
	return read(s, f, sizeof(*f)) == sizeof(*f);
}

static int cmp(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;

	return x < y ? -1 : x > y;
}

static void latency(int from, int to, const char *what)
{
	static double t[ROUNDS];
	struct can_frame f;
	int n = 0;

	for (int i = 0; i < ROUNDS; i++) {
		double start = now_us();

		send_frame(from, 0x100 + (i & 0xff));
		while (recv_frame(to, &f, 1000) && (f.can_id & CAN_ERR_FLAG))
			;
		t[n++] = now_us() - start;
		usleep(2000 + (i % 7) * 300); /* lets the bridge fall idle */
	}
	qsort(t, n, sizeof(t[0]), cmp);
	printf("bench: latency %s: median %.0f us, 90%% %.0f us, max %.0f us (%d frames)\n",
	       what, t[n / 2], t[n * 9 / 10], t[n - 1], n);
}

/* Frames and overruns seen on s until it stays quiet for 200 ms. */
static void drain(int s, int *frames, int *overruns)
{
	struct can_frame f;

	*frames = *overruns = 0;
	while (recv_frame(s, &f, 200)) {
		if ((f.can_id & CAN_ERR_FLAG) && (f.data[1] & CAN_ERR_CRTL_RX_OVERFLOW))
			(*overruns)++;
		else if (!(f.can_id & CAN_ERR_FLAG))
			(*frames)++;
	}
}

static unsigned long long cpu_ticks(const char *pid)
{
	char path[64], buf[1024];
	unsigned long long ut = 0, st = 0;
	FILE *fp;

	snprintf(path, sizeof(path), "/proc/%s/stat", pid);
	fp = fopen(path, "r");
	if (!fp || !fgets(buf, sizeof(buf), fp)) {
		perror(path);
		exit(1);
	}
	fclose(fp);
	/* Fields 14 and 15, after the parenthesised name. */
	sscanf(strrchr(buf, ')') + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
	       &ut, &st);
	return ut + st;
}

int main(int argc, char **argv)
{
	static const int bursts[] = { 2, 4, 5, 6, 8, 10, 20, 50, 100, 200, 500 };
	int mainline, bridged, frames, overruns, lossless = 0;

	if (argc != 4) {
		fprintf(stderr, "usage: canbench MAINLINE BRIDGED PID\n");
		return 2;
	}
	mainline = open_can(argv[1]);
	bridged = open_can(argv[2]);

	latency(mainline, bridged, "can0 -> vcan");
	latency(bridged, mainline, "vcan -> can0");

	for (unsigned i = 0; i < sizeof(bursts) / sizeof(bursts[0]); i++) {
		for (int k = 0; k < bursts[i]; k++)
			send_frame(mainline, 0x200 + k);
		drain(bridged, &frames, &overruns);
		printf("bench: burst of %d back to back can0 -> vcan: %d arrived, %d overruns\n",
		       bursts[i], frames, overruns);
		if (frames == bursts[i] && !overruns)
			lossless = bursts[i];
		usleep(100000);
	}
	printf("bench: largest lossless back-to-back burst can0 -> vcan: %d frames (of those tried)\n",
	       lossless);

	sleep(1);
	{
		long hz = sysconf(_SC_CLK_TCK);
		unsigned long long before = cpu_ticks(argv[3]);
		double start = now_us();

		sleep(5);
		double secs = (now_us() - start) / 1e6;
		unsigned long long used = cpu_ticks(argv[3]) - before;
		printf("bench: tavren-cand idle CPU over %.1f s: %.1f %%\n", secs,
		       100.0 * used / hz / secs);
	}
	return 0;
}

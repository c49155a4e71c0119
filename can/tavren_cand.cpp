// tavren-cand: bridges the board's SJA1000, reached through the
// TAVREN_CAN1 register window, to a SocketCAN interface (a vcan).
//
// usage: tavren-cand [--device PATH] [--bitrate BPS] [--clock HZ] IFNAME
//
// Runs in the foreground until SIGTERM or SIGINT, then puts the controller
// back into reset mode and exits 0. Errors: one line on standard error,
// exit status 1 (2 for a bad command line).
#include "bittiming.h"
#include "bridge.h"
#include "sja1000.h"
#include "window.h"

#include <errno.h>
#include <getopt.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char USAGE[] =
	"usage: tavren-cand [--device PATH] [--bitrate BPS] [--clock HZ] IFNAME\n"
	"Bridges the SJA1000 behind the TAVREN_CAN1 register window to the\n"
	"SocketCAN interface IFNAME (an existing, up vcan).\n"
	"  --device PATH   register window (default /dev/TAVREN_CAN1)\n"
	"  --bitrate BPS   CAN bit rate, 1 to 1000000 (default 500000)\n"
	"  --clock HZ      crystal frequency; the CAN clock is half of it\n"
	"                  (default 16000000)\n"
	"  --help          this text\n"
	"Stops on SIGTERM or SIGINT, leaving the controller in reset mode.\n";

constexpr int MODE_TIMEOUT_MS = 500;   // each wait for reset/operating mode
constexpr int TX_TIMEOUT_MS = 1000;    // longest transmission before abort
constexpr int RESTART_MS = 100;        // bus-off to restart
constexpr int SPIN_MS = 20;            // busy polling after the last activity
constexpr uint32_t MAX_BITRATE = 1000000;
constexpr int SOCKET_BUFFER = 1 << 20; // bytes, for bursts from IFNAME

volatile sig_atomic_t stop;

void on_signal(int)
{
	stop = 1;
}

// One error line on standard error.
void fail(const char *fmt, ...)
{
	va_list ap;

	fputs("tavren-cand: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
}

bool parse_number(const char *s, uint32_t max, uint32_t *out)
{
	char *end;

	if (*s < '0' || *s > '9')
		return false;
	errno = 0;
	const unsigned long long v = strtoull(s, &end, 10);
	if (errno || *end || v == 0 || v > max)
		return false;
	*out = uint32_t(v);
	return true;
}

long long now_ms()
{
	timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The raw socket on IFNAME, which must exist, be a CAN interface and be up.
// -1 after reporting why not.
int open_interface(const char *ifname)
{
	ifreq ifr{};

	if (strlen(ifname) >= sizeof(ifr.ifr_name)) {
		fail("interface name too long: %s", ifname);
		return -1;
	}
	const int s = socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
	if (s < 0) {
		fail("cannot open a CAN socket: %s", strerror(errno));
		return -1;
	}
	strcpy(ifr.ifr_name, ifname);
	if (ioctl(s, SIOCGIFINDEX, &ifr) < 0) {
		fail("no interface %s", ifname);
		goto err;
	}
	{
		const int index = ifr.ifr_ifindex;

		if (ioctl(s, SIOCGIFHWADDR, &ifr) < 0 ||
		    ifr.ifr_hwaddr.sa_family != ARPHRD_CAN) {
			fail("%s is not a CAN interface", ifname);
			goto err;
		}
		if (ioctl(s, SIOCGIFFLAGS, &ifr) < 0 || !(ifr.ifr_flags & IFF_UP)) {
			fail("%s is down", ifname);
			goto err;
		}

		// CAN FD and error frames too, so that they are counted when
		// dropped; our own frames never come back (no RECV_OWN_MSGS).
		const int on = 1;
		const can_err_mask_t all_errors = CAN_ERR_MASK;
		const int size = SOCKET_BUFFER;
		setsockopt(s, SOL_CAN_RAW, CAN_RAW_FD_FRAMES, &on, sizeof(on));
		if (setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &all_errors,
			       sizeof(all_errors)) < 0) {
			fail("cannot set up the CAN socket: %s", strerror(errno));
			goto err;
		}
		if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) < 0)
			setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
		if (setsockopt(s, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof(size)) < 0)
			setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));

		sockaddr_can addr{};
		addr.can_family = AF_CAN;
		addr.can_ifindex = index;
		if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
			fail("cannot bind to %s: %s", ifname, strerror(errno));
			goto err;
		}
	}
	return s;
err:
	close(s);
	return -1;
}

// How long an idle bridge sleeps between two looks at the controller: half
// the time in which the receive FIFO (64 bytes, four extended 8-byte
// frames of some 128 bits each) can fill, kept between 0.1 and 10 ms.
long idle_sleep_us(uint32_t bitrate)
{
	const long us = long(256ULL * 1000000 / bitrate);

	return us < 100 ? 100 : us > 10000 ? 10000 : us;
}

void sleep_us(int sock, bool wait_for_socket, long us)
{
	const timespec ts = {0, us * 1000};

	if (wait_for_socket) {
		pollfd p = {sock, POLLIN, 0};
		ppoll(&p, 1, &ts, nullptr);
	} else {
		nanosleep(&ts, nullptr);
	}
}

int run(const sja_regs *regs, int sock, uint32_t bitrate)
{
	bridge b;
	const long idle_us = idle_sleep_us(bitrate);
	long long last_activity = now_ms();

	bridge_init(&b, regs, sock, TX_TIMEOUT_MS, RESTART_MS);
	while (!stop) {
		const long long now = now_ms();
		const int moved = bridge_round(&b, now);

		if (moved < 0)
			return -1;
		if (moved)
			last_activity = now;
		else if (now - last_activity >= SPIN_MS)
			// A readable socket wakes us only when the bridge can take
			// its frame: while a transmission is pending, the buffer is
			// busy or the controller is bus-off, a queued frame would
			// make every wait return at once.
			sleep_us(sock, bridge_takes_frames(&b), idle_us);
	}
	fprintf(stderr,
		"tavren-cand: %lu received, %lu transmitted, %lu CAN FD and %lu "
		"error frames not transmitted, %lu overruns, %lu transmit timeouts, "
		"%lu bus-off, %lu received not delivered (socket full)\n",
		b.stats.received, b.stats.transmitted, b.stats.fd_dropped,
		b.stats.err_dropped, b.stats.overruns, b.stats.tx_timeouts,
		b.stats.bus_offs, b.stats.socket_dropped);
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	static const option options[] = {
		{"device", required_argument, nullptr, 'd'},
		{"bitrate", required_argument, nullptr, 'b'},
		{"clock", required_argument, nullptr, 'c'},
		{"help", no_argument, nullptr, 'h'},
		{nullptr, 0, nullptr, 0},
	};
	const char *device = "/dev/TAVREN_CAN1";
	uint32_t bitrate = 500000, crystal = 16000000;
	int c;

	opterr = 0;
	while ((c = getopt_long(argc, argv, ":", options, nullptr)) != -1) {
		switch (c) {
		case 'd':
			device = optarg;
			break;
		case 'b':
			if (!parse_number(optarg, MAX_BITRATE, &bitrate)) {
				fail("invalid bit rate '%s' (1 to %u)", optarg, MAX_BITRATE);
				return 2;
			}
			break;
		case 'c':
			if (!parse_number(optarg, UINT32_MAX, &crystal) || crystal < 2) {
				fail("invalid clock '%s' (Hz)", optarg);
				return 2;
			}
			break;
		case 'h':
			fputs(USAGE, stdout);
			return 0;
		case ':':
			fail("option %s needs a value (try --help)", argv[optind - 1]);
			return 2;
		default:
			fail("unknown option %s (try --help)", argv[optind - 1]);
			return 2;
		}
	}
	if (optind != argc - 1) {
		fail(optind == argc ? "no interface given (try --help)"
				    : "one interface only (try --help)");
		return 2;
	}
	const char *ifname = argv[optind];

	can_timing t;
	if (can_timing_compute(bitrate, crystal / 2, &t)) {
		fail("no bit timing for %u bit/s at a %u Hz CAN clock", bitrate,
		     crystal / 2);
		return 2;
	}
	const sja_btr btr = can_timing_btr(&t);

	// Opening the window touches no register: a bad interface found
	// afterwards leaves the controller as it was.
	sja_regs regs;
	if (window_open(device, &regs)) {
		if (errno == ENOTTY)
			fail("cannot open %s: not a character device", device);
		else
			fail("cannot open %s: %s", device, strerror(errno));
		return 1;
	}

	const int sock = open_interface(ifname);
	if (sock < 0) {
		window_close(&regs);
		return 1;
	}

	struct sigaction sa{};
	sa.sa_handler = on_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGINT, &sa, nullptr);

	int status = 0;
	if (sja_configure(&regs, &btr, MODE_TIMEOUT_MS)) {
		fail("%s: the controller does not enter reset mode: %s", device,
		     strerror(errno));
		status = 1;
	} else if (sja_leave_reset(&regs, MODE_TIMEOUT_MS)) {
		fail("%s: the controller does not leave reset mode: %s", device,
		     strerror(errno));
		status = 1;
	} else {
		fprintf(stderr,
			"tavren-cand: %s at %u bit/s (BTR0 0x%02x BTR1 0x%02x, "
			"sample point %u.%u%%) bridged to %s\n",
			device, t.bitrate, btr.btr0, btr.btr1, t.sample_point / 10,
			t.sample_point % 10, ifname);
		if (run(&regs, sock, bitrate)) {
			if (errno == ENODEV)
				fail("%s: the controller is gone (its status reads 0xff), "
				     "bridging stopped", device);
			else
				fail("bridging stopped: %s", strerror(errno));
			status = 1;
		}
	}
	if (sja_enter_reset(&regs, MODE_TIMEOUT_MS) && status == 0) {
		fail("%s: the controller does not enter reset mode: %s", device,
		     strerror(errno));
		status = 1;
	}
	window_close(&regs);
	close(sock);
	return status;
}

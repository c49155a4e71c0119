// tavren-cand: bridges the board's SJA1000, reached through the
// TAVREN_CAN1 register window, to a SocketCAN interface (a vcan).
//
// usage: tavren-cand [options] IFNAME
//        tavren-cand --reset [-d PATH]
//
// Runs in the foreground until SIGHUP, SIGINT, SIGQUIT or SIGTERM, then
// puts the controller back into reset mode and exits 0; SIGUSR1 prints the
// summary so far; IFNAME down takes the controller off the bus until it is
// up again. Errors: one line on standard error, exit status 1 (2 for a bad
// command line, 3 for the device in use, 4 for an interface or device the
// bridge does not serve).
#include "bittiming.h"
#include "bridge.h"
#include "interface.h"
#include "monotonic.h"
#include "settings.h"
#include "sja1000.h"
#include "window.h"

#include "TAVREN_CAN1.h"

#include <errno.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stddef.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#ifndef TAVREN_VERSION
#define TAVREN_VERSION "unknown"
#endif

namespace {

// The help text; the defaults and limits are filled in (print_usage).
constexpr const char USAGE[] =
	"usage: tavren-cand [options] IFNAME\n"
	"       tavren-cand --reset [-d PATH]\n"
	"Bridges the SJA1000 behind the TAVREN_CAN1 register window to the\n"
	"SocketCAN interface IFNAME (an existing vcan or vxcan; while it is\n"
	"down, the controller is off the bus).\n"
	"  -d, --device PATH       register window (default %s)\n"
	"  -b, --bitrate BPS       CAN bit rate, 1 to %u (default %u)\n"
	"  -o, --oscillator HZ     the controller's oscillator (crystal), twice the\n"
	"                          CAN clock that ip -details calls clock\n"
	"                          (default %u; --clock HZ is the same)\n"
	"  -p, --poll-interval US  time between two looks at the controller,\n"
	"                          %u to %u (default %u bit times, %u at\n"
	"                          %u kbit/s)\n"
	"  -r, --reset             put the controller in reset mode and exit\n"
	"The controller's settings, as ip link set DEV type can names them:\n"
	"      --sample-point RATIO\n"
	"                          the sample point aimed at, 0.001 to 0.999\n"
	"                          (default 0.875 up to 500 kbit/s, 0.8 up to\n"
	"                          800 kbit/s, 0.75 above)\n"
	"      --sjw N             synchronisation jump width, 1 to %u tq\n"
	"                          (default 1; at most phase-seg2)\n"
	"      --triple-sampling   three samples per bit (BTR1.SAM)\n"
	"      --listen-only       never acknowledge nor transmit (MOD.LOM);\n"
	"                          frames sent on IFNAME are counted, not sent\n"
	"      --presume-ack       a transmission needs no acknowledgement\n"
	"                          (self-test mode, MOD.STM)\n"
	"      --loopback          the bridge's own frames come back on IFNAME\n"
	"                          (self-reception request, CMR.SRR)\n"
	"      --one-shot          no repetition after an error or lost\n"
	"                          arbitration (CMR.AT with the request)\n"
	"      --berr-reporting    every bus error and lost arbitration as an\n"
	"                          error frame (IER.BEIE, IER.ALIE)\n"
	"      --cc-len8-dlc       DLC 9-15 of 8-byte frames in len8_dlc\n"
	"      --restart-ms MS     restart after bus-off after MS ms, 0 to %u\n"
	"                          (default %u; 0: stay bus-off)\n"
	"      --filter ID:MASK[,ID:MASK...]\n"
	"                          only the frames that match reach IFNAME, as\n"
	"                          for candump (ID~MASK: those that do not; 8\n"
	"                          hex digits or above 0x7ff: extended); the\n"
	"                          acceptance filter holds back what it can\n"
	"  -h, --help              this text\n"
	"  -V, --version           the version\n"
	"Stops on SIGHUP, SIGINT, SIGQUIT or SIGTERM, leaving the controller in\n"
	"reset mode; SIGUSR1 prints the counts so far.\n";

constexpr int MODE_TIMEOUT_MS = 500;  // each wait for reset/operating mode
constexpr int TX_TIMEOUT_MS = 1000;   // longest transmission before abort
constexpr uint32_t MAX_RESTART_MS = 3600000;
constexpr int OFF_BUS_LOOK_MS = 10;  // IFNAME down: looks at it this often
constexpr uint32_t MAX_BITRATE = 1000000;
constexpr uint32_t DEFAULT_BITRATE = 500000;
constexpr uint32_t DEFAULT_OSCILLATOR = 16000000;
constexpr uint32_t MIN_POLL_US = 50;
constexpr uint32_t MAX_POLL_US = 100000;
constexpr uint32_t POLL_BIT_TIMES = 256;  // default poll interval
constexpr uint32_t DEFAULT_POLL_LOW_US = 100;
constexpr uint32_t DEFAULT_POLL_HIGH_US = 10000;
// Exit statuses beyond 0 and 1 (an error): those a restart cannot mend,
// which the service unit does not restart on.
// Not served: not a virtual CAN interface, not the register window.
constexpr int EXIT_USAGE = 2;       // a bad command line
constexpr int EXIT_IN_USE = 3;      // another program holds the device's lock
constexpr int EXIT_NOT_SERVED = 4;  // an interface or device not served

// Register window of the controller, for the last-ditch reset of a crash.
int crash_fd = -1;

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

// A decimal number from min to max (min 0 or 1).
bool parse_number(const char *s, uint32_t max, uint32_t *out, uint32_t min = 1)
{
	char *end;

	if (*s < '0' || *s > '9')
		return false;
	errno = 0;
	const unsigned long long v = strtoull(s, &end, 10);
	if (errno || *end || v < min || v > max)
		return false;
	*out = uint32_t(v);
	return true;
}

// A sample point as ip writes it, "0." and one to three decimals, into per
// mille (1 to 999), exactly.
bool parse_sample_point(const char *s, uint32_t *per_mille)
{
	uint32_t v = 0, scale = 1000;

	if (s[0] != '0' || s[1] != '.' || !s[2])
		return false;
	for (s += 2; *s; s++) {
		if (*s < '0' || *s > '9' || scale == 1)
			return false;
		scale /= 10;
		v += uint32_t(*s - '0') * scale;
	}
	if (v == 0)
		return false;
	*per_mille = v;
	return true;
}

// Opens the register window (with its lock); else the exit status, after
// reporting why not.
int open_window(const char *device, sja_regs *regs)
{
	if (!window_open(device, regs))
		return 0;
	if (errno == ENOTTY) {
		fail("cannot open %s: not a character device", device);
		return EXIT_NOT_SERVED;
	}
	if (errno == ENODEV) {
		fail("cannot open %s: not the " TAVREN_CAN1_NAME
		     " register window",
		     device);
		return EXIT_NOT_SERVED;
	}
	if (errno == EWOULDBLOCK) {
		fail("%s is in use by another program (it holds the device's lock)",
		     device);
		return EXIT_IN_USE;
	}
	fail("cannot open %s: %s", device, strerror(errno));
	return 1;
}

// --reset: the controller in reset mode (off the bus).
int reset_controller(const char *device)
{
	sja_regs regs;

	if (const int e = open_window(device, &regs))
		return e;
	const int status = sja_enter_reset(&regs, MODE_TIMEOUT_MS);
	if (status)
		fail("%s: the controller does not enter reset mode: %s", device,
		     strerror(errno));
	window_close(&regs);
	return status ? 1 : 0;
}

// Opens the raw socket on IFNAME; else the exit status, after reporting
// why not.
int open_interface(can_interface *itf)
{
	const char *ifname = itf->name;

	switch (interface_open(itf)) {
	case INTERFACE_OK:
		return 0;
	case INTERFACE_NAME_TOO_LONG:
		fail("interface name too long: %s", ifname);
		break;
	case INTERFACE_NO_SOCKET:
		fail("cannot open a CAN socket: %s", strerror(errno));
		break;
	case INTERFACE_MISSING:
		fail("no interface %s", ifname);
		break;
	case INTERFACE_NOT_CAN:
		fail("%s is not a CAN interface", ifname);
		return EXIT_NOT_SERVED;
	case INTERFACE_KIND_UNKNOWN:
		fail("cannot tell the kind of interface %s: %s", ifname,
		     strerror(errno));
		break;
	case INTERFACE_NOT_VIRTUAL:
		fail("%s is not a virtual CAN interface (vcan, vxcan): bridged, "
		     "its bus's frames would come back onto the bus",
		     ifname);
		return EXIT_NOT_SERVED;
	case INTERFACE_SETUP:
		fail("cannot set up the CAN socket: %s", strerror(errno));
		break;
	case INTERFACE_BIND:
		fail("cannot bind to %s: %s", ifname, strerror(errno));
		break;
	}
	return 1;
}

// The counts; those of a setting only while it is in force.
void print_summary(const bridge *b, const can_interface *itf)
{
	const bridge_stats &s = b->stats;
	const bridge_options &o = b->opt;

	fprintf(stderr,
		"tavren-cand: %lu received, %lu transmitted, %lu CAN FD and %lu "
		"error frames not transmitted, %lu overruns, %lu transmit timeouts, "
		"%lu bus-off (%lu pending transmissions lost), %lu received not "
		"delivered (socket full), %lu dropped by the kernel before the "
		"bridge read them%s",
		s.received, s.transmitted, s.fd_dropped, s.err_dropped,
		s.overruns, s.tx_timeouts, s.bus_offs, s.bus_off_lost,
		s.socket_dropped, interface_kernel_drops(itf),
		bridge_holding(b) ? ", 1 read for transmission and held" : "");
	if (o.listen_only)
		fprintf(stderr, ", %lu not transmitted (listen-only)",
			s.listen_only_dropped);
	if (o.tx_command & SJA_CMR_AT)
		fprintf(stderr, ", %lu failed (one-shot)", s.one_shot_failed);
	if (o.filter)
		fprintf(stderr, ", %lu received filtered out", s.filtered);
	if (o.berr_reporting)
		fprintf(stderr, ", %lu bus errors, %lu arbitration lost",
			s.bus_errors, s.arbitration_lost);
	// The controller's state as the bridge followed it, and its error
	// counters now, by the names ip -details gives them.
	static const char *const state[] = {"ERROR-ACTIVE", "ERROR-WARNING",
					    "ERROR-PASSIVE", "BUS-OFF"};
	static_assert(sizeof(state) / sizeof(state[0]) == SJA_STATES,
		      "a name for every state");
	uint8_t txerr, rxerr;
	fprintf(stderr, "; controller %s", state[b->state]);
	if (!sja_error_counters(b->regs, &txerr, &rxerr))
		fprintf(stderr, ", berr-counter tx %u rx %u", txerr, rxerr);
	fputc('\n', stderr);
}

// The default time between two looks at the controller: half the time in
// which the receive FIFO (64 bytes, four extended 8-byte frames of some
// 128 bits each) can fill, 256 bit times, kept between 0.1 and 10 ms.
uint32_t default_poll_us(uint32_t bitrate)
{
	const uint64_t us = uint64_t(POLL_BIT_TIMES) * 1000000 / bitrate;

	if (us < DEFAULT_POLL_LOW_US)
		return DEFAULT_POLL_LOW_US;
	if (us > DEFAULT_POLL_HIGH_US)
		return DEFAULT_POLL_HIGH_US;
	return uint32_t(us);
}

void print_usage()
{
	printf(USAGE, TAVREN_CAN1_NODE, MAX_BITRATE, DEFAULT_BITRATE,
	       DEFAULT_OSCILLATOR, MIN_POLL_US, MAX_POLL_US, POLL_BIT_TIMES,
	       default_poll_us(DEFAULT_BITRATE), DEFAULT_BITRATE / 1000,
	       CAN_TIMING_SJW_MAX, MAX_RESTART_MS, CAN_RESTART_MS);
}

// A crash (or abort) must not leave the controller on the bus: one write
// of the reset bit, then the signal's own action.
void on_crash(int sig)
{
	const uint8_t rm = SJA_MOD_RM;

	if (crash_fd >= 0 && write(crash_fd, &rm, SJA_MOD) < 0)
		crash_fd = -1;
	raise(sig);
}

// Signals whose default action would end the bridge with the controller
// operating: all of them come through the descriptor returned, blocked
// otherwise, except the synchronous ones, which reset the controller from
// on_crash. -1 on failure.
int take_signals(int window)
{
	static const int crash[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
				    SIGTRAP, SIGABRT, SIGSYS};
	// Left alone: stopped and continued, or ignored by default.
	static const int untouched[] = {SIGKILL, SIGSTOP, SIGCONT,
					SIGTSTP, SIGTTIN, SIGTTOU,
					SIGCHLD, SIGURG,  SIGWINCH};
	struct sigaction sa = {};
	sigset_t set;

	crash_fd = window;
	sa.sa_handler = on_crash;
	sa.sa_flags = SA_RESETHAND;
	sigemptyset(&sa.sa_mask);
	sigfillset(&set);
	for (int sig : crash) {
		sigaction(sig, &sa, nullptr);
		sigdelset(&set, sig);
	}
	for (int sig : untouched)
		sigdelset(&set, sig);
	if (sigprocmask(SIG_BLOCK, &set, nullptr) < 0)
		return -1;
	return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Tells the service manager that the bridge is ready (sd_notify's
// READY=1 on $NOTIFY_SOCKET, a datagram socket; "@" names an abstract
// one): the service then sets IFNAME up. Nothing without it.
void notify_ready()
{
	const char *path = getenv("NOTIFY_SOCKET");
	sockaddr_un addr{};
	static const char ready[] = "READY=1";

	if (!path || (path[0] != '/' && path[0] != '@') ||
	    strlen(path) >= sizeof(addr.sun_path))
		return;
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return;
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path, strlen(path));
	if (path[0] == '@')
		addr.sun_path[0] = '\0';
	const socklen_t len =
		socklen_t(offsetof(sockaddr_un, sun_path) + strlen(path));
	sendto(fd, ready, sizeof(ready) - 1, MSG_NOSIGNAL,
	       reinterpret_cast<const sockaddr *>(&addr), len);
	close(fd);
}

// The bridge at work: what the poll loop and the stop share.
struct session {
	bridge *b;
	const can_interface *itf;
	const char *device;
	int sigfd;
	uint32_t poll_us;
	bool off_bus;  // IFNAME down: the controller in reset mode
};

// Why bridging stopped on a failed round, as one line.
void report_fault(const session *s, int err)
{
	if (s->b->fault == BRIDGE_FAULT_GONE)
		fail("%s: no controller answers (its status reads 0xff), "
		     "bridging stopped",
		     s->device);
	else if (s->b->fault == BRIDGE_FAULT_SOCKET)
		fail("%s: %s, bridging stopped", s->itf->name, strerror(err));
	else
		fail("%s: register access failed: %s, bridging stopped",
		     s->device, strerror(err));
}

// IFNAME went down: the controller goes off the bus (reset mode), as a
// card's does, once the frame in its transmit buffer is done. 0, or -1
// after reporting a failure.
int go_off_bus(session *s)
{
	if (bridge_finish(s->b)) {
		report_fault(s, errno);
		return -1;
	}
	if (sja_enter_reset(s->b->regs, MODE_TIMEOUT_MS)) {
		fail("%s: the controller does not enter reset mode: %s",
		     s->device, strerror(errno));
		return -1;
	}
	bridge_off_bus(s->b);
	s->off_bus = true;
	fprintf(stderr,
		"tavren-cand: %s went down: the controller is off the bus "
		"(reset mode) until %s is up\n",
		s->itf->name, s->itf->name);
	return 0;
}

// What the receive FIFO holds as the controller goes on the bus is from
// before the bridge was there to deliver it (a bridge killed, the
// interface down): released unread, so that only frames received while
// bridging reach IFNAME. -1 after reporting a failure.
int discard_stale(const sja_regs *regs, const char *device)
{
	unsigned n;

	if (sja_discard_received(regs, &n)) {
		fail("%s: register access failed: %s", device, strerror(errno));
		return -1;
	}
	if (n)
		fprintf(stderr,
			"tavren-cand: %u frames received before bridging "
			"began discarded\n",
			n);
	return 0;
}

// IFNAME is up again: the controller back on the bus.
int go_on_bus(session *s)
{
	if (sja_leave_reset(s->b->regs, MODE_TIMEOUT_MS, s->b->opt.mode)) {
		fail("%s: the controller does not leave reset mode: %s",
		     s->device, strerror(errno));
		return -1;
	}
	if (discard_stale(s->b->regs, s->device))
		return -1;
	s->off_bus = false;
	fprintf(stderr, "tavren-cand: %s is up: the controller is on the bus\n",
		s->itf->name);
	return 0;
}

// Follows IFNAME's link state after its socket reported err (0: none, a
// look while off the bus): down takes the controller off the bus, up puts
// it back, deleted ends the bridge. 0, or -1 after reporting why
// bridging stopped.
int follow_link(session *s, int err)
{
	const int st = interface_state(s->itf);

	if (st < 0) {
		// The controller is as it was: the frame in its transmit buffer
		// is counted all the same.
		if (!s->off_bus)
			bridge_finish(s->b);
		fail("%s was deleted, bridging stopped", s->itf->name);
		return -1;
	}
	if (st == 0)
		return s->off_bus ? 0 : go_off_bus(s);
	if (s->off_bus)
		return go_on_bus(s);
	// Up, and it went down and up again since: nothing else is wrong.
	if (err && err != ENETDOWN) {
		fail("%s: %s, bridging stopped", s->itf->name, strerror(err));
		return -1;
	}
	return 0;
}

// Sleeps until deadline (CLOCK_MONOTONIC, ns) or a signal, or until the
// socket is readable when with_frames, or until it reports an error.
// Returns the poll results of the signal descriptor and the socket, and
// whether the sleep ran out.
bool wait_until(long long deadline, int sigfd, int sock, bool with_frames,
		short *sig_events, short *sock_events)
{
	pollfd p[2] = {{sigfd, POLLIN, 0},
		       {sock, short(with_frames ? POLLIN : 0), 0}};
	long long left = deadline - monotonic_ns();

	if (left < 0)
		left = 0;
	const timespec ts = {time_t(left / 1000000000),
			     long(left % 1000000000)};
	const int n = ppoll(p, 2, &ts, nullptr);
	if (n < 0)
		p[0].revents = p[1].revents = 0;
	*sig_events = p[0].revents;
	*sock_events = p[1].revents;
	return n == 0;
}

// The poll loop. Every wake-up runs rounds until nothing moves (at most
// BRIDGE_ROUNDS), then sleeps until the next tick of the poll interval, or
// until the bridge's schedule wants it earlier (the end of the frame on
// the bus while the next one waits, a look at the receive FIFO while frames
// keep coming); the interval then counts from that wake-up. A frame queued
// on IFNAME ends an idle sleep early, but only after a wake-up that found
// nothing to do: while the bus and the queue are idle or only receiving,
// the bridge wakes once per interval, and never more than twice. While
// IFNAME is down the controller is off the bus and the bridge only looks
// at IFNAME, every OFF_BUS_LOOK_MS. 0 after a stopping signal, -1 after
// reporting why bridging stopped.
int run(session *s)
{
	bridge *b = s->b;
	const long long interval = s->poll_us * 1000LL;
	long long tick = monotonic_ns();
	bool idle = false, at_tick = true;
	// Seen empty by the last wait: the next round need not ask it again.
	bool seen_empty = false;

	for (;;) {
		for (int i = 0; !s->off_bus && i < BRIDGE_ROUNDS; i++) {
			const int moved = bridge_round(b, seen_empty);

			seen_empty = false;

			if (moved < 0 && b->fault == BRIDGE_FAULT_SOCKET) {
				// The interface's state shows there as an errno.
				if (follow_link(s, errno))
					return -1;
				break;
			}
			if (moved < 0) {
				report_fault(s, errno);
				return -1;
			}
			idle = i == 0 && !moved;
			if (!moved)
				break;
		}

		const long long now = monotonic_ns();
		if (at_tick) {
			tick += interval;
			// Overslept: no catching up.
			if (tick <= now)
				tick = now + interval;
		}
		short sig_events, sock_events;
		// A readable socket wakes us only when the bridge can take its
		// frame: while a transmission is pending, the buffer is busy or
		// the controller is bus-off, it would wake us at once, again and
		// again.
		const bool with_frames =
			!s->off_bus && idle && bridge_takes_frames(b);
		const long long planned =
			s->off_bus ? now + OFF_BUS_LOOK_MS * 1000000LL
				   : bridge_next_wake_ns(b, tick);
		const bool ran_out =
			wait_until(planned, s->sigfd, s->itf->sock, with_frames,
				   &sig_events, &sock_events);
		const long long woke = monotonic_ns();
		if (!s->off_bus) {
			bridge_woke(b, planned, woke, ran_out && planned > now);
			at_tick = !ran_out || planned >= tick;
			if (!at_tick)
				tick = woke + interval;
			seen_empty = with_frames && !(sock_events & POLLIN);
		} else {
			tick = woke;
			at_tick = true;
		}

		if (sock_events & (POLLERR | POLLHUP | POLLNVAL)) {
			if (follow_link(s, interface_socket_error(s->itf)))
				return -1;
		} else if (s->off_bus && ran_out) {
			if (follow_link(s, 0))
				return -1;
		}
		if (!(sig_events & POLLIN))
			continue;
		signalfd_siginfo si;
		while (read(s->sigfd, &si, sizeof(si)) == ssize_t(sizeof(si))) {
			switch (si.ssi_signo) {
			case SIGHUP:
			case SIGINT:
			case SIGQUIT:
			case SIGTERM:
				return 0;
			case SIGUSR1:
				print_summary(b, s->itf);
				break;
			default:
				// Any other signal ends the bridge as its default
				// action would, once the controller is off the bus.
				sja_enter_reset(b->regs, MODE_TIMEOUT_MS);
				print_summary(b, s->itf);
				signal(int(si.ssi_signo), SIG_DFL);
				sigset_t one;
				sigemptyset(&one);
				sigaddset(&one, int(si.ssi_signo));
				raise(int(si.ssi_signo));
				sigprocmask(SIG_UNBLOCK, &one, nullptr);
				_exit(128 + int(si.ssi_signo));
			}
		}
	}
}

struct options {
	const char *device = TAVREN_CAN1_NODE;
	uint32_t bitrate = DEFAULT_BITRATE;
	uint32_t oscillator = DEFAULT_OSCILLATOR;
	uint32_t poll_us = 0;  // 0: from the bit rate
	bool reset = false;
	const char *ifname = nullptr;
	can_settings can;  // the controller's settings
};

// Long options without a short one.
enum long_only : int {
	OPT_SAMPLE_POINT = 256,
	OPT_SJW,
	OPT_RESTART_MS,
	OPT_FILTER,
	OPT_LISTEN_ONLY,
	OPT_LOOPBACK,
	OPT_PRESUME_ACK,
	OPT_TRIPLE_SAMPLING,
	OPT_ONE_SHOT,
	OPT_BERR_REPORTING,
	OPT_CC_LEN8_DLC,
};

// What the command line asks for.
enum class parsed {
	run,    // the bridge, or --reset
	done,   // --help or --version printed: exit 0
	wrong,  // a bad command line, reported: exit EXIT_USAGE
};

// An argument as an error line shows it: at most SHOWN_MAX bytes, cut
// with "..." beyond (a value of any length is echoed in a line).
constexpr size_t SHOWN_MAX = 64;
const char *shown(const char *arg)
{
	static char buf[SHOWN_MAX + 4];

	if (strlen(arg) <= SHOWN_MAX)
		return arg;
	memcpy(buf, arg, SHOWN_MAX);
	memcpy(buf + SHOWN_MAX, "...", 4);
	return buf;
}

// What getopt_long refused in arg (short: optopt), as a line: a value
// given to a flag, a prefix that names more than one long option (they
// are listed), or an option that does not exist.
const char *what_is_wrong(const char *arg, int optopt, const option *longopts)
{
	static char line[512];

	if (strncmp(arg, "--", 2)) {
		snprintf(line, sizeof(line), "unknown option -%c", optopt);
		return line;
	}
	const char *name = arg + 2;
	const char *eq = strchr(name, '=');
	const size_t len = eq ? size_t(eq - name) : strlen(name);
	const option *match = nullptr;
	int matches = 0;
	for (const option *l = longopts; l->name; l++) {
		if (strncmp(l->name, name, len))
			continue;
		if (strlen(l->name) == len) {
			match = l;
			matches = 1;
			break;
		}
		// Two names of one option (--oscillator, --clock) are one.
		if (!match || match->val != l->val) {
			match = match ? match : l;
			matches++;
		}
	}
	if (matches == 1 && eq && match->has_arg == no_argument) {
		snprintf(line, sizeof(line), "option --%s takes no value",
			 match->name);
		return line;
	}
	if (matches > 1) {
		int n = snprintf(line, sizeof(line),
				 "ambiguous option --%.*s (",
				 int(len < SHOWN_MAX ? len : SHOWN_MAX), name);
		const char *sep = "";
		for (const option *l = longopts;
		     l->name && n < int(sizeof(line)); l++) {
			if (strncmp(l->name, name, len))
				continue;
			n += snprintf(line + n, sizeof(line) - size_t(n),
				      "%s--%s", sep, l->name);
			sep = ", ";
		}
		if (n < int(sizeof(line)))
			snprintf(line + n, sizeof(line) - size_t(n), ")");
		return line;
	}
	snprintf(line, sizeof(line), "unknown option %s", shown(arg));
	return line;
}

// fail() unless o asks for --reset, which takes any option as it comes:
// whether the command line is wrong.
bool refuse(const options *o, const char *fmt, ...)
{
	va_list ap;

	if (o->reset)
		return false;
	fputs("tavren-cand: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	return true;
}

parsed parse_options(int argc, char **argv, options *o)
{
	static const option longopts[] = {
		{"device", required_argument, nullptr, 'd'},
		{"bitrate", required_argument, nullptr, 'b'},
		{"oscillator", required_argument, nullptr, 'o'},
		{"clock", required_argument, nullptr, 'o'},
		{"poll-interval", required_argument, nullptr, 'p'},
		{"reset", no_argument, nullptr, 'r'},
		{"sample-point", required_argument, nullptr, OPT_SAMPLE_POINT},
		{"sjw", required_argument, nullptr, OPT_SJW},
		{"restart-ms", required_argument, nullptr, OPT_RESTART_MS},
		{"filter", required_argument, nullptr, OPT_FILTER},
		{"listen-only", no_argument, nullptr, OPT_LISTEN_ONLY},
		{"loopback", no_argument, nullptr, OPT_LOOPBACK},
		{"presume-ack", no_argument, nullptr, OPT_PRESUME_ACK},
		{"triple-sampling", no_argument, nullptr, OPT_TRIPLE_SAMPLING},
		{"one-shot", no_argument, nullptr, OPT_ONE_SHOT},
		{"berr-reporting", no_argument, nullptr, OPT_BERR_REPORTING},
		{"cc-len8-dlc", no_argument, nullptr, OPT_CC_LEN8_DLC},
		{"help", no_argument, nullptr, 'h'},
		{"version", no_argument, nullptr, 'V'},
		{nullptr, 0, nullptr, 0},
	};
	int c;

	// --reset takes the bridge's options whatever they say (the service
	// passes it the same ones, and a controller must go off the bus even
	// when they no longer make sense): a first pass looks for it, and
	// with it the second takes what it can and reports nothing.
	// ("-": arguments in their order, argv left as it is for the second.)
	opterr = 0;
	while ((c = getopt_long(argc, argv, "-:d:b:o:p:rhV", longopts,
				nullptr)) != -1) {
		if (c == 'r')
			o->reset = true;
	}
	optind = 0;
	while ((c = getopt_long(argc, argv, ":d:b:o:p:rhV", longopts,
				nullptr)) != -1) {
		switch (c) {
		case 'd':
			o->device = optarg;
			break;
		case 'b':
			if (!parse_number(optarg, MAX_BITRATE, &o->bitrate)) {
				if (refuse(o, "invalid bit rate '%s' (1 to %u)",
					   shown(optarg), MAX_BITRATE))
					return parsed::wrong;
			}
			break;
		case 'o':
			if (!parse_number(optarg, UINT32_MAX, &o->oscillator) ||
			    o->oscillator < 2) {
				if (refuse(o,
					   "invalid oscillator frequency '%s' (Hz)",
					   shown(optarg)))
					return parsed::wrong;
			}
			break;
		case 'p':
			if (!parse_number(optarg, MAX_POLL_US, &o->poll_us) ||
			    o->poll_us < MIN_POLL_US) {
				if (refuse(o,
					   "invalid poll interval '%s' (%u to %u us)",
					   shown(optarg), MIN_POLL_US,
					   MAX_POLL_US))
					return parsed::wrong;
			}
			break;
		case 'r':
			o->reset = true;
			break;
		case OPT_SAMPLE_POINT:
			if (!parse_sample_point(optarg, &o->can.sample_point)) {
				if (refuse(o,
					   "invalid sample point '%s' (0.001 to 0.999)",
					   shown(optarg)))
					return parsed::wrong;
			}
			break;
		case OPT_SJW:
			if (!parse_number(optarg, CAN_TIMING_SJW_MAX,
					  &o->can.sjw)) {
				if (refuse(o, "invalid sjw '%s' (1 to %u)",
					   shown(optarg), CAN_TIMING_SJW_MAX))
					return parsed::wrong;
			}
			break;
		case OPT_RESTART_MS:
			if (!parse_number(optarg, MAX_RESTART_MS,
					  &o->can.restart_ms, 0)) {
				if (refuse(o,
					   "invalid restart delay '%s' (0 to %u ms)",
					   shown(optarg), MAX_RESTART_MS))
					return parsed::wrong;
			}
			break;
		case OPT_FILTER:
			if (can_filter_parse(optarg, &o->can.filters)) {
				if (refuse(o,
					   "invalid filter '%s' (ID:MASK or ID~MASK in "
					   "hexadecimal, at most %d)",
					   shown(optarg), CAN_FILTERS_MAX))
					return parsed::wrong;
			}
			break;
		case OPT_LISTEN_ONLY:
			o->can.listen_only = true;
			break;
		case OPT_LOOPBACK:
			o->can.loopback = true;
			break;
		case OPT_PRESUME_ACK:
			o->can.presume_ack = true;
			break;
		case OPT_TRIPLE_SAMPLING:
			o->can.triple_sampling = true;
			break;
		case OPT_ONE_SHOT:
			o->can.one_shot = true;
			break;
		case OPT_BERR_REPORTING:
			o->can.berr_reporting = true;
			break;
		case OPT_CC_LEN8_DLC:
			o->can.cc_len8_dlc = true;
			break;
		case 'h':
			print_usage();
			return parsed::done;
		case 'V':
			puts("tavren-cand " TAVREN_VERSION);
			return parsed::done;
		case ':':
			if (refuse(o, "option %s needs a value (try --help)",
				   argv[optind - 1]))
				return parsed::wrong;
			break;
		default:
			if (refuse(o, "%s (try --help)",
				   what_is_wrong(argv[optind - 1], optopt,
						 longopts)))
				return parsed::wrong;
			break;
		}
	}
	if (o->reset) {
		if (optind != argc) {
			fail("--reset takes no interface (try --help)");
			return parsed::wrong;
		}
		return parsed::run;
	}
	if (optind != argc - 1) {
		fail(optind == argc ? "no interface given (try --help)"
				    : "one interface only (try --help)");
		return parsed::wrong;
	}
	o->ifname = argv[optind];
	return parsed::run;
}

}  // namespace

int main(int argc, char **argv)
{
	options o;

	switch (parse_options(argc, argv, &o)) {
	case parsed::run:
		break;
	case parsed::done:
		return 0;
	case parsed::wrong:
		return EXIT_USAGE;
	}
	if (o.reset)
		return reset_controller(o.device);

	can_timing t;
	switch (can_timing_compute(o.bitrate, o.oscillator / 2, &t,
				   o.can.sample_point, o.can.sjw)) {
	case CAN_TIMING_OK:
		break;
	case CAN_TIMING_NO_SAMPLE_POINT:
		fail("sample point %u.%u%% unreachable at %u bit/s at a %u Hz "
		     "CAN clock",
		     o.can.sample_point / 10, o.can.sample_point % 10,
		     o.bitrate, o.oscillator / 2);
		return EXIT_USAGE;
	default:
		fail("no bit timing for %u bit/s at a %u Hz CAN clock",
		     o.bitrate, o.oscillator / 2);
		return EXIT_USAGE;
	}
	const sja_setup setup = can_settings_setup(&o.can, &t);
	const sja_btr &btr = setup.btr;
	const uint32_t poll_us =
		o.poll_us ? o.poll_us : default_poll_us(o.bitrate);

	// Opening the window and taking its lock touch no register: a bad
	// interface found afterwards leaves the controller as it was.
	sja_regs regs;
	if (const int e = open_window(o.device, &regs))
		return e;

	can_interface itf = {};
	itf.name = o.ifname;
	if (const int e = open_interface(&itf)) {
		window_close(&regs);
		return e;
	}
	const int sigfd = take_signals(window_fd(&regs));
	if (sigfd < 0) {
		fail("cannot take the signals: %s", strerror(errno));
		window_close(&regs);
		close(itf.sock);
		return 1;
	}

	int status = 0;
	// IFNAME's link state is the bus's: down, the controller stays off
	// the bus. A bridge that may set it up (CAP_NET_ADMIN) does so as it
	// starts; the service does it once the bridge is ready.
	bool up = itf.up, configured = false, bridged = false;
	if (sja_configure(&regs, &setup, MODE_TIMEOUT_MS)) {
		fail("%s: the controller does not enter reset mode: %s",
		     o.device, strerror(errno));
		status = 1;
	} else {
		configured = true;
		up = up || !interface_set_up(&itf, true);
		if (up && sja_leave_reset(&regs, MODE_TIMEOUT_MS,
					  sja_mode_bits(&setup))) {
			fail("%s: the controller does not leave reset mode: %s",
			     o.device, strerror(errno));
			status = 1;
		} else {
			bridged = true;
		}
	}
	if (bridged) {
		bridge b;
		char settings[CAN_FILTERS_MAX * 20 + 256];

		can_settings_describe(&o.can, settings, sizeof(settings));
		fprintf(stderr,
			"tavren-cand: %s at %u bit/s (BTR0 0x%02x BTR1 0x%02x, "
			"sample point %u.%u%%, sjw %u, CAN clock %u Hz) bridged to "
			"%s, polled every %u us, receive buffer %d bytes%s\n",
			o.device, t.bitrate, btr.btr0, btr.btr1,
			t.sample_point / 10, t.sample_point % 10, t.sjw,
			o.oscillator / 2, o.ifname, poll_us, itf.rcvbuf,
			settings);
		if (!up)
			fprintf(stderr,
				"tavren-cand: %s is down: the controller is off "
				"the bus (reset mode) until %s is up\n",
				o.ifname, o.ifname);
		else if (discard_stale(&regs, o.device))
			status = 1;
		bridge_init(&b, &regs, itf.sock,
			    {TX_TIMEOUT_MS, MODE_TIMEOUT_MS,
			     int(o.can.restart_ms)});
		b.opt = can_settings_bridge(&o.can, &setup);
		const uint64_t bit_ns =
			(1000000000ULL + t.bitrate / 2) / t.bitrate;
		bridge_set_bit_time(&b, uint32_t(bit_ns));
		session ss = {&b, &itf, o.device, sigfd, poll_us, !up};
		notify_ready();
		if (status || run(&ss))
			status = 1;
		// The frame in the transmit buffer done and counted before the
		// controller goes off the bus; not after a controller fault.
		else if (!ss.off_bus && bridge_finish(&b)) {
			report_fault(&ss, errno);
			status = 1;
		}
		if (sja_enter_reset(&regs, MODE_TIMEOUT_MS) && status == 0) {
			fail("%s: the controller does not enter reset mode: %s",
			     o.device, strerror(errno));
			status = 1;
		}
		print_summary(&b, &itf);
	}
	if (!bridged && sja_enter_reset(&regs, MODE_TIMEOUT_MS) &&
	    status == 0) {
		fail("%s: the controller does not enter reset mode: %s",
		     o.device, strerror(errno));
		status = 1;
	}
	// No one on the bus for IFNAME's senders: down, where that is ours to
	// set (the service does it otherwise).
	if (configured)
		interface_set_up(&itf, false);
	window_close(&regs);
	close(itf.sock);
	close(sigfd);
	return status;
}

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
#include "options.h"
#include "settings.h"
#include "sja1000.h"
#include "window.h"

#include "TAVREN_CAN1.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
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

constexpr int MODE_TIMEOUT_MS = 500;  // each wait for reset/operating mode
constexpr int TX_TIMEOUT_MS = 1000;   // longest transmission before abort
constexpr int OFF_BUS_LOOK_MS = 10;   // IFNAME down: looks at it this often
// Exit statuses beyond 0 and 1 (an error): those a restart cannot mend,
// which the service unit does not restart on.
// Not served: not a virtual CAN interface, not the register window.
constexpr int EXIT_USAGE = 2;       // a bad command line
constexpr int EXIT_IN_USE = 3;      // another program holds the device's lock
constexpr int EXIT_NOT_SERVED = 4;  // an interface or device not served

// Register window of the controller, for the last-ditch reset of a crash.
int crash_fd = -1;

// Opens the register window (with its lock); else the exit status, after
// reporting why not.
int open_window(const char *device, sja_regs *regs)
{
	if (!window_open(device, regs))
		return 0;
	if (errno == ENOTTY) {
		cand_fail("cannot open %s: not a character device", device);
		return EXIT_NOT_SERVED;
	}
	if (errno == ENODEV) {
		cand_fail("cannot open %s: not the " TAVREN_CAN1_NAME
			  " register window",
			  device);
		return EXIT_NOT_SERVED;
	}
	if (errno == EWOULDBLOCK) {
		cand_fail(
			"%s is in use by another program (it holds the device's lock)",
			device);
		return EXIT_IN_USE;
	}
	cand_fail("cannot open %s: %s", device, strerror(errno));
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
		cand_fail("%s: the controller does not enter reset mode: %s",
			  device, strerror(errno));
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
		cand_fail("interface name too long: %s", ifname);
		break;
	case INTERFACE_NO_SOCKET:
		cand_fail("cannot open a CAN socket: %s", strerror(errno));
		break;
	case INTERFACE_MISSING:
		cand_fail("no interface %s", ifname);
		break;
	case INTERFACE_NOT_CAN:
		cand_fail("%s is not a CAN interface", ifname);
		return EXIT_NOT_SERVED;
	case INTERFACE_KIND_UNKNOWN:
		cand_fail("cannot tell the kind of interface %s: %s", ifname,
			  strerror(errno));
		break;
	case INTERFACE_NOT_VIRTUAL:
		cand_fail(
			"%s is not a virtual CAN interface (vcan, vxcan): bridged, "
			"its bus's frames would come back onto the bus",
			ifname);
		return EXIT_NOT_SERVED;
	case INTERFACE_SETUP:
		cand_fail("cannot set up the CAN socket: %s", strerror(errno));
		break;
	case INTERFACE_BIND:
		cand_fail("cannot bind to %s: %s", ifname, strerror(errno));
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
		cand_fail("%s: no controller answers (its status reads 0xff), "
			  "bridging stopped",
			  s->device);
	else if (s->b->fault == BRIDGE_FAULT_SOCKET)
		cand_fail("%s: %s, bridging stopped", s->itf->name,
			  strerror(err));
	else
		cand_fail("%s: register access failed: %s, bridging stopped",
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
		cand_fail("%s: the controller does not enter reset mode: %s",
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
		cand_fail("%s: register access failed: %s", device,
			  strerror(errno));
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
		cand_fail("%s: the controller does not leave reset mode: %s",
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
		cand_fail("%s was deleted, bridging stopped", s->itf->name);
		return -1;
	}
	if (st == 0)
		return s->off_bus ? 0 : go_off_bus(s);
	if (s->off_bus)
		return go_on_bus(s);
	// Up, and it went down and up again since: nothing else is wrong.
	if (err && err != ENETDOWN) {
		cand_fail("%s: %s, bridging stopped", s->itf->name,
			  strerror(err));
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

}  // namespace

int main(int argc, char **argv)
{
	cand_command o;

	switch (cand_parse(argc, argv, &o)) {
	case CAND_RUN:
		break;
	case CAND_HELP_ASKED:
		cand_print_usage(stdout);
		return 0;
	case CAND_VERSION_ASKED:
		puts("tavren-cand " TAVREN_VERSION);
		return 0;
	case CAND_WRONG:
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
		cand_fail(
			"sample point %u.%u%% unreachable at %u bit/s at a %u Hz "
			"CAN clock",
			o.can.sample_point / 10, o.can.sample_point % 10,
			o.bitrate, o.oscillator / 2);
		return EXIT_USAGE;
	default:
		cand_fail("no bit timing for %u bit/s at a %u Hz CAN clock",
			  o.bitrate, o.oscillator / 2);
		return EXIT_USAGE;
	}
	const sja_setup setup = can_settings_setup(&o.can, &t);
	const sja_btr &btr = setup.btr;
	const uint32_t poll_us =
		o.poll_us ? o.poll_us : cand_default_poll_us(o.bitrate);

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
		cand_fail("cannot take the signals: %s", strerror(errno));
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
		cand_fail("%s: the controller does not enter reset mode: %s",
			  o.device, strerror(errno));
		status = 1;
	} else {
		configured = true;
		up = up || !interface_set_up(&itf, true);
		if (up && sja_leave_reset(&regs, MODE_TIMEOUT_MS,
					  sja_mode_bits(&setup))) {
			cand_fail(
				"%s: the controller does not leave reset mode: %s",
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
			cand_fail(
				"%s: the controller does not enter reset mode: %s",
				o.device, strerror(errno));
			status = 1;
		}
		print_summary(&b, &itf);
	}
	if (!bridged && sja_enter_reset(&regs, MODE_TIMEOUT_MS) &&
	    status == 0) {
		cand_fail("%s: the controller does not enter reset mode: %s",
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

// bridge.cpp - one polling round of the bridge.
#include "bridge.h"

#include "error_frames.h"
#include "frame_time.h"
#include "monotonic.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static long long clock_ns(const bridge *b)
{
	return b->clock.now_ns ? b->clock.now_ns(b->clock.ctx) : monotonic_ns();
}

void bridge_init(bridge *b, const sja_regs *regs, int sock,
		 const bridge_limits &limits)
{
	*b = bridge{};
	b->regs = regs;
	b->sock = sock;
	b->limits = limits;
	b->socket_wait_ms = BRIDGE_SOCKET_WAIT_MS;
	b->state = SJA_ERROR_ACTIVE;
	b->restart = BRIDGE_RESTART_WAITING;
	b->tx = BRIDGE_TX_IDLE;
}

void bridge_set_bit_time(bridge *b, uint32_t bit_ns)
{
	b->bit_ns = bit_ns;
	if (b->tx == BRIDGE_TX_AIMING)
		b->tx = BRIDGE_TX_QUEUED;
	b->rx_woken = 0;
}

// The sent frame is done, aborted or gone with a reset: a held frame
// stays held.
static void sent_frame_over(bridge *b)
{
	if (b->tx == BRIDGE_TX_SENT)
		b->tx = BRIDGE_TX_IDLE;
	else if (b->tx == BRIDGE_TX_AIMING || b->tx == BRIDGE_TX_QUEUED)
		b->tx = BRIDGE_TX_HELD;
}

// Writes f to the socket without blocking. While the socket is full
// (its send buffer, or the interface's queue) it waits once, at most
// socket_wait_ms, for room; a frame that still does not fit is dropped and
// counted. A signal ends the wait early, so that a stop is never held up.
static int to_socket(bridge *b, const can_frame *f)
{
	for (bool waited = false;; waited = true) {
		const ssize_t n = send(b->sock, f, sizeof(*f),
				       MSG_DONTWAIT | MSG_NOSIGNAL);

		if (n == ssize_t(sizeof(*f)))
			return 0;
		if (n >= 0)
			errno = EIO;
		// Down: no one can read it there; the bridge follows the
		// interface's state from the socket's error.
		if (n < 0 && errno == ENETDOWN) {
			b->stats.socket_dropped++;
			return 0;
		}
		if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK &&
			       errno != ENOBUFS && errno != EINTR)) {
			b->fault = BRIDGE_FAULT_SOCKET;
			return -1;
		}
		if (waited) {
			b->stats.socket_dropped++;
			return 0;
		}
		pollfd p = {b->sock, POLLOUT, 0};
		poll(&p, 1, b->socket_wait_ms);
	}
}

// Drains the receive FIFO, at most BRIDGE_RX_FRAMES frames; reports an
// overrun after the frames that came before the lost one.
static int receive(bridge *b, uint8_t *sr, int *moved)
{
	bool overrun = false;
	int n = 0;

	for (;; n++) {
		if (*sr == SJA_SR_GONE) {
			b->fault = BRIDGE_FAULT_GONE;
			return -1;
		}
		overrun |= (*sr & SJA_SR_DOS) != 0;
		if (!(*sr & SJA_SR_RBS) || n == BRIDGE_RX_FRAMES)
			break;

		can_frame f;
		if (sja_receive(b->regs, &f))
			return -1;
		if (!b->opt.cc_len8_dlc)
			f.len8_dlc = 0;
		*moved = 1;
		if (b->opt.filter && !can_filter_match(b->opt.filter, &f)) {
			// Let through by the acceptance filter, which is coarser.
			b->stats.filtered++;
		} else {
			if (to_socket(b, &f))
				return -1;
			b->stats.received++;
		}
		if (sja_status(b->regs, sr))
			return -1;
	}
	// Frames keep coming: look again before the FIFO can be half full.
	if (n && b->bit_ns) {
		b->rx_woken += unsigned(n);
		b->rx_look_ns = clock_ns(b) +
				(long long)BRIDGE_RX_LOOK_BITS * b->bit_ns -
				b->late_ns;
	}
	if (overrun) {
		const can_frame e = error_frame_overflow();

		if (sja_clear_overrun(b->regs) || to_socket(b, &e))
			return -1;
		b->stats.overruns++;
		*moved = 1;
	}
	return 0;
}

// With bus-error reporting, each bus error and lost arbitration the
// controller flagged in IR becomes an error frame, from the capture
// register that tells where it happened (reading it arms it again).
static int follow_bus_errors(bridge *b, int *moved)
{
	uint8_t ir, code;

	if (!b->opt.berr_reporting)
		return 0;
	if (sja_interrupts(b->regs, &ir))
		return -1;
	if (ir & SJA_IR_BEI) {
		if (sja_error_code(b->regs, &code))
			return -1;
		const can_frame e = error_frame_bus_error(code);
		b->stats.bus_errors++;
		*moved = 1;
		if (to_socket(b, &e))
			return -1;
	}
	if (ir & SJA_IR_ALI) {
		if (sja_arbitration_lost(b->regs, &code))
			return -1;
		const can_frame e = error_frame_lost_arbitration(code);
		b->stats.arbitration_lost++;
		*moved = 1;
		if (to_socket(b, &e))
			return -1;
	}
	return 0;
}

// Follows the error state. Bus-off puts the controller in reset mode; it
// is restarted after restart_ms, and once its recovery is over (SR.BS
// clear) the restart is reported. now: ns.
static int follow_state(bridge *b, uint8_t sr, long long now, int *moved)
{
	if (!(sr & (SJA_SR_ES | SJA_SR_BS)) && b->state == SJA_ERROR_ACTIVE)
		return 0;

	uint8_t txerr, rxerr;
	if (sja_error_counters(b->regs, &txerr, &rxerr))
		return -1;

	const sja_state now_state = sja_error_state(sr, txerr, rxerr);
	if (b->state == SJA_BUS_OFF) {
		if (now_state == SJA_BUS_OFF) {
			if (b->limits.restart_ms == 0) {
				if (b->restart != BRIDGE_RESTART_NEVER)
					fprintf(stderr,
						"tavren-cand: bus-off, the controller "
						"stays off the bus until tavren-cand is "
						"restarted (restart-ms 0)\n");
				b->restart = BRIDGE_RESTART_NEVER;
				return 0;
			}
			if (b->restart == BRIDGE_RESTART_WAITING &&
			    now - b->bus_off_ns >=
				    b->limits.restart_ms * 1000000LL) {
				if (sja_leave_reset(b->regs,
						    b->limits.mode_timeout_ms,
						    b->opt.mode))
					return -1;
				b->restart = BRIDGE_RESTART_RECOVERING;
				*moved = 1;
			}
			return 0;
		}
		const can_frame e = error_frame_restarted();

		b->state = now_state;
		if (b->restart == BRIDGE_RESTART_RECOVERING)
			b->restart = BRIDGE_RESTART_WAITING;
		*moved = 1;
		return to_socket(b, &e);
	}
	if (now_state == b->state)
		return 0;

	const can_frame e = error_frame_state(now_state, txerr, rxerr);

	b->state = now_state;
	*moved = 1;
	if (now_state == SJA_BUS_OFF) {
		b->stats.bus_offs++;
		b->bus_off_ns = now;
		// Whatever was being sent is gone with the reset.
		// A held frame was never in the controller: it waits for
		// the restart like the socket's frames.
		if (bridge_sending(b))
			b->stats.bus_off_lost++;
		sent_frame_over(b);
		// Rewritten in full after the restart, trusting nothing.
		b->tx_shadow.known = 0;
	}
	return to_socket(b, &e);
}

// Counts the sent frame once SR shows it done, or aborts it at its
// deadline (now: ns).
static int follow_transmission(bridge *b, uint8_t sr, long long now, int *moved)
{
	if (!bridge_sending(b))
		return 0;
	if (sr & SJA_SR_TBS) {
		sent_frame_over(b);
		if (sr & SJA_SR_TCS)
			b->stats.transmitted++;
		else if (b->opt.tx_command & SJA_CMR_AT)
			b->stats.one_shot_failed++;  // its single attempt failed
		*moved = 1;
		return 0;
	}
	if (now < b->tx_deadline_ns)
		return 0;

	const can_frame e = error_frame_tx_timeout();

	if (sja_abort(b->regs))
		return -1;
	sent_frame_over(b);
	b->stats.tx_timeouts++;
	*moved = 1;
	fprintf(stderr,
		"tavren-cand: transmission not completed in %d ms, aborted\n",
		b->limits.tx_timeout_ms);
	return to_socket(b, &e);
}

bool bridge_takes_frames(const bridge *b)
{
	return b->tx == BRIDGE_TX_IDLE && b->state != SJA_BUS_OFF &&
	       (b->sr & SJA_SR_TBS);
}

// Reads the next frame to transmit from the socket and holds it in
// b->next (IDLE -> HELD, SENT -> AIMING): 1 when one was read, 0 when the
// socket is empty, -1 on a socket error. CAN FD and error frames on the
// way are counted and dropped.
static int hold_from_socket(bridge *b, int *moved)
{
	for (;;) {
		canfd_frame f;
		const ssize_t n = recv(b->sock, &f, sizeof(f), MSG_DONTWAIT);

		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return 0;
		if (n <= 0) {
			// A CAN socket has no end of file: 0 is a socket gone bad.
			if (n == 0)
				errno = EPIPE;
			b->fault = BRIDGE_FAULT_SOCKET;
			return -1;
		}
		*moved = 1;
		if (n != ssize_t(CAN_MTU)) {
			b->stats.fd_dropped++;
			continue;
		}
		if (f.can_id & CAN_ERR_FLAG) {
			b->stats.err_dropped++;
			continue;
		}
		// Listen-only: the controller may not send; counted, not kept.
		if (b->opt.listen_only) {
			b->stats.listen_only_dropped++;
			continue;
		}
		memcpy(&b->next, &f, sizeof(b->next));
		if (!b->opt.cc_len8_dlc)
			b->next.len8_dlc = 0;
		b->tx = b->tx == BRIDGE_TX_SENT ? BRIDGE_TX_AIMING
						: BRIDGE_TX_HELD;
		return 1;
	}
}

// Loads the held frame into the transmit buffer and requests its
// transmission (HELD -> SENT), to be aborted after tx_timeout_ms from now
// (ns). With the schedule, the frame's end is reckoned from the clock: at
// the earliest after its bits without stuffing (less the wake-up latency,
// when the bridge wants to be up again), at the latest after all its
// stuff bits and a little slack.
static int send_held(bridge *b, long long now, int *moved)
{
	if (sja_transmit_changed(b->regs, &b->next, &b->tx_shadow,
				 b->opt.tx_command))
		return -1;
	b->tx = BRIDGE_TX_SENT;
	b->tx_deadline_ns = now + b->limits.tx_timeout_ms * 1000000LL;
	*moved = 1;
	if (b->bit_ns) {
		const long long t = clock_ns(b);
		const long long bits = can_frame_bits(&b->next);
		const long long most = bits +
				       can_frame_stuff_bits_max(&b->next) +
				       BRIDGE_TX_SLACK_BITS;

		b->tx_aim_ns =
			t + bits * b->bit_ns - b->late_ns - b->sr_read_ns;
		b->tx_limit_ns = t + most * b->bit_ns;
	}
	return 0;
}

// Starts the next transmission when the buffer is free, from the held
// frame or else the socket's next; with the schedule, reads the frame
// after it from the socket while it is on the bus. A held frame goes
// before anything still in the socket, and waits through bus-off.
// socket_empty: the socket is not asked.
static int transmit_next(bridge *b, long long now, bool socket_empty,
			 int *moved, bool *started)
{
	if (b->state == SJA_BUS_OFF)
		return 0;
	if (!bridge_sending(b) && (b->sr & SJA_SR_TBS)) {
		if (b->tx == BRIDGE_TX_IDLE) {
			if (socket_empty)
				return 0;
			const int got = hold_from_socket(b, moved);
			if (got <= 0)
				return got;
		}
		if (send_held(b, now, moved))
			return -1;
		*started = true;
	}
	if (b->bit_ns && b->tx == BRIDGE_TX_SENT && !socket_empty)
		return hold_from_socket(b, moved) < 0 ? -1 : 0;
	return 0;
}

// Reads SR. AIMING, once the aim has come (the end of the sent frame is
// near), goes on reading SR until the buffer is free or anything else
// wants the round (a frame received, an overrun, bus-off), but not past
// the latest end the frame can have: still busy then (arbitration lost,
// an error, a retransmission), the held frame is QUEUED for the ticks.
static int read_status(bridge *b, uint8_t *sr)
{
	constexpr uint8_t news =
		SJA_SR_TBS | SJA_SR_RBS | SJA_SR_DOS | SJA_SR_BS;

	const bool waiting = b->tx == BRIDGE_TX_AIMING;
	const long long before = waiting ? clock_ns(b) : 0;

	if (sja_status(b->regs, sr))
		return -1;
	if (!waiting)
		return 0;
	const long long after = clock_ns(b);
	// What one read takes is learnt like the wake-up's latency: the
	// bridge aims at having read SR, not at having woken, by the end.
	b->sr_read_ns += (after - before - b->sr_read_ns) / BRIDGE_LATE_WEIGHT;
	if (after < b->tx_aim_ns)
		return 0;
	while (!(*sr & news)) {
		if (clock_ns(b) >= b->tx_limit_ns) {
			b->tx = BRIDGE_TX_QUEUED;
			return 0;
		}
		if (sja_status(b->regs, sr))
			return -1;
	}
	return 0;
}

long long bridge_next_wake_ns(const bridge *b, long long tick_ns)
{
	long long at = tick_ns;

	if (!b->bit_ns)
		return at;
	if (b->tx == BRIDGE_TX_AIMING && b->tx_aim_ns < at)
		at = b->tx_aim_ns;
	if (b->rx_woken && b->rx_look_ns < at)
		at = b->rx_look_ns;
	return at;
}

void bridge_woke(bridge *b, long long planned_ns, long long now_ns,
		 bool timed_out)
{
	b->rx_woken = 0;
	if (!timed_out)
		return;

	long long late = now_ns - planned_ns;
	if (late < 0)
		late = 0;
	if (late > BRIDGE_LATE_MAX_NS)
		late = BRIDGE_LATE_MAX_NS;
	b->late_ns += (late - b->late_ns) / BRIDGE_LATE_WEIGHT;
}

int bridge_round(bridge *b, bool socket_seen_empty)
{
	const long long now = clock_ns(b);
	uint8_t sr;
	int moved = 0, tx_moved = 0;
	bool started = false;

	b->fault = BRIDGE_FAULT_NONE;
	if (read_status(b, &sr) || receive(b, &sr, &moved))
		goto failed;
	b->sr = sr;
	if (follow_bus_errors(b, &moved) || follow_state(b, sr, now, &moved) ||
	    follow_transmission(b, sr, now, &tx_moved) ||
	    transmit_next(b, now, socket_seen_empty, &tx_moved, &started))
		goto failed;
	// With the schedule, a round that started a transmission leaves
	// nothing to do until its end, for which the bridge wakes up: another
	// round now would only read SR again.
	if (!(b->bit_ns && started))
		moved |= tx_moved;
	return moved;
failed:
	if (b->fault == BRIDGE_FAULT_NONE)
		b->fault = BRIDGE_FAULT_REGISTERS;
	return -1;
}

int bridge_finish(bridge *b)
{
	// Its own deadline bounds the wait: a frame no one acknowledges is
	// aborted then, as in any round.
	while (bridge_sending(b)) {
		const long long now = clock_ns(b);
		uint8_t sr;
		int moved = 0;

		if (sja_status(b->regs, &sr))
			return -1;
		if (sr == SJA_SR_GONE) {
			b->fault = BRIDGE_FAULT_GONE;
			return -1;
		}
		if (follow_transmission(b, sr, now, &moved))
			return -1;
		if (bridge_sending(b)) {
			const timespec pause = {0, 100 * 1000};
			nanosleep(&pause, nullptr);
		}
	}
	return 0;
}

void bridge_off_bus(bridge *b)
{
	sent_frame_over(b);
	b->rx_woken = 0;
	// Rewritten in full once back, trusting nothing.
	b->tx_shadow.known = 0;
}

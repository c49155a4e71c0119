// bridge.h - moves frames between a polled SJA1000 and a SocketCAN raw
// socket, one round at a time.
//
// A round: every frame waiting in the receive FIFO goes to the socket in
// the order received; a data overrun becomes an overflow error frame after
// them; a change of error state becomes an error frame; a finished
// transmission is counted, one that takes longer than the timeout is
// aborted and reported; when the transmit buffer is free, the next frame
// from the socket is transmitted. CAN FD frames and error frames from the
// socket are counted and dropped.
//
// With the bit time known (bridge_set_bit_time), the bridge also keeps a
// schedule: while a transmission is on the bus it holds the next frame,
// already read from the socket, and knows when the frame on the bus ends,
// so that the caller wakes up for that end (bridge_next_wake_ns) and the
// round loads the held frame as soon as the buffer is free, after a
// bounded wait on SR around the end; and after a wake-up that received
// frames, it asks for the next look before the receive FIFO can be half
// full. The caller reports each wake-up (bridge_woke), from which the
// bridge learns how late wake-ups come.
#ifndef TAVREN_CAN_BRIDGE_H
#define TAVREN_CAN_BRIDGE_H

#include "filter.h"
#include "sja1000.h"

// Frames taken from the receive FIFO in one round at most (it holds 21 of
// the shortest), so that a round always ends.
constexpr int BRIDGE_RX_FRAMES = 32;

// Rounds one wake-up runs at most while frames keep moving: a transmission
// that completes at once lets the next one start in the same wake-up.
constexpr int BRIDGE_ROUNDS = 16;

// Longest wait for room in a full socket before a frame for it is dropped
// (and counted): long enough for a reader that is merely slow, short
// against the receive FIFO's few milliseconds at high bit rates.
constexpr int BRIDGE_SOCKET_WAIT_MS = 5;

// Bit times in which the receive FIFO can be half full: four extended
// 8-byte frames (some 520 bit times) fill it. While frames keep coming,
// the next look comes that long after the last, its latency allowed for.
constexpr unsigned BRIDGE_RX_LOOK_BITS = 256;

// Bit times the bounded wait on SR goes on past the latest end a frame can
// have (all its stuff bits): the controller sets TBS a little after the
// last bit, and the bridge's clock and the controller's are not one.
constexpr unsigned BRIDGE_TX_SLACK_BITS = 8;

// Wake-up latencies are learnt as a running mean of 1/8 weight; a single
// wake-up counts as at most this late (a stall is not the rule).
constexpr long long BRIDGE_LATE_MAX_NS = 250000;
constexpr int BRIDGE_LATE_WEIGHT = 8;

struct bridge_stats {
	unsigned long received;     // bus -> socket
	unsigned long transmitted;  // socket -> bus, completed
	unsigned long fd_dropped;   // CAN FD frames not transmitted
	unsigned long err_dropped;  // error frames not transmitted
	unsigned long overruns;     // receive FIFO overruns
	unsigned long tx_timeouts;  // transmissions aborted
	unsigned long bus_offs;
	unsigned long bus_off_lost;  // transmissions pending when bus-off came
	unsigned long socket_dropped;  // bus -> socket, no room in the socket
	unsigned long listen_only_dropped;  // socket -> bus, not in listen-only
	unsigned long one_shot_failed;      // single attempts that failed
	unsigned long filtered;             // received, matching no --filter
	unsigned long bus_errors;           // reported with --berr-reporting
	unsigned long arbitration_lost;     // reported with --berr-reporting
};

// The controller's settings the rounds follow, beyond the defaults that
// bridge_init sets (every one off, every frame through).
struct bridge_options {
	uint8_t tx_command = SJA_CMR_TR;  // with SJA_CMR_AT, or SRR for TR
	uint8_t mode = 0;                 // MOD bits to restart with
	bool listen_only = false;  // frames from the socket counted, not sent
	bool berr_reporting = false;  // IR.BEI and IR.ALI as error frames
	bool cc_len8_dlc = false;     // DLC 9-15 carried in len8_dlc
	const can_filter_set *filter = nullptr;  // nullptr: every frame
};

// The bridge's clock, ns: monotonic_ns() unless a test drives its own.
struct bridge_clock {
	long long (*now_ns)(void *ctx);  // nullptr: monotonic_ns()
	void *ctx;
};

// The bridge's bounds on its waits, set once by bridge_init.
struct bridge_limits {
	int tx_timeout_ms;    // longest wait for a transmission
	int mode_timeout_ms;  // longest wait for a change of mode (the restart)
	int restart_ms;       // wait in bus-off before the restart; 0: none
};

// What a failed round failed on.
enum bridge_fault {
	BRIDGE_FAULT_NONE,
	BRIDGE_FAULT_REGISTERS,  // a register access (errno from it)
	BRIDGE_FAULT_GONE,       // SR reads 0xFF: no controller answers
	BRIDGE_FAULT_SOCKET,     // the socket (errno from it)
};

// The transmit side: the frame in the controller's transmit buffer (sent,
// until SR shows it done or it is aborted) and the next one, read from the
// socket ahead of it (held, loaded as soon as the buffer is free). A round
// reads a frame from the socket in IDLE (-> HELD) and, with the schedule,
// in SENT (-> AIMING); it loads a held frame when the buffer is free and
// the controller on the bus (HELD -> SENT); the bounded wait on SR around
// the end gives up (AIMING -> QUEUED); the sent frame done, aborted, lost
// to a bus-off or to reset mode takes SENT to IDLE, AIMING and QUEUED to
// HELD.
enum bridge_tx {
	BRIDGE_TX_IDLE,    // none sent, none held
	BRIDGE_TX_HELD,    // one held, none sent (buffer busy, bus-off, reset)
	BRIDGE_TX_SENT,    // one sent, none held
	BRIDGE_TX_AIMING,  // one sent, the next held: the bridge wakes up for
			   // the end of the one sent and loads it then
	BRIDGE_TX_QUEUED,  // one sent, the next held: loaded at a tick, the end
			   // not seen in the bounded wait
};

// The restart after a bus-off, while the bridge follows one.
enum bridge_restart {
	BRIDGE_RESTART_WAITING,     // for restart_ms since the bus-off
	BRIDGE_RESTART_RECOVERING,  // reset mode left, the bus-off not yet over
	BRIDGE_RESTART_NEVER,       // restart_ms 0: bus-off for good, reported
};

struct bridge {
	const sja_regs *regs;
	int sock;              // raw CAN socket (classic and FD frames)
	bridge_limits limits;  // set by bridge_init
	int socket_wait_ms;    // longest wait for room in the socket
	bridge_options opt;    // set by the caller after bridge_init
	bridge_clock clock;    // set by a test after bridge_init
	// Running state.
	uint8_t sr;  // SR as the last round left it
	sja_state state;
	bridge_restart restart;
	long long bus_off_ns;
	bridge_tx tx;
	long long tx_deadline_ns;  // the sent frame is aborted then
	sja_tx_shadow tx_shadow;   // what the transmit buffer holds
	can_frame next;            // the held frame
	bridge_fault fault;        // why the last round failed
	bridge_stats stats;
	// Schedule (bit_ns 0: none, the caller's ticks only).
	uint32_t bit_ns;
	long long tx_aim_ns;    // wake up then (AIMING): the sent frame's
				// shortest end, less latency and a read of SR
	long long tx_limit_ns;  // the bounded wait on SR ends then
	long long late_ns;      // how late wake-ups come, learnt
	long long sr_read_ns;   // what a read of SR takes, learnt
	unsigned rx_woken;      // frames received since the last wake-up
	long long rx_look_ns;   // next look while frames keep coming
};

// Sets up b for an already configured and started controller.
void bridge_init(bridge *b, const sja_regs *regs, int sock,
		 const bridge_limits &limits);

// One round, at the time b->clock tells. socket_seen_empty: the caller has
// just seen the socket empty (a wait on it timed out), so the round does
// not ask it for a frame to transmit. 1 when anything moved or changed, 0
// when there was nothing to do (with the schedule also when the round
// started a transmission and nothing else: there is nothing to do until
// its end), -1 on failure with b->fault telling where (and errno set for a
// register or socket error).
int bridge_round(bridge *b, bool socket_seen_empty = false);

// Whether a frame is in the transmit buffer, sent and not yet done.
inline bool bridge_sending(const bridge *b)
{
	return b->tx == BRIDGE_TX_SENT || b->tx == BRIDGE_TX_AIMING ||
	       b->tx == BRIDGE_TX_QUEUED;
}

// Whether a frame read from the socket waits to be loaded.
inline bool bridge_holding(const bridge *b)
{
	return b->tx == BRIDGE_TX_HELD || b->tx == BRIDGE_TX_AIMING ||
	       b->tx == BRIDGE_TX_QUEUED;
}

// Whether the next round would take a frame from the socket (the transmit
// buffer is free, nothing is sent or held and the controller is not
// bus-off). Only then is a readable socket worth waking up for.
bool bridge_takes_frames(const bridge *b);

// Waits until the frame in the transmit buffer is done (or aborted at its
// deadline, a transmit timeout) and counts it as a round would: before
// the controller goes off the bus, so that no frame the bus got goes
// uncounted. 0, or -1 as bridge_round.
int bridge_finish(bridge *b);

// The controller was put into reset mode, off the bus (its interface went
// down): nothing is sent, the transmit buffer's bytes are not known. A
// held frame stays held, sent first once it is back.
void bridge_off_bus(bridge *b);

// Turns the schedule on for a bit time of bit_ns (0 turns it off); before
// the first round (the end of a frame already sent is not reckoned again).
void bridge_set_bit_time(bridge *b, uint32_t bit_ns);

// When the bridge wants its next round: tick_ns (the caller's next tick of
// the poll interval), or earlier for the end of the frame on the bus or
// for a look at the receive FIFO while frames keep coming.
long long bridge_next_wake_ns(const bridge *b, long long tick_ns);

// Tells the bridge of a wake-up at now_ns from a sleep meant to end at
// planned_ns; timed_out: the sleep ran out (not ended by a frame or a
// signal), so now_ns - planned_ns is the wake-up's latency.
void bridge_woke(bridge *b, long long planned_ns, long long now_ns,
		 bool timed_out);

#endif

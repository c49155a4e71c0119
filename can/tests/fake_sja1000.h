// fake_sja1000.h - a register file that behaves like a PeliCAN SJA1000 as
// far as the library relies on it, with switches for the faults that the
// emulated board cannot produce (stuck modes, transmissions that never
// complete, error counters, bus-off) and a countdown to an access error.
//
// It keeps a virtual time too, which only the test and register accesses
// move. Timed (bit_ns set), a transmission holds the bus for its frame's
// bits (47 + 8 x DLC standard, 67 + 8 x DLC extended, no data in a remote
// frame; stuff_bits more) and completes by itself when they are over.
#ifndef TAVREN_CAN_FAKE_SJA1000_H
#define TAVREN_CAN_FAKE_SJA1000_H

#include "sja1000.h"

#include <array>
#include <deque>
#include <linux/can.h>
#include <stdint.h>
#include <vector>

// The 13 bytes from register 16 on: frame information, ID, data.
using sja_buffer = std::array<uint8_t, 13>;

struct fake_sja1000 {
	// Switches.
	bool absent = false;         // reads 0xFF everywhere, ignores writes
	bool ignores_reset = false;  // MOD.RM never reads 1
	bool tx_completes = true;    // TR completes at once (else stays busy)
	bool attempt_fails = false;  // a single attempt (TR|AT) fails at once
	int fail_in = -1;            // accesses until one fails with EIO
	uint8_t status_bits = 0;     // SR.ES / SR.BS as the test sets them
	uint8_t txerr = 0, rxerr = 0;
	uint32_t bit_ns = 0;      // 0: transmissions take no time
	unsigned stuff_bits = 0;  // added to every frame sent when timed
	long long access_ns = 0;  // what a register access takes

	// Registers and state.
	uint8_t mod = SJA_MOD_RM, cdr = 0, ier = 0xFF, btr0 = 0xAA, btr1 = 0xAA;
	uint8_t ocr = 0, ewlr = 96;
	uint8_t ir = 0;  // flags raised, shown in IR while enabled in IER
	uint8_t ecc = 0, alc = 0;
	unsigned ecc_reads = 0, alc_reads = 0;
	uint8_t acr[4] = {0x12, 0x34, 0x56, 0x78}, amr[4] = {};
	sja_buffer txbuf{};
	bool tx_busy = false, tcs = false, dos = false;
	std::deque<sja_buffer> fifo;
	long long now_ns = 0;
	long long tx_end_ns = 0;  // when the frame on the bus ends (timed)

	// What the controller did.
	std::vector<sja_buffer> transmitted;
	std::vector<long long> tx_started;  // time of every TR taken
	std::vector<uint8_t> commands;      // every CMR write
	unsigned aborts = 0;
	unsigned accesses = 0;

	sja_regs regs();
	void receive_raw(const sja_buffer &b) { fifo.push_back(b); }
	// Queues a standard frame id with data[0..len) = 0x10 + i.
	void receive_std(uint32_t id, uint8_t len);
	// A frame on the bus: queued when the controller is operating and its
	// acceptance filter (as MOD.AFM, ACR and AMR have it) lets it through.
	// Returns whether it was queued.
	bool bus_frame(const can_frame &fr);
	// The buffer layout of fr, and back.
	static sja_buffer buffer_of(const can_frame &fr);
	static can_frame frame_from(const sja_buffer &b);
	// The acceptance filter as the registers hold it.
	sja_acceptance acceptance() const;
	// Whether the SJA1000's acceptance filter a lets fr through.
	static bool accepts(const sja_acceptance &a, const can_frame &fr);
	void complete_transmission(bool ok);
	uint8_t sr() const;
	// Moves the virtual time on; a timed transmission ends on time.
	void advance(long long ns);
	// The bits a frame in the transmit buffer holds the bus for.
	static unsigned frame_bits(const sja_buffer &b);
	// The virtual time, as a bridge_clock reads it (ctx: the fake).
	static long long clock(void *ctx);

	static int read(void *ctx, unsigned reg, uint8_t *value);
	static int write(void *ctx, unsigned reg, uint8_t value);
};

#endif

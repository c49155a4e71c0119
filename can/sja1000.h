// sja1000.h - the SJA1000 CAN controller in PeliCAN mode, driven through an
// abstract byte register access (32 registers, one byte per access).
//
// The controller is polled, never interrupt driven: the status register SR
// tells when a frame waits in the receive FIFO, when the transmit buffer is
// free, and the error state. Every wait on the controller is bounded.
#ifndef TAVREN_CAN_SJA1000_H
#define TAVREN_CAN_SJA1000_H

#include <linux/can.h>
#include <stdint.h>

// PeliCAN register numbers.
enum sja_reg : unsigned {
	SJA_MOD = 0,    // mode
	SJA_CMR = 1,    // command (write only)
	SJA_SR = 2,     // status (read only)
	SJA_IR = 3,     // interrupt (read clears)
	SJA_IER = 4,    // interrupt enable
	SJA_BTR0 = 6,   // bus timing 0 (reset mode)
	SJA_BTR1 = 7,   // bus timing 1 (reset mode)
	SJA_OCR = 8,    // output control (reset mode)
	SJA_ALC = 11,   // arbitration lost capture
	SJA_ECC = 12,   // error code capture
	SJA_EWLR = 13,  // error warning limit
	SJA_RXERR = 14,
	SJA_TXERR = 15,
	SJA_FI = 16,    // frame information (operating mode)
	SJA_ID = 17,    // first identifier byte (operating mode)
	SJA_ACR0 = 16,  // acceptance code 0-3 (reset mode)
	SJA_AMR0 = 20,  // acceptance mask 0-3 (reset mode)
	SJA_RMC = 29,   // receive message counter
	SJA_CDR = 31,   // clock divider
	SJA_REGISTERS = 32,
};

// MOD bits.
constexpr uint8_t SJA_MOD_RM = 0x01;   // reset mode
constexpr uint8_t SJA_MOD_LOM = 0x02;  // listen only (never acknowledge)
constexpr uint8_t SJA_MOD_STM = 0x04;  // self test (no acknowledge needed)
constexpr uint8_t SJA_MOD_AFM = 0x08;  // single acceptance filter
// CMR bits.
constexpr uint8_t SJA_CMR_TR = 0x01;   // transmission request
constexpr uint8_t SJA_CMR_AT = 0x02;   // abort transmission
constexpr uint8_t SJA_CMR_RRB = 0x04;  // release receive buffer
constexpr uint8_t SJA_CMR_CDO = 0x08;  // clear data overrun
constexpr uint8_t SJA_CMR_SRR = 0x10;  // self reception request
// IR and IER bits.
constexpr uint8_t SJA_IR_ALI = 0x40;  // arbitration lost
constexpr uint8_t SJA_IR_BEI = 0x80;  // bus error
// BTR bits.
constexpr uint8_t SJA_BTR0_SJW_SHIFT = 6;  // sjw - 1 in bits 7:6
constexpr uint8_t SJA_BTR1_SAM = 0x80;     // three samples per bit
// ECC fields: error code, direction, segment.
constexpr uint8_t SJA_ECC_CODE = 0xC0;
constexpr uint8_t SJA_ECC_BIT = 0x00;
constexpr uint8_t SJA_ECC_FORM = 0x40;
constexpr uint8_t SJA_ECC_STUFF = 0x80;
constexpr uint8_t SJA_ECC_RX = 0x20;  // clear: during transmission
constexpr uint8_t SJA_ECC_SEGMENT = 0x1F;
// ALC: the bit at which arbitration was lost.
constexpr uint8_t SJA_ALC_BIT = 0x1F;
// SR bits.
constexpr uint8_t SJA_SR_RBS = 0x01;  // receive buffer status: a frame waits
constexpr uint8_t SJA_SR_DOS = 0x02;  // data overrun: a frame was lost
constexpr uint8_t SJA_SR_TBS = 0x04;  // transmit buffer free
constexpr uint8_t SJA_SR_TCS = 0x08;  // last transmission complete
constexpr uint8_t SJA_SR_ES =
	0x40;  // an error counter reached the warning limit
constexpr uint8_t SJA_SR_BS = 0x80;  // bus off
// SR of a controller no longer there: every bit set (bus-off with frames
// waiting and a transmission complete cannot all be true at once).
constexpr uint8_t SJA_SR_GONE = 0xFF;
// Frame information bits.
constexpr uint8_t SJA_FI_FF = 0x80;   // extended frame
constexpr uint8_t SJA_FI_RTR = 0x40;  // remote frame
constexpr uint8_t SJA_FI_DLC = 0x0F;
// CDR: PeliCAN mode, comparator bypass, CLKOUT off.
constexpr uint8_t SJA_CDR_PELICAN = 0x80;
constexpr uint8_t SJA_CDR_CBP = 0x40;
constexpr uint8_t SJA_CDR_CLKOFF = 0x08;
// OCR: normal output mode, TX0 push-pull.
constexpr uint8_t SJA_OCR_DEFAULT = 0x1A;

// Byte access to the 32 registers. read and write return 0 on success and
// -1 on failure (errno set); ctx is handed back to them.
struct sja_regs {
	int (*read)(void *ctx, unsigned reg, uint8_t *value);
	int (*write)(void *ctx, unsigned reg, uint8_t value);
	void *ctx;
};

// Bus timing registers (see bittiming.h for computing them).
struct sja_btr {
	uint8_t btr0;
	uint8_t btr1;
};

// The acceptance filter: MOD.AFM (single filter) and the four code and mask
// registers (a mask bit set: that bit is not compared). Open: dual filter
// mode, every mask bit set, both filters accept every frame.
struct sja_acceptance {
	bool single;
	uint8_t acr[4];
	uint8_t amr[4];
};
constexpr sja_acceptance SJA_ACCEPT_ALL = {
	false, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};

// The set-up: bus timing, acceptance filter, and the mode and interrupt
// enable bits beyond them.
struct sja_setup {
	sja_btr btr;
	sja_acceptance acceptance = SJA_ACCEPT_ALL;
	uint8_t mode = 0;  // SJA_MOD_LOM, SJA_MOD_STM (AFM from acceptance)
	uint8_t ier = 0;   // SJA_IR_BEI, SJA_IR_ALI: flags the bridge reads
};

// MOD as the set-up has it in operating mode.
uint8_t sja_mode_bits(const sja_setup *s);

enum sja_state {
	SJA_ERROR_ACTIVE,
	SJA_ERROR_WARNING,
	SJA_ERROR_PASSIVE,
	SJA_BUS_OFF,
	SJA_STATES,
};

// Enters reset mode and waits up to timeout_ms for the controller to show
// it. 0 on success, -1 on an access error or timeout (errno ETIMEDOUT).
int sja_enter_reset(const sja_regs *r, int timeout_ms);

// Leaves reset mode (starts taking part in bus traffic) with the mode bits
// mode (sja_mode_bits()) and waits up to timeout_ms. An absent chip
// (reading 0xFF everywhere) never leaves it.
int sja_leave_reset(const sja_regs *r, int timeout_ms, uint8_t mode = 0);

// Full set-up, the controller left in reset mode: PeliCAN, the mode bits,
// the interrupt enable bits (none by default), the acceptance filter (by
// default both filters open to every frame), bus timing, output control,
// error counters cleared. Then sja_leave_reset() with sja_mode_bits()
// starts it.
int sja_configure(const sja_regs *r, const sja_setup *s, int timeout_ms);

// Reads SR into *sr.
int sja_status(const sja_regs *r, uint8_t *sr);

// Loads the transmit buffer with f (classic CAN, DLC 0-8, or 9-15 from
// len8_dlc when len is 8) and writes command to CMR: SJA_CMR_TR, or with
// SJA_CMR_AT for a single attempt, SJA_CMR_SRR for self reception. The
// caller checks SR_TBS first.
int sja_transmit(const sja_regs *r, const can_frame *f,
		 uint8_t command = SJA_CMR_TR);

// The transmit buffer (frame information, identifier, data) as far as it
// is known what it holds: the SJA1000 keeps the buffer's bytes after a
// transmission (it can send them again), so the next frame needs only the
// bytes that differ written (a stream on one identifier: the changed data
// bytes and TR). Zeroed: nothing known.
constexpr unsigned SJA_TX_BYTES = 13;
struct sja_tx_shadow {
	uint8_t bytes[SJA_TX_BYTES];
	uint16_t known;  // bit i: bytes[i] is what register SJA_FI + i holds
};

// sja_transmit() writing only the bytes the shadow does not know to hold
// already, and keeping the shadow true (a failed write forgets its byte).
int sja_transmit_changed(const sja_regs *r, const can_frame *f,
			 sja_tx_shadow *shadow, uint8_t command = SJA_CMR_TR);

// Aborts a pending transmission.
int sja_abort(const sja_regs *r);

// Reads the frame at the head of the receive FIFO into *f and releases it;
// a DLC of 9-15 gives 8 bytes and the DLC in len8_dlc. The caller checks
// SR_RBS first.
int sja_receive(const sja_regs *r, can_frame *f);

// Releases every frame waiting in the receive FIFO unread, and clears the
// data overrun flag: frames the controller took before anyone bridged it
// (at most SJA_RX_FIFO_FRAMES_MAX releases, so that a chip gone mad ends
// the loop). Their count in *released.
constexpr unsigned SJA_RX_FIFO_FRAMES_MAX = 64;
int sja_discard_received(const sja_regs *r, unsigned *released);

// Clears the data overrun flag.
int sja_clear_overrun(const sja_regs *r);

// Reads (and so clears) IR.
int sja_interrupts(const sja_regs *r, uint8_t *ir);

// Reads the error code capture register (which arms it again).
int sja_error_code(const sja_regs *r, uint8_t *ecc);

// Reads the arbitration lost capture register (which arms it again).
int sja_arbitration_lost(const sja_regs *r, uint8_t *alc);

// Reads the transmit and receive error counters.
int sja_error_counters(const sja_regs *r, uint8_t *txerr, uint8_t *rxerr);

// The error state the status bits and counters stand for.
sja_state sja_error_state(uint8_t sr, uint8_t txerr, uint8_t rxerr);

#endif

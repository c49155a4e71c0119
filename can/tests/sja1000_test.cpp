// Register sequences of the controller library against the fake SJA1000.
#include "fake_sja1000.h"
#include "sja1000.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

namespace {

// Whole milliseconds since a CLOCK_MONOTONIC reading; a time from another clock gives nonsense.
// The nanosecond difference may be negative and the seconds make up for it: from 1.9 s to 2.1 s is
// 1000 - 800 = 200.
long long elapsed_ms(const timespec &since)
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - since.tv_sec) * 1000LL +
	       (now.tv_nsec - since.tv_nsec) / 1000000;
}

TEST(Sja1000, ConfigureSetsPeliCanOpenFiltersTimingAndOutput)
{
	fake_sja1000 f;
	f.mod = 0;  // operating, as after an earlier run
	f.txerr = 7;
	f.rxerr = 9;
	const sja_regs r = f.regs();
	sja_setup setup;
	setup.btr = {0x03, 0x1C};

	ASSERT_EQ(0, sja_configure(&r, &setup, 50));
	EXPECT_EQ(SJA_MOD_RM, f.mod) << "left in reset mode, dual filter";
	EXPECT_EQ(0xC8, f.cdr);
	EXPECT_EQ(0, f.ier);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(0x00, f.acr[i]) << i;
		EXPECT_EQ(0xFF, f.amr[i]) << i;
	}
	EXPECT_EQ(0x03, f.btr0);
	EXPECT_EQ(0x1C, f.btr1);
	EXPECT_EQ(0x1A, f.ocr);
	EXPECT_EQ(0, f.txerr);
	EXPECT_EQ(0, f.rxerr);

	ASSERT_EQ(0, sja_leave_reset(&r, 50));
	EXPECT_EQ(0, f.mod);
}

TEST(Sja1000, AbsentChipNeverLeavesResetAndTheWaitIsBounded)
{
	fake_sja1000 f;
	f.absent = true;
	const sja_regs r = f.regs();
	sja_setup btr;
	btr.btr = {0, 0x1C};
	timespec start;

	ASSERT_EQ(0, sja_configure(&r, &btr, 50))
		<< "0xFF has the reset bit set";
	clock_gettime(CLOCK_MONOTONIC, &start);
	errno = 0;
	EXPECT_EQ(-1, sja_leave_reset(&r, 200));
	EXPECT_EQ(ETIMEDOUT, errno);
	const long long ms = elapsed_ms(start);
	EXPECT_GE(ms, 200);
	EXPECT_LT(ms, 1000);
}

TEST(Sja1000, ControllerThatIgnoresResetTimesOut)
{
	fake_sja1000 f;
	f.ignores_reset = true;
	f.mod = 0;
	const sja_regs r = f.regs();
	sja_setup btr;
	btr.btr = {0, 0x1C};

	errno = 0;
	EXPECT_EQ(-1, sja_configure(&r, &btr, 30));
	EXPECT_EQ(ETIMEDOUT, errno);
	EXPECT_EQ(0xAA, f.btr0) << "nothing configured outside reset mode";
}

TEST(Sja1000, AccessErrorsAreReturned)
{
	sja_setup btr;
	btr.btr = {0, 0x1C};
	// Configuration takes 19 accesses; each of them may fail.
	for (int n = 0; n <= 19; n++) {
		fake_sja1000 f;
		f.fail_in = n;
		const sja_regs r = f.regs();
		errno = 0;
		if (n == 19) {
			EXPECT_EQ(0, sja_configure(&r, &btr, 50));
			break;
		}
		EXPECT_EQ(-1, sja_configure(&r, &btr, 50)) << "access " << n;
		EXPECT_EQ(EIO, errno) << "access " << n;
	}
}

// One frame in both forms, the can_frame side and the controller's bytes, so that the same table
// drives the transmit and the receive test.
struct frame_case {
	const char *name;
	canid_t id;
	uint8_t len;
	// The ID is left-aligned: 0x123 << 5 = 0x2460 gives 0x24, 0x60, and 0x1ABCDE12 << 3 gives
	// 0xD5, 0xE6, 0xF0, 0x90. The first byte adds 0x80 for extended and 0x40 for remote to the
	// length, so 0xC8 is an extended remote frame with DLC 8.
	sja_buffer bytes;  // frame information, ID, data as on the controller
	// Remote frames keep their DLC but have no data bytes: DLC 4 still uses only 3.
	unsigned used;     // bytes of the buffer that carry the frame
};

// clang-format off
const frame_case FRAMES[] = {
	{"standard, 2 bytes", 0x123, 2, {0x02, 0x24, 0x60, 0x10, 0x11}, 5},
	{"standard 0x7FF, 8 bytes", 0x7FF, 8,
	 {0x08, 0xFF, 0xE0, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 11},
	{"standard 0, no data", 0x000, 0, {0x00, 0x00, 0x00}, 3},
	{"extended 0x1ABCDE12, 3 bytes", CAN_EFF_FLAG | 0x1ABCDE12, 3,
	 {0x83, 0xD5, 0xE6, 0xF0, 0x90, 0x10, 0x11, 0x12}, 8},
	{"extended 0x1FFFFFFF, 8 bytes", CAN_EFF_FLAG | 0x1FFFFFFF, 8,
	 {0x88, 0xFF, 0xFF, 0xFF, 0xF8, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}, 13},
	{"extended 0x00000001, no data", CAN_EFF_FLAG | 0x1, 0,
	 {0x80, 0x00, 0x00, 0x00, 0x08}, 5},
	{"standard remote, DLC 0", CAN_RTR_FLAG | 0x321, 0, {0x40, 0x64, 0x20}, 3},
	{"standard remote, DLC 4", CAN_RTR_FLAG | 0x001, 4, {0x44, 0x00, 0x20}, 3},
	{"extended remote, DLC 8", CAN_EFF_FLAG | CAN_RTR_FLAG | 0x10000000, 8,
	 {0xC8, 0x80, 0x00, 0x00, 0x00}, 5},
};
// clang-format on

can_frame frame_of(const frame_case &c)
{
	// Zeroed because the receive test compares all eight data bytes, including those past len.
	can_frame fr{};
	fr.can_id = c.id;
	fr.len = c.len;
	if (!(c.id & CAN_RTR_FLAG)) {
		for (uint8_t i = 0; i < c.len; i++)
			fr.data[i] = uint8_t(0x10 + i);
	}
	return fr;
}

TEST(Sja1000, TransmitLaysOutEveryFrameKind)
{
	for (const auto &c : FRAMES) {
		fake_sja1000 f;
		f.mod = 0;
		const sja_regs r = f.regs();
		const can_frame fr = frame_of(c);

		ASSERT_EQ(0, sja_transmit(&r, &fr)) << c.name;
		ASSERT_EQ(1u, f.transmitted.size()) << c.name;
		// Zero past the frame, as is the fake's buffer at the start, so a stray nonzero byte
		// written behind the frame fails the comparison.
		sja_buffer want{};
		memcpy(want.data(), c.bytes.data(), c.used);
		EXPECT_EQ(want, f.transmitted[0]) << c.name;
		EXPECT_EQ(std::vector<uint8_t>{SJA_CMR_TR}, f.commands)
			<< c.name;
	}
}

// With a shadow of the transmit buffer only the bytes that differ are
// written, and the buffer ends up as a full load would leave it.
TEST(Sja1000, TransmitChangedWritesOnlyWhatDiffers)
{
	struct step {
		canid_t id;
		uint8_t len, first;  // data[i] = first + i
		unsigned writes;     // besides TR
	} steps[] = {
		{0x7, 2, 0x00, 5},  // nothing known: all, zeros too
		{0x123, 8, 0xA0, 11},
		{0x123, 8, 0xA0, 0},  // the same frame again
		{0x124, 8, 0xA0, 1},  // the identifier's low bits
		{0x124, 8, 0xA1, 8},  // every data byte
		{0x124, 4, 0xA1, 1},  // the DLC only
		{CAN_RTR_FLAG | 0x124, 4, 0xA1, 1},  // FI; no data written
		{0x124, 8, 0xA1, 1},                 // FI; the data still there
		{CAN_EFF_FLAG | 0x124, 0, 0,
		 5},  // FI and four identifier bytes
		{CAN_EFF_FLAG | 0x125, 2, 0xA1,
		 4},  // FI, an identifier byte, data
	};
	fake_sja1000 f;
	f.mod = 0;
	const sja_regs r = f.regs();
	sja_tx_shadow shadow{};
	for (const auto &st : steps) {
		can_frame fr{};
		fr.can_id = st.id;
		fr.len = st.len;
		for (uint8_t i = 0; i < st.len; i++)
			fr.data[i] = uint8_t(st.first + i);
		const unsigned before = f.accesses;
		ASSERT_EQ(0, sja_transmit_changed(&r, &fr, &shadow)) << st.id;
		EXPECT_EQ(st.writes + 1, f.accesses - before)
			<< std::hex << st.id;
		EXPECT_EQ(SJA_CMR_TR, f.commands.back());

		fake_sja1000 full;
		full.mod = 0;
		const sja_regs rf = full.regs();
		ASSERT_EQ(0, sja_transmit(&rf, &fr));
		EXPECT_EQ(full.transmitted.back(), f.transmitted.back())
			<< std::hex << st.id;
	}

	// A failed write: the frame is not requested, and the bytes it did
	// not get written are written on the next try.
	can_frame fr{};
	fr.can_id = CAN_EFF_FLAG | 0x125;
	fr.len = 2;
	fr.data[0] = 0x11;
	fr.data[1] = 0x22;
	const size_t sent = f.transmitted.size();
	f.fail_in = 0;
	EXPECT_EQ(-1, sja_transmit_changed(&r, &fr, &shadow));
	EXPECT_EQ(sent, f.transmitted.size());
	const unsigned before = f.accesses;
	ASSERT_EQ(0, sja_transmit_changed(&r, &fr, &shadow));
	EXPECT_EQ(3u, f.accesses - before);
	EXPECT_EQ(0x11, f.transmitted.back()[5]);
	EXPECT_EQ(0x22, f.transmitted.back()[6]);
}

TEST(Sja1000, ReceiveDecodesEveryFrameKindAndReleasesTheBuffer)
{
	for (const auto &c : FRAMES) {
		fake_sja1000 f;
		f.mod = 0;
		const sja_regs r = f.regs();
		sja_buffer raw = c.bytes;
		// Bytes past the frame are garbage left in the FIFO.
		for (unsigned i = c.used; i < raw.size(); i++)
			raw[i] = 0xEE;
		f.receive_raw(raw);

		can_frame got;
		// The pattern exposes fields that sja_receive leaves unset. Data bytes past the length
		// must come back as 0, neither 0x5A nor the 0xEE from the FIFO.
		memset(&got, 0x5A, sizeof(got));
		ASSERT_EQ(0, sja_receive(&r, &got)) << c.name;
		const can_frame want = frame_of(c);
		EXPECT_EQ(want.can_id, got.can_id) << c.name;
		EXPECT_EQ(want.len, got.len) << c.name;
		EXPECT_EQ(0, memcmp(want.data, got.data, 8)) << c.name;
		EXPECT_TRUE(f.fifo.empty()) << c.name;
		EXPECT_EQ(std::vector<uint8_t>{SJA_CMR_RRB}, f.commands)
			<< c.name;
	}
}

// Frames taken before anyone bridged the controller: released unread, the
// overrun cleared; an empty FIFO costs one look; a chip that keeps showing
// a frame is given up on.
TEST(Sja1000, DiscardReceivedEmptiesTheFifoUnread)
{
	struct discard_case {
		unsigned queued;
		bool overrun;
		unsigned released, commands;
	};
	const discard_case CASES[] = {{0, false, 0, 0},
				      {1, false, 1, 1},
				      {3, true, 3, 4},
				      {21, false, 21, 21}};
	for (const discard_case &c : CASES) {
		fake_sja1000 f;
		f.mod = 0;
		for (unsigned i = 0; i < c.queued; i++)
			f.receive_std(0x100 + i, 2);
		f.dos = c.overrun;
		const sja_regs r = f.regs();
		unsigned released = 99;
		ASSERT_EQ(0, sja_discard_received(&r, &released)) << c.queued;
		EXPECT_EQ(c.released, released) << c.queued;
		EXPECT_TRUE(f.fifo.empty()) << c.queued;
		EXPECT_FALSE(f.dos) << c.queued;
		EXPECT_EQ(c.commands, f.commands.size()) << c.queued;
	}
	fake_sja1000 absent;
	absent.absent = true;
	const sja_regs r = absent.regs();
	unsigned released = 0;
	EXPECT_EQ(0, sja_discard_received(&r, &released));
	EXPECT_EQ(SJA_RX_FIFO_FRAMES_MAX, released);
}

TEST(Sja1000, ReceivedDlcAboveEightMeansEightBytes)
{
	fake_sja1000 f;
	f.mod = 0;
	const sja_regs r = f.regs();
	// Frame information 0x0F claims 15 bytes. Data starts after the two ID bytes, so data[7] is 8,
	// and the 9 and 10 behind it must not count.
	f.receive_raw({0x0F, 0x24, 0x60, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

	can_frame got;
	ASSERT_EQ(0, sja_receive(&r, &got));
	EXPECT_EQ(8, got.len);
	EXPECT_EQ(8, got.data[7]);
}

TEST(Sja1000, ErrorStateFromStatusAndCounters)
{
	struct {
		uint8_t sr, tx, rx;
		sja_state want;
		// clang-format off
	} cases[] = {
		{0, 0, 0, SJA_ERROR_ACTIVE},
		{0, 95, 95, SJA_ERROR_ACTIVE},
		{SJA_SR_ES, 96, 0, SJA_ERROR_WARNING},
		{SJA_SR_ES, 0, 127, SJA_ERROR_WARNING},
		{SJA_SR_ES, 128, 0, SJA_ERROR_PASSIVE},
		{SJA_SR_ES, 3, 200, SJA_ERROR_PASSIVE},
		{SJA_SR_BS | SJA_SR_ES, 255, 0, SJA_BUS_OFF},
		{SJA_SR_BS, 0, 0, SJA_BUS_OFF},
	};
	// clang-format on
	for (const auto &c : cases)
		EXPECT_EQ(c.want, sja_error_state(c.sr, c.tx, c.rx))
			<< int(c.sr) << " " << int(c.tx) << " " << int(c.rx);
}

}  // namespace

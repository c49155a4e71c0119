// The bridge's rounds against the fake SJA1000, with a SOCK_SEQPACKET
// socket pair standing in for the raw CAN socket (one frame per message,
// classic frames 16 bytes, CAN FD frames 72).
#include "bridge.h"
#include "fake_sja1000.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <linux/can/error.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <limits.h>
#include <unistd.h>
#include <vector>

namespace {

// The bounds the bridge runs with, restart_ms as given.
bridge_limits limits(int restart_ms = 100)
{
	return bridge_limits{1000, 500, restart_ms};
}

class Bridge : public ::testing::Test {
protected:
	void SetUp() override
	{
		int sv[2];
		ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv));
		ours = sv[0];
		app = sv[1];
		f.mod = 0;
		regs = f.regs();
		init(&f, &regs);
	}
	// A bridge on r, on the virtual time of fake.
	void init(fake_sja1000 *fake, const sja_regs *r, int restart_ms = 100)
	{
		bridge_init(&b, r, ours, limits(restart_ms));
		b.clock = bridge_clock{fake_sja1000::clock, fake};
		clocked = fake;
	}
	// One round at ms on the virtual time.
	int round_at(long long ms, bool socket_seen_empty = false)
	{
		clocked->now_ns = ms * 1000000;
		return bridge_round(&b, socket_seen_empty);
	}
	void TearDown() override
	{
		close(ours);
		close(app);
	}

	// What the application side reads, until nothing more is there.
	std::vector<can_frame> app_frames()
	{
		std::vector<can_frame> v;
		can_frame fr;
		while (recv(app, &fr, sizeof(fr), MSG_DONTWAIT) ==
		       ssize_t(sizeof(fr)))
			v.push_back(fr);
		return v;
	}
	void app_send(canid_t id, uint8_t len, uint8_t first = 0xA0)
	{
		can_frame fr{};
		fr.can_id = id;
		fr.len = len;
		for (uint8_t i = 0; i < len; i++)
			fr.data[i] = uint8_t(first + i);
		ASSERT_EQ(ssize_t(sizeof(fr)), send(app, &fr, sizeof(fr), 0));
	}

	fake_sja1000 f;
	sja_regs regs;
	bridge b;
	fake_sja1000 *clocked = &f;
	int ours = -1, app = -1;
};

TEST_F(Bridge, IdleRoundDoesNothing)
{
	EXPECT_EQ(0, round_at(0));
	EXPECT_TRUE(app_frames().empty());
	EXPECT_TRUE(f.commands.empty());
}

TEST_F(Bridge, ReceivedFramesReachTheSocketInOrder)
{
	for (uint32_t id = 0x100; id < 0x105; id++)
		f.receive_std(id, uint8_t(id - 0x100));

	EXPECT_EQ(1, round_at(0));
	const auto got = app_frames();
	ASSERT_EQ(5u, got.size());
	for (unsigned i = 0; i < 5; i++) {
		EXPECT_EQ(0x100 + i, got[i].can_id);
		EXPECT_EQ(i, got[i].len);
		for (unsigned j = 0; j < i; j++)
			EXPECT_EQ(0x10 + j, got[i].data[j]);
	}
	EXPECT_TRUE(f.fifo.empty());
	EXPECT_EQ(5u, b.stats.received);
}

TEST_F(Bridge, OverrunIsReportedAfterTheFramesBeforeIt)
{
	f.receive_std(0x1, 1);
	f.receive_std(0x2, 2);
	f.dos = true;

	EXPECT_EQ(1, round_at(0));
	const auto got = app_frames();
	ASSERT_EQ(3u, got.size());
	EXPECT_EQ(0x1u, got[0].can_id);
	EXPECT_EQ(0x2u, got[1].can_id);
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_CRTL, got[2].can_id);
	EXPECT_EQ(8, got[2].len);
	EXPECT_EQ(CAN_ERR_CRTL_RX_OVERFLOW, got[2].data[1]);
	EXPECT_FALSE(f.dos) << "overrun cleared";
	EXPECT_EQ(1u, b.stats.overruns);

	EXPECT_EQ(0, round_at(1)) << "reported once";
	EXPECT_TRUE(app_frames().empty());
}

TEST_F(Bridge, SocketFramesAreTransmittedInOrderOneAtATime)
{
	f.tx_completes = false;
	app_send(0x10, 1);
	app_send(CAN_EFF_FLAG | 0x12345, 2);
	app_send(CAN_RTR_FLAG | 0x7, 0);

	EXPECT_EQ(1, round_at(0));
	ASSERT_EQ(1u, f.transmitted.size());
	EXPECT_EQ(0, round_at(1)) << "the buffer is still busy";
	EXPECT_EQ(1u, f.transmitted.size());

	f.complete_transmission(true);
	EXPECT_EQ(1, round_at(2));
	ASSERT_EQ(2u, f.transmitted.size());
	f.complete_transmission(true);
	EXPECT_EQ(1, round_at(3));
	ASSERT_EQ(3u, f.transmitted.size());
	f.complete_transmission(true);
	EXPECT_EQ(1, round_at(4));
	EXPECT_EQ(0, round_at(5));

	EXPECT_EQ((sja_buffer{0x01, 0x02, 0x00, 0xA0}), f.transmitted[0]);
	EXPECT_EQ((sja_buffer{0x82, 0x00, 0x09, 0x1A, 0x28, 0xA0, 0xA1}),
		  f.transmitted[1]);
	EXPECT_EQ((sja_buffer{0x40, 0x00, 0xE0}), f.transmitted[2]);
	EXPECT_EQ(3u, b.stats.transmitted);
	EXPECT_TRUE(app_frames().empty()) << "nothing sent back";
}

TEST_F(Bridge, CanFdAndErrorFramesAreCountedNotTransmitted)
{
	canfd_frame fd{};
	fd.can_id = 0x55;
	fd.len = 12;
	ASSERT_EQ(ssize_t(CANFD_MTU), send(app, &fd, CANFD_MTU, 0));
	app_send(CAN_ERR_FLAG | CAN_ERR_CRTL, 8);
	app_send(0x66, 1);

	EXPECT_EQ(1, round_at(0));
	ASSERT_EQ(1u, f.transmitted.size());
	EXPECT_EQ((sja_buffer{0x01, 0x0C, 0xC0, 0xA0}), f.transmitted[0]);
	EXPECT_EQ(1u, b.stats.fd_dropped);
	EXPECT_EQ(1u, b.stats.err_dropped);
}

TEST_F(Bridge, TransmissionThatNeverCompletesIsAbortedAndTheBridgeGoesOn)
{
	f.tx_completes = false;
	app_send(0x1, 0);
	app_send(0x2, 0);

	EXPECT_EQ(1, round_at(5000));
	EXPECT_EQ(0, round_at(5999));
	EXPECT_EQ(0u, f.aborts);
	EXPECT_TRUE(app_frames().empty());

	EXPECT_EQ(1, round_at(6000));
	EXPECT_EQ(1u, f.aborts);
	EXPECT_EQ(1u, b.stats.tx_timeouts);
	const auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_TX_TIMEOUT, got[0].can_id);
	EXPECT_EQ(8, got[0].len);

	f.tx_completes = true;
	EXPECT_EQ(1, round_at(6001));
	ASSERT_EQ(2u, f.transmitted.size());
	EXPECT_EQ((sja_buffer{0x00, 0x00, 0x40}), f.transmitted[1]);
	EXPECT_EQ(1, round_at(6002));
	EXPECT_EQ(1u, b.stats.transmitted);
}

TEST_F(Bridge, ErrorStateChangesAreReported)
{
	struct step {
		uint8_t status, tx, rx;
		canid_t id;  // 0: no frame expected
		uint8_t data1;
		// clang-format off
	} steps[] = {
		{0, 50, 0, 0, 0},
		{SJA_SR_ES, 96, 0, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING},
		{SJA_SR_ES, 100, 0, 0, 0},
		{SJA_SR_ES, 128, 0, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE},
		{SJA_SR_ES, 120, 0, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING},
		{0, 90, 0, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_ACTIVE},
		{SJA_SR_ES, 0, 127, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_RX_WARNING},
		{0, 0, 0, CAN_ERR_FLAG | CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_ACTIVE},
	};
	// clang-format on
	long long t = 0;
	for (const auto &s : steps) {
		f.status_bits = s.status;
		f.txerr = s.tx;
		f.rxerr = s.rx;
		EXPECT_EQ(s.id ? 1 : 0, round_at(t++));
		const auto got = app_frames();
		if (!s.id) {
			EXPECT_TRUE(got.empty()) << t;
			continue;
		}
		ASSERT_EQ(1u, got.size()) << t;
		EXPECT_EQ(s.id, got[0].can_id) << t;
		EXPECT_EQ(s.data1, got[0].data[1]) << t;
		EXPECT_EQ(s.tx, got[0].data[6]) << t;
		EXPECT_EQ(s.rx, got[0].data[7]) << t;
	}
}

TEST_F(Bridge, BusOffIsReportedThenTheControllerRestarts)
{
	f.tx_completes = false;
	app_send(0x1, 0);
	EXPECT_EQ(1, round_at(0));

	// Bus-off: the controller drops into reset mode by itself.
	f.status_bits = SJA_SR_BS | SJA_SR_ES;
	f.txerr = 255;
	f.mod = SJA_MOD_RM;
	f.complete_transmission(false);
	app_send(0x2, 0);
	EXPECT_EQ(1, round_at(10));
	auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_BUSOFF, got[0].can_id);
	EXPECT_EQ(1u, b.stats.bus_offs);
	EXPECT_EQ(1u, b.stats.bus_off_lost) << "the pending frame is counted";

	EXPECT_EQ(0, round_at(109)) << "nothing sent while bus-off";
	EXPECT_EQ(1u, f.transmitted.size());
	EXPECT_EQ(SJA_MOD_RM, f.mod);

	EXPECT_EQ(1, round_at(110));
	EXPECT_EQ(0, f.mod) << "restart: recovery begins";
	EXPECT_EQ(0, round_at(111)) << "recovery under way";
	EXPECT_TRUE(app_frames().empty());

	f.status_bits = 0;
	f.txerr = 0;
	f.tx_completes = true;
	EXPECT_EQ(1, round_at(200));
	got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_RESTARTED, got[0].can_id);
	ASSERT_EQ(2u, f.transmitted.size()) << "transmits again";
	EXPECT_EQ((sja_buffer{0x00, 0x00, 0x40}), f.transmitted[1]);
}

// The idle wait wakes up for a readable socket only when the bridge would
// take the frame: otherwise a frame queued during bus-off or a pending
// transmission would make every wait return at once.
TEST_F(Bridge, TakesFramesOnlyWhenItCanTransmit)
{
	EXPECT_EQ(0, round_at(0));
	EXPECT_TRUE(bridge_takes_frames(&b)) << "idle, buffer free";

	f.tx_completes = false;
	app_send(0x1, 0);
	app_send(0x2, 0);
	EXPECT_EQ(1, round_at(1));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "transmission pending";

	f.status_bits = SJA_SR_BS | SJA_SR_ES;
	f.txerr = 255;
	f.mod = SJA_MOD_RM;
	f.complete_transmission(false);
	EXPECT_EQ(1, round_at(2));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "bus-off, buffer free";
	EXPECT_EQ(0, round_at(3));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "still bus-off";

	// Back from bus-off with the buffer busy (another bridge's frame, say).
	f.status_bits = 0;
	f.txerr = 0;
	f.mod = 0;
	f.tx_busy = true;
	EXPECT_EQ(1, round_at(200));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "SR.TBS clear";
	f.complete_transmission(true);
	f.tx_completes = true;
	EXPECT_EQ(1, round_at(201)) << "the queued frame goes out";
	EXPECT_EQ(2u, f.transmitted.size());
}

TEST_F(Bridge, OneRoundTakesABoundedNumberOfFrames)
{
	for (uint32_t id = 0; id < BRIDGE_RX_FRAMES + 8; id++)
		f.receive_std(id, 0);

	EXPECT_EQ(1, round_at(0));
	EXPECT_EQ(unsigned(BRIDGE_RX_FRAMES), app_frames().size());
	EXPECT_EQ(1, round_at(1));
	const auto rest = app_frames();
	ASSERT_EQ(8u, rest.size());
	EXPECT_EQ(canid_t(BRIDGE_RX_FRAMES), rest[0].can_id) << "in order";
	EXPECT_EQ(0, round_at(2));
}

// A chip that went away reads 0xFF everywhere: SR says frames are waiting,
// forever. The round fails on that and nothing reaches the socket.
TEST_F(Bridge, ControllerGoneEndsTheBridge)
{
	EXPECT_EQ(0, round_at(0));
	EXPECT_EQ(BRIDGE_FAULT_NONE, b.fault);
	f.absent = true;
	EXPECT_EQ(-1, round_at(1));
	EXPECT_EQ(BRIDGE_FAULT_GONE, b.fault);
	EXPECT_TRUE(app_frames().empty());
	EXPECT_EQ(0u, b.stats.received);
}

TEST_F(Bridge, RegisterAccessErrorsStopTheRound)
{
	f.receive_std(0x1, 8);
	for (int n = 0; n < 14; n++) {
		fake_sja1000 g;
		g.mod = 0;
		g.receive_std(0x1, 8);
		g.fail_in = n;
		const sja_regs r = g.regs();
		init(&g, &r);
		errno = 0;
		EXPECT_EQ(-1, round_at(0)) << n;
		EXPECT_EQ(EIO, errno) << n;
		EXPECT_EQ(BRIDGE_FAULT_REGISTERS, b.fault) << n;
	}
}

// A full socket neither blocks the bridge nor ends it: after a bounded wait
// the frame is dropped and counted, and delivery resumes once there is room.
TEST_F(Bridge, FullSocketDropsAndCountsTheFrame)
{
	// A blocking write would give up after 200 ms rather than hang.
	const timeval limit = {0, 200000};
	ASSERT_EQ(0, setsockopt(ours, SOL_SOCKET, SO_SNDTIMEO, &limit,
				sizeof(limit)));
	const can_frame filler{};
	unsigned queued = 0;
	while (send(ours, &filler, sizeof(filler), MSG_DONTWAIT) ==
	       ssize_t(sizeof(filler)))
		queued++;
	ASSERT_EQ(EAGAIN, errno);
	ASSERT_GT(queued, 0u);

	f.receive_std(0x1, 1);
	f.receive_std(0x2, 2);
	EXPECT_EQ(1, round_at(0));
	EXPECT_EQ(2u, b.stats.socket_dropped);
	EXPECT_TRUE(f.fifo.empty());
	EXPECT_EQ(queued, app_frames().size()) << "only the filler arrived";

	f.receive_std(0x3, 3);
	EXPECT_EQ(1, round_at(1));
	const auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(0x3u, got[0].can_id);
	EXPECT_EQ(2u, b.stats.socket_dropped);
}

TEST_F(Bridge, SocketErrorsStopTheRound)
{
	f.receive_std(0x1, 1);
	close(app);
	app = -1;
	EXPECT_EQ(-1, round_at(0));
	EXPECT_EQ(BRIDGE_FAULT_SOCKET, b.fault);
	EXPECT_EQ(EPIPE, errno);
}

// The same on the way out: a socket that ends (0 read) or fails while the
// bridge takes frames from it stops the round instead of looping on it.
TEST_F(Bridge, SocketEndWhileTakingFramesStopsTheRound)
{
	EXPECT_EQ(0, round_at(0));
	close(app);
	app = -1;
	EXPECT_EQ(-1, round_at(1));
	EXPECT_EQ(BRIDGE_FAULT_SOCKET, b.fault);
	EXPECT_EQ(EPIPE, errno);
	EXPECT_TRUE(f.transmitted.empty());
}

// A socket the caller has just seen empty is not asked again in the next
// round (one system call less per idle wake-up); the round after asks.
TEST_F(Bridge, SocketSeenEmptyIsSkippedForOneRound)
{
	EXPECT_EQ(0, round_at(0));
	app_send(0x5, 1);
	EXPECT_EQ(0, round_at(1, true));
	EXPECT_TRUE(f.transmitted.empty());
	EXPECT_EQ(1, round_at(2));
	ASSERT_EQ(1u, f.transmitted.size());
}

// --listen-only: frames sent on IFNAME are counted, never put into the
// controller (which would not send them), and never wait; reception goes
// on.
TEST_F(Bridge, ListenOnlyCountsFramesFromTheSocketAndSendsNothing)
{
	f.mod = SJA_MOD_LOM;
	b.opt.listen_only = true;
	app_send(0x10, 1);
	app_send(0x11, 2);
	app_send(CAN_EFF_FLAG | 0x12, 0);
	f.receive_std(0x20, 1);

	EXPECT_EQ(1, round_at(0));
	EXPECT_TRUE(f.transmitted.empty());
	EXPECT_EQ(std::vector<uint8_t>{SJA_CMR_RRB}, f.commands)
		<< "only the receive buffer released";
	EXPECT_EQ(3u, b.stats.listen_only_dropped);
	EXPECT_EQ(0u, b.stats.transmitted);
	const auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(0x20u, got[0].can_id);
	EXPECT_EQ(0, round_at(1)) << "nothing left waiting";
	EXPECT_TRUE(bridge_takes_frames(&b));
}

// --loopback: self reception requested (SRR for TR); the frame comes back
// through the receive FIFO to the socket.
TEST_F(Bridge, LoopbackFramesComeBackToTheSocket)
{
	b.opt.tx_command = SJA_CMR_SRR;
	memset(f.amr, 0xFF, sizeof(f.amr));  // the filter open
	app_send(0x321, 2);

	EXPECT_EQ(1, round_at(0));
	EXPECT_EQ(std::vector<uint8_t>{SJA_CMR_SRR}, f.commands);
	ASSERT_EQ(1u, f.transmitted.size());
	EXPECT_EQ(1, round_at(1));
	const auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(0x321u, got[0].can_id);
	EXPECT_EQ(2, got[0].len);
	EXPECT_EQ(0xA1, got[0].data[1]);
	EXPECT_EQ(1u, b.stats.transmitted);
	EXPECT_EQ(1u, b.stats.received);
}

// --one-shot: TR with AT, a single attempt; one that fails is counted and
// not repeated, the next frame goes on.
TEST_F(Bridge, OneShotTransmissionIsNotRepeatedAndItsFailureCounted)
{
	b.opt.tx_command = SJA_CMR_TR | SJA_CMR_AT;
	f.attempt_fails = true;
	app_send(0x1, 1);
	app_send(0x2, 1);

	EXPECT_EQ(1, round_at(0));
	f.attempt_fails = false;
	EXPECT_EQ(1, round_at(1)) << "failed: the next one starts";
	EXPECT_EQ(1, round_at(2)) << "that one completed";
	EXPECT_EQ(0, round_at(3));
	const std::vector<uint8_t> want = {SJA_CMR_TR | SJA_CMR_AT,
					   SJA_CMR_TR | SJA_CMR_AT};
	EXPECT_EQ(want, f.commands);
	ASSERT_EQ(2u, f.transmitted.size());
	EXPECT_EQ(0x20, f.transmitted[0][2]) << "0x1, then";
	EXPECT_EQ(0x40, f.transmitted[1][2]) << "0x2: not 0x1 again";
	EXPECT_EQ(1u, b.stats.one_shot_failed);
	EXPECT_EQ(1u, b.stats.transmitted);
	EXPECT_EQ(0u, f.aborts) << "nothing left to abort";
}

// --berr-reporting: each bus error flagged in IR becomes an error frame
// from ECC, as the kernel's driver builds it; lost arbitration from ALC.
// Without the option IR is not read at all.
TEST_F(Bridge, BusErrorsAndLostArbitrationBecomeErrorFrames)
{
	f.ier = SJA_IR_BEI | SJA_IR_ALI;
	f.ir = SJA_IR_BEI;
	f.ecc = 0x19;
	EXPECT_EQ(0, round_at(0));
	EXPECT_TRUE(app_frames().empty());
	EXPECT_EQ(0u, f.ecc_reads);

	b.opt.berr_reporting = true;
	struct {
		uint8_t ecc;
		uint8_t type, location;
		// clang-format off
	} cases[] = {
		{0x19, CAN_ERR_PROT_BIT | CAN_ERR_PROT_TX, CAN_ERR_PROT_LOC_ACK},
		{0x40 | 0x20 | 0x0A, CAN_ERR_PROT_FORM, CAN_ERR_PROT_LOC_DATA},
		{0x80 | 0x03, CAN_ERR_PROT_STUFF | CAN_ERR_PROT_TX, CAN_ERR_PROT_LOC_SOF},
		{0xC0 | 0x20 | 0x08, CAN_ERR_PROT_UNSPEC, CAN_ERR_PROT_LOC_CRC_SEQ},
		{0x80 | 0x20 | 0x1A, CAN_ERR_PROT_STUFF, CAN_ERR_PROT_LOC_EOF},
	};
	// clang-format on
	long long t = 1;
	for (const auto &c : cases) {
		f.ir = SJA_IR_BEI;
		f.ecc = c.ecc;
		EXPECT_EQ(1, round_at(t++));
		const auto got = app_frames();
		ASSERT_EQ(1u, got.size()) << int(c.ecc);
		EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_PROT | CAN_ERR_BUSERROR,
			  got[0].can_id);
		EXPECT_EQ(8, got[0].len);
		EXPECT_EQ(c.type, got[0].data[2]) << int(c.ecc);
		EXPECT_EQ(c.location, got[0].data[3]) << int(c.ecc);
	}
	EXPECT_EQ(5u, b.stats.bus_errors);
	EXPECT_EQ(5u, f.ecc_reads) << "read once per error, arming it again";

	f.ir = SJA_IR_ALI;
	f.alc = 0xE5;
	EXPECT_EQ(1, round_at(t++));
	auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_LOSTARB, got[0].can_id);
	EXPECT_EQ(0x05, got[0].data[0]) << "the bit, ALC 4:0";
	EXPECT_EQ(1u, b.stats.arbitration_lost);
	EXPECT_EQ(0, round_at(t++)) << "IR read clears the flags";
	EXPECT_TRUE(app_frames().empty());
}

// --restart-ms 0: bus-off for good, no restart however long it lasts; a
// restart otherwise leaves reset mode with the settings' mode bits.
TEST_F(Bridge, RestartAfterBusOffKeepsTheModeOrNeverComes)
{
	for (int restart_ms : {0, 100}) {
		fake_sja1000 g;
		g.mod = SJA_MOD_STM;
		const sja_regs r = g.regs();
		init(&g, &r, restart_ms);
		b.opt.mode = SJA_MOD_STM;
		g.status_bits = SJA_SR_BS | SJA_SR_ES;
		g.txerr = 255;
		g.mod = SJA_MOD_RM | SJA_MOD_STM;
		EXPECT_EQ(1, round_at(0)) << restart_ms;
		const auto got = app_frames();
		ASSERT_EQ(1u, got.size());
		EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_BUSOFF, got[0].can_id);
		for (long long t = 1; t < 10000; t += 37)
			round_at(t);
		if (restart_ms == 0) {
			EXPECT_EQ(SJA_MOD_RM | SJA_MOD_STM, g.mod)
				<< "still in reset mode, off the bus";
			EXPECT_EQ(BRIDGE_RESTART_NEVER, b.restart);
		} else {
			EXPECT_EQ(SJA_MOD_STM, g.mod) << "restarted, self test";
		}
		EXPECT_TRUE(app_frames().empty());
	}
}

// --filter: what the acceptance filter lets through beyond the set is
// dropped and counted; exactly the matching frames reach the socket.
TEST_F(Bridge, FilterLetsExactlyTheMatchingFramesThrough)
{
	can_filter_set set{};
	ASSERT_EQ(0, can_filter_parse("123:C00007FF,124:C00007FF,456:C00007FF,"
				      "12345678:DFFFFFFF",
				      &set));
	const sja_acceptance a = can_filter_acceptance(&set);
	f.mod = a.single ? SJA_MOD_AFM : 0;
	memcpy(f.acr, a.acr, 4);
	memcpy(f.amr, a.amr, 4);
	b.opt.filter = &set;

	unsigned through = 0;
	for (canid_t id = 0x118; id < 0x130; id++)
		through += f.bus_frame(can_frame{id, 0, 0, 0, 0, {}});
	for (canid_t id : {0x456u, 0x457u, CAN_EFF_FLAG | 0x12345678u,
			   CAN_EFF_FLAG | 0x12345679u, CAN_EFF_FLAG | 0x123u})
		through += f.bus_frame(can_frame{id, 0, 0, 0, 0, {}});
	EXPECT_LT(through, 29u) << "the hardware held some back";

	EXPECT_EQ(1, round_at(0));
	const auto got = app_frames();
	std::vector<canid_t> ids;
	for (const auto &fr : got)
		ids.push_back(fr.can_id);
	const std::vector<canid_t> want = {0x123, 0x124, 0x456,
					   CAN_EFF_FLAG | 0x12345678};
	EXPECT_EQ(want, ids);
	EXPECT_EQ(4u, b.stats.received);
	EXPECT_EQ(through - 4, b.stats.filtered);
	EXPECT_TRUE(f.fifo.empty());
}

// --cc-len8-dlc: a DLC of 9-15 both ways through len8_dlc; without it the
// DLC is 8 both ways.
TEST_F(Bridge, LongDlcIsCarriedOnlyWithCcLen8Dlc)
{
	for (bool on : {false, true}) {
		f.transmitted.clear();
		b.opt.cc_len8_dlc = on;
		f.receive_raw({0x0C, 0x24, 0x60, 1, 2, 3, 4, 5, 6, 7, 8});
		can_frame out{};
		out.can_id = 0x55;
		out.len = 8;
		out.len8_dlc = 13;
		ASSERT_EQ(ssize_t(sizeof(out)),
			  send(app, &out, sizeof(out), 0));

		EXPECT_EQ(1, round_at(on));
		const auto got = app_frames();
		ASSERT_EQ(1u, got.size());
		EXPECT_EQ(8, got[0].len);
		EXPECT_EQ(on ? 12 : 0, got[0].len8_dlc) << on;
		EXPECT_EQ(8, got[0].data[7]);
		ASSERT_EQ(1u, f.transmitted.size());
		EXPECT_EQ(on ? 13 : 8, f.transmitted[0][0]) << "FI's DLC";
		EXPECT_EQ(1, round_at(10 + on));
	}
}

// The transmit schedule and the receive looks, against the fake's virtual
// time: every register access takes 1 us, a transmission its frame's bits
// at the bit time. The tests sleep as the poll loop does: until
// bridge_next_wake_ns(), woken late by a latency of their choice.
class TimedBridge : public Bridge {
protected:
	static constexpr long long NEVER = LLONG_MAX / 4;  // a tick far away

	void timed(uint32_t bit_ns)
	{
		f.bit_ns = bit_ns;
		f.access_ns = 1000;
		bridge_set_bit_time(&b, bit_ns);
	}
	int round() { return bridge_round(&b); }
	// One wake-up's rounds, as the poll loop runs them.
	void rounds()
	{
		for (int i = 0; i < BRIDGE_ROUNDS; i++) {
			const int moved = round();
			ASSERT_GE(moved, 0);
			if (!moved)
				return;
		}
	}
	// Sleeps until the bridge's next wake-up or tick, and wakes late_ns
	// after it.
	void sleep(long long tick, long long late_ns)
	{
		const long long planned = bridge_next_wake_ns(&b, tick);
		const bool sleeps = planned > f.now_ns;

		if (sleeps)
			f.advance(planned - f.now_ns + late_ns);
		bridge_woke(&b, planned, f.now_ns, sleeps);
	}
	// Idle wake-ups late by late_ns, until the bridge knows the latency.
	void learn_latency(long long late_ns)
	{
		for (int i = 0; i < 60; i++) {
			rounds();
			sleep(f.now_ns + 100000, late_ns);
		}
	}
	// When the i-th transmission ends on the fake's bus.
	long long tx_end(size_t i)
	{
		return f.tx_started[i] +
		       (long long)(fake_sja1000::frame_bits(f.transmitted[i]) +
				   f.stuff_bits) *
			       f.bit_ns;
	}
};

// The wake-up aimed at: the frame's end without stuff bits, less the
// latency learnt; only while a frame is held for it, and never after the
// caller's tick.
TEST_F(TimedBridge, WakesUpForTheEndOfTheFrameOnTheBus)
{
	struct {
		canid_t id;
		uint8_t len;
		unsigned bits;
	} frames[] = {
		{0x123, 0, 47},
		{0x123, 1, 55},
		{0x123, 8, 111},
		{CAN_EFF_FLAG | 0x1ABCDEF, 0, 67},
		{CAN_EFF_FLAG | 0x1ABCDEF, 5, 107},
		{CAN_EFF_FLAG | 0x1ABCDEF, 8, 131},
		{CAN_RTR_FLAG | 0x42, 8, 47},
		{CAN_RTR_FLAG | CAN_EFF_FLAG | 0x42, 3, 67},
	};
	const uint32_t bit_times[] = {8000, 2000, 1000, 100000};
	for (const uint32_t bit_ns : bit_times) {
		for (const auto &fr : frames) {
			SCOPED_TRACE(testing::Message()
				     << bit_ns << " ns, id " << std::hex
				     << fr.id << " len " << int(fr.len));
			TearDown();
			f = fake_sja1000{};
			SetUp();
			timed(bit_ns);
			bridge_woke(&b, 0, 80000, true);  // 10 us, 1/8 of it
			ASSERT_EQ(10000, b.late_ns);

			app_send(fr.id, fr.len);
			app_send(0x7, 1);
			EXPECT_EQ(0, round()) << "nothing to do until its end";
			ASSERT_EQ(1u, f.transmitted.size());
			EXPECT_TRUE(bridge_holding(&b))
				<< "the next frame read at once";
			const long long aim = f.tx_started[0] +
					      (long long)fr.bits * bit_ns -
					      10000;
			EXPECT_EQ(aim, bridge_next_wake_ns(&b, NEVER));
			EXPECT_EQ(f.now_ns + 5,
				  bridge_next_wake_ns(&b, f.now_ns + 5))
				<< "a tick before it comes first";
		}
	}
}

// A lone frame asks for no wake-up of its own: its end is seen at the next
// tick, so sending now and then costs no more wake-ups than idling.
TEST_F(TimedBridge, ALoneFrameWakesNobody)
{
	timed(2000);
	app_send(0x1, 8);
	EXPECT_EQ(0, round());
	ASSERT_EQ(1u, f.transmitted.size());
	EXPECT_FALSE(bridge_holding(&b));
	EXPECT_EQ(NEVER, bridge_next_wake_ns(&b, NEVER));
}

// Back-to-back frames from the socket: the next one is held before the end
// of the one on the bus, the bridge wakes once per frame, and loads the
// held frame as soon as SR shows the buffer free, stuff bits or not.
TEST_F(TimedBridge, BackToBackFramesKeepTheBufferBusy)
{
	struct {
		uint32_t bit_ns;
		long long late_ns;  // how late every wake-up comes
		unsigned stuff_bits;
	} cases[] = {
		{8000, 60000, 0}, {2000, 60000, 0}, {1000, 55000, 0},
		{1000, 55000, 8}, {2000, 20000, 8}, {8000, 0, 5},
	};
	const canid_t ids[] = {0x100,
			       CAN_EFF_FLAG | 0x101,
			       0x102,
			       CAN_RTR_FLAG | 0x103,
			       0x104,
			       0x105,
			       CAN_EFF_FLAG | CAN_RTR_FLAG | 0x106,
			       0x107};
	const unsigned n = sizeof(ids) / sizeof(ids[0]);
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << c.bit_ns << " ns, late " << c.late_ns
			     << ", stuff " << c.stuff_bits);
		TearDown();
		f = fake_sja1000{};
		SetUp();
		timed(c.bit_ns);
		f.stuff_bits = c.stuff_bits;
		learn_latency(c.late_ns);

		for (unsigned i = 0; i < n; i++)
			app_send(ids[i], uint8_t(i + 1));
		unsigned wakes = 0;
		for (; wakes < 4 * n && b.stats.transmitted < n; wakes++) {
			if (f.tx_busy && f.transmitted.size() < n) {
				EXPECT_TRUE(bridge_holding(&b))
					<< "frame " << f.transmitted.size();
			}
			rounds();
			sleep(NEVER, c.late_ns);
		}
		ASSERT_EQ(n, b.stats.transmitted);
		EXPECT_LE(wakes, n + 1) << "one wake-up per frame";
		for (unsigned i = 0; i < n; i++)
			EXPECT_EQ(ids[i] & CAN_EFF_FLAG ? 0x80 : 0,
				  f.transmitted[i][0] & SJA_FI_FF);
		for (unsigned i = 1; i < n; i++) {
			// SR, the frame's registers and TR: 1 us each.
			EXPECT_GE(f.tx_started[i], tx_end(i - 1)) << i;
			EXPECT_LE(f.tx_started[i] - tx_end(i - 1), 16000) << i;
		}
		EXPECT_FALSE(bridge_holding(&b));
		EXPECT_EQ(NEVER, bridge_next_wake_ns(&b, NEVER))
			<< "the queue empty: back to the ticks";
	}
}

// The bounded wait on SR lasts until the latest end the frame can have
// (all stuff bits and BRIDGE_TX_SLACK_BITS): a frame longer than that, or
// one that does not end (arbitration lost, no acknowledgement), sends the
// bridge back to its ticks, the held frame kept for the next look.
TEST_F(TimedBridge, BoundedWaitGivesUpWhenTheBufferStaysBusy)
{
	struct {
		unsigned
			stuff_bits;  // of the 8-byte standard frame: at most 24
		bool ends;
		bool in_wait;  // the held frame loaded in the wait
	} cases[] = {
		{0, true, true},   {24, true, true},  {31, true, true},
		{33, true, false}, {40, true, false}, {0, false, false},
	};
	constexpr uint32_t bit_ns = 1000;
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message()
			     << "stuff " << c.stuff_bits
			     << (c.ends ? "" : ", never ends"));
		TearDown();
		f = fake_sja1000{};
		SetUp();
		timed(bit_ns);
		f.stuff_bits = c.stuff_bits;
		f.tx_completes = c.ends;
		app_send(0x1, 8);
		app_send(0x2, 8);
		EXPECT_EQ(0, round());
		const long long limit =
			f.tx_started[0] +
			(111 + 24 + BRIDGE_TX_SLACK_BITS) * (long long)bit_ns;
		sleep(NEVER, 0);
		EXPECT_EQ(f.tx_started[0] + 111 * bit_ns, f.now_ns);
		rounds();
		if (c.in_wait) {
			ASSERT_EQ(2u, f.transmitted.size());
			EXPECT_LE(f.tx_started[1] - tx_end(0), 16000);
			continue;
		}
		EXPECT_EQ(1u, f.transmitted.size());
		EXPECT_GE(f.now_ns, limit) << "waited to the limit";
		EXPECT_LE(f.now_ns, limit + 2000) << "and no longer";
		EXPECT_TRUE(bridge_holding(&b));
		const long long tick = f.now_ns + 256000;
		EXPECT_EQ(tick, bridge_next_wake_ns(&b, tick));
		if (!c.ends) {
			const long long before = f.now_ns;
			EXPECT_EQ(0, round());
			EXPECT_EQ(before + 1000, f.now_ns) << "no second wait";
		}

		sleep(tick, 0);
		if (!c.ends)
			f.complete_transmission(true);
		rounds();
		ASSERT_EQ(2u, f.transmitted.size()) << "loaded at the tick";
		EXPECT_EQ(0x00, f.transmitted[1][1]);
		EXPECT_EQ(0x40, f.transmitted[1][2]);
	}
}

// A frame held when the transmission before it fails waits like the
// socket's frames: through bus-off and its restart, or after the timeout's
// abort; it goes out next, order and counts kept.
TEST_F(TimedBridge, HeldFrameKeepsItsPlaceThroughBusOffAndTimeout)
{
	enum fault { BUS_OFF, TIMEOUT };
	struct {
		fault what;
		unsigned long bus_off_lost, tx_timeouts;
		canid_t error;  // the error frame the application sees first
	} cases[] = {
		{BUS_OFF, 1, 0, CAN_ERR_FLAG | CAN_ERR_BUSOFF},
		{TIMEOUT, 0, 1, CAN_ERR_FLAG | CAN_ERR_TX_TIMEOUT},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what == BUS_OFF ? "bus-off" : "timeout");
		TearDown();
		f = fake_sja1000{};
		SetUp();
		timed(2000);
		for (canid_t id = 1; id <= 4; id++)
			app_send(id, 2);
		f.tx_completes = false;
		EXPECT_EQ(0, round());
		ASSERT_TRUE(bridge_holding(&b));

		if (c.what == BUS_OFF) {
			f.status_bits = SJA_SR_BS | SJA_SR_ES;
			f.txerr = 255;
			f.mod = SJA_MOD_RM;
			f.complete_transmission(false);
			// What the buffer held is not relied on after a bus-off.
			f.txbuf = sja_buffer{};
			rounds();
			f.advance(150 * 1000000LL);
			rounds();
			EXPECT_EQ(0, f.mod) << "restarted";
			EXPECT_EQ(1u, f.transmitted.size())
				<< "none while bus-off";
			f.status_bits = 0;
			f.txerr = 0;
		} else {
			f.advance(1000 * 1000000LL);
			rounds();
			EXPECT_EQ(1u, f.aborts);
		}
		EXPECT_TRUE(bridge_holding(&b)) << "still held, not lost";
		f.tx_completes = true;
		for (int i = 0; i < 20 && b.stats.transmitted < 3; i++) {
			rounds();
			sleep(f.now_ns + 512000, 0);
		}
		ASSERT_EQ(4u, f.transmitted.size());
		for (unsigned i = 0; i < 4; i++) {
			EXPECT_EQ((sja_buffer{0x02, 0x00, uint8_t((i + 1) << 5),
					      0xA0, 0xA1}),
				  f.transmitted[i])
				<< i;
		}
		EXPECT_EQ(3u, b.stats.transmitted);
		EXPECT_EQ(c.bus_off_lost, b.stats.bus_off_lost);
		EXPECT_EQ(c.tx_timeouts, b.stats.tx_timeouts);
		const auto got = app_frames();
		ASSERT_FALSE(got.empty());
		EXPECT_EQ(c.error, got[0].can_id);
		EXPECT_FALSE(bridge_holding(&b));
	}
}

// After a wake-up that received frames the next look comes
// BRIDGE_RX_LOOK_BITS after the last, less the latency, if that is before
// the tick; a wake-up that receives nothing returns the bridge to its
// ticks.
TEST_F(TimedBridge, LooksSoonerWhileFramesKeepComing)
{
	const uint32_t bit_times[] = {8000, 2000, 1000};
	for (const uint32_t bit_ns : bit_times) {
		SCOPED_TRACE(testing::Message() << bit_ns << " ns");
		TearDown();
		f = fake_sja1000{};
		SetUp();
		timed(bit_ns);
		bridge_woke(&b, 0, 80000, true);  // 10 us learnt
		const long long tick = 1000LL * bit_ns;

		EXPECT_EQ(0, round());
		EXPECT_EQ(tick, bridge_next_wake_ns(&b, tick)) << "idle";
		for (int wake = 0; wake < 3; wake++) {
			bridge_woke(&b, f.now_ns, f.now_ns, false);
			f.receive_std(0x10, 8);
			f.receive_std(0x11, 8);
			EXPECT_EQ(1, round());
			const long long look =
				f.now_ns +
				BRIDGE_RX_LOOK_BITS * (long long)bit_ns - 10000;
			EXPECT_EQ(look,
				  bridge_next_wake_ns(&b, f.now_ns + tick));
			EXPECT_EQ(f.now_ns + 7,
				  bridge_next_wake_ns(&b, f.now_ns + 7))
				<< "the tick when it comes first";
		}
		bridge_woke(&b, f.now_ns, f.now_ns, false);
		rounds();
		EXPECT_EQ(f.now_ns + tick,
			  bridge_next_wake_ns(&b, f.now_ns + tick))
			<< "traffic over";
		EXPECT_EQ(6u, b.stats.received);
	}
}

// Wake-up latencies are learnt from sleeps that ran out, as a running
// mean; a stall counts only up to a bound, early ends (a frame, a signal)
// not at all.
TEST_F(TimedBridge, LearnsTheWakeUpLatency)
{
	struct {
		long long late;
		bool timed_out;
		long long learnt;
	} steps[] = {
		{80000, true, 10000},
		{80000, true, 18750},
		{900000, false, 18750},
		{-5000, true, 16407},
		{5000000, true, 16407 + (BRIDGE_LATE_MAX_NS - 16407) / 8},
	};
	for (const auto &s : steps) {
		bridge_woke(&b, 1000000, 1000000 + s.late, s.timed_out);
		EXPECT_EQ(s.learnt, b.late_ns) << s.late;
	}
}

}  // namespace

namespace {

// The frame in the transmit buffer when the bridge stops (or its interface
// goes down): finished and counted as a round would count it, before the
// controller goes off the bus. A controller that completes at once (QEMU's
// model), one that takes the frame's bits, one that never completes (the
// frame's own deadline aborts it, a transmit timeout), and none pending.
struct finish_case {
	const char *name;
	bool send, completes;
	uint32_t bit_ns;
	unsigned long transmitted, tx_timeouts;
	unsigned aborts;
};
const finish_case FINISH[] = {
	{"completed at once", true, true, 0, 1, 0, 0},
	{"on the bus for its bits", true, true, 2000, 1, 0, 0},
	{"never acknowledged", true, false, 0, 0, 1, 1},
	{"nothing pending", false, true, 0, 0, 0, 0},
};

TEST_F(Bridge, FinishCountsTheFrameInTheTransmitBuffer)
{
	for (const finish_case &c : FINISH) {
		f = fake_sja1000{};
		f.mod = 0;
		f.tx_completes = c.completes;
		f.bit_ns = c.bit_ns;
		f.access_ns = 50000000;  // 50 ms: the deadline comes soon
		init(&f, &regs);
		if (c.send)
			app_send(0x123, 8);
		ASSERT_GE(round_at(0), 0) << c.name;
		EXPECT_EQ(c.send, bridge_sending(&b)) << c.name;
		EXPECT_EQ(0u, b.stats.transmitted) << c.name;
		const unsigned before = f.accesses;
		ASSERT_EQ(0, bridge_finish(&b)) << c.name;
		EXPECT_FALSE(bridge_sending(&b)) << c.name;
		EXPECT_EQ(c.transmitted, b.stats.transmitted) << c.name;
		EXPECT_EQ(c.tx_timeouts, b.stats.tx_timeouts) << c.name;
		EXPECT_EQ(c.aborts, f.aborts) << c.name;
		if (!c.send) {
			EXPECT_EQ(before, f.accesses) << c.name;
		}
		app_frames();
	}
}

// The interface down: nothing sent or waited for, the transmit buffer's
// bytes forgotten (written in full once back), a held frame kept.
TEST_F(Bridge, OffBusForgetsThePendingTransmission)
{
	const struct {
		bridge_tx before, after;
	} cases[] = {
		{BRIDGE_TX_IDLE, BRIDGE_TX_IDLE},
		{BRIDGE_TX_HELD, BRIDGE_TX_HELD},
		{BRIDGE_TX_SENT, BRIDGE_TX_IDLE},
		{BRIDGE_TX_AIMING, BRIDGE_TX_HELD},
		{BRIDGE_TX_QUEUED, BRIDGE_TX_HELD},
	};
	bridge_set_bit_time(&b, 2000);
	for (const auto &c : cases) {
		b.tx = c.before;
		b.tx_aim_ns = 5;  // a wake-up for the end, were one sent
		b.tx_shadow.known = 0x1FFF;
		bridge_off_bus(&b);
		EXPECT_EQ(c.after, b.tx) << c.before;
		EXPECT_FALSE(bridge_sending(&b)) << c.before;
		EXPECT_EQ(0, b.tx_shadow.known) << c.before;
		EXPECT_EQ(1000, bridge_next_wake_ns(&b, 1000))
			<< "no wake-up for an end: " << c.before;
	}
}

}  // namespace

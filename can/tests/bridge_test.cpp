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
#include <unistd.h>
#include <vector>

namespace {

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
		bridge_init(&b, &regs, ours, 1000, 100);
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
	int ours = -1, app = -1;
};

TEST_F(Bridge, IdleRoundDoesNothing)
{
	EXPECT_EQ(0, bridge_round(&b, 0));
	EXPECT_TRUE(app_frames().empty());
	EXPECT_TRUE(f.commands.empty());
}

TEST_F(Bridge, ReceivedFramesReachTheSocketInOrder)
{
	for (uint32_t id = 0x100; id < 0x105; id++)
		f.receive_std(id, uint8_t(id - 0x100));

	EXPECT_EQ(1, bridge_round(&b, 0));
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

	EXPECT_EQ(1, bridge_round(&b, 0));
	const auto got = app_frames();
	ASSERT_EQ(3u, got.size());
	EXPECT_EQ(0x1u, got[0].can_id);
	EXPECT_EQ(0x2u, got[1].can_id);
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_CRTL, got[2].can_id);
	EXPECT_EQ(8, got[2].len);
	EXPECT_EQ(CAN_ERR_CRTL_RX_OVERFLOW, got[2].data[1]);
	EXPECT_FALSE(f.dos) << "overrun cleared";
	EXPECT_EQ(1u, b.stats.overruns);

	EXPECT_EQ(0, bridge_round(&b, 1)) << "reported once";
	EXPECT_TRUE(app_frames().empty());
}

TEST_F(Bridge, SocketFramesAreTransmittedInOrderOneAtATime)
{
	f.tx_completes = false;
	app_send(0x10, 1);
	app_send(CAN_EFF_FLAG | 0x12345, 2);
	app_send(CAN_RTR_FLAG | 0x7, 0);

	EXPECT_EQ(1, bridge_round(&b, 0));
	ASSERT_EQ(1u, f.transmitted.size());
	EXPECT_EQ(0, bridge_round(&b, 1)) << "the buffer is still busy";
	EXPECT_EQ(1u, f.transmitted.size());

	f.complete_transmission(true);
	EXPECT_EQ(1, bridge_round(&b, 2));
	ASSERT_EQ(2u, f.transmitted.size());
	f.complete_transmission(true);
	EXPECT_EQ(1, bridge_round(&b, 3));
	ASSERT_EQ(3u, f.transmitted.size());
	f.complete_transmission(true);
	EXPECT_EQ(1, bridge_round(&b, 4));
	EXPECT_EQ(0, bridge_round(&b, 5));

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

	EXPECT_EQ(1, bridge_round(&b, 0));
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

	EXPECT_EQ(1, bridge_round(&b, 5000));
	EXPECT_EQ(0, bridge_round(&b, 5999));
	EXPECT_EQ(0u, f.aborts);
	EXPECT_TRUE(app_frames().empty());

	EXPECT_EQ(1, bridge_round(&b, 6000));
	EXPECT_EQ(1u, f.aborts);
	EXPECT_EQ(1u, b.stats.tx_timeouts);
	const auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_TX_TIMEOUT, got[0].can_id);
	EXPECT_EQ(8, got[0].len);

	f.tx_completes = true;
	EXPECT_EQ(1, bridge_round(&b, 6001));
	ASSERT_EQ(2u, f.transmitted.size());
	EXPECT_EQ((sja_buffer{0x00, 0x00, 0x40}), f.transmitted[1]);
	EXPECT_EQ(1, bridge_round(&b, 6002));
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
		EXPECT_EQ(s.id ? 1 : 0, bridge_round(&b, t++));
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
	EXPECT_EQ(1, bridge_round(&b, 0));

	// Bus-off: the controller drops into reset mode by itself.
	f.status_bits = SJA_SR_BS | SJA_SR_ES;
	f.txerr = 255;
	f.mod = SJA_MOD_RM;
	f.complete_transmission(false);
	app_send(0x2, 0);
	EXPECT_EQ(1, bridge_round(&b, 10));
	auto got = app_frames();
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(CAN_ERR_FLAG | CAN_ERR_BUSOFF, got[0].can_id);
	EXPECT_EQ(1u, b.stats.bus_offs);
	EXPECT_EQ(1u, b.stats.bus_off_lost) << "the pending frame is counted";

	EXPECT_EQ(0, bridge_round(&b, 109)) << "nothing sent while bus-off";
	EXPECT_EQ(1u, f.transmitted.size());
	EXPECT_EQ(SJA_MOD_RM, f.mod);

	EXPECT_EQ(1, bridge_round(&b, 110));
	EXPECT_EQ(0, f.mod) << "restart: recovery begins";
	EXPECT_EQ(0, bridge_round(&b, 111)) << "recovery under way";
	EXPECT_TRUE(app_frames().empty());

	f.status_bits = 0;
	f.txerr = 0;
	f.tx_completes = true;
	EXPECT_EQ(1, bridge_round(&b, 200));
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
	EXPECT_EQ(0, bridge_round(&b, 0));
	EXPECT_TRUE(bridge_takes_frames(&b)) << "idle, buffer free";

	f.tx_completes = false;
	app_send(0x1, 0);
	app_send(0x2, 0);
	EXPECT_EQ(1, bridge_round(&b, 1));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "transmission pending";

	f.status_bits = SJA_SR_BS | SJA_SR_ES;
	f.txerr = 255;
	f.mod = SJA_MOD_RM;
	f.complete_transmission(false);
	EXPECT_EQ(1, bridge_round(&b, 2));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "bus-off, buffer free";
	EXPECT_EQ(0, bridge_round(&b, 3));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "still bus-off";

	// Back from bus-off with the buffer busy (another bridge's frame, say).
	f.status_bits = 0;
	f.txerr = 0;
	f.mod = 0;
	f.tx_busy = true;
	EXPECT_EQ(1, bridge_round(&b, 200));
	EXPECT_FALSE(bridge_takes_frames(&b)) << "SR.TBS clear";
	f.complete_transmission(true);
	f.tx_completes = true;
	EXPECT_EQ(1, bridge_round(&b, 201)) << "the queued frame goes out";
	EXPECT_EQ(2u, f.transmitted.size());
}

TEST_F(Bridge, OneRoundTakesABoundedNumberOfFrames)
{
	for (uint32_t id = 0; id < BRIDGE_RX_FRAMES + 8; id++)
		f.receive_std(id, 0);

	EXPECT_EQ(1, bridge_round(&b, 0));
	EXPECT_EQ(unsigned(BRIDGE_RX_FRAMES), app_frames().size());
	EXPECT_EQ(1, bridge_round(&b, 1));
	const auto rest = app_frames();
	ASSERT_EQ(8u, rest.size());
	EXPECT_EQ(canid_t(BRIDGE_RX_FRAMES), rest[0].can_id) << "in order";
	EXPECT_EQ(0, bridge_round(&b, 2));
}

// A chip that went away reads 0xFF everywhere: SR says frames are waiting,
// forever. The round fails on that and nothing reaches the socket.
TEST_F(Bridge, ControllerGoneEndsTheBridge)
{
	EXPECT_EQ(0, bridge_round(&b, 0));
	EXPECT_EQ(BRIDGE_FAULT_NONE, b.fault);
	f.absent = true;
	EXPECT_EQ(-1, bridge_round(&b, 1));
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
		bridge_init(&b, &r, ours, 1000, 100);
		errno = 0;
		EXPECT_EQ(-1, bridge_round(&b, 0)) << n;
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
	EXPECT_EQ(1, bridge_round(&b, 0));
	EXPECT_EQ(2u, b.stats.socket_dropped);
	EXPECT_TRUE(f.fifo.empty());
	EXPECT_EQ(queued, app_frames().size()) << "only the filler arrived";

	f.receive_std(0x3, 3);
	EXPECT_EQ(1, bridge_round(&b, 1));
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
	EXPECT_EQ(-1, bridge_round(&b, 0));
	EXPECT_EQ(BRIDGE_FAULT_SOCKET, b.fault);
	EXPECT_EQ(EPIPE, errno);
}

// The same on the way out: a socket that ends (0 read) or fails while the
// bridge takes frames from it stops the round instead of looping on it.
TEST_F(Bridge, SocketEndWhileTakingFramesStopsTheRound)
{
	EXPECT_EQ(0, bridge_round(&b, 0));
	close(app);
	app = -1;
	EXPECT_EQ(-1, bridge_round(&b, 1));
	EXPECT_EQ(BRIDGE_FAULT_SOCKET, b.fault);
	EXPECT_EQ(EPIPE, errno);
	EXPECT_TRUE(f.transmitted.empty());
}

// A socket the caller has just seen empty is not asked again in the next
// round (one system call less per idle wake-up); the round after asks.
TEST_F(Bridge, SocketSeenEmptyIsSkippedForOneRound)
{
	EXPECT_EQ(0, bridge_round(&b, 0));
	app_send(0x5, 1);
	b.socket_empty = true;
	EXPECT_EQ(0, bridge_round(&b, 1));
	EXPECT_TRUE(f.transmitted.empty());
	EXPECT_FALSE(b.socket_empty);
	EXPECT_EQ(1, bridge_round(&b, 2));
	ASSERT_EQ(1u, f.transmitted.size());
}

}  // namespace

// delayon_setup_e2e_test.cpp - runs the real 32-bit delayon-setup with the
// preloaded fake /dev/TAVREN_IO (fake_tavren_io.cpp): standard input in,
// exact standard output, empty standard error, exit status, the register
// afterwards and the calls made on the device.
//
// DELAYON_SETUP is the path of the built program.

#include "fake_tavren_io_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using fake_tavren_io::Lines;
using fake_tavren_io::kOpenFailed;
using fake_tavren_io::kTransferFailed;
using fake_tavren_io::Result;
using fake_tavren_io::set_sequence;

const std::string kScreen = "Please select what you wnat to set:\n"
			    "0) Set time of Delay ON to 0 sec\n"
			    "1) Set time of Delay ON to 10 sec\n"
			    "2) Set time of Delay ON to 30 sec\n"
			    "3) Set time of Delay ON to 1 min\n"
			    "4) Set time of Delay ON to 5 min\n"
			    "5) Set time of Delay ON to 10 min\n"
			    "6) Set time of Delay ON to 15 min\n"
			    "7) Set time of Delay ON to 30 min\n"
			    "8) Set time of Delay ON to 1 hour\n"
			    "Please select the value of Delay ON(0~8):";
const std::string kWrong =
	"The number of you select is wrong, please execute this program "
	"again.\n";
const std::string kRestart =
	"The setting vlaue will be available after you restar system.\n";

const Lines kNotOpened = {};
const Lines kOpenOnly = {"open O_RDWR"};

class DelayOnSetup : public fake_tavren_io::ProgramTest {
protected:
	// cmos: register 0x47 before the run; nullopt: the device is absent.
	Result run(const std::string &input, std::optional<std::string> cmos,
		   int failing = 0, int answer = 1, Lines args = {})
	{
		return fake_tavren_io::ProgramTest::run(
			{DELAYON_SETUP, args, input, cmos, failing, answer});
	}
};

TEST_F(DelayOnSetup, InputsAndDevices)
{
	struct Case {
		const char *name;
		std::string input;
		std::optional<std::string> cmos;  // before; nullopt: absent
		int failing;
		int answer;
		std::string tail;   // what follows the prompt
		std::string after;  // register afterwards ("" when absent)
		Lines log;
	};
	// clang-format off
	const Case cases[] = {
		{"3 Enter", "3\n", "0x45", 0, 1, kRestart, "0xd5",
		 set_sequence("0x45", "0xd5")},
		{"3 Enter, device answers 0", "3\n", "0x45", 0, 0, kRestart,
		 "0xd5", set_sequence("0x45", "0xd5")},
		{"12 uses only the 1", "12\n", "0x45", 0, 1, kRestart, "0xc5",
		 set_sequence("0x45", "0xc5")},
		{"0 clears only Delay ON", "0\n", "0xff", 0, 1, kRestart,
		 "0x47", set_sequence("0xff", "0x47")},
		{"8 keeps Delay OFF", "8", "0x00", 0, 1, kRestart, "0xb8",
		 set_sequence("0x00", "0xb8")},
		{"space before the 3", " 3\n", "0x45", 0, 1, kWrong + kRestart,
		 "0x45", kNotOpened},
		{"lone Enter", "\n", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"9", "9\n", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"end of input", "", "0x45", 0, 1, kWrong + kRestart, "0x45",
		 kNotOpened},
		{"device absent", "5\n", std::nullopt, 0, 1,
		 kOpenFailed + kRestart, "", kOpenOnly},
		{"select fails", "3\n", "0x45", 1, 1,
		 kTransferFailed + kRestart, "0x45",
		 {"open O_RDWR", "write 0x70 0x47 failed", "close"}},
		{"read fails", "3\n", "0x45", 2, 1, kTransferFailed + kRestart,
		 "0x45",
		 {"open O_RDWR", "write 0x70 0x47", "read 0x71 failed",
		  "close"}},
		{"final write fails", "3\n", "0x45", 3, 0,
		 kTransferFailed + kRestart, "0x45",
		 {"open O_RDWR", "write 0x70 0x47", "read 0x71 0x45",
		  "write 0x71 0xd5 failed", "close"}},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Result r = run(c.input, c.cmos, c.failing, c.answer);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, kScreen + c.tail);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.cmos, c.after);
		EXPECT_EQ(r.log, c.log);
	}
}

// Something other than a character device at the device's path is a
// device that cannot be opened: closed at once, nothing written.
TEST_F(DelayOnSetup, NotACharacterDeviceIsNotOpened)
{
	using fake_tavren_io::Backing;
	for (Backing backing : {Backing::kRegularFile, Backing::kFifo}) {
		SCOPED_TRACE(backing == Backing::kFifo ? "FIFO"
						       : "regular file");
		Result r = fake_tavren_io::ProgramTest::run({DELAYON_SETUP,
							     {},
							     "3\n",
							     "0x45",
							     0,
							     1,
							     nullptr,
							     nullptr,
							     backing});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, kScreen + kOpenFailed + kRestart);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.cmos, "0x45");
		EXPECT_EQ(r.log, (Lines{"open O_RDWR", "close"}));
	}
}

// A null or zero device at the device's path (mknod c 1 3, c 1 5): the
// read is refused, nothing is written to the data port, and the screen
// says so before the restart notice; the exit status stays 0.
TEST_F(DelayOnSetup, NullOrZeroDeviceIsNoPortDevice)
{
	using fake_tavren_io::Backing;
	struct Case {
		const char *name;
		Backing backing;
		Lines log;
	};
	// clang-format off
	const Case cases[] = {
		{"/dev/null", Backing::kNull,
		 {"open O_RDWR", "write 0x70 answered 112",
		  "read 0x71 answered 0", "read 0x71 answered 0", "close"}},
		{"/dev/zero", Backing::kZero,
		 {"open O_RDWR", "write 0x70 answered 112",
		  "read 0x71 answered 113", "close"}},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Result r = fake_tavren_io::ProgramTest::run({DELAYON_SETUP,
							     {},
							     "3\n",
							     "0x45",
							     0,
							     1,
							     nullptr,
							     nullptr,
							     c.backing});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out,
			  kScreen + fake_tavren_io::kNotPortDevice + kRestart);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.cmos, "0x45");
		EXPECT_EQ(r.log, c.log);
	}
}

TEST_F(DelayOnSetup, ArgumentsAreIgnored)
{
	Result r =
		run("3\n", "0x45", 0, 1, {"--device=/dev/null", "0x70", "9"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, kScreen + kRestart);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.cmos, "0xd5");
	EXPECT_EQ(r.log, set_sequence("0x45", "0xd5"));
}

}  // namespace

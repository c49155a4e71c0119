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

// What is not the port-access device at its path: a regular file or a
// FIFO is a device that cannot be opened (closed at once, nothing
// written); a null or zero device (mknod c 1 3, c 1 5) takes every
// transfer, but its reads store nothing, or more than the byte, and the
// read is refused before anything is written to the data port. The screen
// says which, before the restart notice; the exit status stays 0.
TEST_F(DelayOnSetup, NotThePortDeviceAtItsPath)
{
	for (const auto &d : fake_tavren_io::not_the_port_device()) {
		SCOPED_TRACE(d.name);
		Result r = fake_tavren_io::ProgramTest::run({DELAYON_SETUP,
							     {},
							     "3\n",
							     "0x45",
							     0,
							     1,
							     nullptr,
							     nullptr,
							     d.backing});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, kScreen + d.message + kRestart);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.cmos, "0x45");
		EXPECT_EQ(r.log, d.log);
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

// tavren_delay_e2e_test.cpp - the real 32-bit tavren-delay under the
// preloaded fake /dev/TAVREN_IO: exit status, exact standard output and
// error, the register afterwards and the calls made on the device.
//
// TAVREN_DELAY is the path of the built program.

#include "fake_tavren_io_run.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <optional>
#include <string>

namespace {

using fake_tavren_io::get_sequence;
using fake_tavren_io::kOpenFailed;
using fake_tavren_io::kTransferFailed;
using fake_tavren_io::Lines;
using fake_tavren_io::Result;
using fake_tavren_io::set_sequence;

const std::string kSynopsis = "usage: tavren-delay [show]\n"
			      "       tavren-delay on SELECTION\n"
			      "       tavren-delay off SELECTION\n"
			      "       tavren-delay --help\n";

const char *const kDelayOnTimes[] = {
	"0 sec",  "10 sec", "30 sec", "1 min",  "5 min",
	"10 min", "15 min", "30 min", "1 hour",
};

// The two fields as their code tables give them.
struct Field {
	const char *command;  // "on" / "off"
	const char *name;     // "Delay ON" / "Delay OFF"
	unsigned char mask;
	unsigned char codes[9];
};
const Field kDelayOn = {"on",
			"Delay ON",
			0xB8,
			{0x00, 0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8}};
const Field kDelayOff = {
	"off",
	"Delay OFF",
	0x47,
	{0x00, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}};
const Field kFields[] = {kDelayOn, kDelayOff};

std::string hex(unsigned value)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", value);
	return text;
}

// The line `show` prints for one field, found by looking the field's bits
// up in its code table.
std::string field_line(const Field &f, unsigned reg)
{
	unsigned bits = reg & f.mask;
	std::string line = std::string(f.name) + ": ";
	for (unsigned sel = 0; sel < 9; sel++) {
		if (f.codes[sel] != bits)
			continue;
		std::string what;
		if (&f == &kDelayOn)
			what = kDelayOnTimes[sel];
		else if (sel == 0)
			what = "off";
		else
			what = "index " + std::to_string(sel - 1);
		return line + what + " (selection " + std::to_string(sel) +
		       ")\n";
	}
	return line + "no selection (bits " + hex(bits) + ")\n";
}

std::string show_lines(unsigned reg)
{
	return field_line(kDelayOn, reg) + field_line(kDelayOff, reg);
}

Lines operator+(Lines a, const Lines &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

class TavrenDelay : public fake_tavren_io::ProgramTest {
protected:
	// cmos: register 0x47 before the run; nullopt: the device is absent.
	Result run(Lines args, std::optional<std::string> cmos, int failing = 0,
		   int answer = 1)
	{
		return fake_tavren_io::ProgramTest::run(
			{TAVREN_DELAY, args, "", cmos, failing, answer});
	}
};

// The oracle's wording, pinned on a few values.
TEST(TavrenDelayOracle, ShowLines)
{
	EXPECT_EQ(show_lines(0x45), "Delay ON: 0 sec (selection 0)\n"
				    "Delay OFF: index 5 (selection 6)\n");
	EXPECT_EQ(show_lines(0xD0), "Delay ON: 1 min (selection 3)\n"
				    "Delay OFF: index 0 (selection 1)\n");
	EXPECT_EQ(show_lines(0xFF), "Delay ON: 1 hour (selection 8)\n"
				    "Delay OFF: index 7 (selection 8)\n");
	EXPECT_EQ(show_lines(0x38), "Delay ON: no selection (bits 0x38)\n"
				    "Delay OFF: off (selection 0)\n");
	EXPECT_EQ(show_lines(0x2B), "Delay ON: no selection (bits 0x28)\n"
				    "Delay OFF: no selection (bits 0x03)\n");
}

// Every register value, with and without valid selections: two lines, a
// read only, the register as it was.
TEST_F(TavrenDelay, ShowEveryValue)
{
	for (unsigned reg = 0; reg <= 0xFF; reg++) {
		SCOPED_TRACE("show on " + hex(reg));
		Result r = run({"show"}, hex(reg));
		ASSERT_EQ(r.status, 0);
		ASSERT_EQ(r.out, show_lines(reg));
		ASSERT_EQ(r.err, "");
		ASSERT_EQ(r.cmos, hex(reg));
		ASSERT_EQ(r.log, get_sequence(hex(reg)));
	}
}

TEST_F(TavrenDelay, ShowIsTheDefaultAndTakesEitherSuccessAnswer)
{
	for (int answer : {0, 1}) {
		for (unsigned reg : {0x00u, 0x45u, 0x38u, 0xFFu}) {
			SCOPED_TRACE("no command on " + hex(reg) +
				     ", device answers " +
				     std::to_string(answer));
			Result r = run({}, hex(reg), 0, answer);
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.out, show_lines(reg));
			EXPECT_EQ(r.err, "");
			EXPECT_EQ(r.log, get_sequence(hex(reg)));
		}
	}
}

// Every selection of both fields against several current values: the
// other field is kept exactly, and the new value is read back and shown.
TEST_F(TavrenDelay, SetEverySelection)
{
	for (const Field &f : kFields) {
		for (unsigned sel = 0; sel < 9; sel++) {
			for (unsigned cur :
			     {0x00u, 0x45u, 0xFFu, 0x3Au, 0xC7u}) {
				unsigned want =
					(cur & ~f.mask & 0xFF) | f.codes[sel];
				SCOPED_TRACE(std::string(f.command) + " " +
					     std::to_string(sel) + " on " +
					     hex(cur));
				Result r = run({f.command, std::to_string(sel)},
					       hex(cur));
				EXPECT_EQ(r.status, 0);
				EXPECT_EQ(r.out, show_lines(want));
				EXPECT_EQ(r.err, "");
				EXPECT_EQ(r.cmos, hex(want));
				EXPECT_EQ(r.log,
					  set_sequence(hex(cur), hex(want)) +
						  get_sequence(hex(want)));
			}
		}
	}
}

TEST_F(TavrenDelay, SetWithADeviceAnsweringZero)
{
	Result r = run({"off", "8"}, "0x90", 0, 0);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, show_lines(0xD7));
	EXPECT_EQ(r.cmos, "0xd7");
	EXPECT_EQ(r.log, set_sequence("0x90", "0xd7") + get_sequence("0xd7"));
}

// A data write that the register does not keep as written (ignored, or a
// bit of either field altered) is caught by the read-back: one line with
// both values, exit 1, nothing on standard output, no extra transfer. A
// write of the value already there reads back as written and succeeds.
TEST_F(TavrenDelay, ChangeThatDoesNotTake)
{
	struct Case {
		const char *store;  // FAKE_TAVREN_IO_STORE
		Lines args;
		unsigned current;
		unsigned written;
		unsigned read_back;
	};
	// clang-format off
	const Case cases[] = {
		{"ignore", {"on", "3"}, 0x45, 0xD5, 0x45},
		{"ignore", {"off", "8"}, 0x90, 0xD7, 0x90},
		{"ignore", {"on", "0"}, 0xFF, 0x47, 0xFF},
		{"xor 0x08", {"on", "3"}, 0x45, 0xD5, 0xDD},  // the field asked
		{"xor 0x01", {"on", "3"}, 0x45, 0xD5, 0xD4},  // the other field
		{"xor 0x80", {"off", "6"}, 0x00, 0x45, 0xC5},  // the other field
		{"xor 0x40", {"off", "6"}, 0x00, 0x45, 0x05},  // the field asked
		{"ignore", {"on", "0"}, 0x45, 0x45, 0x45},
		{"ignore", {"off", "4"}, 0xD3, 0xD3, 0xD3},
	};
	// clang-format on
	for (const Case &c : cases) {
		const std::string field =
			c.args[0] == "on" ? "Delay ON" : "Delay OFF";
		SCOPED_TRACE(std::string(c.store) + ", " + c.args[0] + " " +
			     c.args[1] + " on " + hex(c.current));
		Result r = fake_tavren_io::ProgramTest::run(
			{TAVREN_DELAY, c.args, "", hex(c.current), 0, 1,
			 nullptr, c.store});
		if (c.read_back == c.written) {
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.out, show_lines(c.read_back));
			EXPECT_EQ(r.err, "");
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.out, "");
			EXPECT_EQ(
				r.err,
				"tavren-delay: " + field + " written as " +
					hex(c.written) +
					", but the delay register reads back " +
					hex(c.read_back) + "\n");
		}
		EXPECT_EQ(r.cmos, hex(c.read_back));
		EXPECT_EQ(r.log, set_sequence(hex(c.current), hex(c.written)) +
					 get_sequence(hex(c.read_back)));
	}
}

// What is not the port-access device at its path fails every command
// before anything is written to the data port: a regular file or a FIFO
// counts as a device that cannot be opened (closed at once, no transfer);
// a null or zero device (mknod c 1 3, c 1 5) takes every transfer, but its
// reads store nothing, or more than the byte.
TEST_F(TavrenDelay, NotThePortDeviceAtItsPath)
{
	struct Case {
		Lines args;
		std::string err;
	};
	// clang-format off
	const Case cases[] = {
		{{"show"}, "cannot read the delay register"},
		{{}, "cannot read the delay register"},
		{{"on", "8"}, "Delay ON not set"},
		{{"off", "0"}, "Delay OFF not set"},
	};
	// clang-format on
	for (const auto &d : fake_tavren_io::not_the_port_device()) {
		for (const Case &c : cases) {
			SCOPED_TRACE(
				(c.args.empty() ? "no command" : c.args[0]) +
				", " + d.name);
			Result r = fake_tavren_io::ProgramTest::run(
				{TAVREN_DELAY, c.args, "", "0x45", 0, 1,
				 nullptr, nullptr, d.backing});
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.out, d.message);
			EXPECT_EQ(r.err, "tavren-delay: " + c.err + "\n");
			EXPECT_EQ(r.cmos, "0x45");
			EXPECT_EQ(r.log, d.log);
		}
	}
}

// Usage errors: one line naming the fault and the synopsis on standard
// error, exit 2, nothing on standard output, the device never opened.
TEST_F(TavrenDelay, UsageErrors)
{
	struct Case {
		Lines args;
		std::string message;
	};
	// clang-format off
	const Case cases[] = {
		{{"foo"}, "unknown command 'foo'"},
		{{"ON", "3"}, "unknown command 'ON'"},
		{{"-x"}, "unknown command '-x'"},
		{{""}, "unknown command ''"},
		{{"show", "x"}, "too many arguments"},
		{{"--help", "on"}, "too many arguments"},
		{{"on", "3", "4"}, "too many arguments"},
		{{"off", "0", ""}, "too many arguments"},
		{{"on"}, "on: missing SELECTION"},
		{{"off"}, "off: missing SELECTION"},
		{{"on", "9"}, "on: SELECTION must be one of 0 to 8, not '9'"},
		{{"off", "33"}, "off: SELECTION must be one of 0 to 8, not '33'"},
		{{"on", ""}, "on: SELECTION must be one of 0 to 8, not ''"},
		{{"on", "a"}, "on: SELECTION must be one of 0 to 8, not 'a'"},
		{{"off", "/"}, "off: SELECTION must be one of 0 to 8, not '/'"},
		{{"on", ":"}, "on: SELECTION must be one of 0 to 8, not ':'"},
		{{"on", " 3"}, "on: SELECTION must be one of 0 to 8, not ' 3'"},
		{{"off", "3 "}, "off: SELECTION must be one of 0 to 8, not '3 '"},
		{{"on", "-1"}, "on: SELECTION must be one of 0 to 8, not '-1'"},
		{{"on", "03"}, "on: SELECTION must be one of 0 to 8, not '03'"},
	};
	// clang-format on
	for (const Case &c : cases) {
		std::string name;
		for (const std::string &a : c.args)
			name += "'" + a + "' ";
		SCOPED_TRACE(name);
		Result r = run(c.args, "0x45");
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err,
			  "tavren-delay: " + c.message + "\n" + kSynopsis);
		EXPECT_EQ(r.cmos, "0x45");
		EXPECT_EQ(r.log, Lines{});
	}
}

TEST_F(TavrenDelay, HelpOnStandardOutput)
{
	for (const char *option : {"--help", "-h"}) {
		SCOPED_TRACE(option);
		Result r = run({option}, "0x45");
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out.substr(0, kSynopsis.size()), kSynopsis);
		for (unsigned sel = 0; sel < 9; sel++)
			EXPECT_NE(r.out.find(std::to_string(sel) + " (" +
					     kDelayOnTimes[sel] + ")"),
				  std::string::npos)
				<< "selection " << sel;
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.log, Lines{});
	}
}

TEST_F(TavrenDelay, DeviceAbsent)
{
	struct Case {
		Lines args;
		std::string err;
	};
	// clang-format off
	const Case cases[] = {
		{{}, "cannot read the delay register"},
		{{"show"}, "cannot read the delay register"},
		{{"on", "3"}, "Delay ON not set"},
		{{"off", "0"}, "Delay OFF not set"},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args.empty() ? "no command" : c.args[0]);
		Result r = run(c.args, std::nullopt);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, kOpenFailed);
		EXPECT_EQ(r.err, "tavren-delay: " + c.err + "\n");
		EXPECT_EQ(r.cmos, "");
		EXPECT_EQ(r.log, Lines{"open O_RDWR"});
	}
}

// Each transfer failing, counted over the whole run: a failed select or
// read stops the change before the register is written; a failed read-back
// leaves the change made but is still a failure.
TEST_F(TavrenDelay, EachTransferFailing)
{
	const Lines select_fails = {"open O_RDWR", "write 0x70 0x47 failed",
				    "close"};
	const Lines read_fails = {"open O_RDWR", "write 0x70 0x47",
				  "read 0x71 failed", "close"};
	struct Case {
		Lines args;
		int failing;
		std::string err;
		std::string after;
		Lines log;
	};
	const std::string unreadable = "cannot read the delay register";
	const Case show_cases[] = {
		{{"show"}, 1, unreadable, "0x45", select_fails},
		{{"show"}, 2, unreadable, "0x45", read_fails},
	};
	std::vector<Case> cases(std::begin(show_cases), std::end(show_cases));
	for (const Field &f : kFields) {
		std::string written = hex((0x45 & ~f.mask) | f.codes[3]);
		std::string not_set = std::string(f.name) + " not set";
		std::string no_read_back =
			std::string(f.name) +
			" set, but the delay register cannot be read back";
		Lines set = set_sequence("0x45", written);
		Lines final_fails = set;
		final_fails[3] += " failed";
		cases.push_back(
			{{f.command, "3"}, 1, not_set, "0x45", select_fails});
		cases.push_back(
			{{f.command, "3"}, 2, not_set, "0x45", read_fails});
		cases.push_back(
			{{f.command, "3"}, 3, not_set, "0x45", final_fails});
		cases.push_back({{f.command, "3"},
				 4,
				 no_read_back,
				 written,
				 set + select_fails});
		cases.push_back({{f.command, "3"},
				 5,
				 no_read_back,
				 written,
				 set + read_fails});
	}
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args[0] + ", transfer " +
			     std::to_string(c.failing) + " fails");
		Result r = run(c.args, "0x45", c.failing);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, kTransferFailed);
		EXPECT_EQ(r.err, "tavren-delay: " + c.err + "\n");
		EXPECT_EQ(r.cmos, c.after);
		EXPECT_EQ(r.log, c.log);
	}
}

// Output that cannot be written is a failure, not a silent success.
TEST_F(TavrenDelay, UnwritableStandardOutput)
{
	struct Case {
		Lines args;
		std::string after;
	};
	// clang-format off
	const Case cases[] = {
		{{"show"}, "0x45"},
		{{"--help"}, "0x45"},
		{{"on", "3"}, "0xd5"},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args[0]);
		Result r = fake_tavren_io::ProgramTest::run(
			{TAVREN_DELAY, c.args, "", "0x45", 0, 1, "/dev/full"});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err,
			  "tavren-delay: cannot write to standard output\n");
		EXPECT_EQ(r.cmos, c.after);
	}
}

}  // namespace

// Delay_Set_test.cpp - DelayON_Set and DelayOFF_Set against the fake port
// device of fake_port_device.cpp.

#include "Delay_Set.h"
#include "fake_port_device.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;
using SetFunction = int (*)(char);

// The message texts are spelled out here instead of using the header's macros, so a changed macro
// fails these tests. The newline is the one that ends each printed line.
const std::string kOpenFailed = "TAVREN_IO driver cannot be opened.\n";
const std::string kTransferFailed = "TAVREN_IO driver transfer failed.\n";
const std::string kWrongSelection =
	"The number of you select is wrong, please execute this program "
	"again.\n";

// One entry point under test and the bits it must preserve. The keep masks are literals too, and
// they are complements: 0x47 | 0xB8 is 0xFF and 0x47 & 0xB8 is 0.
struct Field {
	const char *name;
	SetFunction set;
	unsigned char keep;  // bits the change leaves as read
};

const Field kDelayOn = {"DelayON_Set", DelayON_Set, 0x47};
const Field kDelayOff = {"DelayOFF_Set", DelayOFF_Set, 0xB8};
const Field kFields[] = {kDelayOn, kDelayOff};

struct Outcome {
	int result;
	std::string out;
	std::string err;
};

// Takes ownership of the file: it is closed here, which also deletes it, since it came from
// tmpfile(). The rewind is needed because the redirected descriptor shares its file offset, which
// stands at the end after the call's output.
std::string drain(FILE *file)
{
	std::string text;
	char chunk[256];
	size_t n;

	rewind(file);
	while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
		text.append(chunk, n);
	fclose(file);
	return text;
}

// Calls call() with standard output and error sent to files.
template <typename Call> Outcome capture(Call call)
{
	FILE *out = tmpfile();
	FILE *err = tmpfile();
	// Text still buffered from before the call must leave now, or a later flush would send it into
	// the capture files and into the outcome.
	fflush(stdout);
	fflush(stderr);
	int saved_out = dup(STDOUT_FILENO);
	int saved_err = dup(STDERR_FILENO);
	// Redirecting at descriptor level catches stdio output as well as anything written straight to
	// descriptors 1 and 2.
	dup2(fileno(out), STDOUT_FILENO);
	dup2(fileno(err), STDERR_FILENO);

	Outcome outcome;
	outcome.result = call();

	// This flush must come before the descriptors are restored; otherwise buffered output of the
	// call would reach the real streams and be missing from the outcome.
	fflush(stdout);
	fflush(stderr);
	dup2(saved_out, STDOUT_FILENO);
	dup2(saved_err, STDERR_FILENO);
	// The code-table test alone captures 4608 times, so leaving the saved copies open would soon
	// use up the process's descriptors.
	close(saved_out);
	close(saved_err);
	outcome.out = drain(out);
	outcome.err = drain(err);
	return outcome;
}

Outcome run(SetFunction set, char selection)
{
	// Capturing by reference is fine because capture() runs the lambda before it returns.
	return capture([&] { return set(selection); });
}

// Delay_Get into *value, which holds kUntouched before the call.
const unsigned char kUntouched = 0x5A;
Outcome get(unsigned char *value)
{
	*value = kUntouched;
	return capture([&] { return Delay_Get(value); });
}

// Two lower-case digits at least, so 5 gives "0x05". The text has to match the fake's event
// strings exactly.
std::string hex(unsigned value)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", value);
	return text;
}

// The calls of one read: a register holding 0 is read twice, the second
// time over a first byte of 0xFF.
Events get_sequence(unsigned char current)
{
	Events calls = {"open O_RDWR", "write 0x70 0x47",
			"read 0x71 " + hex(current)};
	if (current == 0)
		calls.push_back("read 0x71 0x00 over 0xff");
	calls.push_back("close");
	return calls;
}

std::vector<unsigned> read_prefills(unsigned char current)
{
	if (current == 0)
		return {0, 0xFF};
	return {0};
}

Events full_sequence(unsigned char current, unsigned char written)
{
	Events calls = get_sequence(current);
	calls.insert(calls.end() - 1, "write 0x71 " + hex(written));
	return calls;
}

// The bank after the call equals the bank before it, except register 0x47.
void expect_only_delay_register_changed(const unsigned char *before,
					unsigned char delay_register)
{
	// Going through the whole bank catches a write that landed in another register. EXPECT keeps
	// going, so one run lists every register that differs.
	for (unsigned i = 0; i < fake_port::kBankSize; i++) {
		unsigned expected = i == 0x47 ? delay_register : before[i];
		EXPECT_EQ(fake_port::device.bank[i], expected)
			<< "register " << hex(i);
	}
}

class DelaySet : public ::testing::Test {
protected:
	// The fake device is global, so state would otherwise carry over from one test to the next.
	// This runs once per test only, which is why the loops below call reset() again for each case.
	void SetUp() override { fake_port::reset(0x00); }
};

TEST_F(DelaySet, WorkedValuesWithEitherSuccessAnswer)
{
	struct Case {
		const Field &field;
		unsigned char current;
		char selection;
		unsigned char expected;
	};
	// clang-format off
	const Case cases[] = {
		{kDelayOn, 0x45, '3', 0xD5}, {kDelayOff, 0x45, '3', 0x42},
		{kDelayOn, 0x45, '0', 0x45}, {kDelayOff, 0x45, '0', 0x00},
		{kDelayOn, 0xFF, '8', 0xFF}, {kDelayOff, 0xFF, '8', 0xFF},
		{kDelayOn, 0xFF, '0', 0x47}, {kDelayOff, 0xFF, '0', 0xB8},
	};
	// clang-format on
	for (int answer : {0, 1}) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(c.field.name) + " '" +
				     c.selection + "' on " + hex(c.current) +
				     ", device answers " +
				     std::to_string(answer));
			fake_port::reset(c.current);
			fake_port::device.success_result = answer;
			unsigned char before[fake_port::kBankSize];
			memcpy(before, fake_port::device.bank, sizeof(before));

			Outcome o = run(c.field.set, c.selection);

			EXPECT_EQ(o.result, 0);
			EXPECT_EQ(o.out, "");
			EXPECT_EQ(o.err, "");
			EXPECT_EQ(fake_port::device.events,
				  full_sequence(c.current, c.expected));
			EXPECT_EQ(fake_port::device.read_buffer_before,
				  read_prefills(c.current));
			EXPECT_EQ(fake_port::device.open_descriptors, 0);
			expect_only_delay_register_changed(before, c.expected);
		}
	}
}

// Both code tables; every current value keeps the other field as read.
TEST_F(DelaySet, CodeTablesAndFieldMasks)
{
	// For n from 1 to 8 the codes are 0x80 | (n - 1) << 3 and 0x40 | (n - 1). With '6' the index
	// is 5, giving 0xA8 and 0x45.
	struct Row {
		char selection;
		unsigned char on_code;
		unsigned char off_code;
	};
	// clang-format off
	const Row table[] = {
		{'0', 0x00, 0x00}, {'1', 0x80, 0x40}, {'2', 0x88, 0x41},
		{'3', 0x90, 0x42}, {'4', 0x98, 0x43}, {'5', 0xA0, 0x44},
		{'6', 0xA8, 0x45}, {'7', 0xB0, 0x46}, {'8', 0xB8, 0x47},
	};
	// clang-format on
	for (const Row &row : table) {
		// The counter is wider than a byte on purpose: an unsigned char could never exceed 0xFF,
		// and the loop would not end.
		for (unsigned current = 0; current <= 0xFF; current++) {
			for (const Field &field : kFields) {
				unsigned char code = field.set == DelayON_Set
							     ? row.on_code
							     : row.off_code;
				unsigned char expected =
					(current & field.keep) | code;
				fake_port::reset(current);
				Outcome o = run(field.set, row.selection);
				// ASSERT ends the test at the first mismatch, so one wrong code does not print
				// hundreds of failures.
				ASSERT_EQ(o.result, 0);
				ASSERT_EQ(fake_port::device.bank[0x47],
					  expected)
					<< field.name << " '" << row.selection
					<< "' on " << hex(current);
			}
		}
	}
}

// Delay ON and Delay OFF share the register and keep no state of their own.
TEST_F(DelaySet, SuccessiveCallsCombineInTheRegister)
{
	// No reset between the calls, so each builds on the last: 0x45 becomes 0xD5, then (0xD5 &
	// 0xB8) | 0x44 = 0xD4, then (0xD4 & 0x47) | 0x80 = 0xC4.
	fake_port::reset(0x45);
	EXPECT_EQ(run(DelayON_Set, '3').result, 0);
	EXPECT_EQ(run(DelayOFF_Set, '5').result, 0);
	EXPECT_EQ(run(DelayON_Set, '1').result, 0);
	EXPECT_EQ(fake_port::device.bank[0x47], 0xC4);
	// Three calls make three transfers each; with an open and a close per call that comes to 15
	// events.
	EXPECT_EQ(fake_port::device.transfers, 9);
	EXPECT_EQ(fake_port::device.events.size(), 15u);
	EXPECT_EQ(fake_port::device.open_descriptors, 0);
}

TEST_F(DelaySet, BadSelectionSelectsAndReadsButNeverWrites)
{
	// '/' and '9' are the direct neighbours of the valid range. The bytes from 0x80 up are
	// negative where char is signed, and 0xB0 is '0' with the top bit set, which masking to seven
	// bits would let through.
	const char bad[] = {'9',
			    '/',
			    ':',
			    'a',
			    ' ',
			    '\n',
			    '\0',
			    static_cast<char>(0x80),
			    static_cast<char>(0xB0),
			    static_cast<char>(0xFF)};
	for (const Field &field : kFields) {
		for (char selection : bad) {
			// Without the cast a negative char would be sign-extended, and hex() would show a
			// cut-off row of f digits instead of the byte.
			SCOPED_TRACE(
				std::string(field.name) + " with " +
				hex(static_cast<unsigned char>(selection)));
			fake_port::reset(0x45);
			unsigned char before[fake_port::kBankSize];
			memcpy(before, fake_port::device.bank, sizeof(before));

			Outcome o = run(field.set, selection);

			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(o.out, kWrongSelection);
			EXPECT_EQ(o.err, "");
			// The outer parentheses keep the macro from splitting its argument at the commas,
			// since braces do not protect them.
			EXPECT_EQ(fake_port::device.events,
				  (Events{"open O_RDWR", "write 0x70 0x47",
					  "read 0x71 0x45", "close"}));
			EXPECT_EQ(fake_port::device.open_descriptors, 0);
			expect_only_delay_register_changed(before, 0x45);
		}
	}
}

TEST_F(DelaySet, MissingDevicePrintsOnlyTheOpenFailure)
{
	for (const Field &field : kFields) {
		// '9' and the newline are included to show that the open failure comes first: a bad
		// selection adds no second message when there is no device.
		for (char selection : {'3', '0', '8', '9', '\n'}) {
			SCOPED_TRACE(
				std::string(field.name) + " with " +
				hex(static_cast<unsigned char>(selection)));
			fake_port::reset(0x45);
			fake_port::device.present = false;

			Outcome o = run(field.set, selection);

			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(o.out, kOpenFailed);
			EXPECT_EQ(o.err, "");
			// A failed open yields no descriptor, so no close may follow it.
			EXPECT_EQ(fake_port::device.events,
				  Events{"open O_RDWR"});
			EXPECT_EQ(fake_port::device.transfers, 0);
			EXPECT_EQ(fake_port::device.bank[0x47], 0x45);
		}
	}
}

// A failed transfer stops the call: nothing computed from a failed select
// or read is written, and the device is closed.
TEST_F(DelaySet, EachFailingTransferIsReportedAndClosed)
{
	// failing is the number of the transfer that fails, counted from 1. The row with '9' shows
	// that a failed read is reported as such, before the selection is judged.
	struct Case {
		int failing;
		char selection;
		Events events;
	};
	// clang-format off
	const Case cases[] = {
		{1, '3', {"open O_RDWR", "write 0x70 0x47 failed", "close"}},
		{2, '3', {"open O_RDWR", "write 0x70 0x47",
			  "read 0x71 failed", "close"}},
		{2, '9', {"open O_RDWR", "write 0x70 0x47",
			  "read 0x71 failed", "close"}},
	};
	// clang-format on
	for (const Field &field : kFields) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(field.name) + ", transfer " +
				     std::to_string(c.failing) + " fails");
			fake_port::reset(0x45);
			fake_port::device.fail_transfer = c.failing;
			unsigned char before[fake_port::kBankSize];
			memcpy(before, fake_port::device.bank, sizeof(before));

			Outcome o = run(field.set, c.selection);

			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(o.out, kTransferFailed);
			EXPECT_EQ(o.err, "");
			EXPECT_EQ(fake_port::device.events, c.events);
			EXPECT_EQ(fake_port::device.open_descriptors, 0);
			expect_only_delay_register_changed(before, 0x45);
		}
	}
	// The third transfer is tested apart from the others because its event contains the computed
	// value, which differs between the two fields.
	struct Final {
		const Field &field;
		unsigned char attempted;
	};
	for (const Final &f : {Final{kDelayOn, 0xD5}, Final{kDelayOff, 0x42}}) {
		SCOPED_TRACE(std::string(f.field.name) + ", transfer 3 fails");
		fake_port::reset(0x45);
		fake_port::device.fail_transfer = 3;

		Outcome o = run(f.field.set, '3');

		EXPECT_EQ(o.result, -1);
		EXPECT_EQ(o.out, kTransferFailed);
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(fake_port::device.events,
			  (Events{"open O_RDWR", "write 0x70 0x47",
				  "read 0x71 0x45",
				  "write 0x71 " + hex(f.attempted) + " failed",
				  "close"}));
		EXPECT_EQ(fake_port::device.open_descriptors, 0);
		EXPECT_EQ(fake_port::device.bank[0x47], 0x45);
	}
}

// The Change forms write exactly as the Set forms and hand back the value
// written; on any failure *written stays as it was.
TEST_F(DelaySet, ChangeHandsBackTheValueWritten)
{
	struct Form {
		const char *name;
		int (*change)(char, unsigned char *);
		unsigned char keep;
		unsigned char code3;  // the code of selection '3'
	};
	const Form forms[] = {
		{"DelayON_Change", DelayON_Change, 0x47, 0x90},
		{"DelayOFF_Change", DelayOFF_Change, 0xB8, 0x42},
	};
	for (const Form &f : forms) {
		// 0x3A has bits set in both fields: Delay ON gives 0x02 | 0x90 = 0x92, Delay OFF gives
		// 0x38 | 0x42 = 0x7A. No expected value here equals kUntouched, so a missing store cannot
		// pass.
		for (unsigned current : {0x00u, 0x45u, 0xFFu, 0x3Au}) {
			SCOPED_TRACE(std::string(f.name) + " on " +
				     hex(current));
			unsigned char want = (current & f.keep) | f.code3;
			fake_port::reset(current);
			unsigned char written = kUntouched;
			Outcome o = capture(
				[&] { return f.change('3', &written); });
			EXPECT_EQ(o.result, 0);
			EXPECT_EQ(o.out, "");
			EXPECT_EQ(written, want);
			EXPECT_EQ(fake_port::device.events,
				  full_sequence(current, want));
		}
		// A failing value of 0 means that no transfer fails. The final-write row requires *written
		// to be stored only after that write has succeeded.
		struct Failure {
			const char *what;
			bool present;
			int failing;
			char selection;
		};
		// clang-format off
		const Failure failures[] = {
			{"device missing", false, 0, '3'},
			{"select fails", true, 1, '3'},
			{"read fails", true, 2, '3'},
			{"final write fails", true, 3, '3'},
			{"bad selection", true, 0, '9'},
		};
		// clang-format on
		for (const Failure &fail : failures) {
			SCOPED_TRACE(std::string(f.name) + ", " + fail.what);
			fake_port::reset(0x45);
			fake_port::device.present = fail.present;
			fake_port::device.fail_transfer = fail.failing;
			unsigned char written = kUntouched;
			Outcome o = capture([&] {
				return f.change(fail.selection, &written);
			});
			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(written, kUntouched);
		}
	}
}

// Whatever opens at the device's path must be a character device; a
// regular file or a FIFO there is closed at once, untouched, with the
// open-failure message, for every entry point.
TEST_F(DelaySet, NotACharacterDeviceCountsAsNotOpened)
{
	// mkdtemp() replaces the X characters in place, so this must be a writable array and not a
	// pointer to a literal.
	char dir[] = "/tmp/delay-set-test-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	const std::string regular = std::string(dir) + "/regular";
	const std::string fifo = std::string(dir) + "/fifo";
	FILE *file = fopen(regular.c_str(), "w");
	ASSERT_NE(file, nullptr);
	fputs("0123456789", file);
	fclose(file);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

	// Lambdas without captures convert to plain function pointers, which lets entry points with
	// different parameters share one table.
	struct Entry {
		const char *name;
		int (*call)();
	};
	// clang-format off
	const Entry entries[] = {
		{"DelayON_Set", [] { return DelayON_Set('3'); }},
		{"DelayOFF_Set", [] { return DelayOFF_Set('3'); }},
		{"Delay_Get", [] {
			 unsigned char value;
			 return Delay_Get(&value);
		 }},
	};
	// clang-format on
	for (const std::string &backing : {regular, fifo}) {
		for (const Entry &e : entries) {
			SCOPED_TRACE(std::string(e.name) + " on " + backing);
			fake_port::reset(0x45);
			fake_port::device.backing = backing;

			Outcome o = capture(e.call);

			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(o.out, kOpenFailed);
			EXPECT_EQ(o.err, "");
			EXPECT_EQ(fake_port::device.events,
				  (Events{"open O_RDWR", "close"}));
			EXPECT_EQ(fake_port::device.transfers, 0);
			EXPECT_EQ(fake_port::device.open_descriptors, 0);
			EXPECT_EQ(fake_port::device.bank[0x47], 0x45);
		}
	}
	struct stat st;
	ASSERT_EQ(stat(regular.c_str(), &st), 0);
	// Still the ten bytes put in above, so the file was neither truncated nor extended.
	EXPECT_EQ(st.st_size, 10);

	// The files go first because rmdir() removes only an empty directory.
	unlink(regular.c_str());
	unlink(fifo.c_str());
	rmdir(dir);
}

// The read: select and read only, whatever the register holds, and the
// value handed out is the byte the device delivered.
TEST_F(DelaySet, GetReadsEveryValueWithoutAWrite)
{
	for (int answer : {0, 1}) {
		for (unsigned current = 0; current <= 0xFF; current++) {
			SCOPED_TRACE(hex(current) + ", device answers " +
				     std::to_string(answer));
			fake_port::reset(current);
			fake_port::device.success_result = answer;
			unsigned char before[fake_port::kBankSize];
			memcpy(before, fake_port::device.bank, sizeof(before));
			unsigned char value;

			Outcome o = get(&value);

			ASSERT_EQ(o.result, 0);
			ASSERT_EQ(value, current);
			ASSERT_EQ(o.out, "");
			ASSERT_EQ(o.err, "");
			ASSERT_EQ(fake_port::device.events,
				  get_sequence(current));
			ASSERT_EQ(fake_port::device.read_buffer_before,
				  read_prefills(current));
			ASSERT_EQ(fake_port::device.open_descriptors, 0);
			expect_only_delay_register_changed(before, current);
		}
	}
}

// A device whose read stores nothing, or more than the first byte of the
// buffer, is not the port-access device: a null device (stores nothing,
// answers 0), an emulated register that answers as a good read and stores
// nothing, a zero and a random device (fill the whole length). Every entry
// point reports it and writes nothing after the read.
TEST_F(DelaySet, AReadThatStoresNothingOrTooMuchIsNoPortDevice)
{
	const std::string kNotPortDevice =
		"TAVREN_IO driver is not a port-access device.\n";
	struct Device {
		const char *name;
		const char *backing;  // a real device; nullptr: emulated
		int answer;           // of the emulated one
		unsigned char reg;
		Events transfers;
	};
	// clang-format off
	const Device devices[] = {
		{"/dev/null", "/dev/null", 1, 0x45,
		 {"write 0x70 answered 112", "read 0x71 answered 0",
		  "read 0x71 answered 0"}},
		{"/dev/zero", "/dev/zero", 1, 0x45,
		 {"write 0x70 answered 112", "read 0x71 answered 113"}},
		{"/dev/urandom", "/dev/urandom", 1, 0x45,
		 {"write 0x70 answered 112", "read 0x71 answered 113"}},
		{"reads store nothing, answer 1", nullptr, 1, 0x45,
		 {"write 0x70 0x47", "read 0x71 0x45",
		  "read 0x71 0x45 over 0xff"}},
		{"reads store nothing, answer 0", nullptr, 0, 0x00,
		 {"write 0x70 0x47", "read 0x71 0x00",
		  "read 0x71 0x00 over 0xff"}},
	};
	// clang-format on
	unsigned char written = kUntouched;
	struct Entry {
		const char *name;
		std::function<int()> call;
	};
	const Entry entries[] = {
		{"DelayON_Set", [] { return DelayON_Set('3'); }},
		{"DelayOFF_Set", [] { return DelayOFF_Set('0'); }},
		{"DelayON_Change",
		 [&] { return DelayON_Change('8', &written); }},
		{"DelayOFF_Change",
		 [&] { return DelayOFF_Change('9', &written); }},
		{"Delay_Get", [&] { return Delay_Get(&written); }},
	};
	for (const Device &d : devices) {
		for (const Entry &e : entries) {
			SCOPED_TRACE(std::string(e.name) + " on " + d.name);
			fake_port::reset(d.reg);
			if (d.backing) {
				fake_port::device.backing = d.backing;
				fake_port::device.real = true;
			}
			fake_port::device.read_stores = false;
			fake_port::device.success_result = d.answer;
			written = kUntouched;

			Outcome o = capture(e.call);

			EXPECT_EQ(o.result, -1);
			EXPECT_EQ(o.out, kNotPortDevice);
			EXPECT_EQ(o.err, "");
			Events events = {"open O_RDWR"};
			events.insert(events.end(), d.transfers.begin(),
				      d.transfers.end());
			events.push_back("close");
			EXPECT_EQ(fake_port::device.events, events);
			EXPECT_EQ(written, kUntouched);
			EXPECT_EQ(fake_port::device.open_descriptors, 0);
			EXPECT_EQ(fake_port::device.bank[0x47], d.reg);
		}
	}
}

// Reads after changes see exactly what the changes wrote.
TEST_F(DelaySet, GetSeesWhatTheSetsWrote)
{
	struct Step {
		SetFunction set;
		char selection;
		unsigned char after;
	};
	// clang-format off
	const Step steps[] = {
		{DelayON_Set, '3', 0xD5}, {DelayOFF_Set, '5', 0xD4},
		{DelayON_Set, '1', 0xC4}, {DelayOFF_Set, '0', 0x80},
		{DelayON_Set, '0', 0x00}, {DelayOFF_Set, '8', 0x47},
	};
	// clang-format on
	fake_port::reset(0x45);
	// The register carries over from step to step: after 0xC4, clearing Delay OFF leaves 0x80,
	// clearing Delay ON leaves 0x00, and '8' for Delay OFF gives 0x47.
	for (const Step &step : steps) {
		SCOPED_TRACE(std::string("'") + step.selection + "' gives " +
			     hex(step.after));
		// Later steps depend on this change having worked, so a failure ends the test.
		ASSERT_EQ(run(step.set, step.selection).result, 0);
		unsigned char value;
		EXPECT_EQ(get(&value).result, 0);
		EXPECT_EQ(value, step.after);
	}
	EXPECT_EQ(fake_port::device.open_descriptors, 0);
}

TEST_F(DelaySet, GetFailuresLeaveTheValueAndCloseTheDevice)
{
	// Two transfers can fail here, not three, and there is no bad-selection row, because a read
	// takes no selection and makes no final write.
	struct Case {
		const char *name;
		bool present;
		int failing;
		std::string out;
		Events events;
	};
	// clang-format off
	const Case cases[] = {
		{"device missing", false, 0, kOpenFailed, {"open O_RDWR"}},
		{"select fails", true, 1, kTransferFailed,
		 {"open O_RDWR", "write 0x70 0x47 failed", "close"}},
		{"read fails", true, 2, kTransferFailed,
		 {"open O_RDWR", "write 0x70 0x47", "read 0x71 failed",
		  "close"}},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		fake_port::reset(0x45);
		fake_port::device.present = c.present;
		fake_port::device.fail_transfer = c.failing;
		unsigned char before[fake_port::kBankSize];
		memcpy(before, fake_port::device.bank, sizeof(before));
		unsigned char value;

		Outcome o = get(&value);

		EXPECT_EQ(o.result, -1);
		// kUntouched differs both from the register's 0x45 and from a zeroed buffer, so storing
		// either one on failure would show.
		EXPECT_EQ(value, kUntouched);
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.err, "");
		EXPECT_EQ(fake_port::device.events, c.events);
		EXPECT_EQ(fake_port::device.open_descriptors, 0);
		expect_only_delay_register_changed(before, 0x45);
	}
}

}  // namespace

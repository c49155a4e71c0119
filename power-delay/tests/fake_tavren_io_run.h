// fake_tavren_io_run.h - the fixture of the end-to-end tests: runs a real
// 32-bit power-delay program with the preloaded stand-in for /dev/TAVREN_IO
// (fake_tavren_io.cpp) and collects exit status, standard output and error,
// register 0x47 afterwards and the calls made on the device.
//
// FAKE_TAVREN_IO is the path of the built stand-in.
#ifndef FAKE_TAVREN_IO_RUN_H
#define FAKE_TAVREN_IO_RUN_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fake_tavren_io {

using Lines = std::vector<std::string>;

struct Result {
	int status;  // exit status, -1 when killed by a signal
	std::string out;
	std::string err;
	std::string cmos;  // register 0x47 afterwards, "" when absent
	Lines log;         // the stand-in's log, one call a line
};

// What the stand-in's descriptor really is: a character device (the
// device), or a regular file or a FIFO left at the device's path; or a
// null or zero device at that path, which gets the transfers itself.
enum class Backing { kCharDevice, kRegularFile, kFifo, kNull, kZero };

struct Invocation {
	const char *program;
	Lines args;
	std::string input;
	std::optional<std::string>
		cmos;     // register 0x47 before; nullopt: absent
	int failing = 0;  // transfer that fails, 1-based
	int answer = 1;   // result of a good transfer
	const char *stdout_path = nullptr;       // instead of the captured file
	const char *store = nullptr;             // FAKE_TAVREN_IO_STORE, if any
	Backing backing = Backing::kCharDevice;  // what opens at the path
};

// The register unit's failure lines on standard output.
inline const std::string kOpenFailed = "TAVREN_IO driver cannot be opened.\n";
inline const std::string kTransferFailed =
	"TAVREN_IO driver transfer failed.\n";
inline const std::string kNotPortDevice =
	"TAVREN_IO driver is not a port-access device.\n";

// What can stand at the device's path that is not the port-access device:
// its backing, the register unit's line for it and the calls made on it
// before the unit gives up (nothing is ever written to the data port).
struct NotThePortDevice {
	const char *name;
	Backing backing;
	std::string message;
	Lines log;
};
// A regular file, a FIFO, /dev/null, /dev/zero.
const std::vector<NotThePortDevice> &not_the_port_device();

// The calls of one read-modify-write: open, select, read (twice for a
// current value 0x00), write, close.
Lines set_sequence(const std::string &current, const std::string &written);
// The calls of one read: open, select, read (twice for 0x00), close.
Lines get_sequence(const std::string &current);

class ProgramTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	Result run(const Invocation &how);

private:
	std::string dir_;
};

}  // namespace fake_tavren_io

#endif  // FAKE_TAVREN_IO_RUN_H

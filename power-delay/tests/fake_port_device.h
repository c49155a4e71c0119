// fake_port_device.h - an in-process stand-in for /dev/TAVREN_IO.
//
// The unit-test binary is linked with -Wl,--wrap=open,--wrap=read,
// --wrap=write,--wrap=close, so the unit's calls of those POSIX functions
// land here. Only the path "/dev/TAVREN_IO" and the descriptor handed out for
// it are emulated; every other call goes on to the real function.
#ifndef FAKE_PORT_DEVICE_H
#define FAKE_PORT_DEVICE_H

#include "fake_cmos.h"

#include <string>
#include <vector>

namespace fake_port {

using fake_cmos::kBankSize;

// The bank (bank, index, transfers, fail_transfer) and what the device
// does around it.
struct Device : fake_cmos::Cmos {
	bool present = true;     // false: open() fails with ENOENT
	int success_result = 1;  // what a good transfer returns (0 or 1)
	// What the descriptor handed out really is: /dev/null (a character
	// device), or a regular file or FIFO standing for such a thing left
	// at the device's path.
	std::string backing = "/dev/null";
	// true: the backing itself is the device, its transfers go to it
	// (a null or zero device at the device's path), not to the bank.
	bool real = false;
	// false: a read answers as a good one but stores nothing.
	bool read_stores = true;

	// What happened, one entry per call, e.g. "open O_RDWR",
	// "write 0x70 0x47", "read 0x71 0x45", "write 0x71 0xd5 failed",
	// "close".
	std::vector<std::string> events;
	int open_descriptors = 0;
	// First byte of the caller's buffer when each read started.
	std::vector<unsigned> read_buffer_before;
};

// The device the wrapped calls talk to; tests set it up before each call.
extern Device device;

// Fills the bank with a pattern that differs from register to register,
// the delay register set to delay_register.
void reset(unsigned char delay_register);

}  // namespace fake_port

#endif  // FAKE_PORT_DEVICE_H

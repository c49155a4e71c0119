// fake_cmos.h - the CMOS bank behind /dev/TAVREN_IO, as both host
// stand-ins for the device emulate it: the in-process one of the unit tests
// (fake_port_device.cpp) and the preloaded one of the end-to-end tests
// (fake_tavren_io.cpp).
//
// The device's byte-port convention: one byte per call, the first of the
// buffer; the length argument is the I/O port. A write with the index port
// latches the register to reach, a read or write with the data port moves
// that register. Every transfer is counted; the one numbered fail_transfer
// (1-based) fails with EIO. A transfer with any other port fails (EINVAL
// for a read, EIO for a write) and is counted too.
//
// Each call describes itself in a line, the same in both stand-ins:
// "open O_RDWR", "write 0x70 0x47", "read 0x71 0x45",
// "write 0x71 0xd5 failed", "close"; a read into a first byte that was not
// 0 says what it held, "read 0x71 0x00 over 0xff". A stand-in can also hand
// out a real character device (/dev/null, /dev/zero) whose transfers go to
// it, not to the bank: those lines give the device's answer,
// "read 0x71 answered 0".
//
// Free of the C++ runtime: the preloaded stand-in is built like the shipped
// programs.
#ifndef FAKE_CMOS_H
#define FAKE_CMOS_H

#include <stddef.h>

namespace fake_cmos {

const unsigned kBankSize = 128;  // CMOS registers reachable through 0x70
const unsigned char kIndexAtStart = 0x0D;  // latched before the program runs
const size_t kLineSize = 48;

struct Cmos {
	unsigned char bank[kBankSize];
	unsigned char index;
	int transfers;
	int fail_transfer;  // 1-based transfer that returns -1 (EIO), 0: none
};

// Fills the bank with a pattern that differs from register to register,
// the delay register set to delay_register; the latched index and the
// transfer count stay.
void fill(Cmos *cmos, unsigned char delay_register);

// A filled bank, the index latched at kIndexAtStart, no transfer made yet.
void reset(Cmos *cmos, unsigned char delay_register, int fail_transfer);

// The line of an open with these flags.
void open_line(int flags, char line[kLineSize]);

// A read with port: 0 with the register's value in *byte, or the errno of
// the failure (*byte untouched). *before is what *byte held when the read
// started. The line describes it.
int read(Cmos *cmos, size_t port, unsigned char *byte, unsigned char *before,
	 char line[kLineSize]);

// A write of byte with port: 0 or the errno of the failure. A data-port
// write stores store(byte, register as it was) when store is given, else
// byte. *stored_at is set to the register written (-1 for none).
// The line of a transfer passed to a real device: call "read" or "write",
// result what the device answered.
void passed_line(const char *call, size_t port, long result,
		 char line[kLineSize]);

int write(Cmos *cmos, size_t port, unsigned char byte, char line[kLineSize],
	  unsigned char (*store)(unsigned char byte, unsigned char before),
	  int *stored_at);

}  // namespace fake_cmos

#endif  // FAKE_CMOS_H

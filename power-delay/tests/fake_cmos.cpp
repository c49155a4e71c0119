// fake_cmos.cpp - the emulated CMOS bank of the host stand-ins.

#include "fake_cmos.h"

#include "Delay_Set.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

namespace fake_cmos {

namespace {

// Limits the index to 0..127, the size of the bank, so bank[index] stays in bounds: a selected
// 0xC7 latches 0x47.
const unsigned char kIndexMask = 0x7F;

// Counts a transfer and tells whether it is the one that must fail.
bool next_transfer_fails(Cmos *cmos)
{
	// Counted before the comparison, so the first transfer is number 1 and a fail_transfer of 0
	// matches none.
	cmos->transfers++;
	return cmos->transfers == cmos->fail_transfer;
}

}  // namespace

void fill(Cmos *cmos, unsigned char delay_register)
{
	// As 7 is odd, i * 7 differs in its low byte for each i below 128: register 0 gets 0xA5,
	// register 1 gets 0xA2.
	for (unsigned i = 0; i < kBankSize; i++)
		cmos->bank[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
	cmos->bank[DELAY_REGISTER] = delay_register;
}

void reset(Cmos *cmos, unsigned char delay_register, int fail_transfer)
{
	fill(cmos, delay_register);
	cmos->index = kIndexAtStart;
	cmos->transfers = 0;
	cmos->fail_transfer = fail_transfer;
}

void open_line(int flags, char line[kLineSize])
{
	// An exact match, so any extra flag shows up in the hex form.
	if (flags == O_RDWR)
		snprintf(line, kLineSize, "open O_RDWR");
	else
		snprintf(line, kLineSize, "open flags 0x%02x",
			 static_cast<unsigned>(flags));
}

int read(Cmos *cmos, size_t port, unsigned char *byte, unsigned char *before,
	 char line[kLineSize])
{
	*before = *byte;
	// The counter call must come first: after a true port test, || would skip it and leave the
	// transfer uncounted.
	if (next_transfer_fails(cmos) || port != DELAY_DATA_PORT) {
		snprintf(line, kLineSize, "read 0x%02zx failed", port);
		return port == DELAY_DATA_PORT ? EIO : EINVAL;
	}
	*byte = cmos->bank[cmos->index];
	if (*before != 0)
		snprintf(line, kLineSize, "read 0x%02zx 0x%02x over 0x%02x",
			 port, *byte, *before);
	else
		snprintf(line, kLineSize, "read 0x%02zx 0x%02x", port, *byte);
	return 0;
}

void passed_line(const char *call, size_t port, long result,
		 char line[kLineSize])
{
	snprintf(line, kLineSize, "%s 0x%02zx answered %ld", call, port,
		 result);
}

int write(Cmos *cmos, size_t port, unsigned char byte, char line[kLineSize],
	  unsigned char (*store)(unsigned char byte, unsigned char before),
	  int *stored_at)
{
	*stored_at = -1;
	// A failed select returns before the latch changes, so the previous index stays in force.
	if (next_transfer_fails(cmos) ||
	    (port != DELAY_INDEX_PORT && port != DELAY_DATA_PORT)) {
		snprintf(line, kLineSize, "write 0x%02zx 0x%02x failed", port,
			 byte);
		return EIO;
	}
	snprintf(line, kLineSize, "write 0x%02zx 0x%02x", port, byte);
	if (port == DELAY_INDEX_PORT) {
		cmos->index = byte & kIndexMask;
		return 0;
	}
	// Data transfers leave the index latched, so a read and the write after it reach the same
	// register.
	unsigned char &reg = cmos->bank[cmos->index];
	reg = store ? store(byte, reg) : byte;
	*stored_at = cmos->index;
	return 0;
}

}  // namespace fake_cmos

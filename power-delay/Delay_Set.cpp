// Delay_Set.cpp - read-modify-write of the delay register (CMOS 0x47)
// through the port-access device. The contract is in Delay_Set.h.

#include "Delay_Set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A field of the delay register: its bits, its enable bit and where its
// index sits.
struct Field {
	unsigned char bits;
	unsigned char enable;
	unsigned shift;
};

const Field kDelayOn = {DELAY_ON_FIELD, DELAY_ON_ENABLE, DELAY_ON_SHIFT};
const Field kDelayOff = {DELAY_OFF_FIELD, DELAY_OFF_ENABLE, DELAY_OFF_SHIFT};

// The field's code for a selection ('0' to '8' as 0 to 8): '0' clears the
// field, 'n' sets its enable bit with n - 1 in its index.
unsigned char code_of(const Field &field, unsigned selection)
{
	if (selection == 0)
		return 0;
	return field.enable | ((selection - 1) << field.shift);
}

// The length argument of each transfer is the port number, and read() may
// store up to that many bytes, so the buffer is as long as the largest port
// used. Only its first byte carries the value.
const unsigned kBufferSize = DELAY_DATA_PORT + 1;

// Opens the port-access device. Anything at its path that is not a
// character device (a regular file left there, a FIFO) is closed again
// untouched and counts as a device that cannot be opened.
int open_device()
{
	struct stat st;
	int fd;

	fd = open(DELAY_DEVICE_PATH, O_RDWR);
	if (fd >= 0 && (fstat(fd, &st) < 0 || !S_ISCHR(st.st_mode))) {
		close(fd);
		fd = -1;
	}
	if (fd < 0)
		puts(DELAY_OPEN_FAILED);
	return fd;
}

// A byte-port read stores exactly one byte, the first of the buffer. The
// bytes after it are prefilled with kGuard: a device that fills the whole
// length (a zero or random device) overwrites them. A first byte left at
// its zero prefill is read once more into kSecondPrefill: a device that
// stores nothing (a null device) leaves that one as it was too, where the
// port-access device stores the register's 0 again.
const unsigned char kGuard = 0x5A;
const unsigned char kSecondPrefill = 0xFF;

enum Read { kStored, kNotStored, kFailed };

// One read with the data port into buf[0], prefilled with prefill.
Read read_register(int fd, unsigned char buf[kBufferSize],
		   unsigned char prefill)
{
	buf[0] = prefill;
	for (unsigned i = 1; i < kBufferSize; i++)
		buf[i] = kGuard;
	if (read(fd, buf, DELAY_DATA_PORT) < 0)
		return kFailed;
	for (unsigned i = 1; i < kBufferSize; i++)
		if (buf[i] != kGuard)
			return kNotStored;
	return kStored;
}

// Opens the device, selects the delay register and reads it into buf[0]
// (zeroed first, read again as above when it stays 0). Returns the open
// descriptor, or -1 with the failure printed and the device closed.
int open_and_read(unsigned char buf[kBufferSize])
{
	Read got;
	int fd;

	fd = open_device();
	if (fd < 0)
		return -1;

	buf[0] = DELAY_REGISTER;
	if (write(fd, buf, DELAY_INDEX_PORT) < 0)
		goto transfer_failed;

	got = read_register(fd, buf, 0);
	if (got == kStored && buf[0] == 0) {
		got = read_register(fd, buf, kSecondPrefill);
		if (got == kStored && buf[0] != 0)
			got = kNotStored;
	}
	if (got == kFailed)
		goto transfer_failed;
	if (got == kNotStored)
		goto not_port_device;

	return fd;

transfer_failed:
	close(fd);
	puts(DELAY_TRANSFER_FAILED);
	return -1;

not_port_device:
	close(fd);
	puts(DELAY_NOT_PORT_DEVICE);
	return -1;
}

// The read-modify-write; on success the value written is stored in
// *written.
int set_field(char selection, const Field &field, unsigned char *written)
{
	unsigned char buf[kBufferSize] = {};
	unsigned index;
	int fd;

	fd = open_and_read(buf);
	if (fd < 0)
		return -1;

	index = static_cast<unsigned char>(selection) - '0';
	if (index >= DELAY_SELECTIONS) {
		puts(DELAY_WRONG_SELECTION);
		close(fd);
		return -1;
	}

	// The other field stays as read.
	buf[0] = (buf[0] & ~field.bits) | code_of(field, index);
	if (write(fd, buf, DELAY_DATA_PORT) < 0) {
		close(fd);
		puts(DELAY_TRANSFER_FAILED);
		return -1;
	}

	close(fd);
	*written = buf[0];
	return 0;
}

}  // namespace

extern "C" int DelayON_Change(char selection, unsigned char *written)
{
	return set_field(selection, kDelayOn, written);
}

extern "C" int DelayOFF_Change(char selection, unsigned char *written)
{
	return set_field(selection, kDelayOff, written);
}

extern "C" int DelayON_Set(char selection)
{
	unsigned char written;

	return DelayON_Change(selection, &written);
}

extern "C" int DelayOFF_Set(char selection)
{
	unsigned char written;

	return DelayOFF_Change(selection, &written);
}

extern "C" int Delay_Get(unsigned char *value)
{
	unsigned char buf[kBufferSize] = {};
	int fd;

	fd = open_and_read(buf);
	if (fd < 0)
		return -1;

	close(fd);
	*value = buf[0];
	return 0;
}

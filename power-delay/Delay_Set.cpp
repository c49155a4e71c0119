// Delay_Set.cpp - read-modify-write of the delay register (CMOS 0x47)
// through the port-access device. The contract is in Delay_Set.h.

#include "Delay_Set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kDevicePath[] = "/dev/TAVREN_IO";

const unsigned char kDelayRegister = 0x47;
const unsigned kCmosIndexPort = 0x70;
const unsigned kCmosDataPort = 0x71;

// Bits each change keeps as read: the other field.
const unsigned char kDelayOnKeep = 0x47;
const unsigned char kDelayOffKeep = 0xB8;

const unsigned kSelectionCount = 9;  // '0' to '8'

const unsigned char kDelayOnCodes[kSelectionCount] = {
	0x00, 0x80, 0x88, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8,
};
const unsigned char kDelayOffCodes[kSelectionCount] = {
	0x00, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
};

const char kOpenFailed[] = "TAVREN_IO driver cannot be opened.";
const char kTransferFailed[] = "TAVREN_IO driver transfer failed.";
const char kWrongSelection[] =
	"The number of you select is wrong, please execute this program again.";

// The length argument of each transfer is the port number, and read() may
// store up to that many bytes, so the buffer is as long as the largest port
// used. Only its first byte carries the value.
const unsigned kBufferSize = kCmosDataPort + 1;

// Opens the port-access device. Anything at its path that is not a
// character device (a regular file left there, a FIFO) is closed again
// untouched and counts as a device that cannot be opened.
int open_device()
{
	struct stat st;
	int fd;

	fd = open(kDevicePath, O_RDWR);
	if (fd >= 0 && (fstat(fd, &st) < 0 || !S_ISCHR(st.st_mode))) {
		close(fd);
		fd = -1;
	}
	if (fd < 0)
		puts(kOpenFailed);
	return fd;
}

// Opens the device, selects the delay register and reads it into buf[0]
// (zeroed first). Returns the open descriptor, or -1 with the failure
// printed and the device closed.
int open_and_read(unsigned char buf[kBufferSize])
{
	int fd;

	fd = open_device();
	if (fd < 0)
		return -1;

	buf[0] = kDelayRegister;
	if (write(fd, buf, kCmosIndexPort) < 0)
		goto transfer_failed;

	buf[0] = 0;
	if (read(fd, buf, kCmosDataPort) < 0)
		goto transfer_failed;

	return fd;

transfer_failed:
	close(fd);
	puts(kTransferFailed);
	return -1;
}

// The read-modify-write; on success the value written is stored in
// *written.
int set_field(char selection, unsigned char keep,
	      const unsigned char codes[kSelectionCount],
	      unsigned char *written)
{
	unsigned char buf[kBufferSize] = {};
	unsigned index;
	int fd;

	fd = open_and_read(buf);
	if (fd < 0)
		return -1;

	index = static_cast<unsigned char>(selection) - '0';
	if (index >= kSelectionCount) {
		puts(kWrongSelection);
		close(fd);
		return -1;
	}

	buf[0] = (buf[0] & keep) | codes[index];
	if (write(fd, buf, kCmosDataPort) < 0) {
		close(fd);
		puts(kTransferFailed);
		return -1;
	}

	close(fd);
	*written = buf[0];
	return 0;
}

}  // namespace

extern "C" int DelayON_Change(char selection, unsigned char *written)
{
	return set_field(selection, kDelayOnKeep, kDelayOnCodes, written);
}

extern "C" int DelayOFF_Change(char selection, unsigned char *written)
{
	return set_field(selection, kDelayOffKeep, kDelayOffCodes, written);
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

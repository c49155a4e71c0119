// fake_port_device.cpp - the wrapped open/read/write/close of the unit tests.

#include "fake_port_device.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
int __real_open(const char *path, int flags, ...);
ssize_t __real_read(int fd, void *buf, size_t count);
ssize_t __real_write(int fd, const void *buf, size_t count);
int __real_close(int fd);
}

namespace fake_port {

Device device;

namespace {

const char kPath[] = "/dev/TAVREN_IO";
const unsigned kIndexPort = 0x70;
const unsigned kDataPort = 0x71;
const unsigned char kIndexMask = 0x7F;

// Descriptor of the open fake device, -1 when closed. A real descriptor of
// /dev/null backs it so that its number cannot clash with a real file.
int fake_fd = -1;

std::string hex(unsigned value)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", value);
	return text;
}

// Counts a transfer and tells whether it is the one that must fail.
bool next_transfer_fails()
{
	device.transfers++;
	return device.transfers == device.fail_transfer;
}

}  // namespace

void reset(unsigned char delay_register)
{
	device = Device();
	for (unsigned i = 0; i < kBankSize; i++)
		device.bank[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
	device.bank[0x47] = delay_register;
}

}  // namespace fake_port

using fake_port::device;
using fake_port::fake_fd;
using fake_port::hex;
using fake_port::next_transfer_fails;

extern "C" int __wrap_open(const char *path, int flags, ...)
{
	mode_t mode = 0;

	if (flags & O_CREAT) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	if (strcmp(path, fake_port::kPath) != 0)
		return __real_open(path, flags, mode);

	if (flags == O_RDWR)
		device.events.push_back("open O_RDWR");
	else
		device.events.push_back("open flags " + hex(flags));
	if (!device.present) {
		errno = ENOENT;
		return -1;
	}
	if (fake_fd >= 0) {
		// The unit never holds two descriptors of the device.
		device.events.push_back("open while open");
		errno = EBUSY;
		return -1;
	}
	fake_fd = __real_open(device.backing.c_str(), O_RDWR);
	if (fake_fd >= 0)
		device.open_descriptors++;
	return fake_fd;
}

extern "C" ssize_t __wrap_read(int fd, void *buf, size_t count)
{
	if (fd < 0 || fd != fake_fd)
		return __real_read(fd, buf, count);

	unsigned char *byte = static_cast<unsigned char *>(buf);
	device.read_buffer_before.push_back(*byte);
	if (next_transfer_fails() || count != fake_port::kDataPort) {
		device.events.push_back("read " + hex(count) + " failed");
		errno = count == fake_port::kDataPort ? EIO : EINVAL;
		return -1;
	}
	*byte = device.bank[device.index];
	device.events.push_back("read " + hex(count) + " " + hex(*byte));
	return device.success_result;
}

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t count)
{
	if (fd < 0 || fd != fake_fd)
		return __real_write(fd, buf, count);

	unsigned char byte = *static_cast<const unsigned char *>(buf);
	if (next_transfer_fails() ||
	    (count != fake_port::kIndexPort && count != fake_port::kDataPort)) {
		device.events.push_back("write " + hex(count) + " " +
					hex(byte) + " failed");
		errno = EIO;
		return -1;
	}
	device.events.push_back("write " + hex(count) + " " + hex(byte));
	if (count == fake_port::kIndexPort)
		device.index = byte & fake_port::kIndexMask;
	else
		device.bank[device.index] = byte;
	return device.success_result;
}

extern "C" int __wrap_close(int fd)
{
	if (fd >= 0 && fd == fake_fd) {
		device.events.push_back("close");
		device.open_descriptors--;
		fake_fd = -1;
	}
	return __real_close(fd);
}

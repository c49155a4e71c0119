// fake_port_device.cpp - the wrapped open/read/write/close of the unit tests.

#include "fake_port_device.h"

#include "Delay_Set.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
// Sends the unit's open, read, write and close either to the real function or to the emulated
// device. The path decides in open; after that the descriptor kept in fake_fd decides, until close
// clears it. Transfers on that descriptor go through fake_cmos, whose errno value the read and
// write wrappers turn into errno and -1, and the calls are recorded in device.events.
int __real_open(const char *path, int flags, ...);
ssize_t __real_read(int fd, void *buf, size_t count);
ssize_t __real_write(int fd, const void *buf, size_t count);
int __real_close(int fd);
}

namespace fake_port {

Device device;

namespace {

// Descriptor of the open fake device, -1 when closed. A real descriptor of
// /dev/null backs it so that its number cannot clash with a real file.
int fake_fd = -1;

// A transfer that went to the real device: its line, and its result
// (errno as the device left it).
ssize_t passed(const char *call, size_t port, ssize_t result)
{
	int error = errno;
	char line[fake_cmos::kLineSize];
	fake_cmos::passed_line(call, port, result, line);
	device.events.push_back(line);
	errno = error;
	return result;
}

}  // namespace

void reset(unsigned char delay_register)
{
	// A fresh Device also restores present, success_result and backing and empties the records;
	// fake_fd lies outside it and keeps its value.
	device = Device();
	fake_cmos::reset(&device, delay_register, 0);
}

}  // namespace fake_port

using fake_port::device;
using fake_port::fake_fd;
using fake_port::passed;

extern "C" int __wrap_open(const char *path, int flags, ...)
{
	mode_t mode = 0;

	if (flags & O_CREAT) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	if (strcmp(path, DELAY_DEVICE_PATH) != 0)
		return __real_open(path, flags, mode);

	char line[fake_cmos::kLineSize];
	fake_cmos::open_line(flags, line);
	device.events.push_back(line);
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

	if (device.real)
		return passed("read", count, __real_read(fd, buf, count));
	char line[fake_cmos::kLineSize];
	unsigned char *byte = static_cast<unsigned char *>(buf);
	unsigned char before;
	unsigned char stored = *byte;
	int error = fake_cmos::read(&device, count, &stored, &before, line);
	if (!error && device.read_stores)
		*byte = stored;
	device.read_buffer_before.push_back(before);
	device.events.push_back(line);
	if (error) {
		errno = error;
		return -1;
	}
	return device.success_result;
}

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t count)
{
	if (fd < 0 || fd != fake_fd)
		return __real_write(fd, buf, count);

	if (device.real)
		return passed("write", count, __real_write(fd, buf, count));
	char line[fake_cmos::kLineSize];
	unsigned char byte = *static_cast<const unsigned char *>(buf);
	int stored_at;
	int error = fake_cmos::write(&device, count, byte, line, nullptr,
				     &stored_at);
	device.events.push_back(line);
	if (error) {
		errno = error;
		return -1;
	}
	return device.success_result;
}

extern "C" int __wrap_close(int fd)
{
	if (fd >= 0 && fd == fake_fd) {
		device.events.push_back("close");
		device.open_descriptors--;
		// The real close below frees the number, which a later open may give to another file, so
		// it must stop meaning the device.
		fake_fd = -1;
	}
	return __real_close(fd);
}

// window.cpp - register access through /dev/TAVREN_CAN1.
#include "window.h"

#include "TAVREN_CAN1.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static_assert(TAVREN_CAN1_PORTS == SJA_REGISTERS,
	      "the window holds the controller's registers, one port each");

static int fd_of(void *ctx)
{
	return int(reinterpret_cast<intptr_t>(ctx));
}

// Anything but 0 is a failure: a file that is not the register window
// would answer a read or write with a byte count.
static int check(ssize_t ret)
{
	if (ret == 0)
		return 0;
	if (ret > 0)
		errno = EIO;
	return -1;
}

// The length argument selects the register, so the buffer behind it is as
// long as the largest one: a file that is not the window (checked against
// in window_open) would read or write that many bytes, and they are the
// byte and nothing else.
static int window_read(void *ctx, unsigned reg, uint8_t *value)
{
	uint8_t buf[SJA_REGISTERS];

	if (reg >= SJA_REGISTERS) {
		errno = EINVAL;
		return -1;
	}
	memset(buf, 0xFF, sizeof(buf));
	const int ret = check(read(fd_of(ctx), buf, reg));
	*value = buf[0];
	return ret;
}

static int window_write(void *ctx, unsigned reg, uint8_t value)
{
	uint8_t buf[SJA_REGISTERS];

	if (reg >= SJA_REGISTERS) {
		errno = EINVAL;
		return -1;
	}
	memset(buf, value, sizeof(buf));
	return check(write(fd_of(ctx), buf, reg));
}

// Last component of path, in place.
static const char *base_name(const char *path)
{
	const char *slash = strrchr(path, '/');

	return slash ? slash + 1 : path;
}

// Whether the character device st names is the register window, as sysfs
// tells: the device TAVREN_CAN1, of the driver's own class (or a misc
// device of that name, as a stand-in for the node registers it).
static bool is_window(const struct stat *st)
{
	char dev[64], link[PATH_MAX], subsystem[PATH_MAX];

	snprintf(dev, sizeof(dev), "/sys/dev/char/%u:%u", major(st->st_rdev),
		 minor(st->st_rdev));
	const ssize_t n = readlink(dev, link, sizeof(link) - 1);
	if (n <= 0)
		return false;
	link[n] = '\0';
	if (strcmp(base_name(link), TAVREN_CAN1_NAME))
		return false;
	char path[sizeof(dev) + 16];
	snprintf(path, sizeof(path), "%s/subsystem", dev);
	const ssize_t m = readlink(path, subsystem, sizeof(subsystem) - 1);
	if (m <= 0)
		return false;
	subsystem[m] = '\0';
	const char *cls = base_name(subsystem);
	return !strcmp(cls, TAVREN_CAN1_NAME) || !strcmp(cls, "misc");
}

void window_attach(int fd, sja_regs *r)
{
	r->read = window_read;
	r->write = window_write;
	r->ctx = reinterpret_cast<void *>(intptr_t(fd));
}

int window_open(const char *path, sja_regs *r)
{
	const int fd = open(path, O_RDWR | O_CLOEXEC);
	struct stat st;

	if (fd < 0)
		return -1;
	// Anything else would take the register accesses as plain I/O: a
	// regular file, a terminal or /dev/zero would get bytes written into
	// it, or answer reads with its own.
	int e = fstat(fd, &st) < 0     ? errno
		: !S_ISCHR(st.st_mode) ? ENOTTY
		: !is_window(&st)      ? ENODEV
				       : 0;
	if (!e && flock(fd, LOCK_EX | LOCK_NB) < 0)
		e = errno;
	if (e) {
		close(fd);
		errno = e;
		return -1;
	}
	window_attach(fd, r);
	return 0;
}

int window_fd(const sja_regs *r)
{
	return fd_of(r->ctx);
}

void window_close(sja_regs *r)
{
	close(fd_of(r->ctx));
	r->ctx = reinterpret_cast<void *>(intptr_t(-1));
}

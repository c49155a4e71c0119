// window.cpp - register access through /dev/TAVREN_CAN1.
#include "window.h"

#include "TAVREN_CAN1.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/file.h>
#include <sys/stat.h>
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

static int window_read(void *ctx, unsigned reg, uint8_t *value)
{
	*value = 0xFF;
	return check(read(fd_of(ctx), value, reg));
}

static int window_write(void *ctx, unsigned reg, uint8_t value)
{
	return check(write(fd_of(ctx), &value, reg));
}

int window_open(const char *path, sja_regs *r)
{
	const int fd = open(path, O_RDWR | O_CLOEXEC);
	struct stat st;

	if (fd < 0)
		return -1;
	// Anything else would take the register accesses as plain I/O: a
	// regular file, say, would get stack bytes written into it.
	int e = fstat(fd, &st) < 0 ? errno : !S_ISCHR(st.st_mode) ? ENOTTY : 0;
	if (!e && flock(fd, LOCK_EX | LOCK_NB) < 0)
		e = errno;
	if (e) {
		close(fd);
		errno = e;
		return -1;
	}
	r->read = window_read;
	r->write = window_write;
	r->ctx = reinterpret_cast<void *>(intptr_t(fd));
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

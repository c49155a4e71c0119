// fake_tavren_io.cpp - a stand-in for /dev/TAVREN_IO that needs neither root
// nor a kernel: preloaded (LD_PRELOAD) into the 32-bit delayon-setup, it
// takes over open/read/write/close for exactly the path "/dev/TAVREN_IO"
// and the descriptor it hands out, and emulates the CMOS bank behind index
// port 0x70 and data port 0x71. Everything else goes on to the C library.
//
// The test fixture drives it through the environment:
//   FAKE_TAVREN_IO_CMOS    file holding register 0x47 as a number ("0x45");
//                          read at open, rewritten by every store into 0x47.
//                          Unset or missing file: the device is absent and
//                          open fails with ENOENT.
//   FAKE_TAVREN_IO_LOG     file to which every call on the device is
//                          appended as a line ("open O_RDWR",
//                          "write 0x70 0x47", "read 0x71 0x45", "close";
//                          a failed transfer ends in " failed").
//   FAKE_TAVREN_IO_FAIL    N: the Nth transfer (1-based) returns -1, EIO.
//   FAKE_TAVREN_IO_ANSWER  what a good transfer returns (default 1).
//   FAKE_TAVREN_IO_STORE   what a data-port write stores: unset, the byte
//                          written; "ignore", nothing (the write still
//                          succeeds); "xor N", the byte XOR N.
//   FAKE_TAVREN_IO_BACKING what the descriptor handed out really is
//                          (default /dev/null, a character device); a
//                          regular file or a FIFO stands for such a thing
//                          left at the device's path.
//   FAKE_TAVREN_IO_REAL    1: the backing itself is the device (/dev/null,
//                          /dev/zero at the device's path): transfers go to
//                          it and are logged with its answer,
//                          "read 0x71 answered 0".

#include "fake_cmos.h"

#include "Delay_Set.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using open_fn = int (*)(const char *, int, ...);
using read_fn = ssize_t (*)(int, void *, size_t);
using write_fn = ssize_t (*)(int, const void *, size_t);
using close_fn = int (*)(int);

int fake_fd = -1;
// Counts transfers and keeps the latched index from one open to the next,
// for the whole process.
fake_cmos::Cmos cmos = {{}, fake_cmos::kIndexAtStart, 0, 0};

template <typename F> F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void log_line(const char *format, ...)
{
	const char *path = getenv("FAKE_TAVREN_IO_LOG");
	if (!path)
		return;
	FILE *log = fopen(path, "a");
	if (!log)
		return;
	va_list ap;
	va_start(ap, format);
	vfprintf(log, format, ap);
	va_end(ap);
	fputc('\n', log);
	fclose(log);
}

long env_number(const char *name, long fallback)
{
	const char *text = getenv(name);
	return text ? strtol(text, nullptr, 0) : fallback;
}

// Loads register 0x47 from the fixture's file; false when there is none.
bool load_bank()
{
	const char *path = getenv("FAKE_TAVREN_IO_CMOS");
	if (!path)
		return false;
	FILE *file = fopen(path, "r");
	if (!file)
		return false;
	int value = 0;
	int got = fscanf(file, "%i", &value);
	fclose(file);
	if (got != 1)
		return false;
	fake_cmos::fill(&cmos, static_cast<unsigned char>(value));
	cmos.fail_transfer =
		static_cast<int>(env_number("FAKE_TAVREN_IO_FAIL", 0));
	return true;
}

void store_delay_register()
{
	FILE *file = fopen(getenv("FAKE_TAVREN_IO_CMOS"), "w");
	if (!file)
		return;
	fprintf(file, "0x%02x\n", cmos.bank[DELAY_REGISTER]);
	fclose(file);
}

// What a data-port write of byte leaves in the register.
unsigned char stored(unsigned char byte, unsigned char before)
{
	const char *how = getenv("FAKE_TAVREN_IO_STORE");
	if (!how)
		return byte;
	if (strcmp(how, "ignore") == 0)
		return before;
	if (strncmp(how, "xor ", 4) == 0)
		return static_cast<unsigned char>(byte ^
						  strtol(how + 4, nullptr, 0));
	return byte;
}

bool real_device()
{
	return env_number("FAKE_TAVREN_IO_REAL", 0) == 1;
}

// A transfer that went to the real device: its line, and its result
// (errno as the device left it).
ssize_t passed(const char *call, size_t port, ssize_t result)
{
	int error = errno;
	char line[fake_cmos::kLineSize];
	fake_cmos::passed_line(call, port, result, line);
	log_line("%s", line);
	errno = error;
	return result;
}

int answer()
{
	return static_cast<int>(env_number("FAKE_TAVREN_IO_ANSWER", 1));
}

int open_device(const char *path, int flags, mode_t mode, open_fn real)
{
	if (strcmp(path, DELAY_DEVICE_PATH) != 0)
		return real(path, flags, mode);
	char line[fake_cmos::kLineSize];
	fake_cmos::open_line(flags, line);
	log_line("%s", line);
	if (fake_fd >= 0) {
		log_line("open while open");
		errno = EBUSY;
		return -1;
	}
	if (!load_bank()) {
		errno = ENOENT;
		return -1;
	}
	// A real descriptor backs the device so its number is never reused.
	const char *backing = getenv("FAKE_TAVREN_IO_BACKING");
	fake_fd = real(backing ? backing : "/dev/null", O_RDWR, 0);
	return fake_fd;
}

mode_t mode_argument(int flags, va_list ap)
{
	return (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_argument(flags, ap);
	va_end(ap);
	return open_device(path, flags, mode, next<open_fn>("open"));
}

extern "C" int open64(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = mode_argument(flags, ap);
	va_end(ap);
	return open_device(path, flags, mode, next<open_fn>("open64"));
}

extern "C" ssize_t read(int fd, void *buf, size_t count)
{
	if (fd < 0 || fd != fake_fd)
		return next<read_fn>("read")(fd, buf, count);

	if (real_device())
		return passed("read", count,
			      next<read_fn>("read")(fd, buf, count));
	char line[fake_cmos::kLineSize];
	unsigned char *byte = static_cast<unsigned char *>(buf);
	unsigned char before;
	int error = fake_cmos::read(&cmos, count, byte, &before, line);
	log_line("%s", line);
	if (error) {
		errno = error;
		return -1;
	}
	return answer();
}

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
	if (fd < 0 || fd != fake_fd)
		return next<write_fn>("write")(fd, buf, count);

	if (real_device())
		return passed("write", count,
			      next<write_fn>("write")(fd, buf, count));
	char line[fake_cmos::kLineSize];
	unsigned char byte = *static_cast<const unsigned char *>(buf);
	int stored_at;
	int error =
		fake_cmos::write(&cmos, count, byte, line, stored, &stored_at);
	log_line("%s", line);
	if (error) {
		errno = error;
		return -1;
	}
	if (stored_at == DELAY_REGISTER)
		store_delay_register();
	return answer();
}

extern "C" int close(int fd)
{
	if (fd >= 0 && fd == fake_fd) {
		log_line("close");
		fake_fd = -1;
	}
	return next<close_fn>("close")(fd);
}

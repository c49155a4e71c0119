// The register access on a file descriptor: a register number is a length,
// and what a file that is not the window makes of it (a pipe, /dev/zero)
// shows that only the byte goes out and nothing overruns the byte read;
// window_open takes only the window itself.
#include "window.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(Window, AWriteSendsTheByteAndNothingElse)
{
	for (unsigned reg : {1u, 7u, 16u, 31u}) {
		int p[2];
		ASSERT_EQ(0, pipe(p));
		sja_regs r;
		window_attach(p[1], &r);
		// A pipe takes the length as a byte count: not the window.
		errno = 0;
		EXPECT_EQ(-1, r.write(r.ctx, reg, 0x5A)) << reg;
		EXPECT_EQ(EIO, errno) << reg;
		close(p[1]);
		uint8_t got[64];
		const ssize_t n = read(p[0], got, sizeof(got));
		close(p[0]);
		ASSERT_EQ(ssize_t(reg), n) << reg;
		for (unsigned i = 0; i < reg; i++)
			EXPECT_EQ(0x5A, got[i])
				<< "register " << reg << ", byte " << i;
	}
}

TEST(Window, AReadTakesNoMoreThanTheByte)
{
	const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	sja_regs r;
	window_attach(fd, &r);
	for (unsigned reg : {1u, 16u, 31u}) {
		uint8_t value[2] = {0x11, 0x22};
		errno = 0;
		EXPECT_EQ(-1, r.read(r.ctx, reg, &value[0])) << reg;
		EXPECT_EQ(EIO, errno) << reg;
		EXPECT_EQ(0, value[0]) << reg;
		EXPECT_EQ(0x22, value[1])
			<< "the byte after it, register " << reg;
	}
	// Register 0: a read of no bytes, as the window answers every read.
	uint8_t mod = 0;
	EXPECT_EQ(0, r.read(r.ctx, 0, &mod));
	EXPECT_EQ(0xFF, mod);
	errno = 0;
	EXPECT_EQ(-1, r.read(r.ctx, SJA_REGISTERS, &mod));
	EXPECT_EQ(EINVAL, errno);
	close(fd);
}

// Character devices that are not the window: refused, nothing written.
TEST(Window, OpensOnlyTheRegisterWindow)
{
	for (const char *path :
	     {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/full"}) {
		sja_regs r{};
		errno = 0;
		EXPECT_EQ(-1, window_open(path, &r)) << path;
		EXPECT_EQ(ENODEV, errno) << path;
	}
	sja_regs r{};
	errno = 0;
	EXPECT_EQ(-1, window_open("/", &r));
	EXPECT_EQ(EISDIR, errno);
}

}  // namespace

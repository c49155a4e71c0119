/*
 * tavren-io-probe: checks, inside the virtual board, that the /dev/TAVREN_IO
 * stand-in keeps to the CMOS ports and to root. Prints one "ok"/"not ok"
 * line a check and exits non-zero when any check fails. Run as root.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define DEVICE "/dev/TAVREN_IO"
#define NOBODY 65534

static int failures;

static void check(int good, const char *what)
{
	printf("%s - tavren-io: %s\n", good ? "ok" : "not ok", what);
	if (!good)
		failures++;
}

/* One transfer; returns the call's result, or -errno. */
static long xfer(int fd, int is_write, unsigned char *byte, size_t port)
{
	ssize_t r = is_write ? write(fd, byte, port) : read(fd, byte, port);

	return r < 0 ? -errno : r;
}

int main(void)
{
	static const struct {
		int is_write;
		size_t port;
		const char *what;
	} refused[] = {
		{0, 0x70, "read of the index port is refused with EINVAL"},
		{0, 0x72, "read of port 0x72 is refused with EINVAL"},
		{1, 0x72, "write of port 0x72 is refused with EINVAL"},
		{1, 0x80, "write of port 0x80 is refused with EINVAL"},
		{0, 0, "read with length 0 is refused with EINVAL"},
		{1, 0xe70, "write of port 0xE70 is refused with EINVAL"},
		{0, 1, "read with length 1 is refused with EINVAL"},
	};
	unsigned char reg = 0x47, saved, value;
	struct stat st;
	unsigned int i;
	pid_t pid;
	int fd, status;

	check(stat(DEVICE, &st) == 0 && S_ISCHR(st.st_mode) &&
		      (st.st_mode & 0777) == 0600 && st.st_uid == 0,
	      "node is a character device, mode 0600, owned by root");

	fd = open(DEVICE, O_RDWR);
	check(fd >= 0, "root opens the node read-write");
	if (fd < 0)
		return 1;

	for (i = 0; i < sizeof(refused) / sizeof(refused[0]); i++) {
		value = 0x5a;
		check(xfer(fd, refused[i].is_write, &value, refused[i].port) ==
			      -EINVAL,
		      refused[i].what);
	}

	/* A round trip through register 0x47, restoring what was there. */
	check(xfer(fd, 1, &reg, 0x70) == 1, "index write returns 1");
	saved = 0;
	check(xfer(fd, 0, &saved, 0x71) == 1, "data read returns 1");
	value = saved ^ 0xa5;
	check(xfer(fd, 1, &value, 0x71) == 1, "data write returns 1");
	value = 0;
	check(xfer(fd, 0, &value, 0x71) == 1 && value == (saved ^ 0xa5),
	      "data read gives back the byte written");
	check(xfer(fd, 1, &saved, 0x71) == 1, "register restored");
	check(xfer(fd, 0, (unsigned char *)8, 0x71) == -EFAULT,
	      "bad buffer on read gives EFAULT");
	close(fd);

	pid = fork();
	if (pid == 0) {
		if (setgid(NOBODY) || setuid(NOBODY))
			_exit(3);
		fd = open(DEVICE, O_RDWR);
		_exit(fd < 0 && errno == EACCES ? 0 : 1);
	}
	check(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
		      WEXITSTATUS(status) == 0,
	      "an unprivileged user cannot open the node");

	return failures ? 1 : 0;
}

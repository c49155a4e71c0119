/*
 * canprobe: guest-side probe of the TAVREN_CAN1 tests on the virtual board.
 * Built static for the guest. Every command prints one line per result in
 * a fixed form that the test scripts compare as text.
 *
 *   canprobe load FILE.ko [PARAMS]    finit_module       "load: 0" / "load: -E"
 *   canprobe unload NAME              delete_module (non-blocking)
 *   canprobe node PATH                "char MAJ:MIN mode=0600 uid=0 gid=0"
 *   canprobe open-as UID:GID PATH     open O_RDONLY, O_WRONLY, O_RDWR as UID:GID
 *   canprobe io OP...                 one open of /dev/TAVREN_CAN1, then per OP
 *       rN        read with length N into a 16-byte buffer filled with 0xa5
 *       wN=HH..   write the bytes HH.. with length N
 *       RN / WN   read / write with length N on an unmapped buffer
 *   canprobe bench N PORT             N register reads through the node
 *                                     against N preads of /dev/port
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#define CAN_NODE "/dev/TAVREN_CAN1"
#define CAN_BASE 0xE70
#define FILL 0xa5
#define BUF_LEN 16

static int usage(void)
{
	fprintf(stderr,
		"usage: canprobe load|unload|node|open-as|io|bench ...\n");
	return 2;
}

static int result(const char *what, long ret)
{
	if (ret < 0)
		printf("%s: -%d\n", what, errno);
	else
		printf("%s: %ld\n", what, ret);
	return ret < 0;
}

static int cmd_load(int argc, char **argv)
{
	if (argc < 1)
		return usage();
	int fd = open(argv[0], O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		perror(argv[0]);
		return 2;
	}
	long ret = syscall(SYS_finit_module, fd, argc > 1 ? argv[1] : "", 0);
	close(fd);
	return result("load", ret);
}

static int cmd_unload(int argc, char **argv)
{
	if (argc < 1)
		return usage();
	return result("unload",
		      syscall(SYS_delete_module, argv[0], O_NONBLOCK));
}

static int cmd_node(int argc, char **argv)
{
	struct stat st;

	if (argc < 1)
		return usage();
	if (stat(argv[0], &st) < 0) {
		printf("node: -%d\n", errno);
		return 1;
	}
	printf("%s %u:%u mode=%04o uid=%u gid=%u\n",
	       S_ISCHR(st.st_mode) ? "char" : "other", major(st.st_rdev),
	       minor(st.st_rdev), (unsigned)(st.st_mode & 07777),
	       (unsigned)st.st_uid, (unsigned)st.st_gid);
	return 0;
}

static int cmd_open_as(int argc, char **argv)
{
	static const struct {
		const char *name;
		int flags;
	} modes[] = {{"O_RDONLY", O_RDONLY},
		     {"O_WRONLY", O_WRONLY},
		     {"O_RDWR", O_RDWR}};

	if (argc < 2)
		return usage();
	char *colon;
	unsigned uid = (unsigned)strtoul(argv[0], &colon, 0);
	if (*colon != ':')
		return usage();
	unsigned gid = (unsigned)strtoul(colon + 1, NULL, 0);
	if (setgroups(0, NULL) < 0 || setgid(gid) < 0 || setuid(uid) < 0) {
		perror("setuid");
		return 2;
	}
	for (size_t i = 0; i < sizeof(modes) / sizeof(modes[0]); i++) {
		int fd = open(argv[1], modes[i].flags);
		char what[32];
		snprintf(what, sizeof(what), "open %s", modes[i].name);
		result(what, fd < 0 ? -1 : 0);
		if (fd >= 0)
			close(fd);
	}
	return 0;
}

static int hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* The file position as the kernel keeps it, from /proc/self/fdinfo. */
static long file_pos(int fd)
{
	char path[64], line[128];
	long pos = -1;

	snprintf(path, sizeof(path), "/proc/self/fdinfo/%d", fd);
	FILE *f = fopen(path, "r");
	if (!f)
		return -1;
	while (fgets(line, sizeof(line), f))
		if (sscanf(line, "pos: %ld", &pos) == 1)
			break;
	fclose(f);
	return pos;
}

static int cmd_io(int argc, char **argv)
{
	int fd = open(CAN_NODE, O_RDWR);
	if (fd < 0) {
		printf("open: -%d\n", errno);
		return 1;
	}
	/* An address that faults: a page given back right after mapping it. */
	long page = sysconf(_SC_PAGESIZE);
	unsigned char *bad = mmap(NULL, page, PROT_READ | PROT_WRITE,
				  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (bad == MAP_FAILED || munmap(bad, page) < 0) {
		perror("mmap");
		return 2;
	}

	for (int i = 0; i < argc; i++) {
		const char *op = argv[i];
		char *end;
		unsigned char buf[BUF_LEN];
		size_t n = strtoul(op + 1, &end, 0);
		long ret;
		int err;

		memset(buf, FILL, sizeof(buf));
		errno = 0;
		switch (op[0]) {
		case 'r':
			ret = read(fd, buf, n);
			break;
		case 'R':
			ret = read(fd, bad, n);
			break;
		case 'w': {
			size_t k = 0;
			if (*end != '=')
				return usage();
			for (const char *h = end + 1;
			     h[0] && h[1] && k < BUF_LEN; h += 2)
				buf[k++] = (unsigned char)(hexval(h[0]) << 4 |
							   hexval(h[1]));
			ret = write(fd, buf, n);
			break;
		}
		case 'W':
			ret = write(fd, bad, n);
			break;
		default:
			return usage();
		}
		err = errno;
		printf("%s ret=%ld", op, ret);
		if (ret < 0)
			printf(" errno=%d", err);
		if (op[0] == 'r') {
			int intact = 1;
			for (size_t k = 1; k < BUF_LEN; k++)
				intact &= buf[k] == FILL;
			printf(" byte=0x%02x tail=%s", buf[0],
			       intact ? "intact" : "changed");
		}
		printf("\n");
	}
	printf("pos=%ld\n", file_pos(fd));
	close(fd);
	return 0;
}

static double now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static int cmd_bench(int argc, char **argv)
{
	if (argc < 2)
		return usage();
	long n = strtol(argv[0], NULL, 0);
	long port = strtol(argv[1], NULL, 0);
	int can = open(CAN_NODE, O_RDWR);
	int dp = open("/dev/port", O_RDWR);
	unsigned char a = 0, b = 0;

	if (can < 0 || dp < 0 || n <= 0 || port < CAN_BASE ||
	    port >= CAN_BASE + 32) {
		perror("bench");
		return 2;
	}
	for (long i = 0; i < n / 10; i++) { /* warm up */
		if (read(can, &a, port - CAN_BASE) != 0 ||
		    pread(dp, &b, 1, port) != 1)
			return 2;
	}
	double t0 = now_ns();
	for (long i = 0; i < n; i++)
		if (read(can, &a, port - CAN_BASE) != 0)
			return 2;
	double t1 = now_ns();
	for (long i = 0; i < n; i++)
		if (pread(dp, &b, 1, port) != 1)
			return 2;
	double t2 = now_ns();
	printf("bench: port 0x%lX, %ld reads each: TAVREN_CAN1 read %.0f ns/op, "
	       "/dev/port pread %.0f ns/op (bytes 0x%02x 0x%02x)\n",
	       port, n, (t1 - t0) / n, (t2 - t1) / n, a, b);
	close(can);
	close(dp);
	return a != b;
}

int main(int argc, char **argv)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (argc < 2)
		return usage();
	const char *cmd = argv[1];
	argc -= 2;
	argv += 2;
	if (!strcmp(cmd, "load"))
		return cmd_load(argc, argv);
	if (!strcmp(cmd, "unload"))
		return cmd_unload(argc, argv);
	if (!strcmp(cmd, "node"))
		return cmd_node(argc, argv);
	if (!strcmp(cmd, "open-as"))
		return cmd_open_as(argc, argv);
	if (!strcmp(cmd, "io"))
		return cmd_io(argc, argv);
	if (!strcmp(cmd, "bench"))
		return cmd_bench(argc, argv);
	return usage();
}

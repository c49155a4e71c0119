/*
 * cmos-byte: read or write one CMOS register through the kernel's /dev/port,
 * independently of /dev/TAVREN_IO, so that tests can preset and check the
 * register behind the program's back.
 *
 *	cmos-byte REG		prints the register as 0xNN
 *	cmos-byte REG VALUE	writes it
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define CMOS_INDEX_PORT 0x70
#define CMOS_DATA_PORT 0x71

static int byte_arg(const char *s, unsigned char *out)
{
	char *end;
	unsigned long v;

	errno = 0;
	v = strtoul(s, &end, 0);
	if (errno || *s == '\0' || *end != '\0' || v > 0xff)
		return -1;
	*out = (unsigned char)v;
	return 0;
}

int main(int argc, char **argv)
{
	unsigned char reg, value;
	int fd;

	if ((argc != 2 && argc != 3) || byte_arg(argv[1], &reg) ||
	    (argc == 3 && byte_arg(argv[2], &value))) {
		fprintf(stderr, "usage: cmos-byte REG [VALUE]\n");
		return 2;
	}
	fd = open("/dev/port", O_RDWR);
	if (fd < 0) {
		fprintf(stderr, "cmos-byte: /dev/port: %s\n", strerror(errno));
		return 1;
	}
	if (pwrite(fd, &reg, 1, CMOS_INDEX_PORT) != 1)
		goto fail;
	if (argc == 3) {
		if (pwrite(fd, &value, 1, CMOS_DATA_PORT) != 1)
			goto fail;
	} else {
		if (pread(fd, &value, 1, CMOS_DATA_PORT) != 1)
			goto fail;
		printf("0x%02X\n", value);
	}
	close(fd);
	return 0;
fail:
	fprintf(stderr, "cmos-byte: port access: %s\n", strerror(errno));
	close(fd);
	return 1;
}

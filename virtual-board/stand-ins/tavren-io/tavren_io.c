// SPDX-License-Identifier: GPL-2.0
/*
 * Stand-in for the board's port-access device /dev/TAVREN_IO, for the
 * virtual board only.
 *
 * It speaks the byte-port convention (one byte per call, the length argument
 * names the port) for the CMOS ports and nothing else:
 *
 *	write(fd, &index, 0x70)		latch the CMOS register index
 *	read(fd, &value, 0x71)		read the latched register
 *	write(fd, &value, 0x71)		write the latched register
 *
 * Every other port or direction is refused with -EINVAL: handing callers the
 * whole I/O space is exactly what this stand-in must not do. The index latch
 * is global, as it is in the hardware, and each data access runs under the
 * kernel's rtc_lock so that it cannot tear the kernel's own RTC accesses.
 *
 * A successful transfer returns 1. For tests, the module parameter fail_nth
 * makes the Nth transfer from now fail with -EIO (and resets to 0 when it
 * fires); 0 fails nothing. The read-only parameters opens and transfers count
 * the opens and the transfers tried (refused ones included) since the load.
 * drop_writes and write_xor make a register that does not keep what is
 * written to it: a data-port write still returns 1 but stores nothing, or
 * stores the byte XOR write_xor.
 */

#include <linux/module.h>
#include <linux/miscdevice.h>
#include <linux/fs.h>
#include <linux/uaccess.h>
#include <linux/spinlock.h>
#include <linux/mc146818rtc.h>

/* clang-format off */
#define TAVREN_IO_NAME		"TAVREN_IO"
#define CMOS_INDEX_PORT		RTC_PORT(0)	/* 0x70 */
#define CMOS_DATA_PORT		RTC_PORT(1)	/* 0x71 */
#define CMOS_INDEX_MASK		0x7f	/* bit 7 of the index port gates NMI */
/* clang-format on */

static DEFINE_MUTEX(tavren_io_lock);
static unsigned char cmos_index;

static int fail_nth;
module_param(fail_nth, int, 0600);
MODULE_PARM_DESC(fail_nth,
		 "fail the Nth transfer from now with -EIO (0: none)");

static bool drop_writes;
module_param(drop_writes, bool, 0600);
MODULE_PARM_DESC(drop_writes, "data-port writes succeed but store nothing");

static unsigned int write_xor;
module_param(write_xor, uint, 0600);
MODULE_PARM_DESC(write_xor, "data-port writes store the byte XOR this");

static unsigned int opens;
module_param(opens, uint, 0400);
MODULE_PARM_DESC(opens, "opens since the load");

static unsigned int transfers;
module_param(transfers, uint, 0400);
MODULE_PARM_DESC(transfers, "transfers tried since the load");

/* Counts one transfer; true when this one is to fail. Caller holds the lock. */
static bool tavren_io_inject_failure(void)
{
	int n = READ_ONCE(fail_nth);

	if (n <= 0)
		return false;
	WRITE_ONCE(fail_nth, n - 1);
	return n == 1;
}

static int tavren_io_open(struct inode *inode, struct file *file)
{
	mutex_lock(&tavren_io_lock);
	opens++;
	mutex_unlock(&tavren_io_lock);
	return 0;
}

/*
 * One transfer by the byte-port convention: a write to the index port
 * latches the index, a read or write of the data port moves the byte of the
 * latched register. Returns 1, or a negative errno.
 */
static ssize_t tavren_io_transfer(bool is_write, u8 __user *buf, size_t port)
{
	unsigned long flags;
	ssize_t ret = 1;
	u8 value;

	mutex_lock(&tavren_io_lock);
	transfers++;
	if (port != CMOS_DATA_PORT && !(is_write && port == CMOS_INDEX_PORT)) {
		ret = -EINVAL;
		goto out;
	}
	if (is_write && get_user(value, buf)) {
		ret = -EFAULT;
		goto out;
	}
	if (tavren_io_inject_failure()) {
		ret = -EIO;
		goto out;
	}

	if (port == CMOS_INDEX_PORT) {
		cmos_index = value & CMOS_INDEX_MASK;
		goto out;
	}
	spin_lock_irqsave(&rtc_lock, flags);
	if (!is_write)
		value = CMOS_READ(cmos_index);
	else if (!READ_ONCE(drop_writes))
		CMOS_WRITE(value ^ (u8)READ_ONCE(write_xor), cmos_index);
	spin_unlock_irqrestore(&rtc_lock, flags);
	if (!is_write && put_user(value, buf))
		ret = -EFAULT;
out:
	mutex_unlock(&tavren_io_lock);
	return ret;
}

static ssize_t tavren_io_read(struct file *file, char __user *buf, size_t port,
			      loff_t *ppos)
{
	return tavren_io_transfer(false, (u8 __user *)buf, port);
}

static ssize_t tavren_io_write(struct file *file, const char __user *buf,
			       size_t port, loff_t *ppos)
{
	return tavren_io_transfer(true, (u8 __user *)buf, port);
}

/* clang-format off */
static const struct file_operations tavren_io_fops = {
	.owner	= THIS_MODULE,
	.llseek	= noop_llseek,
	.open	= tavren_io_open,
	.read	= tavren_io_read,
	.write	= tavren_io_write,
};
/* clang-format on */

/* clang-format off */
static struct miscdevice tavren_io_dev = {
	.minor	= MISC_DYNAMIC_MINOR,
	.name	= TAVREN_IO_NAME,
	.fops	= &tavren_io_fops,
	.mode	= 0600,
};
/* clang-format on */

module_misc_device(tavren_io_dev);

MODULE_DESCRIPTION(
	"Virtual-board stand-in for the CMOS ports of /dev/TAVREN_IO");
MODULE_LICENSE("GPL");

// SPDX-License-Identifier: GPL-2.0
/*
 * TAVREN_CAN1: raw register access to the board's SJA1000 CAN controller.
 *
 * The controller's registers sit on 32 consecutive I/O ports starting at
 * TAVREN_CAN1_BASE (the io parameter moves the window for a controller
 * elsewhere).
 * /dev/TAVREN_CAN1 moves one byte per read or write between the first byte
 * of the caller's buffer and port io + n, where n is the length argument of
 * the call; both calls return 0.  The module keeps no CAN state and never
 * touches the controller on its own.  The open and close notices are rate
 * limited, so that a program opening the node in a loop cannot push the
 * rest of the kernel log out.
 */

/*
 * Every line starts with the module's name but the open and close notices,
 * whose text is the function's name alone.  The debug-level lines are
 * always logged: printk(KERN_DEBUG pr_fmt(...)), not pr_debug(), which
 * dynamic debug would leave out.
 */
#define pr_fmt(fmt) KBUILD_MODNAME ": " fmt

#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/errno.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/init.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/printk.h>
#include <linux/ratelimit.h>
#include <linux/stringify.h>
#include <linux/types.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "TAVREN_CAN1.h"

/* clang-format off */
#define TAVREN_CAN1_IO_END	0x10000	/* the x86 I/O port space ends here */
#define TAVREN_CAN1_MINOR	0
#define TAVREN_CAN1_COUNT	1	/* minor numbers taken */
/* Each of the open and close notices: at most this many lines ... */
#define TAVREN_CAN1_LOG_BURST		100
/* ... in this interval; the kernel then notes how many it left out. */
#define TAVREN_CAN1_LOG_INTERVAL	(5 * HZ)
/* clang-format on */

/*
 * The globals' names (and gpio_fops below) are part of the module's
 * documented interface, kept as they are although they read like leftovers.
 */
static dev_t devno;
static int gpio_major;
static struct cdev mycdev;
static struct class *charmodule_class;

static unsigned long io = TAVREN_CAN1_BASE;
module_param_hw(io, ulong, ioport, 0444);
/* clang-format off */
MODULE_PARM_DESC(io, "I/O base of the register window (default "
		 __stringify(TAVREN_CAN1_BASE) ")");
/* clang-format on */

static ssize_t TAVREN_CAN1_read(struct file *file, char __user *buf, size_t len,
				loff_t *ppos)
{
	u8 value;

	/* The length selects the register; nothing outside the window. */
	if (len >= TAVREN_CAN1_PORTS)
		return -EINVAL;

	value = inb(io + len);
	if (put_user(value, buf))
		return -EFAULT;

	return 0;
}

static ssize_t TAVREN_CAN1_write(struct file *file, const char __user *buf,
				 size_t len, loff_t *ppos)
{
	u8 value;

	if (len >= TAVREN_CAN1_PORTS)
		return -EINVAL;

	/* Never send a made-up byte to a controller register. */
	if (get_user(value, buf))
		return -EFAULT;

	outb(value, io + len);

	return 0;
}

static int TAVREN_CAN1_open(struct inode *inode, struct file *file)
{
	static DEFINE_RATELIMIT_STATE(log_rs, TAVREN_CAN1_LOG_INTERVAL,
				      TAVREN_CAN1_LOG_BURST);

	/* Close drops this reference, so only go on once it is taken. */
	if (!try_module_get(THIS_MODULE))
		return -ENODEV;

	if (__ratelimit(&log_rs))
		printk(KERN_DEBUG "TAVREN_CAN1_open()\n");

	return 0;
}

static int TAVREN_CAN1_close(struct inode *inode, struct file *file)
{
	static DEFINE_RATELIMIT_STATE(log_rs, TAVREN_CAN1_LOG_INTERVAL,
				      TAVREN_CAN1_LOG_BURST);

	if (__ratelimit(&log_rs))
		printk(KERN_DEBUG "TAVREN_CAN1_close()\n");
	module_put(THIS_MODULE);

	return 0;
}

/*
 * The table's name and its handlers' (TAVREN_CAN1_read, _write, _open,
 * _close, upper case after the device) are part of the interface, like the
 * globals above.
 */
/* clang-format off */
static const struct file_operations gpio_fops = {
	.owner		= THIS_MODULE,
	.read		= TAVREN_CAN1_read,
	.write		= TAVREN_CAN1_write,
	.open		= TAVREN_CAN1_open,
	.release	= TAVREN_CAN1_close,
};
/* clang-format on */

static int __init TAVREN_CAN1_init(void)
{
	struct device *device;
	int ret;

	printk(KERN_DEBUG pr_fmt("Init module\n"));

	if (io > TAVREN_CAN1_IO_END - TAVREN_CAN1_PORTS) {
		pr_err("io 0x%lx out of range\n", io);
		return -EINVAL;
	}

	if (!request_region(io, TAVREN_CAN1_PORTS, TAVREN_CAN1_NAME)) {
		pr_err("request_region() fail\n");
		return -EBUSY;
	}

	ret = alloc_chrdev_region(&devno, TAVREN_CAN1_MINOR, TAVREN_CAN1_COUNT,
				  TAVREN_CAN1_NAME);
	if (ret < 0) {
		pr_err("alloc_chrdev_region() fail\n");
		ret = -ENOMEM;
		goto err_release_region;
	}

	gpio_major = MAJOR(devno);

	cdev_init(&mycdev, &gpio_fops);
	mycdev.owner = THIS_MODULE;
	ret = cdev_add(&mycdev, MKDEV(gpio_major, TAVREN_CAN1_MINOR),
		       TAVREN_CAN1_COUNT);
	if (ret) {
		pr_err("Error adding cdev\n");
		ret = -ENOMEM;
		goto err_unregister_region;
	}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	charmodule_class = class_create(TAVREN_CAN1_NAME);
#else
	charmodule_class = class_create(THIS_MODULE, TAVREN_CAN1_NAME);
#endif
	if (IS_ERR(charmodule_class)) {
		pr_err("class_create() fail\n");
		ret = PTR_ERR(charmodule_class);
		goto err_cdev_del;
	}

	device = device_create(charmodule_class, NULL,
			       MKDEV(gpio_major, TAVREN_CAN1_MINOR), NULL,
			       TAVREN_CAN1_NAME);
	if (IS_ERR(device)) {
		pr_err("device_create() fail\n");
		ret = PTR_ERR(device);
		goto err_class_destroy;
	}

	printk(KERN_DEBUG pr_fmt("Module initialized \n"));

	return 0;

err_class_destroy:
	class_destroy(charmodule_class);
err_cdev_del:
	cdev_del(&mycdev);
err_unregister_region:
	unregister_chrdev_region(devno, TAVREN_CAN1_COUNT);
err_release_region:
	release_region(io, TAVREN_CAN1_PORTS);
	return ret;
}

static void __exit TAVREN_CAN1_exit(void)
{
	printk(KERN_DEBUG pr_fmt("Cleanup module\n"));

	device_destroy(charmodule_class, MKDEV(gpio_major, TAVREN_CAN1_MINOR));
	cdev_del(&mycdev);
	unregister_chrdev_region(devno, TAVREN_CAN1_COUNT);
	class_destroy(charmodule_class);
	release_region(io, TAVREN_CAN1_PORTS);

	printk(KERN_DEBUG pr_fmt("Module cleared \n"));
}

module_init(TAVREN_CAN1_init);
module_exit(TAVREN_CAN1_exit);

MODULE_DESCRIPTION("SJA1000 driver for Tavren CAN bus");
MODULE_LICENSE("GPL");

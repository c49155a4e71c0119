// SPDX-License-Identifier: GPL-2.0
/*
 * can_major_hog: test helper that takes every dynamic character device
 * major there is, so that the next alloc_chrdev_region() fails.  All are
 * given back on unload.
 */

#include <linux/fs.h>
#include <linux/init.h>
#include <linux/kdev_t.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/printk.h>

/* clang-format off */
#define HOG_NAME	"can_major_hog"
#define HOG_MAX		1024	/* more than the kernel's dynamic majors */
/* clang-format on */

static dev_t held[HOG_MAX];
static int nheld;
module_param(nheld, int, 0444);
MODULE_PARM_DESC(nheld, "number of majors held");

static void hog_release(void)
{
	while (nheld > 0)
		unregister_chrdev_region(held[--nheld], 1);
}

static int __init hog_init(void)
{
	while (nheld < HOG_MAX &&
	       !alloc_chrdev_region(&held[nheld], 0, 1, HOG_NAME))
		nheld++;

	if (nheld == HOG_MAX) {
		/* Something still hands out majors: the hog cannot work. */
		hog_release();
		return -ENOSPC;
	}
	printk(KERN_INFO HOG_NAME ": holding %d majors\n", nheld);
	return 0;
}

static void __exit hog_exit(void)
{
	hog_release();
}

module_init(hog_init);
module_exit(hog_exit);
MODULE_DESCRIPTION("Test helper: holds every dynamic char major");
MODULE_LICENSE("GPL");

// SPDX-License-Identifier: GPL-2.0
/*
 * can_class_squatter: test helper that registers the device class
 * "TAVREN_CAN1" first, so that the driver's class creation fails.
 */

#include <linux/device.h>
#include <linux/err.h>
#include <linux/init.h>
#include <linux/module.h>
#include <linux/version.h>

/* clang-format off */
#define SQUATTED_CLASS	"TAVREN_CAN1"
/* clang-format on */

static struct class *squatted;

static int __init squatter_init(void)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	squatted = class_create(SQUATTED_CLASS);
#else
	squatted = class_create(THIS_MODULE, SQUATTED_CLASS);
#endif
	return PTR_ERR_OR_ZERO(squatted);
}

static void __exit squatter_exit(void)
{
	class_destroy(squatted);
}

module_init(squatter_init);
module_exit(squatter_exit);
MODULE_DESCRIPTION("Test helper: holds the TAVREN_CAN1 class name");
MODULE_LICENSE("GPL");

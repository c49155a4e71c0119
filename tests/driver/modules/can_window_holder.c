// SPDX-License-Identifier: GPL-2.0
/*
 * can_window_holder: test helper that reserves a range of I/O ports (by
 * default the whole TAVREN_CAN1 window) so that the driver finds it taken.
 */

#include <linux/init.h>
#include <linux/ioport.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

/* clang-format off */
#define HOLDER_NAME	"can_window_holder"
/* clang-format on */

static unsigned int start = 0xE70;
module_param(start, uint, 0444);
MODULE_PARM_DESC(start, "first port to reserve");

static unsigned int count = 0x20;
module_param(count, uint, 0444);
MODULE_PARM_DESC(count, "number of ports to reserve");

static int __init holder_init(void)
{
	if (!request_region(start, count, HOLDER_NAME))
		return -EBUSY;
	return 0;
}

static void __exit holder_exit(void)
{
	release_region(start, count);
}

module_init(holder_init);
module_exit(holder_exit);
MODULE_DESCRIPTION("Test helper: holds I/O ports");
MODULE_LICENSE("GPL");

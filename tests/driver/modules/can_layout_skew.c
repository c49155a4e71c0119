// SPDX-License-Identifier: GPL-2.0
/*
 * can_layout_skew: test helper that makes the SJA1000 core's private data
 * look as if the core laid it out otherwise, for tavren_sja1000's layout
 * check: a kretprobe on alloc_sja1000dev(), for calls from tavren_sja1000
 * only, clears every pointer to the new interface that the call stored in
 * the words of the interface's private area after the CAN device layer's
 * struct can_priv (the core's priv->dev; those words lie inside the core's
 * structure and the glue's area behind it).  "hits" counts the calls it
 * changed, "cleared" the pointers it cleared.
 */

#include <linux/can/dev.h>
#include <linux/errno.h>
#include <linux/init.h>
#include <linux/kallsyms.h>
#include <linux/kernel.h>
#include <linux/kprobes.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/netdevice.h>
#include <linux/ptrace.h>
#include <linux/string.h>

#include "can_caller.h"

/* clang-format off */
#define SKEW_TARGET	"tavren_sja1000"
#define SKEW_WORDS	16	/* words searched after struct can_priv */
/* clang-format on */

static int hits;
module_param(hits, int, 0444);
MODULE_PARM_DESC(hits, "calls whose result was changed");

static int cleared;
module_param(cleared, int, 0444);
MODULE_PARM_DESC(cleared, "pointers to the interface cleared");

struct skew_data {
	bool ours;
};

static int skew_entry(struct kretprobe_instance *ri, struct pt_regs *regs)
{
	struct skew_data *d = (struct skew_data *)ri->data;

	/* At function entry the top of the stack is the return address. */
	d->ours =
		can_caller_in(SKEW_TARGET, regs_get_kernel_stack_nth(regs, 0));
	return 0;
}

static int skew_return(struct kretprobe_instance *ri, struct pt_regs *regs)
{
	struct skew_data *d = (struct skew_data *)ri->data;
	struct net_device *dev = (struct net_device *)regs_return_value(regs);
	unsigned long *word;
	int i;

	if (!d->ours || !dev)
		return 0;
	hits++;
	word = (unsigned long *)((char *)netdev_priv(dev) +
				 sizeof(struct can_priv));
	for (i = 0; i < SKEW_WORDS; i++) {
		if (word[i] == (unsigned long)dev) {
			word[i] = 0;
			cleared++;
		}
	}
	return 0;
}

static struct kretprobe skew_probe = {
	.kp.symbol_name = "alloc_sja1000dev",
	.entry_handler = skew_entry,
	.handler = skew_return,
	.data_size = sizeof(struct skew_data),
	.maxactive = 4,
};

static int __init skew_init(void)
{
	return register_kretprobe(&skew_probe);
}

static void __exit skew_exit(void)
{
	unregister_kretprobe(&skew_probe);
}

module_init(skew_init);
module_exit(skew_exit);
MODULE_DESCRIPTION(
	"Test helper: hides the SJA1000 core's priv->dev from tavren_sja1000");
MODULE_LICENSE("GPL");

// SPDX-License-Identifier: GPL-2.0
/*
 * can_fault_inject: test helper that makes one kernel function fail when,
 * and only when, it is called from the module named by "target".
 *
 * A kprobe sits on the entry of "func".  When the return address on the
 * stack lies inside the target module (kallsyms names the module of an
 * address), the pre-handler puts "retval" into
 * the return register and resumes at a bare return, so the function body
 * never runs and the caller sees "retval" as its result.  This is how the
 * kernel's own function error injection works; it is only sound for
 * functions whose failure has no side effect, which holds for the ones
 * used here (cdev_add, device_create, __class_create, try_module_get).
 * "hits" counts the injected failures.
 */

#include <linux/errno.h>
#include <linux/init.h>
#include <linux/kallsyms.h>
#include <linux/kernel.h>
#include <linux/kprobes.h>
#include <linux/linkage.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/ptrace.h>
#include <linux/string.h>

#include "can_caller.h"

/* clang-format off */
#define FI_NAME_LEN	64
/* clang-format on */

static char func[FI_NAME_LEN];
module_param_string(func, func, sizeof(func), 0444);
MODULE_PARM_DESC(func, "kernel function to make fail");

static char target[MODULE_NAME_LEN] = "TAVREN_CAN1";
module_param_string(target, target, sizeof(target), 0444);
MODULE_PARM_DESC(target, "module whose calls fail");

static long retval = -ENOMEM;
module_param(retval, long, 0444);
MODULE_PARM_DESC(retval, "value the function returns instead");

static int hits;
module_param(hits, int, 0444);
MODULE_PARM_DESC(hits, "failures injected so far");

/* Resume point of a skipped function: the return value is already in ax. */
void fi_return_stub(void);
/* clang-format off */
asm(".pushsection .text, \"ax\"\n"
    ".type fi_return_stub, @function\n"
    "fi_return_stub:\n"
    ASM_RET
    ".size fi_return_stub, . - fi_return_stub\n"
    ".popsection\n");
/* clang-format on */

static int fi_pre_handler(struct kprobe *p, struct pt_regs *regs)
{
	/* At function entry the top of the stack is the return address. */
	if (!can_caller_in(target, regs_get_kernel_stack_nth(regs, 0)))
		return 0;

	hits++;
	regs->ax = retval;
	regs->ip = (unsigned long)fi_return_stub;
	return 1; /* regs->ip changed: do not single-step the probe */
}

static struct kprobe fi_probe = {
	.pre_handler = fi_pre_handler,
};

static int __init fi_init(void)
{
	if (!func[0])
		return -EINVAL;
	fi_probe.symbol_name = func;
	return register_kprobe(&fi_probe);
}

static void __exit fi_exit(void)
{
	unregister_kprobe(&fi_probe);
}

module_init(fi_init);
module_exit(fi_exit);
MODULE_DESCRIPTION("Test helper: makes a kernel function fail for one caller");
MODULE_LICENSE("GPL");

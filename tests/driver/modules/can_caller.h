/* SPDX-License-Identifier: GPL-2.0 */
/*
 * can_caller.h: of the test helpers that act on one module's calls only,
 * the test whether an address lies in that module.
 */
#ifndef CAN_CALLER_H
#define CAN_CALLER_H

#include <linux/kallsyms.h>
#include <linux/string.h>
#include <linux/types.h>

/* Whether addr lies in module: kallsyms names it "sym+off/size [module]". */
static inline bool can_caller_in(const char *module, unsigned long addr)
{
	char sym[KSYM_SYMBOL_LEN];
	size_t len, tlen = strlen(module);

	len = sprint_symbol(sym, addr);
	return len > tlen + 3 && sym[len - 1] == ']' &&
	       sym[len - tlen - 3] == ' ' && sym[len - tlen - 2] == '[' &&
	       !memcmp(sym + len - tlen - 1, module, tlen);
}

#endif /* CAN_CALLER_H */

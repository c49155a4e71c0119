/* SPDX-License-Identifier: GPL-2.0 */
/*
 * TAVREN_CAN1.h: the register window of the board's SJA1000, as the module
 * exposes it and user space drives it.  Plain constants only, so that both
 * the module and user-space programs can include it.
 */
#ifndef TAVREN_CAN1_H
#define TAVREN_CAN1_H

/* clang-format off */
#define TAVREN_CAN1_NAME	"TAVREN_CAN1"
#define TAVREN_CAN1_NODE	"/dev/" TAVREN_CAN1_NAME	/* the node */
#define TAVREN_CAN1_BASE	0xE70	/* first port of the board's window */
#define TAVREN_CAN1_PORTS	0x20	/* ports (registers) in the window */
/* clang-format on */

#endif /* TAVREN_CAN1_H */

// window.h - the SJA1000's registers through the TAVREN_CAN1 character
// device: one byte per read or write, the length argument selecting the
// register, both calls returning 0.
#ifndef TAVREN_CAN_WINDOW_H
#define TAVREN_CAN_WINDOW_H

#include "sja1000.h"

// Opens the register window at path (read and write) and fills *r, whose
// ctx then holds the file descriptor. 0 on success, -1 with errno set;
// ENOTTY when path is not a character device (its file is left as it was).
int window_open(const char *path, sja_regs *r);

void window_close(sja_regs *r);

#endif

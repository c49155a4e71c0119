// window.h - the SJA1000's registers through the TAVREN_CAN1 character
// device: one byte per read or write, the length argument selecting the
// register, both calls returning 0.
#ifndef TAVREN_CAN_WINDOW_H
#define TAVREN_CAN_WINDOW_H

#include "sja1000.h"

// Opens the register window at path (read and write), takes the window's
// lock and fills *r, whose ctx then holds the file descriptor. 0 on
// success, -1 with errno set: ENOTTY when path is not a character device,
// ENODEV when it is another one than the window (sysfs names the device
// and its class: TAVREN_CAN1 of the class TAVREN_CAN1, or of misc for a
// stand-in), both left as they were; EWOULDBLOCK when another process
// holds the lock. No register is touched.
//
// The lock is an exclusive flock(2) on the device node, held until the
// descriptor is closed: every program that drives the controller through
// the window takes it first (flock(fd, LOCK_EX | LOCK_NB)), so that two of
// them never interleave their register accesses.
int window_open(const char *path, sja_regs *r);

// Fills *r for fd, taken as the register window as it is (window_open's
// checks are the caller's). A register number from 0 to 31.
void window_attach(int fd, sja_regs *r);

// The file descriptor behind r (for a last-ditch write from a signal
// handler).
int window_fd(const sja_regs *r);

void window_close(sja_regs *r);

#endif

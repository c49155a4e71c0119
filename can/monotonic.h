// monotonic.h - CLOCK_MONOTONIC in nanoseconds: the one time base of the
// controller's bounded waits, the bridge's rounds and its poll loop.
#ifndef TAVREN_CAN_MONOTONIC_H
#define TAVREN_CAN_MONOTONIC_H

long long monotonic_ns();

#endif

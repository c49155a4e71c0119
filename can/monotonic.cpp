// monotonic.cpp - CLOCK_MONOTONIC in nanoseconds.
#include "monotonic.h"

#include <time.h>

long long monotonic_ns()
{
	timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/*
 * fallback_probe.h - why the position converter leaves the minutes to atof.
 * Internal to libsatview.so. In the fuzzer's build of the plug-in
 * (SATVIEW_FALLBACK_PROBE defined) every such case is reported to
 * satview_fallback_probe(), which the fuzzer defines, so that a run can show
 * it met each one; the shipped build compiles the report away.
 */
#ifndef SATVIEW_FALLBACK_PROBE_H
#define SATVIEW_FALLBACK_PROBE_H

enum satview_fallback {
	satview_fallback_not_two_digits, /* white space, sign, hex, letters */
	satview_fallback_long_fraction,  /* more than 22 fraction digits */
	satview_fallback_long_mantissa,  /* digits beyond 2^53 */
	satview_fallback_exponent,       /* 'e' or 'E' after the fraction */
	satview_fallback_radix,          /* the locale's point is not "." */
	satview_fallback_reasons
};

#ifdef SATVIEW_FALLBACK_PROBE
extern "C" void satview_fallback_probe(enum satview_fallback reason);
#endif

/* Report the case where the probe is built in; always false. */
inline bool satview_fallback(enum satview_fallback reason)
{
#ifdef SATVIEW_FALLBACK_PROBE
	satview_fallback_probe(reason);
#else
	(void)reason;
#endif
	return false;
}

#endif /* SATVIEW_FALLBACK_PROBE_H */

// settings.cpp - the controller's settings as registers and bridge options.
#include "settings.h"

#include <stdio.h>

sja_setup can_settings_setup(const can_settings *s, const can_timing *t)
{
	sja_setup r;

	r.btr = can_timing_btr(t, s->triple_sampling);
	r.acceptance = can_filter_acceptance(&s->filters);
	r.mode = uint8_t((s->listen_only ? SJA_MOD_LOM : 0) |
			 (s->presume_ack ? SJA_MOD_STM : 0));
	// The controller sets these flags in IR only while enabled; the
	// bridge reads IR for them (its interrupt line is not served).
	r.ier = s->berr_reporting ? SJA_IR_BEI | SJA_IR_ALI : 0;
	return r;
}

bridge_options can_settings_bridge(const can_settings *s,
				   const sja_setup *setup)
{
	bridge_options b;

	// Self reception instead of a plain request; the abort bit with
	// either makes it a single attempt.
	b.tx_command = uint8_t((s->loopback ? SJA_CMR_SRR : SJA_CMR_TR) |
			       (s->one_shot ? SJA_CMR_AT : 0));
	b.mode = sja_mode_bits(setup);
	b.listen_only = s->listen_only;
	b.berr_reporting = s->berr_reporting;
	b.cc_len8_dlc = s->cc_len8_dlc;
	b.filter = s->filters.count ? &s->filters : nullptr;
	return b;
}

void can_settings_describe(const can_settings *s, char *buf, size_t n)
{
	const struct {
		bool on;
		const char *name;
	} flags[] = {
		{s->listen_only, "listen-only"},
		{s->loopback, "loopback"},
		{s->presume_ack, "presume-ack"},
		{s->triple_sampling, "triple-sampling"},
		{s->one_shot, "one-shot"},
		{s->berr_reporting, "berr-reporting"},
		{s->cc_len8_dlc, "cc-len8-dlc"},
	};
	const char *sep = "; ";
	size_t at = 0;

	if (n == 0)
		return;
	buf[0] = '\0';
	for (const auto &f : flags) {
		if (f.on && at < n) {
			at += size_t(snprintf(buf + at, n - at, "%s%s", sep,
					      f.name));
			sep = ", ";
		}
	}
	if (s->restart_ms != CAN_RESTART_MS && at < n) {
		at += size_t(snprintf(buf + at, n - at, "%srestart-ms %u", sep,
				      s->restart_ms));
		sep = ", ";
	}
	if (s->filters.count && at < n) {
		at += size_t(snprintf(buf + at, n - at, "%sfilter ", sep));
		if (at < n)
			can_filter_format(&s->filters, buf + at, n - at);
	}
}

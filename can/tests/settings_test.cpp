// The controller's settings as they reach the registers of the fake
// SJA1000 through the set-up (configure, then leave reset mode) and the
// bridge's transmit command.
#include "fake_sja1000.h"
#include "settings.h"

#include <gtest/gtest.h>
#include <string.h>

namespace {

// One row of the table: set changes a default can_settings, and the rest is what 500 kbit/s on an
// 8 MHz clock must then give.
struct settings_case {
	const char *name;
	void (*set)(can_settings *);
	// mod_reset is MOD after sja_configure and mod_running after sja_leave_reset; they differ only
	// in the reset bit, as 0x03 and 0x02 for listen-only.
	uint8_t mod_reset, mod_running, ier, btr0, btr1, command;
	const char *described;
};

// clang-format off
const settings_case SETTINGS[] = {
	{"defaults", [](can_settings *) {},
	 0x01, 0x00, 0x00, 0x00, 0x1C, SJA_CMR_TR, ""},
	{"listen-only", [](can_settings *s) { s->listen_only = true; },
	 0x03, 0x02, 0x00, 0x00, 0x1C, SJA_CMR_TR, "; listen-only"},
	{"presume-ack", [](can_settings *s) { s->presume_ack = true; },
	 0x05, 0x04, 0x00, 0x00, 0x1C, SJA_CMR_TR, "; presume-ack"},
	{"loopback", [](can_settings *s) { s->loopback = true; },
	 0x01, 0x00, 0x00, 0x00, 0x1C, SJA_CMR_SRR, "; loopback"},
	{"one-shot", [](can_settings *s) { s->one_shot = true; },
	 0x01, 0x00, 0x00, 0x00, 0x1C, SJA_CMR_TR | SJA_CMR_AT, "; one-shot"},
	{"one-shot loopback", [](can_settings *s) { s->one_shot = s->loopback = true; },
	 0x01, 0x00, 0x00, 0x00, 0x1C, SJA_CMR_SRR | SJA_CMR_AT, "; loopback, one-shot"},
	{"triple-sampling", [](can_settings *s) { s->triple_sampling = true; },
	 0x01, 0x00, 0x00, 0x00, 0x9C, SJA_CMR_TR, "; triple-sampling"},
	{"berr-reporting", [](can_settings *s) { s->berr_reporting = true; },
	 0x01, 0x00, 0xC0, 0x00, 0x1C, SJA_CMR_TR, "; berr-reporting"},
	{"cc-len8-dlc, restart-ms 0", [](can_settings *s) { s->cc_len8_dlc = true; s->restart_ms = 0; },
	 0x01, 0x00, 0x00, 0x00, 0x1C, SJA_CMR_TR, "; cc-len8-dlc, restart-ms 0"},
	{"sjw 3", [](can_settings *s) { s->sjw = 3; },
	 0x01, 0x00, 0x00, 0x40, 0x1C, SJA_CMR_TR, ""},
	{"one extended filter", [](can_settings *s) { can_filter_parse("12345678:DFFFFFFF", &s->filters); },
	 0x09, 0x08, 0x00, 0x00, 0x1C, SJA_CMR_TR, "; filter 12345678:dfffffff"},
	{"all of them", [](can_settings *s) {
		// Loopback and one-shot stay off here, so the command is still a plain TR. One standard
		// filter keeps dual filter mode, so MOD lacks the 0x08 of the extended filter's row.
		s->listen_only = s->presume_ack = s->triple_sampling = true;
		s->berr_reporting = true;
		s->restart_ms = 250;
		can_filter_parse("123:C00007FF", &s->filters); },
	 0x07, 0x06, 0xC0, 0x00, 0x9C, SJA_CMR_TR,
	 "; listen-only, presume-ack, triple-sampling, berr-reporting, restart-ms 250, filter 123:c00007ff"},
};
// clang-format on

TEST(Settings, ReachTheRegisters)
{
	for (const auto &c : SETTINGS) {
		can_settings s;
		c.set(&s);
		can_timing t;
		// Computed after set has run, so that its sjw counts. A bit is 8000000 / 500000 = 16
		// quanta, split 1 + 13 + 2 by BTR1 0x1C; the sjw of 3 comes out as 2, the length of the
		// last segment, which BTR0 holds less one as 0x40.
		ASSERT_EQ(0, can_timing_compute(500000, 8000000, &t,
						s.sample_point, s.sjw));
		const sja_setup setup = can_settings_setup(&s, &t);
		fake_sja1000 f;
		// The fake starts in reset mode; from 0 sja_configure has to enter it by itself.
		f.mod = 0;
		const sja_regs r = f.regs();

		ASSERT_EQ(0, sja_configure(&r, &setup, 50)) << c.name;
		EXPECT_EQ(c.mod_reset, f.mod) << c.name;
		EXPECT_EQ(c.ier, f.ier) << c.name;
		EXPECT_EQ(c.btr0, f.btr0) << c.name;
		EXPECT_EQ(c.btr1, f.btr1) << c.name;
		// Shows only that the computed filter arrives in ACR and AMR; filter_test.cpp checks the
		// values themselves.
		const sja_acceptance want = can_filter_acceptance(&s.filters);
		EXPECT_EQ(0, memcmp(want.acr, f.acr, 4)) << c.name;
		EXPECT_EQ(0, memcmp(want.amr, f.amr, 4)) << c.name;
		ASSERT_EQ(0, sja_leave_reset(&r, 50, sja_mode_bits(&setup)));
		EXPECT_EQ(c.mod_running, f.mod) << c.name;

		const bridge_options b = can_settings_bridge(&s, &setup);
		EXPECT_EQ(c.command, b.tx_command) << c.name;
		EXPECT_EQ(c.mod_running, b.mode) << c.name << ": for restarts";
		// The bridge gets a pointer into s, not a copy, so s must outlive b; without filters it is
		// null.
		EXPECT_EQ(s.filters.count ? &s.filters : nullptr, b.filter);
		char text[256];
		can_settings_describe(&s, text, sizeof(text));
		EXPECT_STREQ(c.described, text) << c.name;
	}
}

}  // namespace

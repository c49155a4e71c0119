// settings.h - the controller's settings that `ip link set DEV type can`
// offers, as tavren-cand's options give them, and what they make of the
// controller's registers and the bridge's rounds.
#ifndef TAVREN_CAN_SETTINGS_H
#define TAVREN_CAN_SETTINGS_H

#include "bittiming.h"
#include "bridge.h"
#include "filter.h"
#include "sja1000.h"

#include <stddef.h>
#include <stdint.h>

// The bus-off restart delay when none is given, ms.
constexpr uint32_t CAN_RESTART_MS = 100;

struct can_settings {
	uint32_t sample_point = 0;  // per mille; 0: CiA's for the bit rate
	uint32_t sjw = 0;           // 0: 1
	uint32_t restart_ms = CAN_RESTART_MS;  // 0: stay bus-off
	bool listen_only = false;              // MOD.LOM
	bool loopback = false;                 // CMR.SRR for CMR.TR
	bool presume_ack = false;              // MOD.STM
	bool triple_sampling = false;          // BTR1.SAM
	bool one_shot = false;                 // CMR.AT with the request
	bool berr_reporting = false;           // IER.BEIE, IER.ALIE
	bool cc_len8_dlc = false;              // DLC 9-15 through len8_dlc
	can_filter_set filters{};              // none: every frame
};

// The registers for s at the bit timing t.
sja_setup can_settings_setup(const can_settings *s, const can_timing *t);

// What the bridge's rounds follow of s (the set-up made by
// can_settings_setup); filter points into s, which must outlive them.
bridge_options can_settings_bridge(const can_settings *s,
				   const sja_setup *setup);

// The settings beyond the defaults, for the start line: "; " and their
// names as ip link set type can has them ("listen-only", "restart-ms 0",
// "filter 123:7ff"), or "" when there are none.
void can_settings_describe(const can_settings *s, char *buf, size_t n);

#endif

// filter.h - which received frames reach IFNAME: candump's filter notation
// (ID:MASK, ID~MASK for its inverse), matched as the kernel's CAN_RAW_FILTER
// matches, and the SJA1000 acceptance filter that lets through at least
// those frames.
//
// A frame matches ID:MASK when (its can_id & MASK) == (ID & MASK), its
// can_id carrying CAN_EFF_FLAG for an extended and CAN_RTR_FLAG for a
// remote frame; ID~MASK matches when they differ; a frame matches a set
// when it matches any filter of it, every frame an empty set. ID and MASK
// are hexadecimal (1-8 digits); an ID written with 8 digits, above 0x7FF
// or with CAN_EFF_FLAG stands for an extended identifier (CAN_EFF_FLAG is
// set in it), as candump has it; CAN_ERR_FLAG in a mask is ignored.
//
// The hardware cannot express every set (in dual filter mode it compares
// only the upper 16 bits of an extended identifier, and two filters hold
// at most two standard ones exactly): what it lets through beyond the set
// the bridge drops in software, so that the frames reaching IFNAME are
// exactly the matching ones.
#ifndef TAVREN_CAN_FILTER_H
#define TAVREN_CAN_FILTER_H

#include "sja1000.h"

#include <linux/can.h>
#include <stddef.h>

// Filters in one set at most (the --filter options together).
constexpr int CAN_FILTERS_MAX = 32;

struct can_filter_rule {
	canid_t id;    // CAN_EFF_FLAG set for an extended identifier
	canid_t mask;  // without CAN_ERR_FLAG
	bool inverse;
};

struct can_filter_set {
	int count;
	can_filter_rule rules[CAN_FILTERS_MAX];
};

// Adds the comma-separated filters of text to set. 0 on success; -1 when
// text is not in the notation or the set would hold more than
// CAN_FILTERS_MAX (the set is then left as it was).
int can_filter_parse(const char *text, can_filter_set *set);

// Whether f matches set.
bool can_filter_match(const can_filter_set *set, const can_frame *f);

// The acceptance filter for set: open for an empty set; otherwise dual
// filter mode, or single filter mode for one filter that lets through
// extended frames only (QEMU's model gets single filter mode wrong for
// standard frames, which such a set drops anyway).
sja_acceptance can_filter_acceptance(const can_filter_set *set);

// The set as candump notation, "ID:MASK,..." (IDs of extended filters in
// 8 digits), into buf of size n (cut short when too small).
void can_filter_format(const can_filter_set *set, char *buf, size_t n);

#endif

// filter.cpp - candump's filters, matched in software and approximated by
// the SJA1000's acceptance filter.
#include "filter.h"

#include <stdio.h>
#include <string.h>

namespace {

// The flags and identifier bits a filter compares (the kernel's too).
constexpr canid_t COMPARED = CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_EFF_MASK;
constexpr int HEX_DIGITS_MAX = 8;

// One hexadecimal number of 1-8 digits from *s, which is moved past it.
bool hex(const char **s, canid_t *v, int *digits)
{
	canid_t x = 0;
	int n = 0;

	for (;; n++) {
		const char c = (*s)[n];
		unsigned d;

		if (c >= '0' && c <= '9')
			d = unsigned(c - '0');
		else if (c >= 'a' && c <= 'f')
			d = unsigned(c - 'a' + 10);
		else if (c >= 'A' && c <= 'F')
			d = unsigned(c - 'A' + 10);
		else
			break;
		if (n == HEX_DIGITS_MAX)
			return false;
		x = x << 4 | d;
	}
	if (n == 0)
		return false;
	*s += n;
	*v = x;
	*digits = n;
	return true;
}

// What a filter asks of one kind of frame (standard or extended): the
// identifier bits compared and their values, the same for the RTR bit.
struct field {
	uint32_t id_care, id_value;
	bool rtr_care, rtr_value;
};

constexpr field ANY = {0, 0, false, false};

// The least that lets through everything a and b do.
field merge(const field &a, const field &b)
{
	field m;

	m.id_care = a.id_care & b.id_care & ~(a.id_value ^ b.id_value);
	m.id_value = a.id_value & m.id_care;
	m.rtr_care = a.rtr_care && b.rtr_care && a.rtr_value == b.rtr_value;
	m.rtr_value = m.rtr_care && a.rtr_value;
	return m;
}

unsigned compared_bits(const field &f)
{
	return unsigned(__builtin_popcount(f.id_care)) + (f.rtr_care ? 1 : 0);
}

// What a filter asks of standard (ext false) or extended frames; false
// when it matches none of them.
bool field_of(const can_filter_rule &r, bool ext, field *out)
{
	if (r.inverse) {
		*out = ANY;
		return true;
	}
	const canid_t m = r.mask & COMPARED, v = r.id & m;
	const canid_t id_bits = ext ? CAN_EFF_MASK : CAN_SFF_MASK;

	if ((m & CAN_EFF_FLAG) && ((v & CAN_EFF_FLAG) != 0) != ext)
		return false;
	// A standard identifier has no bits above 0x7FF.
	if (!ext && (v & CAN_EFF_MASK & ~CAN_SFF_MASK))
		return false;
	out->id_care = m & id_bits;
	out->id_value = v & id_bits;
	out->rtr_care = (m & CAN_RTR_FLAG) != 0;
	out->rtr_value = (v & CAN_RTR_FLAG) != 0;
	return true;
}

// The fields of one kind of frame, put into two groups (one per filter of
// dual filter mode), each merged: the two groups that lose the fewest
// compared bits by a merge are merged until two are left; one field
// alone takes both filters.
void group(field *f, int n, field groups[2])
{
	while (n > 2) {
		int best_i = 0, best_j = 1;
		unsigned best_loss = UINT32_MAX;

		for (int i = 0; i < n; i++) {
			for (int j = i + 1; j < n; j++) {
				const unsigned loss =
					compared_bits(f[i]) +
					compared_bits(f[j]) -
					2 * compared_bits(merge(f[i], f[j]));
				if (loss < best_loss) {
					best_loss = loss;
					best_i = i;
					best_j = j;
				}
			}
		}
		f[best_i] = merge(f[best_i], f[best_j]);
		f[best_j] = f[--n];
	}
	groups[0] = f[0];
	groups[1] = n == 2 ? f[1] : f[0];
}

// Requirements on the 32 code/mask bits (ACR0 in bits 31-24 ... ACR3 in
// 7-0), gathered from every filter and kind of frame whose matching frames
// must pass: a bit is compared only where every requirement on it compares
// it with the same value.
struct register_bits {
	uint32_t claimed = 0;  // some requirement on the bit
	uint32_t dont_care =
		0;  // some requirement leaves it free, or two disagree
	uint32_t value = 0;
	uint32_t valued = 0;

	// Bits used (the layout's), of which care are compared with value.
	void require(uint32_t used, uint32_t care, uint32_t v)
	{
		care &= used;
		v &= care;
		claimed |= used;
		dont_care |= (used & ~care) | ((value ^ v) & valued & care);
		value |= v;
		valued |= care;
	}
};

constexpr uint32_t SFF_BITS = CAN_SFF_MASK;

// A standard frame's identifier and RTR bit placed at bit 'at' (identifier
// above the RTR bit), as both layouts of a standard frame have them.
void require_std(register_bits *rb, const field &f, unsigned at,
		 uint32_t data_bits)
{
	const uint32_t care = (f.id_care & SFF_BITS) << (at + 1) |
			      (f.rtr_care ? 1u << at : 0);
	const uint32_t value = (f.id_value & SFF_BITS) << (at + 1) |
			       (f.rtr_value ? 1u << at : 0);

	rb->require((SFF_BITS << (at + 1)) | 1u << at, care, value);
	rb->require(data_bits, 0, 0);  // data bytes: never compared
}

}  // namespace

int can_filter_parse(const char *text, can_filter_set *set)
{
	can_filter_set s = *set;
	const char *p = text;

	for (;;) {
		can_filter_rule r{};
		int digits;

		if (s.count == CAN_FILTERS_MAX || !hex(&p, &r.id, &digits))
			return -1;
		if (digits == HEX_DIGITS_MAX ||
		    (r.id & CAN_EFF_MASK) > CAN_SFF_MASK)
			r.id |= CAN_EFF_FLAG;
		if (*p != ':' && *p != '~')
			return -1;
		r.inverse = *p++ == '~';
		if (!hex(&p, &r.mask, &digits))
			return -1;
		r.mask &= ~CAN_ERR_FLAG;
		r.id &= ~CAN_ERR_FLAG;
		s.rules[s.count++] = r;
		if (*p == '\0')
			break;
		if (*p++ != ',')
			return -1;
	}
	*set = s;
	return 0;
}

bool can_filter_match(const can_filter_set *set, const can_frame *f)
{
	if (set->count == 0)
		return true;
	for (int i = 0; i < set->count; i++) {
		const can_filter_rule &r = set->rules[i];
		const canid_t m = r.mask & COMPARED;
		const bool equal = (f->can_id & m) == (r.id & m);

		if (equal != r.inverse)
			return true;
	}
	return false;
}

sja_acceptance can_filter_acceptance(const can_filter_set *set)
{
	if (set->count == 0)
		return SJA_ACCEPT_ALL;

	field std[CAN_FILTERS_MAX], ext[CAN_FILTERS_MAX];
	int n_std = 0, n_ext = 0;
	for (int i = 0; i < set->count; i++) {
		if (field_of(set->rules[i], false, &std[n_std]))
			n_std++;
		if (field_of(set->rules[i], true, &ext[n_ext]))
			n_ext++;
	}

	sja_acceptance a{};
	register_bits rb;
	if (n_std == 0 && n_ext == 1) {
		// Single filter mode: the whole extended identifier and RTR.
		const field &e = ext[0];
		a.single = true;
		rb.require(0xFFFFFFFCu, e.id_care << 3 | (e.rtr_care ? 4u : 0),
			   e.id_value << 3 | (e.rtr_value ? 4u : 0));
	} else {
		// Dual filter mode. For a standard frame, filter 1 is ACR0,
		// ACR1 (identifier, RTR, the first data byte's upper half) and
		// ACR3's lower half (that byte's lower half), filter 2 ACR2 and
		// ACR3's upper half; for an extended frame, filter 1 is ACR0-1,
		// filter 2 ACR2-3, both the identifier's bits 28-13.
		field sg[2] = {ANY, ANY}, eg[2] = {ANY, ANY};
		bool has_std = n_std > 0, has_ext = n_ext > 0;

		if (has_std && has_ext) {
			for (int i = 1; i < n_std; i++)
				std[0] = merge(std[0], std[i]);
			for (int i = 1; i < n_ext; i++)
				ext[0] = merge(ext[0], ext[i]);
			sg[0] = std[0];
			eg[1] = ext[0];
			require_std(&rb, sg[0], 20, 0x000F000Fu);
			rb.require(0x0000FFFFu, eg[1].id_care >> 13,
				   eg[1].id_value >> 13);
		} else if (has_std) {
			group(std, n_std, sg);
			require_std(&rb, sg[0], 20, 0x000F000Fu);
			require_std(&rb, sg[1], 4, 0);
		} else {
			group(ext, n_ext, eg);
			rb.require(0xFFFF0000u, eg[0].id_care << 3,
				   eg[0].id_value << 3);
			rb.require(0x0000FFFFu, eg[1].id_care >> 13,
				   eg[1].id_value >> 13);
		}
	}
	// Bits no requirement claims serve only frames that need not pass
	// there: compared, with 0, they let fewer of those through.
	const uint32_t care = ~rb.dont_care;
	const uint32_t code = rb.value & care;
	for (int i = 0; i < 4; i++) {
		a.acr[i] = uint8_t(code >> (24 - 8 * i));
		a.amr[i] = uint8_t(~care >> (24 - 8 * i));
	}
	return a;
}

void can_filter_format(const can_filter_set *set, char *buf, size_t n)
{
	size_t at = 0;

	if (n == 0)
		return;
	buf[0] = '\0';
	for (int i = 0; i < set->count && at < n; i++) {
		const can_filter_rule &r = set->rules[i];
		const bool ext = r.id & CAN_EFF_FLAG;
		const int w =
			snprintf(buf + at, n - at, "%s%0*x%c%x", i ? "," : "",
				 ext ? 8 : 3,
				 unsigned(ext ? r.id & ~CAN_EFF_FLAG : r.id),
				 r.inverse ? '~' : ':', unsigned(r.mask));
		if (w < 0)
			break;
		at += size_t(w);
	}
}

// Which link kinds the bridge takes for IFNAME: the virtual CAN ones only.
#include "interface.h"

#include <gtest/gtest.h>

namespace {

struct kind_case {
	const char *kind;
	bool virtual_can;
};

const kind_case KINDS[] = {
	{"vcan", true},   {"vxcan", true}, {"can", false},
	{"slcan", false}, {"", false},     {"vcan0", false},
	{"vca", false},   {"VCAN", false}, {"veth", false},
};

TEST(InterfaceKind, OnlyVcanAndVxcan)
{
	for (const kind_case &c : KINDS)
		EXPECT_EQ(interface_kind_virtual(c.kind), c.virtual_can)
			<< "kind '" << c.kind << "'";
}

}  // namespace

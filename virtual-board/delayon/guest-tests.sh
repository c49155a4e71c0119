#!/bin/sh
# Runs inside the virtual board: the real 32-bit delayon-setup and
# tavren-delay against the /dev/TAVREN_IO stand-in and the emulated CMOS,
# before the stand-in is loaded, while it is loaded, and after it is
# unloaded. One "ok"/"not ok" line a check; exits non-zero on any failure.
#
# usage: guest-tests.sh DELAYON_SETUP TAVREN_DELAY TAVREN_IO_KO

delayon_setup=$1
tavren_delay=$2
module=$3
lib=/vboard/lib

. $lib/guest-lib.sh
. $lib/delayon-setup-cases.sh
. $lib/tavren-delay-cases.sh

delayon_setup_absent 5 0x45
tavren_delay_absent 0x45

if insmod "$module"; then
	ok "stand-in loads"
else
	not_ok "stand-in loads"
	summary
	exit 1
fi

if tavren-io-probe; then
	ok "stand-in keeps to the CMOS ports and to root"
else
	not_ok "stand-in keeps to the CMOS ports and to root"
fi

delayon_setup_cases
tavren_delay_cases

# The stand-in unloads once nobody holds it, and the node goes with it.
if rmmod tavren_io && [ ! -e /dev/TAVREN_IO ]; then
	ok "stand-in unloads and its node is gone"
else
	not_ok "stand-in unloads and its node is gone"
fi
delayon_setup_absent 0 0xFF
tavren_delay_absent 0xFF

summary

#!/bin/sh
# Runs inside the virtual board: the real 32-bit delayon-setup and
# tavren-delay against the /dev/TAVREN_IO stand-in and the emulated CMOS,
# before the stand-in is loaded, while it is loaded, and after it is
# unloaded. One "ok"/"not ok" line a check; exits non-zero on any failure.
# The boot's manifest (CMakeLists.txt) puts the programs, the stand-in and
# the case files where this script finds them.

delayon_setup=/vboard/bin/delayon-setup
tavren_delay=/vboard/bin/tavren-delay
module=/vboard/tavren_io.ko
lib=/vboard/lib

. $lib/guest-lib.sh
. $lib/delayon-setup-cases.sh
. $lib/tavren-delay-cases.sh

delayon_setup_absent 5 0x45
tavren_delay_absent 0x45

# Something other than a character device at the device's path is a device
# that cannot be opened, and is left as it was.
printf 'not a device\n' >/tmp/not-a-device
for kind in "regular file" FIFO; do
	if [ "$kind" = FIFO ]; then
		mkfifo /dev/TAVREN_IO
	else
		cp /tmp/not-a-device /dev/TAVREN_IO
	fi
	delayon_setup_absent 3 0x45 "$kind at the device path"
	tavren_delay_absent 0x45 "$kind at the device path"
	if [ "$kind" = FIFO ]; then
		left=$([ -p /dev/TAVREN_IO ] && echo yes)
	else
		left=$(cmp -s /tmp/not-a-device /dev/TAVREN_IO && echo yes)
	fi
	if [ "$left" = yes ]; then
		ok "$kind at the device path is left as it was"
	else
		not_ok "$kind at the device path is left as it was"
	fi
	rm -f /dev/TAVREN_IO
done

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

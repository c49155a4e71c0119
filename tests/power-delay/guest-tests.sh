#!/bin/sh
# Runs inside the virtual board: the real 32-bit delayon-setup and
# tavren-delay against the /dev/TAVREN_IO stand-in and the emulated CMOS,
# before the stand-in is loaded, while it is loaded, and after it is
# unloaded. One "ok"/"not ok" line a check (/vboard/lib/report.sh); exits
# non-zero on any failure. The boot's manifest (CMakeLists.txt) puts the
# programs, the stand-in and the case files where this script finds them.

delayon_setup=/vboard/bin/delayon-setup
tavren_delay=/vboard/bin/tavren-delay
module=/vboard/tavren_io.ko
lib=/vboard/lib

. $lib/report.sh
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
	expect "$kind at the device path is left as it was" yes "$left"
	rm -f /dev/TAVREN_IO
done

# A null or zero device at the device's path (as mknod c 1 3 and c 1 5 make
# it) takes every transfer; its reads store nothing, or more than the
# byte: not a port-access device, reported, and nothing written.
for node in "1 3" "1 5"; do
	# shellcheck disable=SC2086 # major and minor
	mknod /dev/TAVREN_IO c $node
	what="character device $node at the device path"
	delayon_setup_absent 3 0x45 "$what" "$not_port_device"
	tavren_delay_absent 0x45 "$what" "$not_port_device"
	rm -f /dev/TAVREN_IO
done

insmod "$module"
loaded=$?
result $loaded "stand-in loads"
[ $loaded = 0 ] || { report_end; exit 1; }

# The probe prints its own checks as "ok - WHAT"/"not ok - WHAT" lines:
# each becomes a check here, and its exit status one more.
tavren-io-probe >/tmp/probe 2>&1
probe_status=$?
while IFS= read -r line; do
	case $line in
	"ok - "*) result 0 "${line#ok - }" ;;
	"not ok - "*) result 1 "${line#not ok - }" ;;
	*) echo "# $line" ;;
	esac
done </tmp/probe
result $probe_status "stand-in keeps to the CMOS ports and to root" \
	"tavren-io-probe: exit $probe_status"

delayon_setup_cases
tavren_delay_cases

# The stand-in unloads once nobody holds it, and the node goes with it.
rmmod tavren_io && [ ! -e /dev/TAVREN_IO ]
result $? "stand-in unloads and its node is gone"
delayon_setup_absent 0 0xFF
tavren_delay_absent 0xFF

report_end

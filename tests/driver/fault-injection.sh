#!/bin/sh
# Load and open failures of TAVREN_CAN1 that ordinary means cannot provoke:
# can_fault_inject makes one kernel function fail for calls made from the
# driver only (see its header comment). Each case: the error line and
# level, the load's errno, the one injected failure, nothing left behind,
# and a normal load afterwards.
. /vboard/lib/report.sh
. /vboard/can/lib.sh

FI=$MODDIR/can_fault_inject.ko

# function:value it returns:expected load result:expected error line
while IFS=: read -r func value want line; do
	[ -n "$func" ] || continue
	name="$func returns $value"
	expect "$name: injector loads" "load: 0" \
		"$(canprobe load $FI "func=$func retval=$value")"
	klog_mark
	expect "$name: driver load" "load: $want" "$(canprobe load $KO)"
	expect "$name: error line" "<7>TAVREN_CAN1: Init module
<3>TAVREN_CAN1: $line" "$(klog)"
	expect "$name: failure injected once" "1" \
		"$(cat /sys/module/can_fault_inject/parameters/hits)"
	expect "$name: nothing left" "" "$(can_state)"
	expect "$name: injector unloads" "unload: 0" \
		"$(canprobe unload can_fault_inject)"
	expect_normal_cycle "after $name"
done <<'EOT'
__request_region:0:-16:request_region() fail
alloc_chrdev_region:-16:-12:alloc_chrdev_region() fail
cdev_add:-16:-12:Error adding cdev
cdev_add:-12:-12:Error adding cdev
__class_create:-12:-12:class_create() fail
device_create:-5:-5:device_create() fail
device_create:-12:-12:device_create() fail
EOT

# try_module_get failing in open: the open fails with -ENODEV, logs
# nothing, and no reference is left to drop on a close that never comes.
name="try_module_get fails"
expect "load before $name" "load: 0" "$(canprobe load $KO)"
expect "$name: injector loads" "load: 0" \
	"$(canprobe load $FI "func=try_module_get retval=0")"
klog_mark
expect "$name: open fails with -ENODEV" "open: -19" "$(canprobe io r0)"
expect "$name: failure injected once" "1" \
	"$(cat /sys/module/can_fault_inject/parameters/hits)"
expect "$name: neither open nor close is logged" "" "$(klog)"
expect "$name: no reference left" "0" "$(cat /sys/module/TAVREN_CAN1/refcnt)"
expect "$name: injector unloads" "unload: 0" \
	"$(canprobe unload can_fault_inject)"
klog_mark
expect "$name: the next open works" "r0 ret=0 byte=0x11 tail=intact
pos=0" "$(canprobe io r0)"
expect "$name: ...and is logged" "$OPEN_LOG
$CLOSE_LOG" "$(klog)"
expect "$name: the driver unloads" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect "$name: nothing left" "" "$(can_state)"

report_end

#!/bin/sh
# Load failures of TAVREN_CAN1 provoked by helper modules that take what the
# driver needs first: the port window, the class name, every dynamic major.
# Each failure must log its error line, fail the load with its errno, leave
# nothing registered, and not stand in the way of a later normal load.
. /vboard/lib/report.sh
. /vboard/can/lib.sh

expect "nothing registered before the first load" "" "$(can_state)"

# Port reservations by another owner: start:count:expected load result.
# Any overlap with 0xE70-0xE8F makes the load fail; neighbours do not.
for c in 0xE70:32:-16 0xE70:1:-16 0xE8F:1:-16 0xE6F:2:-16 0xE80:4:-16 \
	 0xE60:16:0 0xE90:1:0 0xE6F:1:0; do
	start=${c%%:*}
	rest=${c#*:}
	count=${rest%%:*}
	want=${rest#*:}
	name="ports $start+$count held"
	expect "$name: holder loads" "load: 0" \
		"$(canprobe load $MODDIR/can_window_holder.ko "start=$start count=$count")"
	klog_mark
	expect "$name: driver load" "load: $want" "$(canprobe load $KO)"
	if [ "$want" = 0 ]; then
		expect "$name: driver registered" "$(loaded_state "$(can_major)")" \
			"$(can_state)"
		expect "$name: driver unloads" "unload: 0" \
			"$(canprobe unload TAVREN_CAN1)"
		expect "$name: load and unload logged" "$LOAD_LOG
$UNLOAD_LOG" "$(klog)"
	else
		expect "$name: error line" "<7>TAVREN_CAN1: Init module
<3>TAVREN_CAN1: request_region() fail" "$(klog)"
	fi
	expect "$name: nothing left" "" "$(can_state)"
	expect "$name: holder still holds its ports" "1" \
		"$(grep -c ' : can_window_holder$' /proc/ioports)"
	expect "$name: holder unloads" "unload: 0" \
		"$(canprobe unload can_window_holder)"
done
expect_normal_cycle "after the port window was held"

# The class name is taken.
expect "class squatter loads" "load: 0" \
	"$(canprobe load $MODDIR/can_class_squatter.ko)"
klog_mark
expect "class taken: load fails with -EEXIST" "load: -17" "$(canprobe load $KO)"
expect "class taken: error line" "<7>TAVREN_CAN1: Init module
<3>TAVREN_CAN1: class_create() fail" "$(klog)"
expect "class taken: only the squatter's empty class is left" "class:" \
	"$(can_state)"
expect "class squatter unloads" "unload: 0" \
	"$(canprobe unload can_class_squatter)"
expect "class squatter gone: nothing left" "" "$(can_state)"
expect_normal_cycle "after the class name was taken"

# Every dynamic major is taken.
expect "major hog loads" "load: 0" "$(canprobe load $MODDIR/can_major_hog.ko)"
held=$(cat /sys/module/can_major_hog/parameters/nheld)
echo "# major hog holds $held majors"
klog_mark
expect "no major: load fails with -ENOMEM" "load: -12" "$(canprobe load $KO)"
expect "no major: error line" "<7>TAVREN_CAN1: Init module
<3>TAVREN_CAN1: alloc_chrdev_region() fail" "$(klog)"
expect "no major: nothing left, the port window is given back" "" \
	"$(can_state)"
expect "major hog unloads" "unload: 0" "$(canprobe unload can_major_hog)"
expect "major hog gave its majors back" "0" \
	"$(grep -c ' can_major_hog$' /proc/devices)"
expect_normal_cycle "after the majors were taken"

# An io base whose 32-port window does not fit below 0x10000 is refused
# before anything is taken; the last base that fits loads.
for c in 0xFFE1:0xffe1 0xFFFF:0xffff 0x10000:0x10000 \
	 0xFFFFFFFFFFFFFFFF:0xffffffffffffffff; do
	io=${c%%:*}
	klog_mark
	expect "io=$io: load fails with -EINVAL" "load: -22" \
		"$(canprobe load $KO io=$io)"
	expect "io=$io: error line" "<7>TAVREN_CAN1: Init module
<3>TAVREN_CAN1: io ${c#*:} out of range" "$(klog)"
	expect "io=$io: nothing left" "" "$(can_state)"
done
klog_mark
expect "io=0xFFE0, the last window below 0x10000, loads" "load: 0" \
	"$(canprobe load $KO io=0xFFE0)"
expect "...holding ffe0-ffff" "1" "$(grep -c '^ *ffe0-ffff : TAVREN_CAN1$' /proc/ioports)"
expect "...and unloads" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect_normal_cycle "after the refused io bases"

report_end

# Shared helpers of the TAVREN_CAN1 guest scripts (sourced, busybox sh):
# the module's paths, its kernel log lines, what it registers. The checks
# report through /vboard/lib/report.sh (result, expect, report_end), which
# the script sources first.

# shellcheck shell=sh
# shellcheck disable=SC2034 # its variables are for the scripts that source it
KO=/vboard/can/TAVREN_CAN1.ko
MODDIR=/vboard/can

# Clears the kernel log; klog then shows what was logged since.
klog_mark() {
	dmesg -c >/dev/null
}

# The module's kernel log lines since the mark, each with its raw level
# ("<7>" debug, "<3>" error). The module loader's one-time taint notices
# about our unsigned out-of-tree module are left out.
klog() {
	dmesg -r | grep -E '^<[0-9]+>TAVREN_CAN1' |
		grep -v -e ': loading out-of-tree module taints kernel\.$' \
			-e ': module verification failed: signature and/or required key missing - tainting kernel$'
}

# Everything the driver registers, one line each; empty when not loaded.
can_state() {
	grep -E '^ *[0-9]+ TAVREN_CAN1$' /proc/devices | sed 's/^ */devices: /'
	if [ -e /sys/class/TAVREN_CAN1 ]; then
		# shellcheck disable=SC2046 # the names on one line
		echo "class:" $(ls /sys/class/TAVREN_CAN1)
		if [ -e /sys/class/TAVREN_CAN1/TAVREN_CAN1/dev ]; then
			echo "device: $(cat /sys/class/TAVREN_CAN1/TAVREN_CAN1/dev)"
		fi
	fi
	grep 'TAVREN_CAN1' /proc/ioports | sed 's/^ */ioports: /'
	if [ -e /dev/TAVREN_CAN1 ]; then
		echo "node: $(canprobe node /dev/TAVREN_CAN1)"
	fi
	awk '$1 == "TAVREN_CAN1" { print "module: " $1 " refs " $3 }' /proc/modules
}

# What can_state shows while the driver is loaded with major $1 and
# nothing holds it open.
loaded_state() {
	cat <<EOS
devices: $1 TAVREN_CAN1
class: TAVREN_CAN1
device: $1:0
ioports: 0e70-0e8f : TAVREN_CAN1
node: char $1:0 mode=0600 uid=0 gid=0
module: TAVREN_CAN1 refs 0
EOS
}

can_major() {
	awk '$2 == "TAVREN_CAN1" { print $1 }' /proc/devices
}

LOAD_LOG='<7>TAVREN_CAN1: Init module
<7>TAVREN_CAN1: Module initialized '
UNLOAD_LOG='<7>TAVREN_CAN1: Cleanup module
<7>TAVREN_CAN1: Module cleared '
OPEN_LOG='<7>TAVREN_CAN1_open()'
CLOSE_LOG='<7>TAVREN_CAN1_close()'

# A normal load and unload work (after a failure, nothing is in the way).
expect_normal_cycle() {
	klog_mark
	expect "$1: a following load works" "load: 0" "$(canprobe load $KO)"
	expect "$1: ...and registers everything" "$(loaded_state "$(can_major)")" "$(can_state)"
	expect "$1: ...and unloads" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
	expect "$1: ...logging load and unload" "$LOAD_LOG
$UNLOAD_LOG" "$(klog)"
	expect "$1: ...leaving nothing" "" "$(can_state)"
}

#!/bin/sh
# Guest script of check-unit-board: the packaged tavren-cand@.service's
# commands, run for the instance vcan0 as systemd would run them, on the CAN
# board with the packaged tavren-cand and the DKMS-built TAVREN_CAN1.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

board_up 500000 || exit 1
expect "the DKMS-built TAVREN_CAN1 loads at the card's base" "load: 0" \
	"$(canprobe load $KO "io=$BRIDGE_IO")"

# The unit's command lines for vcan0: specifiers and "$$" as systemd
# expands them; iproute2's ip by its path here (busybox has its own).
unit_lines() {
	grep "^$1=" /vboard/unit | sed "s/^$1=+*//; s/%i/vcan0/g; s/\\\$\\\$/\$/g; s#/sbin/ip#$IP#g"
}
unit_lines ExecStartPre >/tmp/pre.sh
expect "three preparing commands, the first two allowed to fail" "-/sbin/modprobe -/bin/udevadm /bin/sh" \
	"$(awk '{ printf "%s%s", sep, $1; sep = " " }' /tmp/pre.sh)"
for pass in first second; do
	status=0
	while read -r line; do
		case $line in
		-*) eval "${line#-}" >/dev/null 2>&1 || true ;;
		*) eval "$line" || status=$? ;;
		esac
	done </tmp/pre.sh
	expect "the preparing commands succeed, $pass time" "0" "$status"
done
link=$($IP link show vcan0)
expect "they made vcan0, down (no bridge runs yet), MTU 16" "down mtu 16" \
	"$(echo "$link" | grep -q '[<,]UP[,>]' && echo up || echo down) $(echo "$link" | grep -o 'mtu [0-9]*')"
expect "vcan0 is a vcan" "vcan" "$($IP -d link show vcan0 | awk 'NR == 3 { print $1 }')"

# The bridge as ExecStart runs it, with the packaged settings file, as
# the packaged unit's user, group and scheduling (board.sh's as_unit).
# shellcheck disable=SC2034 # as_unit's (board.sh)
UNIT=/vboard/unit
cmd=$(unit_lines ExecStart)
. /vboard/vcan0.conf
eval "set -- $cmd"
shift
bridge_start /tmp/cand.log "$@" || exit 1
expect "the unit's bridge starts on /dev/TAVREN_CAN1 at the configured rate, off the bus while vcan0 is down" \
	"tavren-cand: /dev/TAVREN_CAN1 at 500000 bit/s|byte=0x01" \
	"$(grep -o '^tavren-cand: [^ ]* at [0-9]* bit/s' /tmp/cand.log)|$(canprobe io r0 | awk '{ print $3 }')"
# Once it is ready, the unit's ExecStartPost= (with full privileges) sets
# vcan0 up, and the bridge puts the controller on the bus.
unit_lines ExecStartPost >/tmp/start-post.sh
expect "one command once the bridge is ready: vcan0 up" "$IP link set dev vcan0 up" "$(cat /tmp/start-post.sh)"
. /tmp/start-post.sh
i=0
while ! grep -q 'vcan0 is up' /tmp/cand.log && [ $i -lt 100 ]; do usleep 20000; i=$((i + 1)); done
expect "...the controller is on the bus" "byte=0x00" "$(canprobe io r0 | awk '{ print $3 }')"
dump_start v vcan0
cansend can0 123#DEADBEEF
expect "a frame from the bus reaches vcan0" "123#DEADBEEF" "$(dump_stop v)"
dump_start c can0
cansend vcan0 456#0102
expect "a frame sent on vcan0 reaches the bus" "456#0102" "$(dump_stop c)"
bridge_stop TERM
expect "SIGTERM (systemctl stop) ends it with status 0" "0" "$BRIDGE_STATUS"

# Killed with SIGKILL the bridge leaves the controller operating; the
# unit's ExecStopPost= lines ("+": with full privileges, the others as the
# unit's user) take vcan0 down and put the controller back into reset mode.
bridge_start /tmp/cand.log "$@" || exit 1
bridge_stop KILL
expect "after SIGKILL the controller is still operating (MOD 0x00)" "byte=0x00" \
	"$(canprobe io r0 | awk '{ print $3 }')"
grep '^ExecStopPost=' /vboard/unit | sed "s/^ExecStopPost=//; s/%i/vcan0/g; s/\\\$\\\$/\$/g; s#/sbin/ip#$IP#g" >/tmp/post.sh
expect "two stop commands: the interface's, with full privileges, then --reset" "2 +/bin/sh /usr/bin/tavren-cand" \
	"$(wc -l </tmp/post.sh) $(awk '{ printf "%s%s", sep, $1; sep = " " }' /tmp/post.sh)"
status=0
while read -r line; do
	case $line in
	+*) eval "${line#+}" || status=$? ;;
	*) eval "set -- $line" && (as_unit "$@") || status=$? ;;
	esac
done </tmp/post.sh
expect "the unit's ExecStopPost= lines exit 0, leave vcan0 down and the controller in reset mode" \
	"0 byte=0x01 down" "$status $(canprobe io r0 | awk '{ print $3 }') $(
		$IP link show vcan0 | grep -q '[<,]UP[,>]' && echo up || echo down)"
report_end

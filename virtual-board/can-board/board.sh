# Helpers of the CAN board's guest scripts (sourced, busybox sh).
# The shell's profile: ip and tc are iproute2's, can_pace.
# shellcheck shell=sh
# shellcheck disable=SC2034 # its variables are for the scripts that source it
. /etc/profile
# The cards and their slots (cards.sh).
. /vboard/can-board/cards.sh
# iproute2's ip by full path.
IP=/sbin/ip
KO=/vboard/can-board/TAVREN_CAN1.ko
# The polled SocketCAN driver (driver/tavren_sja1000.c).
SJA_KO=/vboard/can-board/tavren_sja1000.ko
UNIT=/vboard/can-board/tavren-cand@.service

# board_up BITRATE: lo up, and loads the mainline stack. The bridge card
# (BRIDGE_CARD, cards.sh) is kept from the mainline driver for TAVREN_CAN1:
# BRIDGE_IO is its SJA1000's I/O base, BRIDGE_PCI_CHIP_IO its PCI interface
# chip's, BRIDGE_IRQ its interrupt line. The mainline driver takes the
# other cards, in PCI order: can0 and, where the board has a third card,
# can1, the reference receiver, both up at BITRATE and paced to it
# (can_pace).
# Sockets opened from then on (candump's) get DUMP_RMEM bytes of receive
# buffer: the kernel's default holds a few hundred frames, so that on a
# slow host the dumping side of a 500-frame burst could drop frames of its
# own and make the bridge look lossy.
DUMP_RMEM=4194304
# Debian's defaults of both (what a packaged bridge and its users get).
DEBIAN_RMEM=212992
board_up() {
	$IP link set lo up &&
		echo $DUMP_RMEM >/proc/sys/net/core/rmem_max &&
		echo $DUMP_RMEM >/proc/sys/net/core/rmem_default || return 1
	# shellcheck disable=SC2046 # the cards' slots, one word each
	set -- "$1" $(for d in /sys/bus/pci/devices/*; do
		[ "$(cat $d/vendor):$(cat $d/device)" != 0x10e8:0x8406 ] || basename $d
	done | sort)
	[ $# -ge 3 ] || { echo "board_up: expected two or three kvaser_pci cards" >&2; return 1; }
	[ -e "/sys/bus/pci/devices/$BRIDGE_CARD" ] ||
		{ echo "board_up: no bridge card at $BRIDGE_CARD" >&2; return 1; }
	echo none >"/sys/bus/pci/devices/$BRIDGE_CARD/driver_override" || return 1
	modprobe can-raw && modprobe vcan && modprobe kvaser_pci || return 1
	for can in can0 ${4:+can1}; do
		$IP link set $can type can bitrate "$1" && $IP link set $can up &&
			can_pace $can || return 1
	done
	BRIDGE_PCI_CHIP_IO=$(card_bar $BRIDGE_CARD 0)
	BRIDGE_IO=$(card_bar $BRIDGE_CARD 1)
	BRIDGE_IRQ=$(cat "/sys/bus/pci/devices/$BRIDGE_CARD/irq")
}

# vcan_up NAME [MTU]: a vcan interface, up.
vcan_up() {
	$IP link add "$1" type vcan && $IP link set "$1" mtu "${2:-16}" &&
		$IP link set "$1" up
}

# The unit's identity: a dynamic user (systemd hands out 61184-65519) in
# the group tavren-can, which the package's udev rule gives the node to.
UNIT_UID=61184
CAN_GID=990

# window_for_unit: /dev/TAVREN_CAN1 as the package's udev rule leaves it
# (group tavren-can, mode 0660), after each load of the driver.
window_for_unit() {
	chgrp $CAN_GID /dev/TAVREN_CAN1 && chmod 0660 /dev/TAVREN_CAN1
}

# as_unit COMMAND...: COMMAND as the unit file $UNIT runs its bridge:
# SCHED_FIFO at the unit's priority (read from it), the dynamic user with
# tavren-can as its only supplementary group, no capabilities, no new
# privileges, umask 0077. The process keeps as_unit's process id.
as_unit() {
	prio=$(sed -n 's/^CPUSchedulingPriority=//p' $UNIT)
	[ "$(sed -n 's/^CPUSchedulingPolicy=//p' $UNIT)" = fifo ] && [ -n "$prio" ] ||
		{ echo "as_unit: no fifo policy in $UNIT" >&2; return 1; }
	umask 0077
	exec chrt -f "$prio" setpriv --reuid=$UNIT_UID --regid=$UNIT_UID \
		--groups=$CAN_GID --inh-caps=-all --bounding-set=-all --no-new-privs "$@"
}

# bridge_start LOG ARGS...: tavren-cand ARGS in the background as the unit
# runs it (as_unit), its standard error in LOG; waits for its start line.
# BRIDGE_PID is its process.
bridge_start() {
	log=$1
	shift
	rm -f "$log"
	window_for_unit || return 1
	(as_unit tavren-cand "$@") 2>"$log" &
	BRIDGE_PID=$!
	i=0
	while ! grep -q ' bridged to ' "$log" 2>/dev/null; do
		i=$((i + 1))
		if [ $i -gt 100 ] || ! kill -0 $BRIDGE_PID 2>/dev/null; then
			echo "bridge_start: tavren-cand did not start:" >&2
			cat "$log" >&2
			return 1
		fi
		usleep 20000
	done
}

# summary_field WORDS LOG: the count before WORDS in the last summary line
# of LOG ("tavren-cand: N received, N transmitted, ..."), e.g.
# summary_field 'bus errors' /tmp/bridge.log; nothing when there is no
# summary line or no such field.
summary_field() {
	grep '^tavren-cand: [0-9]* received, ' "$2" | tail -n1 | awk -v f="$1" '{
		sub(/^tavren-cand: /, "")
		n = split($0, item, /[,;] /)
		for (i = 1; i <= n; i++)
			if (match(item[i], "^[0-9]+ " f "( |$)")) {
				print substr(item[i], 1, index(item[i], " ") - 1)
				exit
			}
	}'
}

# bridge_stop [SIGNAL]: stops tavren-cand; BRIDGE_STATUS is its exit status.
bridge_stop() {
	kill -"${1:-TERM}" $BRIDGE_PID
	wait $BRIDGE_PID
	BRIDGE_STATUS=$?
}

# mode: the controller's MOD register as canprobe reads it ("byte=0x01"
# in reset mode).
mode() {
	canprobe io r0 | awk '{ print $3 }'
}

# has_socket PID: 0 when process PID has a socket open.
has_socket() {
	for socket_fd in /proc/$1/fd/*; do
		case $(readlink "$socket_fd" 2>/dev/null) in
		socket:*) return 0 ;;
		esac
	done
	return 1
}

# wait_socket PID: until process PID has a socket open (at most 2 s), and
# a little longer, for it to be bound.
wait_socket() {
	i=0
	while ! has_socket $1; do
		i=$((i + 1))
		[ $i -lt 200 ] || break
		usleep 10000
	done
	usleep 100000
}

# dump_start NAME IFNAME: candump -L of IFNAME (error frames too) into
# /tmp/NAME.log in the background, once its socket is open; with
# DUMP_PRIO set, under SCHED_FIFO at that priority.
dump_start() {
	${DUMP_PRIO:+chrt -f $DUMP_PRIO} candump -L "$2,0:0,#FFFFFFFF" >/tmp/$1.log &
	eval "DUMP_$1=\$!"
	wait_socket $!
}

# reader_start NAME IFNAME: dump_start with a large receive buffer (the
# defaults raised while its socket opens only, so that a bridge keeps the
# kernel's defaults, as its unit has them): a measuring reader that loses
# nothing of its own. For boards that did not run board_up, which raises
# the defaults for good.
reader_start() {
	reader_default=$(cat /proc/sys/net/core/rmem_default)
	reader_max=$(cat /proc/sys/net/core/rmem_max)
	echo $DUMP_RMEM >/proc/sys/net/core/rmem_max &&
		echo $DUMP_RMEM >/proc/sys/net/core/rmem_default && dump_start "$@"
	echo "$reader_default" >/proc/sys/net/core/rmem_default &&
		echo "$reader_max" >/proc/sys/net/core/rmem_max
}

# dump_stop NAME: once /tmp/NAME.log has stopped growing, the frames
# candump saw, one "ID#DATA" per line.
dump_stop() {
	size=-1
	while [ "$size" != "$(wc -c </tmp/$1.log)" ]; do
		size=$(wc -c </tmp/$1.log)
		usleep 300000
	done
	eval "kill \$DUMP_$1; wait \$DUMP_$1"
	awk '{ print $3 }' /tmp/$1.log
}

# seq_check: frames with rising identifiers from 0 (cangen -I i or
# canbench); prints how many arrived, how many overflow error frames were
# seen and how many frames came out of order.
seq_check() {
	awk -F'#' '
	$1 == "20000004" && substr($2, 3, 2) == "01" { overflows++; next }
	{ id = ("0x" $1) + 0
	  if (frames && id <= last) disorder++
	  last = id; frames++ }
	END { printf "frames=%d overflows=%d disorder=%d\n", frames, overflows, disorder }'
}

# The timed SJA1000 model (virtual-board/stand-ins/sja1000-timed/) in place
# of TAVREN_CAN1: the module, its peer's bus node, its parameters (the
# counters and the bus's faults); tavren_sja1000 built to drive it
# (TAVREN_SJA1000_TIMED).
MODEL=/vboard/can-board/sja1000_timed.ko
BUS=/dev/sja1000-timed-bus
PARAMS=/sys/module/sja1000_timed/parameters
TIMED_KO=/vboard/can-board/tavren_sja1000_timed.ko

# driver_up RATE [PARAM...] [-- SETTING...]: the model and tavren_sja1000
# (with PARAMs) on it, the interface KIF set to RATE (and the ip link
# SETTINGs) and up.
driver_up() {
	driver_rate=$1
	shift
	driver_params=
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		driver_params="$driver_params $1"
		shift
	done
	[ $# -eq 0 ] || shift
	# shellcheck disable=SC2086 # the parameters, one word each
	insmod $MODEL && insmod $TIMED_KO $driver_params || return 1
	for n in /sys/devices/platform/tavren_sja1000/net/*; do
		KIF=${n##*/}
	done
	$IP link set "$KIF" type can bitrate "$driver_rate" "$@" &&
		$IP link set "$KIF" up
}
driver_down() {
	rmmod tavren_sja1000 && rmmod sja1000_timed
}

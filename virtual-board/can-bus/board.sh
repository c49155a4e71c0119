# Helpers of the CAN board's guest scripts (sourced, busybox sh).
# iproute2's ip by full path: busybox sh would run its own applet.
IP=/usr/local/bin/ip
KO=/vboard/can-bus/TAVREN_CAN1.ko

# board_up BITRATE: loads the mainline stack, binds the first kvaser_pci
# card to the mainline driver as can0 (up at BITRATE), unbinds the second
# (BRIDGE_CARD) and sets BRIDGE_IO to its SJA1000's I/O base (BAR1).
# Sockets opened from then on (candump's) get DUMP_RMEM bytes of receive
# buffer: the kernel's default holds a few hundred frames, so that on a
# slow host the dumping side of a 500-frame burst could drop frames of its
# own and make the bridge look lossy.
DUMP_RMEM=4194304
board_up() {
	echo $DUMP_RMEM >/proc/sys/net/core/rmem_max &&
		echo $DUMP_RMEM >/proc/sys/net/core/rmem_default || return 1
	modprobe can-raw && modprobe vcan && modprobe kvaser_pci || return 1
	set -- "$1" $(ls /sys/bus/pci/drivers/kvaser_pci | grep '^0000:' | sort)
	[ $# -eq 3 ] || { echo "board_up: expected two kvaser_pci cards" >&2; return 1; }
	echo "$3" >/sys/bus/pci/drivers/kvaser_pci/unbind || return 1
	BRIDGE_CARD=$3
	$IP link set can0 type can bitrate "$1" && $IP link set can0 up || return 1
	# resource: one "start end flags" line per BAR; BAR1 is the SJA1000.
	BRIDGE_IO=$(printf '0x%x' $(sed -n 2p "/sys/bus/pci/devices/$3/resource" | awk '{ print $1 }'))
}

# vcan_up NAME [MTU]: a vcan interface, up.
vcan_up() {
	$IP link add "$1" type vcan && $IP link set "$1" mtu "${2:-16}" &&
		$IP link set "$1" up
}

# bridge_start LOG ARGS...: tavren-cand ARGS in the background, its standard
# error in LOG, at a raised priority as can/README.md recommends (a busy
# guest CPU must not keep it from the FIFO); waits for its start line.
# BRIDGE_PID is its process.
bridge_start() {
	log=$1
	shift
	rm -f "$log"
	tavren-cand "$@" 2>"$log" &
	BRIDGE_PID=$!
	renice -n -10 -p $BRIDGE_PID >/dev/null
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

# bridge_stop [SIGNAL]: stops tavren-cand; BRIDGE_STATUS is its exit status.
bridge_stop() {
	kill -"${1:-TERM}" $BRIDGE_PID
	wait $BRIDGE_PID
	BRIDGE_STATUS=$?
}

# dump_start NAME IFNAME: candump -L of IFNAME (error frames too) into
# /tmp/NAME.log in the background, once its socket is open.
dump_start() {
	candump -L "$2,0:0,#FFFFFFFF" >/tmp/$1.log &
	eval "DUMP_$1=\$!"
	i=0
	while ! ls -l /proc/$!/fd 2>/dev/null | grep -q 'socket:'; do
		i=$((i + 1))
		[ $i -lt 200 ] || break
		usleep 10000
	done
	usleep 100000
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

# Helpers of the CAN board's guest scripts (sourced, busybox sh).
IP=/usr/local/bin/ip

# board_up BITRATE: loads the mainline stack, binds the first kvaser_pci
# card to the mainline driver as can0 (up at BITRATE), unbinds the second
# and prints its SJA1000's I/O base (BAR1).
board_up() {
	modprobe can-raw && modprobe vcan && modprobe kvaser_pci || return 1
	set -- "$1" $(ls /sys/bus/pci/drivers/kvaser_pci | grep '^0000:' | sort)
	[ $# -eq 3 ] || { echo "board_up: expected two kvaser_pci cards" >&2; return 1; }
	echo "$3" >/sys/bus/pci/drivers/kvaser_pci/unbind || return 1
	CAN_CARD=$2 BRIDGE_CARD=$3
	$IP link set can0 type can bitrate "$1" && $IP link set can0 up || return 1
	# resource: one "start end flags" line per BAR; BAR1 is the SJA1000.
	BRIDGE_IO=$(sed -n 2p "/sys/bus/pci/devices/$3/resource" | awk '{ print $1 }')
}

# The CAN board's cards, for every boot that has them: kvaser_pci cards (one
# SJA1000 each) on one QEMU can-bus, in fixed PCI slots, so that the
# firmware gives each card the same I/O ranges at every boot with these
# devices. Sourced by the build machine's boots (bash) and by the guests
# (busybox sh, as /vboard/can-board/cards.sh).
#   MAINLINE_CARD   the mainline driver's (can0)
#   BRIDGE_CARD     kept from the mainline driver: TAVREN_CAN1's and
#                   tavren-cand's
#   REFERENCE_CARD  a third, on the boots that ask for it: the mainline
#                   driver's can1, the reference receiver
# shellcheck shell=sh
# shellcheck disable=SC2034 # its names are for the scripts that source it
MAINLINE_CARD=0000:00:04.0
BRIDGE_CARD=0000:00:05.0
REFERENCE_CARD=0000:00:07.0

# card_qemu_args [reference]: QEMU's arguments for the bus and the cards,
# one a line; with "reference" also the third card.
card_qemu_args() {
	echo -object
	echo can-bus,id=canbus0
	for card_qemu in $MAINLINE_CARD $BRIDGE_CARD ${1:+$REFERENCE_CARD}; do
		card_qemu=${card_qemu#0000:00:}
		echo -device
		echo "kvaser_pci,canbus=canbus0,addr=${card_qemu%.0}"
	done
}

# card_bar CARD N: the start of CARD's BAR N as the guest's sysfs has it
# (resource: one "start end flags" line per BAR), e.g. 0xc080. A kvaser_pci
# card's BAR0 is its PCI interface chip's, BAR1 its SJA1000's.
card_bar() {
	printf '0x%x' "$(sed -n "$(($2 + 1))p" "/sys/bus/pci/devices/$1/resource" | awk '{ print $1 }')"
}

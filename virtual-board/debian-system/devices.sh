# The board's PCI devices for QEMU, shared by the boot of the Debian system
# and the boot that finds the bridge card's I/O base (sourced by bash).
# Slots are fixed, so the firmware gives the cards the same I/O ranges at
# every boot with these devices: two kvaser_pci cards (one SJA1000 each) on
# one can-bus, the first for the mainline driver (can0), the second for
# TAVREN_CAN1 and tavren-cand; the system's disk (virtio).
# shellcheck shell=bash
# shellcheck disable=SC2034 # its names are for the scripts that source it
BRIDGE_CARD=0000:00:05.0

# board_devices DISK: sets the array devices to QEMU's arguments.
board_devices() {
	# shellcheck disable=SC2054 # QEMU's options: the commas are theirs
	devices=(-object can-bus,id=canbus0
		-device kvaser_pci,canbus=canbus0,addr=4
		-device "kvaser_pci,canbus=canbus0,addr=${BRIDGE_CARD:8:2}"
		-drive "file=$1,format=raw,if=none,id=disk,snapshot=${2:-off}"
		-device virtio-blk-pci,drive=disk,addr=6)
}

# The board's PCI devices for QEMU, shared by the boot of the Debian system
# and the boot that finds the bridge card's I/O base (sourced by bash): the
# CAN board's two cards (../can-board/cards.sh: fixed slots, so that the
# firmware gives the cards the same I/O ranges at every boot with these
# devices) and the system's disk (virtio).
# shellcheck shell=bash
# shellcheck disable=SC1091
. "$(dirname "${BASH_SOURCE[0]}")/../can-board/cards.sh"

# board_devices DISK [SNAPSHOT]: sets the array devices to QEMU's arguments.
board_devices() {
	mapfile -t devices < <(card_qemu_args)
	# shellcheck disable=SC2054 # QEMU's options: the commas are theirs
	devices+=(-drive "file=$1,format=raw,if=none,id=disk,snapshot=${2:-off}"
		-device virtio-blk-pci,drive=disk,addr=6)
}

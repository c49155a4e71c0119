#!/bin/sh
# The main job on the virtual board: loads the CAN driver and the
# /dev/TAVREN_IO stand-in, shows the delay register (tavren-delay show), lets
# the operator run delayon-setup on the console, shows the register again,
# and leaves a shell with both programs on the PATH (or, with --exit-after,
# powers the board off).

exit_after=0
[ "${1:-}" = --exit-after ] && exit_after=1

# show_register LABEL: the delay register, as the board's own tool shows it.
show_register() {
	echo "$1 register 0x47 = $(cmos-byte 0x47)"
	tavren-delay show
}

for m in /vboard/TAVREN_CAN1.ko /vboard/tavren_io.ko; do
	insmod "$m" || { echo "delayon-board: cannot load $m" >&2; exit 1; }
done
echo
echo "=== Tavren virtual board: $(uname -r)"
ls -l /dev/TAVREN_CAN1 /dev/TAVREN_IO
echo
show_register "before:"
echo
delayon-setup
echo
show_register "after: "

if [ "$exit_after" = 1 ]; then
	exit 0
fi
echo
echo "A shell on the virtual board; 'exit' powers it off."
exec sh -l

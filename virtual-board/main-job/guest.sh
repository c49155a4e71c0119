#!/bin/sh
# The main job on the virtual board: loads the CAN driver and the
# /dev/TAVREN_IO stand-in, shows the delay register, lets the operator run
# delayon-setup on the console, shows the register again, and leaves a shell
# (or, with --exit-after, powers the board off).

exit_after=0
[ "${1:-}" = --exit-after ] && exit_after=1

# show_register LABEL: the delay register, decoded.
show_register() {
	label=$1
	v=$(cmos-byte 0x47) || return 1
	on_index=$(((v >> 3) & 7))
	off_index=$((v & 7))
	if [ $((v & 0x80)) != 0 ]; then
		set -- "10 sec" "30 sec" "1 min" "5 min" "10 min" "15 min" \
			"30 min" "1 hour"
		shift "$on_index"
		on="$1"
	else
		on="off (0 sec)"
		[ "$on_index" = 0 ] || on="$on, stray index $on_index"
	fi
	if [ $((v & 0x40)) != 0 ]; then
		off="index $off_index"
	else
		off="off"
		[ "$off_index" = 0 ] || off="$off, stray index $off_index"
	fi
	echo "$label register 0x47 = $v: Delay ON $on; Delay OFF $off"
}

for m in /vboard/TAVREN_CAN1.ko /vboard/tavren_io.ko; do
	insmod "$m" || { echo "main-job: cannot load $m" >&2; exit 1; }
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

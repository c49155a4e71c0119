#!/bin/sh
# tavren-cand on the CAN board: can0 is the mainline kvaser_pci driver on
# one card, the other card is served by TAVREN_CAN1 io=<its BAR1> and
# tavren-cand bridging it to vcan0. Frames both ways over every frame kind,
# bursts, the bit timing against the kernel's, every error case, SIGTERM
# and SIGINT, and the benchmark figures.
. /vboard/can/lib.sh
. /vboard/can-bus/board.sh

board_up 500000 || exit 1
vcan_up vcan0 72 || exit 1
expect "TAVREN_CAN1 loads at the card's base $BRIDGE_IO" "load: 0" \
	"$(canprobe load $KO "io=$BRIDGE_IO")"
expect "...and holds 32 ports inside the card's BAR" \
	"$(printf '%04x-%04x : TAVREN_CAN1' $BRIDGE_IO $((BRIDGE_IO + 31)))" \
	"$(grep ' : TAVREN_CAN1$' /proc/ioports | sed 's/^ *//')"

# The controller's registers as the mode, ACR0 and CDR read in reset mode.
marker() {
	canprobe io w0=01 w31=87 w16=5a >/dev/null
}
regs() {
	canprobe io r0 r16 r31 | grep -o 'byte=0x[0-9a-f]*' | tr '\n' ' '
}
MARKED="byte=0x01 byte=0x5a byte=0x87 "

# --- bit timing: tavren-cand's equals the kernel's for can0 -------------
for rate in 10000 20000 50000 100000 125000 250000 500000 800000 1000000; do
	$IP link set can0 down
	$IP link set can0 type can bitrate $rate
	$IP link set can0 up
	k=$($IP -details link show can0 |
		grep -o 'sample-point [0-9.]*\|tq [0-9]* prop-seg.* brp [0-9]*' | tr '\n' ' ')
	k=" $k"
	field() { echo "$k" | sed -n "s/.* $1 \([0-9.]*\) .*/\1/p"; }
	brp=$(field brp) sjw=$(field sjw) prop=$(field prop-seg)
	ps1=$(field phase-seg1) ps2=$(field phase-seg2)
	sp=$(field sample-point)
	want=$(printf 'BTR0 0x%02x BTR1 0x%02x, sample point %s%%' \
		$(((brp - 1) | (sjw - 1) << 6)) $(((prop + ps1 - 1) | (ps2 - 1) << 4)) \
		"$(echo "$sp" | awk '{ printf "%.1f", $1 * 100 }')")
	bridge_start /tmp/bt.log --bitrate $rate vcan0 || exit 1
	got=$(sed -n 's/.* bit\/s (\(.*\)) bridged to vcan0, .*/\1/p' /tmp/bt.log)
	expect "bit timing at $rate bit/s equals the kernel's: $k" "$want" "$got"
	bridge_stop TERM
	expect "SIGTERM at $rate bit/s: exit 0" "0" "$BRIDGE_STATUS"
done
$IP link set can0 down
$IP link set can0 type can bitrate 500000
$IP link set can0 up
expect "after SIGTERM the controller is in reset mode" "byte=0x01" \
	"$(canprobe io r0 | awk '{ print $3 }')"

# --- frames both ways ---------------------------------------------------
FRAMES="123#11 7FF#1122334455667788 000# 001#00 555#AABBCC 1ABCDE12#0102
00000001# 1FFFFFFF#AABBCCDDEEFF0011 12345678#0011223344 123#R 12345678#R 7FF#R
00000000#01"
bridge_start /tmp/bridge.log vcan0 || exit 1

# both_ways FROM TO: every frame of FRAMES sent on FROM arrives on TO,
# exact and in order, and FROM sees each only once (its own, not again
# from the bridge).
both_ways() {
	dump_start from $1
	dump_start to $2
	for f in $FRAMES; do cansend $1 "$f"; done
	got_from=$(dump_stop from)
	got_to=$(dump_stop to)
	expect "$1 -> $2: every frame kind, exact and in order" \
		"$(printf '%s\n' $FRAMES)" "$got_to"
	expect "...and nothing comes back to $1" "$(printf '%s\n' $FRAMES)" "$got_from"
}
both_ways can0 vcan0
both_ways vcan0 can0

# CAN FD and error frames sent on vcan0 are not transmitted.
dump_start c can0
cansend vcan0 '123##1112233445566778899AABB'
cansend vcan0 '20000080#0000000000000000'
cansend vcan0 '124#42'
expect "CAN FD and error frames from vcan0 are not transmitted" "124#42" \
	"$(dump_stop c)"

# --- bursts ---------------------------------------------------------------
# seq_check: frames with rising identifiers from 0 (cangen -I i); prints
# how many arrived, how many overflow error frames were seen and how many
# frames came out of order.
seq_check() {
	awk -F'#' '
	$1 == "20000004" && substr($2, 3, 2) == "01" { overflows++; next }
	{ id = ("0x" $1) + 0
	  if (frames && id <= last) disorder++
	  last = id; frames++ }
	END { printf "frames=%d overflows=%d disorder=%d\n", frames, overflows, disorder }'
}

# burst FROM TO GAP_MS WHAT: 200 frames from cangen on FROM, GAP_MS apart,
# all arrive on TO in the order FROM sent them.
burst() {
	dump_start from $1
	dump_start to $2
	cangen $1 -g $3 -n 200 -I i -L 8 -D i
	got_from=$(dump_stop from)
	got_to=$(dump_stop to)
	expect "200 frames $4 from $1 all arrive on $2, in order" "$got_from" "$got_to"
	expect "...200 of them" "200" "$(echo "$got_to" | grep -c .)"
}
burst can0 vcan0 1 "1 ms apart"
burst vcan0 can0 0 "back to back"

expect "the dumps' sockets take a receive buffer for the whole burst" \
	"$DUMP_RMEM $DUMP_RMEM" \
	"$(echo $(cat /proc/sys/net/core/rmem_default /proc/sys/net/core/rmem_max))"
dump_start v vcan0
cangen can0 -g 0 -p 100 -n 500 -I i -L 8 -D i
usleep 500000
got_v=$(dump_stop v)
summary=$(echo "$got_v" | seq_check)
echo "# 500 back to back from can0: $summary"
ok=$(echo "$summary" | awk -F'[ =]' '{ print ($6 == 0 && ($2 == 500 || $4 > 0)) ? "yes" : "no" }')
expect "500 back to back from can0: in order, and all arrive or an overflow is reported" \
	"yes" "$ok"

# --- the benchmark ----------------------------------------------------------
canbench can0 vcan0 $BRIDGE_PID

bridge_stop INT
expect "SIGINT: exit 0" "0" "$BRIDGE_STATUS"
tail -n1 /tmp/bridge.log
expect "...summary of the run on standard error" "1" \
	"$(grep -c '^tavren-cand: [0-9]* received, [0-9]* transmitted, 1 CAN FD and 1 error frames not transmitted, [0-9]* overruns, 0 transmit timeouts, 0 bus-off (0 pending transmissions lost), 0 received not delivered (socket full), 0 dropped by the kernel before the bridge read them$' /tmp/bridge.log)"
expect "...and the controller is left in reset mode" "byte=0x01" \
	"$(canprobe io r0 | awk '{ print $3 }')"

# --- errors -------------------------------------------------------------------
$IP link add vcan1 type vcan
# fails WANT_STATUS WANT_LINE ARGS...: one failing start; nothing on
# standard output, one line on standard error, the controller untouched.
fails() {
	want_status=$1 want_line=$2
	shift 2
	marker
	timeout 10 tavren-cand "$@" >/tmp/out 2>/tmp/err
	status=$?
	expect "tavren-cand $*: status, one error line, no output, registers untouched" \
		"$want_status|$want_line|0|$MARKED" \
		"$status|$(cat /tmp/err)|$(wc -c </tmp/out)|$(regs)"
}
fails 1 "tavren-cand: no interface nosuch0" nosuch0
fails 1 "tavren-cand: vcan1 is down" vcan1
fails 1 "tavren-cand: lo is not a CAN interface" lo
fails 2 "tavren-cand: invalid bit rate '0' (1 to 1000000)" --bitrate 0 vcan0
fails 2 "tavren-cand: invalid bit rate 'abc' (1 to 1000000)" --bitrate abc vcan0
fails 1 "tavren-cand: cannot open /dev/nonexistent: No such file or directory" \
	--device /dev/nonexistent vcan0
fails 1 "tavren-cand: cannot open /tmp: Is a directory" --device /tmp vcan0
su -s /bin/sh nobody -c 'timeout 10 tavren-cand vcan0' >/tmp/out 2>/tmp/err
expect "another user cannot open the register window (mode 0600)" \
	"1|tavren-cand: cannot open /dev/TAVREN_CAN1: Permission denied|0" \
	"$?|$(cat /tmp/err)|$(wc -c </tmp/out)"

# A controller that never leaves reset mode: the window moved to ports
# where no chip answers (they read 0xFF).
expect "unload" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect "TAVREN_CAN1 loads at 0xE70, where nothing answers" "load: 0" \
	"$(canprobe load $KO io=0xE70)"
t0=$(cut -d' ' -f1 /proc/uptime)
timeout 10 tavren-cand vcan0 >/tmp/out 2>/tmp/err
status=$?
t1=$(cut -d' ' -f1 /proc/uptime)
expect "absent chip: an error, one line, no output" \
	"1|tavren-cand: /dev/TAVREN_CAN1: the controller does not leave reset mode: Connection timed out|0" \
	"$status|$(cat /tmp/err)|$(wc -c </tmp/out)"
expect "...within 2 s" "yes" "$(echo "$t0 $t1" | awk '{ print ($2 - $1 < 2) ? "yes" : "no" }')"
expect "unload" "unload: 0" "$(canprobe unload TAVREN_CAN1)"

finish

#!/bin/sh
# tavren-cand on the CAN board: can0 is the mainline kvaser_pci driver on
# one card, the other card is served by TAVREN_CAN1 io=<its BAR1> and
# tavren-cand bridging it to vcan0, run as its service unit runs it. Frames
# both ways over every frame kind, bursts, the bit timing against the
# kernel's, the start line, the device's lock, the signals, the interface
# deleted or set down, frames the kernel dropped, every error case. One
# "ok"/"not ok" line a check (/vboard/lib/report.sh); exits non-zero on any
# failure.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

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
# At the nine common rates with the default sample point and sjw, then with
# a sample point and sjw asked for (RATE/SAMPLE-POINT/SJW), as ip asks (the
# earliest one at 500 kbit/s: a first time segment of one quantum).
for case in 10000 20000 50000 100000 125000 250000 500000 800000 1000000 \
	500000/0.25/1 500000/0.75/1 500000/0.8/2 250000/0.6/4 125000/0.5/3 1000000/0.875/1 \
	800000/0.7/4 100000/0.9/2; do
	rate=${case%%/*}
	asked=
	case $case in
	*/*) asked="sample-point $(echo "$case" | cut -d/ -f2) sjw ${case##*/}" ;;
	esac
	$IP link set can0 down
	$IP link set can0 type can bitrate $rate $asked
	$IP link set can0 up
	k=$($IP -details link show can0 |
		grep -o 'sample-point [0-9.]*\|tq [0-9]* prop-seg.* brp [0-9]*\|clock [0-9]*' | tr '\n' ' ')
	k=" $k"
	field() { echo "$k" | sed -n "s/.* $1 \([0-9.]*\) .*/\1/p"; }
	brp=$(field brp) sjw=$(field sjw) prop=$(field prop-seg)
	ps1=$(field phase-seg1) ps2=$(field phase-seg2)
	sp=$(field sample-point)
	want=$(printf 'BTR0 0x%02x BTR1 0x%02x, sample point %s%%, sjw %s, CAN clock %s Hz' \
		$(((brp - 1) | (sjw - 1) << 6)) $(((prop + ps1 - 1) | (ps2 - 1) << 4)) \
		"$(echo "$sp" | awk '{ printf "%.1f", $1 * 100 }')" "$sjw" "$(field clock)")
	# shellcheck disable=SC2046 # one option and its value a word
	bridge_start /tmp/bt.log --bitrate $rate $(echo "$asked" | sed 's/^/--/; s/ sjw/ --sjw/') vcan0 || exit 1
	got=$(sed -n 's/.* bit\/s (\(.*\)) bridged to vcan0, .*/\1/p' /tmp/bt.log)
	expect "bit timing at $rate bit/s ${asked:+($asked) }equals the kernel's: $k" "$want" "$got"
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

# shellcheck disable=SC2046 # the two on one line
expect "the dumps' sockets take a receive buffer for the whole burst" \
	"$DUMP_RMEM $DUMP_RMEM" \
	"$(echo $(cat /proc/sys/net/core/rmem_default /proc/sys/net/core/rmem_max))"
dump_start v vcan0
cangen can0 -g 0 -p 100 -n 500 -I i -L 8 -D i
usleep 500000
got_v=$(dump_stop v)
counts=$(echo "$got_v" | seq_check)
echo "# 500 back to back from can0: $counts"
held=$(echo "$counts" | awk -F'[ =]' '{ print ($6 == 0 && ($2 == 500 || $4 > 0)) ? "yes" : "no" }')
expect "500 back to back from can0: in order, and all arrive or an overflow is reported" \
	"yes" "$held"

bridge_stop INT
expect "SIGINT: exit 0" "0" "$BRIDGE_STATUS"
tail -n1 /tmp/bridge.log | sed "s/^/# /"
expect "...summary of the run on standard error" "1" \
	"$(grep -c '^tavren-cand: [0-9]* received, [0-9]* transmitted, 1 CAN FD and 1 error frames not transmitted, [0-9]* overruns, 0 transmit timeouts, 0 bus-off (0 pending transmissions lost), 0 received not delivered (socket full), 0 dropped by the kernel before the bridge read them; controller ERROR-ACTIVE, berr-counter tx 0 rx 0$' /tmp/bridge.log)"
expect "...and the controller is left in reset mode" "byte=0x01" "$(mode)"

# --- the start line ---------------------------------------------------------
# The receive buffer the kernel granted: without CAP_NET_ADMIN twice the
# bridge's 1 MiB capped at net.core.rmem_max (here raised for the dumps).
bridge_start /tmp/start.log vcan0 || exit 1
expect "start line: device, bit timing, interface, poll interval, receive buffer" \
	"tavren-cand: /dev/TAVREN_CAN1 at 500000 bit/s (BTR0 0x00 BTR1 0x1c, sample point 87.5%, sjw 1, CAN clock 8000000 Hz) bridged to vcan0, polled every 512 us, receive buffer 2097152 bytes" \
	"$(cat /tmp/start.log)"
bridge_stop TERM
bridge_start /tmp/start.log -p 2000 -o 24000000 -b 250000 vcan0 || exit 1
expect "start line with short options: -b's bit rate and timing, -o's CAN clock, -p's poll interval" \
	"at 250000 bit/s (BTR0 0x02|CAN clock 12000000 Hz|polled every 2000 us" \
	"$(grep -o 'at [0-9]* bit/s (BTR0 0x[0-9a-f]*' /tmp/start.log)|$(grep -o 'CAN clock [0-9]* Hz' /tmp/start.log)|$(grep -o 'polled every [0-9]* us' /tmp/start.log)"
bridge_stop TERM

# --- the controller's settings ----------------------------------------------
# Each setting against the mainline card can0 as far as QEMU's model
# implements it: MOD as the controller holds it while the bridge runs
# (the model keeps MOD; BTR0/BTR1 read back 0 there, so the bit timing
# shows only on the start line), the start line, frames both ways.
# mod_running: MOD, read while the bridge runs.
settings_start() {
	log=$1
	shift
	bridge_start "$log" "$@" vcan0 || exit 1
	MOD_RUNNING=$(mode)
}

# Defaults: nothing beyond the timing on the start line.
settings_start /tmp/set.log
expect "no settings: MOD 0x00 while running, no setting after the receive buffer on the start line" \
	"byte=0x00|1|" "$MOD_RUNNING|$(grep -c ' receive buffer [0-9]* bytes$' /tmp/set.log)|$(sed -n 's/.* receive buffer [0-9]* bytes//p' /tmp/set.log)"
bridge_stop TERM

# --triple-sampling, --berr-reporting, --cc-len8-dlc, --restart-ms,
# --one-shot: named on the start line; BTR1.SAM there (the model reads
# BTR1 back as 0). The model has no bus errors, no bus-off and corrupts
# its FIFO with a DLC above 8, so those show only against the fake
# controller (unit tests); frames still go both ways. With --one-shot the
# model sends the frame (its abort does nothing): none fails.
settings_start /tmp/set.log --triple-sampling --berr-reporting --cc-len8-dlc --restart-ms 0 --one-shot
expect "start line: BTR1.SAM and every setting named" \
	"BTR1 0x9c|triple-sampling, one-shot, berr-reporting, cc-len8-dlc, restart-ms 0" \
	"$(grep -o 'BTR1 0x[0-9a-f]*' /tmp/set.log)|$(sed -n 's/.* receive buffer [0-9]* bytes; //p' /tmp/set.log)"
FRAMES="123#11 12345678#0102 7FF#R 000#"
both_ways can0 vcan0
both_ways vcan0 can0
kill -USR1 $BRIDGE_PID
usleep 200000
expect "...one-shot: 4 transmitted, none failed; no bus errors, no arbitration lost" "4 0 0 0" \
	"$(for f in transmitted failed 'bus errors' 'arbitration lost'; do summary_field "$f" /tmp/set.log; done | tr '\n' ' ' | sed 's/ $//')"
bridge_stop TERM

# --presume-ack: self-test mode, MOD.STM; the model needs no acknowledge
# anyway, so frames go both ways as without it.
settings_start /tmp/set.log --presume-ack
expect "presume-ack: MOD.STM while running, named on the start line" \
	"byte=0x04|yes" "$MOD_RUNNING|$(grep -q '; presume-ack$' /tmp/set.log && echo yes)"
both_ways vcan0 can0
bridge_stop TERM

# --listen-only: MOD.LOM; what is sent on vcan0 is counted, never reaches
# can0 and does not pile up in the socket.
settings_start /tmp/set.log --listen-only
expect "listen-only: MOD.LOM while running, named on the start line" \
	"byte=0x02|yes" "$MOD_RUNNING|$(grep -q '; listen-only$' /tmp/set.log && echo yes)"
dump_start c can0
for f in 123#11 124#22 12345678#33; do cansend vcan0 $f; done
expect "...frames sent on vcan0 do not reach can0" "" "$(dump_stop c)"
kill -USR1 $BRIDGE_PID
usleep 200000
expect "...they are counted as not transmitted" "0 3" \
	"$(summary_field transmitted /tmp/set.log) $(summary_field 'not transmitted' /tmp/set.log)"
dump_start v vcan0
cansend can0 321#42
echo "# model: listen-only, can0 -> vcan0: '$(dump_stop v)' (QEMU's model does not model listen-only faithfully)"
bridge_stop TERM

# --loopback: self-reception request (CMR.SRR for CMR.TR). QEMU's model
# does not model self reception: it neither sends such a frame nor
# receives it back, and the mainline driver's "loopback on" meets the
# same. So the bridge with --loopback is held against can0 in loopback
# mode: on the bus, both alike; the copies on the sender's side are shown
# (vcan0 echoes a frame itself, can0 only once its transmission completes,
# so they differ by that echo). The fake controller's tests check that a
# frame received back reaches vcan0.
# send_one FROM TO: one frame from FROM; SENT_BUS what TO got, SENT_BACK
# how many copies FROM's other sockets saw.
send_one() {
	dump_start to $2
	dump_start from $1
	cansend $1 555#AABB
	SENT_BUS=$(dump_stop to)
	SENT_BACK=$(dump_stop from | grep -c .)
}
settings_start /tmp/set.log --loopback
send_one vcan0 can0
ours_bus=$SENT_BUS ours_back=$SENT_BACK
bridge_stop TERM
can0_loopback() {
	$IP link set can0 down
	$IP link set can0 type can bitrate 500000 loopback $1
	$IP link set can0 up
}
can0_loopback on
bridge_start /tmp/set.log vcan0 || exit 1
send_one can0 vcan0
main_bus=$SENT_BUS main_back=$SENT_BACK
bridge_stop TERM
can0_loopback off
echo "# loopback: on the bus '$ours_bus', $ours_back copies on vcan0; mainline: '$main_bus', $main_back on can0"
expect "loopback: the bus gets from the bridge what it gets from the mainline card in loopback mode" \
	"$main_bus" "$ours_bus"
echo "# model: $ours_back copies on vcan0, its own echo and what the controller received back (QEMU's model receives nothing back)"

# --filter: the frames that reach vcan0 are exactly those candump shows
# with the same filter on can0 (the kernel's CAN_RAW_FILTER on can0's own
# frames), in order; the acceptance filter as programmed (ACR0-3, AMR0-3
# read back in reset mode), and how many the hardware let through that
# the bridge then dropped. Dual filter mode throughout but one case:
# QEMU's single filter mode gets standard frames wrong (their identifier
# bits 2-0 compared with ACR1 whatever AMR1 says), which that case's set
# drops anyway.
FILTER_FRAMES="120#01 123#02 124#03 125#R 456#04 457#05 7FF#06 000#
123#R 00000123#07 12345678#08 12345679#09 1234ABCD#0A 0A000456#0B 12345678#R 48D#B3C0"
# filter_case FILTER WANT_MOD WANT_ACR_AMR WANT_DROPPED WHAT (WANT_DROPPED
# -: not compared)
filter_case() {
	settings_start /tmp/filter.log --filter "$1"
	# The reference: candump with only this filter (dump_start adds an
	# open one).
	candump -L "can0,$1" >/tmp/ref.log &
	# shellcheck disable=SC2034 # dump_stop's (board.sh)
	DUMP_ref=$!
	dump_start v vcan0
	for f in $FILTER_FRAMES; do cansend can0 $f; done
	want=$(dump_stop ref)
	got=$(dump_stop v)
	kill -USR1 $BRIDGE_PID
	usleep 200000
	dropped=$(tail -n1 /tmp/filter.log | sed -n 's/.*, \([0-9]*\) received filtered out; controller .*/\1/p')
	[ "$4" != - ] || dropped=-
	bridge_stop TERM
	expect "filter $1 ($5): vcan0 gets exactly what candump can0,$1 shows" "$want" "$got"
	expect "...MOD while running, ACR0-3 and AMR0-3, frames the bridge dropped" \
		"$2|$3|$4" "$MOD_RUNNING|$(canprobe io r16 r17 r18 r19 r20 r21 r22 r23 |
			grep -o 'byte=0x[0-9a-f]*' | sed 's/byte=0x//' | tr '\n' ' ')|$dropped"
}
filter_case 123:C00007FF byte=0x00 "24 60 24 60 00 0f 00 0f " 0 "one standard identifier, exact in hardware"
filter_case 123:C00007FF,456:C00007FF byte=0x00 "24 60 8a c0 00 0f 00 0f " 0 "two standard identifiers, exact in hardware"
filter_case 120:C00007F8,456:800007FF byte=0x00 "24 00 8a c0 00 ef 00 1f " 0 "a range and remote frames too"
filter_case 123:7FF byte=0x00 "24 60 00 00 00 1f ff ff " 13 "also extended frames with those low bits: every extended frame through the hardware"
filter_case 12345678:DFFFFFFF,1234ABCD:DFFFFFFF byte=0x00 "91 a2 91 a5 00 00 00 00 " 3 "two extended identifiers: bits 28-13 in hardware"
filter_case 12345678:DFFFFFFF byte=0x08 "91 a2 b3 c0 00 00 00 00 " - "one extended identifier: single filter mode"
filter_case 123~7FF byte=0x00 "00 00 00 00 ff ff ff ff " 3 "inverse: everything else"

# --- one user per device ------------------------------------------------------
# Another program holding the device's lock (flock(1), as the convention
# has it) keeps the bridge and --reset off the controller.
(exec 9<>/dev/TAVREN_CAN1; flock 9; exec sleep 30) &
holder=$!
while [ "$(flock -n /dev/TAVREN_CAN1 -c 'echo free' 2>/dev/null)" = free ]; do usleep 100000; done
for args in "--reset" "vcan0"; do
	# shellcheck disable=SC2086 # the arguments, split
	(as_unit timeout 10 tavren-cand $args) >/tmp/out 2>/tmp/err
	expect "tavren-cand $args while flock(1) holds the lock: exit 3 (in use), one line" \
		"3|tavren-cand: /dev/TAVREN_CAN1 is in use by another program (it holds the device's lock)|0" \
		"$?|$(cat /tmp/err)|$(wc -c </tmp/out)"
done
kill $holder
wait $holder 2>/dev/null
expect "...the lock is free again once its holder ends" "free" \
	"$(flock -n /dev/TAVREN_CAN1 -c 'echo free')"
# --reset takes the bridge's options (the unit passes it the same ones):
# the settings file's examples, every setting, and options that no longer
# make sense (a reset must work whatever they say).
examples=$(sed -n 's/^#   OPTIONS="\(.*\)"$/\1/p' /vboard/can-board/vcan0.conf)
expect "the settings file shows examples" "yes" \
	"$([ "$(echo "$examples" | grep -c .)" -ge 3 ] && echo yes)"
while read -r options; do
	canprobe io w0=00 >/dev/null
	# shellcheck disable=SC2086 # split as systemd splits OPTIONS
	(as_unit tavren-cand --reset $options) >/tmp/out 2>/tmp/err
	expect "tavren-cand --reset $options: exit 0, silent, the controller in reset mode" \
		"0|0|0|byte=0x01" "$?|$(wc -c </tmp/out)|$(wc -c </tmp/err)|$(mode)"
done <<EOF
$examples
-b 250000 -o 24000000 -p 1000
--listen-only --filter 123:7FF --restart-ms 0 --sample-point 0.75 --sjw 2 --one-shot --berr-reporting
--bitrate abc --sample-point 0.1 --bogus --filter x
EOF

$IP link add vcan1 type vcan
$IP link set vcan1 up
bridge_start /tmp/first.log vcan0 || exit 1
(as_unit timeout 10 tavren-cand vcan1) >/tmp/out 2>/tmp/err
expect "a second bridge on the device: exit 3 (in use), one line, no output" \
	"3|tavren-cand: /dev/TAVREN_CAN1 is in use by another program (it holds the device's lock)|0" \
	"$?|$(cat /tmp/err)|$(wc -c </tmp/out)"
(as_unit timeout 10 tavren-cand --reset) >/tmp/out 2>/tmp/err
expect "--reset while a bridge runs: exit 3 (in use), one line, the controller still operating" \
	"3|tavren-cand: /dev/TAVREN_CAN1 is in use by another program (it holds the device's lock)|0|byte=0x00" \
	"$?|$(cat /tmp/err)|$(wc -c </tmp/out)|$(mode)"
dump_start v vcan0
cansend can0 321#0102030405060708
expect "...and the first bridge goes on unharmed" "321#0102030405060708" "$(dump_stop v)"
expect "...one line in the first bridge's log (its start line)" "1" "$(wc -l </tmp/first.log)"

# --- signals -------------------------------------------------------------------
# SIGUSR1: the summary so far, and the bridge goes on.
kill -USR1 $BRIDGE_PID
usleep 200000
expect "SIGUSR1: the summary so far on standard error: 1 received, 0 transmitted" \
	"2|1 0" "$(wc -l </tmp/first.log)|$(summary_field received /tmp/first.log) $(summary_field transmitted /tmp/first.log)"
dump_start v vcan0
cansend can0 322#01
expect "...and the bridge goes on" "322#01" "$(dump_stop v)"
bridge_stop TERM
# Each stopping signal: the controller in reset mode, the summary, exit 0.
for sig in HUP INT QUIT TERM; do
	bridge_start /tmp/sig.log vcan0 || exit 1
	bridge_stop $sig
	expect "SIG$sig: exit 0, the summary, the controller in reset mode" \
		"0|1|byte=0x01" \
		"$BRIDGE_STATUS|$(grep -c '^tavren-cand: [0-9]* received, ' /tmp/sig.log)|$(mode)"
done
# Other signals that would end it, a crash's too: the controller in reset
# mode first.
for sig in USR2 ALRM PIPE SEGV ABRT; do
	bridge_start /tmp/sig.log vcan0 || exit 1
	bridge_stop $sig
	expect "SIG$sig ends it as the signal does, the controller in reset mode" \
		"$((128 + $(kill -l $sig)))|byte=0x01" "$BRIDGE_STATUS|$(mode)"
done
# SIGKILL cannot be caught: --reset (the unit's ExecStopPost=) cleans up.
bridge_start /tmp/sig.log vcan0 || exit 1
bridge_stop KILL
expect "SIGKILL leaves the controller operating" "byte=0x00" "$(mode)"
(as_unit tavren-cand --reset) >/tmp/out 2>/tmp/err
expect "...tavren-cand --reset: exit 0, silent, the controller in reset mode" \
	"0|0|0|byte=0x01" "$?|$(wc -c </tmp/out)|$(wc -c </tmp/err)|$(mode)"
# Frames the controller took while no bridge ran (killed, before the
# reset) never reach vcan0: the next bridge releases them unread as it
# goes on the bus, and says how many.
bridge_start /tmp/stale.log vcan0 || exit 1
bridge_stop KILL
for f in 111#01 112#02 113#03; do cansend can0 $f; done
usleep 100000
(as_unit tavren-cand --reset) >/dev/null 2>&1
dump_start v vcan0
bridge_start /tmp/stale.log vcan0 || exit 1
usleep 200000
cansend can0 114#04
expect "3 frames taken after a SIGKILL: discarded at the next start, said once; a new one passes" \
	"114#04|1" \
	"$(dump_stop v | tr '\n' ' ' | sed 's/ $//')|$(grep -cx 'tavren-cand: 3 frames received before bridging began discarded' /tmp/stale.log)"
bridge_stop TERM

# The frame in the transmit buffer at a stop is counted: can0 gets as many
# frames as the summary says were transmitted, stopped in a burst.
for n in 1 2 3; do
	bridge_start /tmp/count.log vcan0 || exit 1
	dump_start c can0
	cangen vcan0 -g 0 -n 3000 -I i -L 8 2>/dev/null &
	gen=$!
	usleep $((100000 * n))
	bridge_stop TERM
	kill $gen 2>/dev/null
	wait $gen 2>/dev/null
	got=$(dump_stop c | grep -c .)
	tx=$(tail -n1 /tmp/count.log | sed -n 's/.* received, \([0-9]*\) transmitted, .*/\1/p')
	expect "stopped in a burst ($n): can0 got what the summary counts as transmitted ($got)" "$got" "$tx"
done

# --- the interface: deleted, and its link state the bus's ------------------
vcan_up vcan2 72
bridge_start /tmp/gone.log vcan2 || exit 1
cangen can0 -g 1 -n 400 -I i -L 8 &
gen=$!
usleep 100000
$IP link del vcan2
wait $BRIDGE_PID
status=$?
kill $gen 2>/dev/null
wait $gen 2>/dev/null
expect "vcan2 deleted under traffic: exit 1, a line naming it, the summary last, the controller in reset mode" \
	"1|1|yes|byte=0x01" \
	"$status|$(grep -cx 'tavren-cand: vcan2 was deleted, bridging stopped' /tmp/gone.log)|$(
		tail -n1 /tmp/gone.log | grep -q ' received, .*; controller ' && echo yes)|$(mode)"

# link: vcan3's flags say UP or not.
link() { $IP link show vcan3 | grep -q '[<,]UP[,>]' && echo up || echo down; }
# send_fails: cansend on vcan3 is refused ("Network is down").
send_fails() { cansend vcan3 123#01 2>&1 | grep -q 'Network is down' && echo refused || echo sent; }
# wait_line N TEXT: until the bridge's log holds the line TEXT N times (at
# most 2 s).
wait_line() {
	i=0
	while [ "$(grep -cxF "$2" /tmp/link.log)" -lt "$1" ] && [ $i -lt 100 ]; do
		usleep 20000
		i=$((i + 1))
	done
}
# Started on a down interface (as the unit starts it), the bridge sets
# the controller up and keeps it off the bus until vcan3 is up; down, the
# controller leaves the bus (reset mode), senders are refused, and up it
# is back, the bridge going on throughout.
$IP link add vcan3 type vcan
bridge_start /tmp/link.log vcan3 || exit 1
usleep 100000
expect "started on vcan3 down: a line saying so, the controller in reset mode, senders refused" \
	"1|byte=0x01|down|refused" \
	"$(grep -cx 'tavren-cand: vcan3 is down: the controller is off the bus (reset mode) until vcan3 is up' /tmp/link.log)|$(mode)|$(link)|$(send_fails)"
FRAMES="123#11 12345678#0102 7FF#R"
for round in 1 2; do
	$IP link set vcan3 up
	wait_line $round "tavren-cand: vcan3 is up: the controller is on the bus"
	expect "vcan3 set up ($round): the line, the controller on the bus" \
		"$round|byte=0x00" \
		"$(grep -cx 'tavren-cand: vcan3 is up: the controller is on the bus' /tmp/link.log)|$(mode)"
	both_ways can0 vcan3
	both_ways vcan3 can0
	$IP link set vcan3 down
	wait_line $round "tavren-cand: vcan3 went down: the controller is off the bus (reset mode) until vcan3 is up"
	usleep 50000
	expect "vcan3 set down ($round): the bridge goes on, the controller in reset mode, senders refused" \
		"running|byte=0x01|refused" \
		"$(kill -0 $BRIDGE_PID 2>/dev/null && echo running)|$(mode)|$(send_fails)"
	dump_start c can0
	cansend can0 456#99
	usleep 100000
	dump_stop c >/dev/null
done
$IP link set vcan3 up
wait_line 3 "tavren-cand: vcan3 is up: the controller is on the bus"
dump_start v vcan3
cansend can0 321#42
expect "...up again: frames from the bus, none from while it was down" "321#42" "$(dump_stop v)"
bridge_stop TERM
expect "...SIGTERM: exit 0, the summary" "0|yes" \
	"$BRIDGE_STATUS|$(tail -n1 /tmp/link.log | grep -q ' received, .*; controller ERROR-ACTIVE, ' && echo yes)"
# As root (CAP_NET_ADMIN), the bridge sets its interface up itself once
# the controller is set up, and down when it exits.
$IP link set vcan3 down
rm -f /tmp/link.log
window_for_unit
tavren-cand vcan3 2>/tmp/link.log &
BRIDGE_PID=$!
i=0
while ! grep -q ' bridged to ' /tmp/link.log 2>/dev/null && [ $i -lt 100 ]; do
	usleep 20000
	i=$((i + 1))
done
usleep 50000
expect "as root on vcan3 down: vcan3 up, the controller on the bus, no line about it" \
	"up|byte=0x00|0" "$(link)|$(mode)|$(grep -c 'is down' /tmp/link.log)"
bridge_stop TERM
expect "...and at SIGTERM vcan3 down, the controller in reset mode" "0|down|byte=0x01" \
	"$BRIDGE_STATUS|$(link)|$(mode)"
$IP link del vcan3

# --- vxcan, the other virtual CAN interface ------------------------------------
# The bridge on one end of a vxcan pair: frames from the bus come out at
# the other end, and frames sent there reach the bus.
modprobe vxcan
$IP link add vxcan0 type vxcan peer name vxcan1
$IP link set vxcan1 up
$IP link set vxcan0 up
bridge_start /tmp/vxcan.log vxcan0 || exit 1
FRAMES="123#11 12345678#0102"
both_ways can0 vxcan1
both_ways vxcan1 can0
bridge_stop TERM
$IP link del vxcan0

# --- frames the kernel dropped before the bridge read them -------------------
# At Debian's default net.core.rmem_max, as the unit gets it: the bridge
# stopped, 5000 frames sent on vcan0 overflow its receive buffer; after it
# goes on, every frame is either transmitted (and reaches can0) or counted
# as dropped by the kernel.
echo 212992 >/proc/sys/net/core/rmem_max
bridge_start /tmp/drops.log vcan0 || exit 1
expect "at the default rmem_max the start line shows the buffer the unit gets" \
	"receive buffer 425984 bytes" "$(grep -o 'receive buffer [0-9]* bytes' /tmp/drops.log)"
dump_start c can0
kill -STOP $BRIDGE_PID
canbench burst vcan0 5000
kill -CONT $BRIDGE_PID
got=$(dump_stop c | grep -c .)
kill -USR1 $BRIDGE_PID
usleep 200000
line=$(tail -n1 /tmp/drops.log)
echo "# $line"
tx=$(echo "$line" | sed -n 's/.* received, \([0-9]*\) transmitted, .*/\1/p')
dropped=$(echo "$line" | sed -n 's/.*, \([0-9]*\) dropped by the kernel before the bridge read them; controller .*/\1/p')
expect "5000 sent while stopped: transmitted + dropped by the kernel = 5000, some dropped" \
	"5000 yes" "$((tx + dropped)) $([ "${dropped:-0}" -gt 0 ] && echo yes)"
expect "...and can0 got every frame transmitted" "$tx" "$got"
bridge_stop TERM
echo $DUMP_RMEM >/proc/sys/net/core/rmem_max

# --- errors -------------------------------------------------------------------
# fails WANT_STATUS WANT_LINE ARGS...: one failing start; nothing on
# standard output, one line on standard error, the controller untouched.
fails() {
	want_status=$1 want_line=$2
	shift 2
	marker
	(as_unit timeout 10 tavren-cand "$@") >/tmp/out 2>/tmp/err
	status=$?
	expect "tavren-cand $*: status, one error line, no output, registers untouched" \
		"$want_status|$want_line|0|$MARKED" \
		"$status|$(cat /tmp/err)|$(wc -c </tmp/out)|$(regs)"
}
fails 1 "tavren-cand: no interface nosuch0" nosuch0
fails 4 "tavren-cand: lo is not a CAN interface" lo
# A CAN interface on a bus (can0, the mainline card on the bridge's own
# bus): bridged, each frame would come back onto the bus again and again.
fails 4 "tavren-cand: can0 is not a virtual CAN interface (vcan, vxcan): bridged, its bus's frames would come back onto the bus" can0
fails 2 "tavren-cand: invalid bit rate '0' (1 to 1000000)" --bitrate 0 vcan0
fails 2 "tavren-cand: invalid bit rate 'abc' (1 to 1000000)" --bitrate abc vcan0
fails 1 "tavren-cand: cannot open /dev/nonexistent: No such file or directory" \
	--device /dev/nonexistent vcan0
fails 1 "tavren-cand: cannot open /tmp: Is a directory" --device /tmp vcan0
fails 1 "tavren-cand: interface name too long: vcan0123456789abc" vcan0123456789abc
# Character devices that are not the register window, with a vcan0 to
# bridge to: refused before anything is written to them (a terminal would
# show the bytes), --reset too.
for dev in /dev/null /dev/zero /dev/urandom /dev/full; do
	fails 4 "tavren-cand: cannot open $dev: not the TAVREN_CAN1 register window" --device $dev vcan0
	fails 4 "tavren-cand: cannot open $dev: not the TAVREN_CAN1 register window" --reset --device $dev
done
chgrp 0 /dev/TAVREN_CAN1 && chmod 0600 /dev/TAVREN_CAN1
su -s /bin/sh nobody -c 'timeout 10 tavren-cand vcan0' >/tmp/out 2>/tmp/err
expect "another user cannot open the register window (mode 0600)" \
	"1|tavren-cand: cannot open /dev/TAVREN_CAN1: Permission denied|0" \
	"$?|$(cat /tmp/err)|$(wc -c </tmp/out)"

# A controller that never leaves reset mode: the window moved to ports
# where no chip answers (they read 0xFF).
expect "unload" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect "TAVREN_CAN1 loads at 0xE70, where nothing answers" "load: 0" \
	"$(canprobe load $KO io=0xE70)"
window_for_unit
t0=$(cut -d' ' -f1 /proc/uptime)
(as_unit timeout 10 tavren-cand vcan0) >/tmp/out 2>/tmp/err
status=$?
t1=$(cut -d' ' -f1 /proc/uptime)
expect "absent chip: an error, one line, no output" \
	"1|tavren-cand: /dev/TAVREN_CAN1: the controller does not leave reset mode: Connection timed out|0" \
	"$status|$(cat /tmp/err)|$(wc -c </tmp/out)"
expect "...within 2 s" "yes" "$(echo "$t0 $t1" | awk '{ print ($2 - $1 < 2) ? "yes" : "no" }')"
expect "unload" "unload: 0" "$(canprobe unload TAVREN_CAN1)"

report_end

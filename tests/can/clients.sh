#!/bin/sh
# can-utils' clients on the CAN board, as a CAN engineer uses them: can0 and
# can1 are the mainline kvaser_pci driver on two cards (paced to the bit
# rate, as on every board), the other card is served by TAVREN_CAN1
# io=<its BAR1> and tavren-cand bridging it to vcan0, run as its service
# unit runs it, or with the argument tavren_sja1000 by that driver (its
# interface at 500 kbit/s, unpaced: it sends one frame at a time, at the
# chip's pace). The board's shell: iproute2's ip as ip, the kernel's
# ISO-TP, J1939 and gateway modules. Then, with the clients' default
# settings, ISO-TP (isotpsend/isotprecv), J1939 (j1939cat) and canfdtest
# both ways between can0 and the interface under test, and between can0
# and can1 as the baseline; the data received is checked byte for byte.
# One "ok"/"not ok" line a check (/vboard/lib/report.sh); exits non-zero
# on any failure.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

board_up 500000 || exit 1
case ${1:-tavren-cand} in
tavren-cand)
	vcan_up vcan0 72 || exit 1
	insmod $KO io=$BRIDGE_IO || exit 1
	bridge_start /tmp/bridge.log vcan0 || exit 1
	DUT=vcan0
	;;
tavren_sja1000)
	insmod $SJA_KO io=$BRIDGE_IO || exit 1
	for n in /sys/devices/platform/tavren_sja1000/net/*; do
		DUT=${n##*/}
	done
	$IP link set "$DUT" type can bitrate 500000 && $IP link set "$DUT" up || exit 1
	;;
*)
	echo "usage: clients.sh [tavren-cand|tavren_sja1000]" >&2
	exit 2
	;;
esac

# dut_report: what the interface under test counted (and checks that it
# lost nothing to a receive overrun).
dut_report() {
	if [ $DUT = vcan0 ]; then
		kill -USR1 $BRIDGE_PID
		usleep 200000
		expect_match "tavren-cand carried it all without a receive overrun" \
			' received, [0-9]* transmitted, .* 0 overruns, ' "$(tail -n1 /tmp/bridge.log)"
		tail -n1 /tmp/bridge.log | sed 's/^/# /'
	else
		got=$(/sbin/ip -details -statistics -statistics link show $DUT)
		expect_match "$DUT carried it all without a receive overrun" \
			'^[[:space:]]*RX errors: .* overrun' "$got"
		expect "...its overrun count" "0" \
			"$(echo "$got" | awk 'f { print $5; exit } /RX errors:/ { f = 1 }')"
		echo "$got" | sed 's/^/# /'
	fi
}
# --- the board's shell -------------------------------------------------------
# The word ip, as a person types it, in a shell of the board's.
shell() {
	/bin/sh -c ". /etc/profile; $1" 2>&1
}
got=$(shell 'ip -details -statistics link show can0')
expect_match "ip -details -statistics link show can0: iproute2's, the CAN details" \
	'^[[:space:]]*bitrate 500000 sample-point 0\.875 *$' "$got"
expect_match "...and the statistics" '^[[:space:]]*RX: *bytes *packets' "$got"
expect_match "...can0 paced by a tbf qdisc" '^[0-9]*: can0: .* qdisc tbf ' "$got"
got=$(shell 'ip link set can0 down && ip link set can0 type can bitrate 125000 &&
	ip link set can0 up && can_pace can0 && ip -details link show can0 && tc qdisc show dev can0')
expect_match "ip link set can0 type can bitrate 125000" '^[[:space:]]*bitrate 125000 ' "$got"
expect_match "...and can_pace paces it for 125 kbit/s (8-byte extended frames, 131 bits)" \
	'^qdisc tbf [0-9]*: root .* rate 122136bit ' "$got"
got=$(shell 'ip link set can0 down && ip link set can0 type can bitrate 500000 &&
	ip link set can0 up && can_pace can0 && tc qdisc show dev can0')
expect_match "...back at 500 kbit/s" '^qdisc tbf [0-9]*: root .* rate 488544bit ' "$got"
got=$(shell 'modprobe -a can-isotp can-j1939 can-gw && lsmod')
for m in can_isotp can_j1939 can_gw; do
	expect_match "modprobe -a can-isotp can-j1939 can-gw: $m loaded" "^$m " "$got"
done

# hex_bytes N: N bytes 00 01 02 ... (modulo 256), as isotpsend reads them.
hex_bytes() {
	awk -v n=$1 'BEGIN { for (i = 0; i < n; i++) printf "%02X%s", i % 256, i < n - 1 ? " " : "\n" }'
}

# isotp FROM TO LEN: one ISO-TP message of LEN bytes from FROM to TO,
# isotpsend and isotprecv at their defaults (isotprecv: block size 0, STmin
# 0); isotprecv's output is the data sent, exactly (it exits 0 with nothing
# when a transfer breaks).
isotp() {
	timeout 30 isotprecv -s 7E8 -d 7E0 $2 >/tmp/isotp.out 2>/tmp/isotp.err &
	recv=$!
	wait_socket $recv
	hex_bytes $3 >/tmp/isotp.in
	isotpsend -s 7E0 -d 7E8 $1 </tmp/isotp.in 2>/tmp/isotp.send
	sent=$?
	wait $recv
	got=$?
	expect "ISO-TP $3 bytes $1 -> $2: isotpsend and isotprecv exit 0, received exactly" \
		"0 0 $(cat /tmp/isotp.in)" "$sent $got $(sed 's/ *$//' /tmp/isotp.out)"
	cat /tmp/isotp.send /tmp/isotp.err | sed 's/^/# /'
}

# j1939 FROM TO LEN: LEN bytes from j1939cat on FROM (address 0x80) to
# j1939cat -r on TO (address 0x90), PGN 0x12300; the file received is the
# file sent. The sender's exit status is not checked: can-utils 2020.11's
# j1939cat reports "recvmsg error notification: truncated" and exits 1 at
# the end of every transfer.
j1939() {
	head -c $3 /dev/urandom >/tmp/j1939.in
	rm -f /tmp/j1939.out
	j1939cat -r $2:0x90 >/tmp/j1939.out 2>/tmp/j1939.err &
	recv=$!
	wait_socket $recv
	timeout 60 j1939cat -i /tmp/j1939.in $1:0x80 :0x90,0x12300 2>/tmp/j1939.send
	# the receiver writes what arrives and goes on: until its file stops growing
	size=-1
	while [ "$size" != "$(wc -c </tmp/j1939.out)" ]; do
		size=$(wc -c </tmp/j1939.out)
		usleep 300000
	done
	kill $recv
	wait $recv 2>/dev/null
	result "$(cmp -s /tmp/j1939.in /tmp/j1939.out; echo $?)" \
		"J1939 $3 bytes $1 -> $2: j1939cat's file received exactly" \
		"received $(wc -c </tmp/j1939.out) bytes" "$(cat /tmp/j1939.send /tmp/j1939.err)"
}

# fdtest GEN DUT: canfdtest -g on GEN against canfdtest on DUT (which sends
# every frame back with its identifier and data bytes incremented), at its
# defaults (50 frames in flight) for 1000 rounds: exit 0, and every frame
# came back as expected.
fdtest() {
	canfdtest $2 >/tmp/dut.out 2>&1 &
	dut=$!
	wait_socket $dut
	out=$(timeout 120 canfdtest -g -l 1000 $1 2>&1)
	status=$?
	kill $dut
	wait $dut 2>/dev/null
	expect "canfdtest -g on $1 against $2: exit 0, 1000 test messages" \
		"0|Test messages sent and received: 1000" \
		"$status|$(echo "$out" | grep -v '^interface = \|^$')"
}

# can0 and the interface under test on the board of scripts/virtual-board
# --can, which has no can1; can1 only for the baseline between two mainline
# cards.
$IP link set can1 down
for pair in "can0 $DUT" "$DUT can0" "can0 can1" "can1 can0"; do
	set -- $pair
	if [ $2 = can1 ]; then
		# the card under test hears all of it: nothing lost up to here
		dut_report
		$IP link set can1 up
	fi
	for n in 7 100 4095; do
		isotp $1 $2 $n
	done
	for n in 8 100 1785 5000; do
		j1939 $1 $2 $n
	done
	fdtest $1 $2
done

if [ $DUT = vcan0 ]; then
	kill -USR1 $BRIDGE_PID
	usleep 200000
	tail -n1 /tmp/bridge.log | sed 's/^/# /'
fi
/sbin/ip -statistics link show can0 | sed 's/^/# /'
if [ $DUT = vcan0 ]; then
	bridge_stop TERM
	expect "the bridge stops with exit 0" 0 "$BRIDGE_STATUS"
else
	dut_report
	expect "tavren_sja1000 unloads" "" "$(rmmod tavren_sja1000 2>&1)"
fi
report_end

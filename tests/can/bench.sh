#!/bin/sh
# tavren-cand beside the mainline driver on one bus, three kvaser_pci
# cards: can0 (mainline) sends, the second card is TAVREN_CAN1 io=<BAR1>
# with tavren-cand bridging it to vcan0 (run as its service unit runs it),
# the third (mainline, can1) receives the same frames as the reference.
# Booted with -icount, so that timing holds while the host is busy; times
# are the guest's (virtual) time. Prints the figures as "bench:" lines and
# checks what must hold: the paced line-rate load beside a CPU hog reaches
# vcan0 whole and in order, back-to-back bursts are never lost silently.
# Then the same card on the kernel's own sja1000_isa with its interrupt
# line, as can/README.md documents it, and its figures. One "ok"/"not ok"
# line a check (/vboard/lib/report.sh); exits non-zero on any failure.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

board_up 500000 || exit 1
[ -e /sys/class/net/can1 ]
result $? "the board has the reference card (can1)"
[ -e /sys/class/net/can1 ] || { report_end; exit 1; }
vcan_up vcan0 72 || exit 1
expect "TAVREN_CAN1 loads at the card's base $BRIDGE_IO" "load: 0" \
	"$(canprobe load $KO "io=$BRIDGE_IO")"
bridge_start /tmp/bridge.log vcan0 || exit 1
sed "s/^/# /" /tmp/bridge.log

# burst_check WHAT IFNAME N: N frames back to back from can0 against IFNAME
# and can1; prints both as bench lines. Never silent: every frame arrives
# or an overflow error frame says that some did not; in order.
burst_check() {
	dump_start b $2
	dump_start r can1
	canbench burst can0 $3
	got_b=$(dump_stop b | seq_check)
	got_r=$(dump_stop r | seq_check)
	echo "bench: $1: burst of $3 back to back from can0: $2 $got_b; mainline can1 $got_r"
	expect "$1: a burst of $3: in order, all frames or an overflow reported" "yes" \
		"$(echo "$got_b" | awk -F'[ =]' -v n=$3 '{ print ($6 == 0 && ($2 == n || $4 > 0)) ? "yes" : "no" }')"
}

# --- latency: one frame at a time -------------------------------------------
canbench latency can0 vcan0 can1   # receive: the bridge against the mainline card
canbench latency vcan0 can1        # the bridge's transmit, received by the mainline card

# --- CPU and wake-ups, idle and under traffic (interleaved) ------------------
for load in "idle:0" "1000 frames/s from can0:1000" "100 frames/s from can0:100" "idle:0"; do
	canbench load "tavren-cand ${load%:*}" can0 ${load##*:} 3 $BRIDGE_PID | tee -a /tmp/load
done
# Bounded by the poll interval whatever the traffic: at most two wake-ups
# per interval (a spinning bridge makes tens of thousands).
interval=$(sed -n 's/.*, polled every \([0-9]*\) us, .*/\1/p' /tmp/bridge.log)
expect "wake-ups stay within two per poll interval ($interval us) at every load" "yes" \
	"$(awk -v max=$((2000000 / interval)) '/wake-ups/ { w = $0; sub(/ wake-ups.*/, "", w); sub(/.* /, "", w); if (w + 0 > max) bad = 1 } END { print bad ? "no" : "yes" }' /tmp/load)"

# --- the line rate, paced, beside a CPU hog -----------------------------------
# 2000 8-byte frames on 250 us deadlines (4000 frames/s, a 500 kbit/s bus
# full), never sooner than one frame's length (222 us) after the previous
# one, while a busy loop competes for the one CPU: the bridge, under the
# unit's real-time policy, takes every one.
dump_start v vcan0
dump_start r can1
sh -c 'while :; do :; done' &
hog=$!
canbench paced can0 2000 250 222
kill $hog
got_v=$(dump_stop v | seq_check)
got_r=$(dump_stop r | seq_check)
echo "bench: paced line rate beside a CPU hog: vcan0 $got_v; mainline can1 $got_r"
expect "paced line rate beside a CPU hog: the mainline card gets every frame in order" \
	"frames=2000 overflows=0 disorder=0" "$got_r"
expect "...and so does vcan0 through the bridge" "frames=2000 overflows=0 disorder=0" "$got_v"

# --- back-to-back bursts (the model delivers a burst at once) -------------
for n in 10 50 500; do
	burst_check tavren-cand vcan0 $n
done

bridge_stop TERM
expect "the bridge stops with status 0" "0" "$BRIDGE_STATUS"
tail -n1 /tmp/bridge.log | sed "s/^/# /"
expect "...and leaves the controller in reset mode" "byte=0x01" "$(mode)"

# --- the kernel's sja1000_isa on the same card --------------------------------
# The documented line, with the card's BAR1 for the board's 0xE70 and the
# card's interrupt line.
isa="port=$BRIDGE_IO irq=$BRIDGE_IRQ clk=16000000 cdr=0xc8 ocr=0x1a"
# isa_ifs: the CAN interfaces sja1000_isa made.
isa_ifs() {
	for d in /sys/class/net/can*; do
		[ "$(readlink -f $d/device/driver)" != "$(readlink -f /sys/bus/platform/drivers/sja1000_isa)" ] ||
			basename $d
	done
}
# A clock divider other than the bridge's, to see sja1000_isa set its own.
canprobe io w31=07 >/dev/null
modprobe sja1000_isa $isa
expect "while TAVREN_CAN1 holds the ports, sja1000_isa makes no interface" "" "$(isa_ifs)"
expect "...and leaves the controller alone" "byte=0x07" "$(canprobe io r31 | awk '{ print $3 }')"
modprobe -r sja1000_isa
expect "TAVREN_CAN1 unloads" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
# The card raises its interrupt only once its PCI bridge's interrupt
# control register (INTCSR, BAR0 + 0x38) enables it; the mainline driver
# does that at probe, here it is done by hand.
intcsr=$((BRIDGE_PCI_CHIP_IO + 0x38))
canbench outl $intcsr $(($(canbench inl $intcsr) | 0x2000))
expect "modprobe sja1000_isa $isa" "0" "$(modprobe sja1000_isa $isa; echo $?)"
isa_if=$(isa_ifs)
expect "...makes one CAN interface" "yes" "$(case $isa_if in can[0-9]*) echo yes ;; *) echo no ;; esac)"
$IP link set $isa_if type can bitrate 500000 && $IP link set $isa_if up
expect "...whose CAN clock is half the oscillator (ip -details: clock 8000000)" "clock 8000000" \
	"$($IP -details link show $isa_if | grep -o 'clock [0-9]*' | head -n1)"
expect "...with the bridge's clock divider (CDR 0xc8: PeliCAN, comparator bypass, CLKOUT off)" \
	"0xc8" "$(canbench inb $((BRIDGE_IO + 31)))"
irqs() { awk -v irq="$BRIDGE_IRQ:" '$1 == irq { n = 0; for (i = 2; i <= NF && $i ~ /^[0-9]+$/; i++) n += $i; print n }' /proc/interrupts; }
before=$(irqs)
dump_start i $isa_if
cansend can0 123#DEADBEEF
expect "can0 -> $isa_if" "123#DEADBEEF" "$(dump_stop i)"
dump_start c can0
cansend $isa_if 1ABCDE12#0102
expect "$isa_if -> can0" "1ABCDE12#0102" "$(dump_stop c)"
expect "...served by the card's interrupt line $BRIDGE_IRQ" "yes" \
	"$([ "$(irqs)" -gt "${before:-0}" ] && echo yes || echo no)"
expect "TAVREN_CAN1 cannot take the ports while sja1000_isa holds them" "load: -16" \
	"$(canprobe load $KO "io=$BRIDGE_IO")"

canbench latency can0 $isa_if can1
canbench latency $isa_if can1
for load in "idle:0" "1000 frames/s from can0:1000"; do
	canbench load "sja1000_isa ${load%:*}" can0 ${load##*:} 3 0
done
for n in 10 50 500; do
	burst_check sja1000_isa $isa_if $n
done

# Back to the bridge: the interface down, the module out, TAVREN_CAN1 in.
$IP link set $isa_if down
# (modprobe -r also tries sja1000, which kvaser_pci holds here.)
modprobe -r sja1000_isa 2>/dev/null
expect "modprobe -r sja1000_isa" "no" \
	"$(grep -q '^sja1000_isa ' /proc/modules && echo yes || echo no)"
expect "...and TAVREN_CAN1 loads again" "load: 0" "$(canprobe load $KO "io=$BRIDGE_IO")"
bridge_start /tmp/again.log vcan0 || exit 1
dump_start v vcan0
cansend can0 456#42
expect "...and the bridge serves the card again" "456#42" "$(dump_stop v)"
bridge_stop TERM

report_end

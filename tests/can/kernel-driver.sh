#!/bin/sh
# tavren_sja1000 on the CAN board: can0 is the mainline kvaser_pci driver on
# one card, the other card is served by tavren_sja1000 io=<its BAR1> on the
# kernel's SJA1000 core, polled. Every `ip link set ... type can` setting
# the core offers, accepted, shown by ip and seen in the registers that
# QEMU's model reads back (MOD, IER, CDR; the bit timing in the core's own
# log line); frames both ways, floods both ways with cangen -g 0 (the
# sender held back, nothing lost silently), CAN FD refused at the socket,
# the state and counters of ip -d -s; load/unload cycles, unload while up
# and sending, exclusivity with TAVREN_CAN1 and with the mainline driver in
# both orders, a board with no chip, every load failure (parameters, ports,
# can_fault_inject on the core's calls). One "ok"/"not ok" line a check
# (/vboard/lib/report.sh); exits non-zero on any failure.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

FI=/vboard/can/can_fault_inject.ko
N=2000

board_up 500000 || exit 1

# reg N: the controller's register N as the port reads it (0xNN).
reg() {
	canbench inb $((BRIDGE_IO + $1))
}

# The module's kernel log lines since the mark: its own and its
# interface's, the loader's taint notices left out.
klog_mark() {
	dmesg -c >/dev/null
}
klog() {
	dmesg | grep -E "^(tavren_sja1000|platform tavren_sja1000 $KIF): " |
		grep -v -e 'taints kernel\.$' -e 'tainting kernel$'
}
# The prefix of the interface's lines: it hangs from a platform device of
# the module's name.
NETDEV=platform\ tavren_sja1000

# What the module holds, one line each; empty when not loaded.
held() {
	grep 'tavren_sja1000' /proc/ioports | sed 's/^ */ioports: /'
	awk '$1 == "tavren_sja1000" { print "module: " $1 }' /proc/modules
	if [ -e /sys/devices/platform/tavren_sja1000 ]; then
		echo "device: platform/tavren_sja1000"
		for n in /sys/devices/platform/tavren_sja1000/net/*; do
			[ ! -e "$n" ] || echo "interface: ${n##*/}"
		done
	fi
}

# sja_load: canprobe's load line, at the card's base.
sja_load() {
	canprobe load $SJA_KO "io=$BRIDGE_IO"
}
# KIF: the module's interface.
find_kif() {
	KIF=$(held | sed -n 's/^interface: //p')
}
PORTS=$(printf '%#x-%#x' $BRIDGE_IO $((BRIDGE_IO + 31)))

# --- load --------------------------------------------------------------------
klog_mark
expect "tavren_sja1000 loads at the card's base $BRIDGE_IO" "load: 0" "$(sja_load)"
find_kif
expect "...and holds the 32 ports, one interface" \
	"$(printf 'ioports: %04x-%04x : tavren_sja1000' $BRIDGE_IO $((BRIDGE_IO + 31)))
module: tavren_sja1000
device: platform/tavren_sja1000
interface: $KIF" "$(held)"
expect "...logging one line" \
	"$NETDEV $KIF: SJA1000 at $BRIDGE_IO, CAN clock 8000000 Hz, polled (hardirq)" "$(klog)"
expect_match "...on the kernel's SJA1000 core" "(^|,)tavren_sja1000(,|$)" \
	"$(awk '$1 == "sja1000" { print $4 }' /proc/modules)"
got=$($IP -details link show $KIF)
expect_match "$KIF: MTU 16 (classic CAN only)" "^[0-9]*: $KIF: .* mtu 16 " "$got"
expect_match "$KIF: down, STOPPED" "can state STOPPED " "$got"
expect_match "$KIF: the core's bit-timing limits" \
	'sja1000: tseg1 1\.\.16 tseg2 1\.\.8 sjw 1\.\.4 brp 1\.\.64 brp_inc 1' "$got"
expect "up without a bit rate: refused" "2" \
	"$($IP link set $KIF up 2>/dev/null; echo $?)"
expect "in reset mode while down, PeliCAN, CLKOUT off (MOD CDR)" "0x01 0xc8" \
	"$(reg 0) $(reg 31)"

# --- every setting -------------------------------------------------------------
# SETTING|what ip -d shows|MOD when up|IER when up|the core's BTR line
# (each from the defaults: the previous setting is taken off first). The
# core writes BTR when the bit timing is set, with the sampling mode then
# in force: triple-sampling first, then the bit rate ("A;B": two ip
# commands).
while IFS='|' read -r setting shown mod ier btr; do
	[ -n "$setting" ] || continue
	$IP link set $KIF down
	$IP link set $KIF type can listen-only off loopback off triple-sampling off \
		one-shot off berr-reporting off presume-ack off cc-len8-dlc off restart-ms 0
	klog_mark
	status=$(
		IFS=';'
		for part in $setting; do
			IFS=' '
			# shellcheck disable=SC2086 # the setting's words
			$IP link set $KIF type can $part 2>&1 || exit
		done
		$IP link set $KIF up 2>&1
		echo $?
	)
	expect "ip link set $KIF type can $setting: accepted, up" "0" "$status"
	got=$($IP -details link show $KIF)
	expect_match "...ip -d shows it: $shown" "$shown" "$got"
	expect_match "...CAN clock 8 MHz (the 16 MHz crystal halved)" '^[[:space:]]*clock 8000000( |$)' "$got"
	expect "...MOD $mod IER $ier in the registers" "$mod $ier" "$(reg 0) $(reg 4)"
	expect_line "...the core set $btr" "$NETDEV $KIF: setting $btr" "$(klog)"
done <<'EOT'
bitrate 500000|^[[:space:]]*bitrate 500000 sample-point 0\.875 *$|0x00|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 125000|^[[:space:]]*bitrate 125000 sample-point 0\.875 *$|0x00|0x7f|BTR0=0x03 BTR1=0x1c
bitrate 1000000|^[[:space:]]*bitrate 1000000 sample-point 0\.750 *$|0x00|0x7f|BTR0=0x00 BTR1=0x14
bitrate 250000 sample-point 0.75 sjw 2|^[[:space:]]*tq 250 prop-seg 5 phase-seg1 6 phase-seg2 4 sjw 2 brp 2|0x00|0x7f|BTR0=0x41 BTR1=0x3a
tq 250 prop-seg 4 phase-seg1 2 phase-seg2 1 sjw 1|^[[:space:]]*bitrate 500000 sample-point 0\.875 *$|0x00|0x7f|BTR0=0x01 BTR1=0x05
triple-sampling on;bitrate 500000|can <TRIPLE-SAMPLING> |0x00|0x7f|BTR0=0x00 BTR1=0x9c
bitrate 500000 listen-only on|can <LISTEN-ONLY> |0x02|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 500000 presume-ack on|can <PRESUME-ACK> |0x04|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 500000 berr-reporting on|can <BERR-REPORTING> |0x00|0xff|BTR0=0x00 BTR1=0x1c
bitrate 500000 loopback on|can <LOOPBACK> |0x00|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 500000 one-shot on|can <ONE-SHOT> |0x00|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 500000 cc-len8-dlc on|can <CC-LEN8-DLC> |0x00|0x7f|BTR0=0x00 BTR1=0x1c
bitrate 500000 restart-ms 100|restart-ms 100 *$|0x00|0x7f|BTR0=0x00 BTR1=0x1c
EOT

# What the settings do with a frame (QEMU's model has no acknowledgement
# and no errors: one-shot and presume-ack show only in the registers).
$IP link set $KIF down
$IP link set $KIF type can bitrate 500000 restart-ms 0 listen-only on
$IP link set $KIF up
before=$($IP -statistics link show $KIF | awk 'f { print $4; exit } /TX:/ { f = 1 }')
dump_start l can0
cansend $KIF 123#11
expect "listen-only: a send never reaches the bus" "" "$(dump_stop l)"
expect "...and counts as TX dropped" "$((before + 1))" \
	"$($IP -statistics link show $KIF | awk 'f { print $4; exit } /TX:/ { f = 1 }')"
expect "restart when not bus-off: refused (EBUSY)" \
	"RTNETLINK answers: Device or resource busy" \
	"$($IP link set $KIF type can restart 2>&1)"

# --- frames both ways, CAN FD refused ------------------------------------------
$IP link set $KIF down
$IP link set $KIF type can bitrate 500000 listen-only off
$IP link set $KIF up
dump_start t can0
for f in 123#1122334455667788 12345678#11 7FF#R 1FFFFFFF#R 000# 0BC#0102; do
	cansend $KIF $f
done
expect "standard, extended, remote, empty frames $KIF -> can0" \
	"123#1122334455667788 12345678#11 7FF#R 1FFFFFFF#R 000# 0BC#0102" \
	"$(dump_stop t | tr '\n' ' ' | sed 's/ $//')"
dump_start r $KIF
for f in 321#AABBCCDD 1ABCDEF0# 555#R 01234567#0011223344556677; do
	cansend can0 $f
done
expect "...and can0 -> $KIF" "321#AABBCCDD 1ABCDEF0# 555#R 01234567#0011223344556677" \
	"$(dump_stop r | tr '\n' ' ' | sed 's/ $//')"
expect "a CAN FD frame: refused at the socket (EINVAL)" "fdsend: EINVAL" \
	"$(canbench fdsend $KIF)"
expect "...cansend says so" "CAN interface is not CAN FD capable - sorry." \
	"$(cansend $KIF 123##1.11 2>&1)"
expect "the MTU cannot be raised to CAN FD's" "2" \
	"$($IP link set $KIF down && $IP link set $KIF mtu 72 2>/dev/null; echo $?)"
$IP link set $KIF up

# --- floods with cangen -g 0 ----------------------------------------------------
# counters IFNAME: "RX packets, errors, overruns, TX packets, dropped".
counters() {
	$IP -statistics -statistics link show "$1" | awk '
	p == "RX:" { rp = $2; re = $3 } p == "RXE" { ro = $5 }
	p == "TX:" { tp = $2; td = $4 }
	{ p = $1 == "RX" && $2 == "errors:" ? "RXE" : $1 }
	END { print rp, re, ro, tp, td }'
}
# field N WORDS...: word N of WORDS.
field() {
	shift $1
	echo $1
}
# flood FROM TO: N frames from cangen -g 0 -p 10 (retry on ENOBUFS) on FROM:
# cangen exits 0, FROM counts them sent, TO gets every one in order or
# counts as overruns (and reports as error frames) what it lost.
flood() {
	before=$(counters $1) rbefore=$(counters $2)
	dump_start f $2
	timeout 60 cangen $1 -g 0 -p 10 -n $N -I i -L 8 -D i
	status=$?
	got=$(dump_stop f | seq_check)
	after=$(counters $1) rafter=$(counters $2)
	echo "# $1 -> $2: $got; $1 counters before/after: $before / $after; $2: $rbefore / $rafter"
	expect "cangen -g 0 -p 10 -n $N on $1: held back, exit 0" "0" "$status"
	# shellcheck disable=SC2086 # the counters' words
	expect "...$1 counts $N sent, none dropped" \
		"$(($(field 4 $before) + N)) $(field 5 $before)" \
		"$(field 4 $after) $(field 5 $after)"
	# shellcheck disable=SC2086
	overs=$(($(field 3 $rafter) - $(field 3 $rbefore)))
	result "$(echo "$got" | awk -F'[ =]' -v n=$N -v overs=$overs '{
		lost = n - $2
		exit !($6 == 0 && (lost == 0 || (overs > 0 && $4 > 0))) }'; echo $?)" \
		"...$2 got them in order, any frame lost counted as an overrun" "$got, overruns $overs"
	echo "bench: cangen -g 0 -n $N $1 -> $2: $got, overruns counted $overs"
}
flood $KIF can0
flood can0 $KIF
got=$($IP -details -statistics link show $KIF)
expect_match "ip -d -s: ERROR-ACTIVE, no errors counted" \
	'can state ERROR-ACTIVE \(berr-counter tx 0 rx 0\) restart-ms 0' "$got"
expect_match "...the CAN statistics line" '^[[:space:]]*0 +0 +0 +0 +0 +0( |$)' "$got"
echo "$got" | sed 's/^/# /'
echo "bench: tavren_sja1000 on QEMU's card: longest poll $(cat /sys/module/tavren_sja1000/parameters/poll_ns_max) ns (interrupts off; QEMU's emulated port accesses, host time)"

# --- unload, cycles ----------------------------------------------------------------
# Unload while up and sending.
cangen $KIF -g 1 -p 10 -n 100000 2>/dev/null &
sender=$!
usleep 200000
expect "unload while up and sending: rmmod works" "unload: 0" \
	"$(canprobe unload tavren_sja1000)"
wait $sender
expect "...the sender ends (its interface went away)" "1" "$?"
expect "...nothing left" "" "$(held)"
fails=0
i=0
while [ $i -lt 20 ]; do
	i=$((i + 1))
	out=$(sja_load) && [ "$out" = "load: 0" ] && find_kif &&
		$IP link set $KIF type can bitrate 500000 && $IP link set $KIF up &&
		cansend $KIF "100#$(printf '%02x' $i)" &&
		[ "$(canprobe unload tavren_sja1000)" = "unload: 0" ] &&
		[ -z "$(held)" ] || fails=$((fails + 1))
done
expect "20 cycles of load, up, send, unload: all clean" "0" "$fails"

# --- exclusivity, no chip, bad parameters -----------------------------------------
klog_mark
expect "TAVREN_CAN1 first: it loads" "load: 0" "$(canprobe load $KO io=$BRIDGE_IO)"
expect "...then tavren_sja1000 fails with -EBUSY" "load: -16" "$(sja_load)"
expect "...saying why" "tavren_sja1000: ports $PORTS in use" "$(klog)"
expect "...and holds nothing" "" "$(held)"
canprobe unload TAVREN_CAN1 >/dev/null
expect "tavren_sja1000 first: it loads" "load: 0" "$(sja_load)"
find_kif
klog_mark
expect "...then TAVREN_CAN1 fails with -EBUSY" "load: -16" "$(canprobe load $KO io=$BRIDGE_IO)"
expect_line "...saying why" "TAVREN_CAN1: request_region() fail" "$(dmesg)"
expect "...and tavren_sja1000 unloads" "unload: 0" "$(canprobe unload tavren_sja1000)"
mainline_io=$(printf '0x%x' "$(sed -n 2p /sys/class/net/can0/device/resource | awk '{ print $1 }')")
expect "the mainline driver's card: refused with -EBUSY" "load: -16" \
	"$(canprobe load $SJA_KO io=$mainline_io)"
# while IFS=: PARAMS:errno:line
while IFS=: read -r params want line; do
	[ -n "$params" ] || continue
	klog_mark
	expect "load with $params: $want" "load: $want" "$(canprobe load $SJA_KO "$params")"
	expect "...saying why" "tavren_sja1000: $line" "$(klog)"
	expect "...holding nothing" "" "$(held)"
done <<'EOT'
io=0xe70:-19:no SJA1000 at 0xe70 (its registers read 0xff)
io=0xffe1:-22:io 0xffe1 out of range
clk=1:-22:clk 1 out of range
EOT

# --- the core's calls failing (can_fault_inject) ------------------------------------
# function:value:load result:line
while IFS=: read -r func value want line; do
	[ -n "$func" ] || continue
	name="$func returns $value"
	expect "$name: injector loads" "load: 0" \
		"$(canprobe load $FI "func=$func retval=$value target=tavren_sja1000")"
	klog_mark
	expect "$name: load fails with $want" "load: $want" "$(sja_load)"
	expect "$name: saying why" "tavren_sja1000: $line" "$(klog)"
	expect "$name: failure injected once" "1" \
		"$(cat /sys/module/can_fault_inject/parameters/hits)"
	expect "$name: nothing left" "" "$(held)"
	canprobe unload can_fault_inject >/dev/null
	expect "after $name: a load works" "load: 0" "$(sja_load)"
	find_kif
	expect "...and unloads" "unload: 0" "$(canprobe unload tavren_sja1000)"
done <<EOT
__request_region:0:-16:ports $PORTS in use
platform_device_register_full:-12:-12:platform_device_register_simple() fail: -12
alloc_sja1000dev:0:-12:alloc_sja1000dev() fail
register_sja1000dev:-19:-19:register_sja1000dev() fail: -19
register_sja1000dev:-12:-12:register_sja1000dev() fail: -12
EOT

# The core's structure laid out otherwise than declared (can_layout_skew
# hides priv->dev from the module's check).
expect "layout changed: the helper loads" "load: 0" "$(canprobe load /vboard/can/can_layout_skew.ko)"
klog_mark
expect "layout changed: the load is refused with -EINVAL" "load: -22" "$(sja_load)"
expect "...saying why, in one line" \
	"tavren_sja1000: struct sja1000_priv of this kernel's sja1000 differs from the module's" "$(klog)"
expect "...the helper changed that one call, one pointer" "1 1" \
	"$(cat /sys/module/can_layout_skew/parameters/hits) $(cat /sys/module/can_layout_skew/parameters/cleared)"
expect "...nothing left" "" "$(held)"
canprobe unload can_layout_skew >/dev/null
expect "after the layout check: a load works" "load: 0" "$(sja_load)"
expect "...and unloads" "unload: 0" "$(canprobe unload tavren_sja1000)"

report_end

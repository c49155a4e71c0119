#!/bin/sh
# tavren_sja1000 against the timed SJA1000 model (sja1000_timed.ko: frames
# hold the bus for their bits, the 64-byte receive FIFO fills at the bus's
# rate, a register access costs 1 us), built so that its register
# accessors drive the model (TAVREN_SJA1000_TIMED), beside tavren-cand on
# the same model in the same boot; the kvaser_pci cards left unused. For
# 125k, 500k and 1M, "bench:" lines: 2000 8-byte frames sent on the
# interface (kept waiting) against the line rate of the frames sent (from
# the model's bus times, stuff bits included) and the nominal one (the
# goal is judged on the first), 2000 sent back to back by the model's peer, the guest's CPU idle
# and at 1000 frames/s both ways for nothing polling, the bridge and the
# driver, the longest poll (in hard-irq mode the longest time with
# interrupts off), and the same in softirq mode; then each goal, met or
# not. Booted with -icount shift=3,sleep=off (a slow embedded CPU, virtual
# time: the same figures whatever the host does). Checks only what must
# hold: the bit timing in the registers, nothing lost silently, order kept.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

POLL=/sys/module/tavren_sja1000/parameters/poll_ns_max
N=2000
SECONDS_EACH=3

modprobe can-raw && modprobe vcan && modprobe can-dev && modprobe sja1000 &&
	vcan_up vcan0 72 || exit 1

# cpu LABEL FROM RATE [PID]: the guest's CPU share (%) while FROM sends
# RATE frames/s; the bench line is kept in /tmp/bench.
cpu() {
	canbench load "$1" "$2" "$3" $SECONDS_EACH "${4:-0}" | tee -a /tmp/bench |
		sed -n 's/.*guest \([0-9.]*\) % CPU$/\1/p'
}

# poll_max: the longest poll since the last call, in us.
poll_max() {
	awk '{ printf "%.0f", $1 / 1000 }' $POLL
	echo 0 >$POLL
}

# receive LABEL [figure]: N frames back to back from the model's peer,
# read on KIF: in order, and any frame not delivered dropped by the model's
# FIFO and counted as an overrun by the interface; with "figure" the
# verdict is a diagnostic line only.
receive() {
	before=$(cat $PARAMS/overruns)
	over0=$($IP -s -s link show $KIF | awk 'f { print $5; exit } /RX errors:/ { f = 1 }')
	reader_start k $KIF
	canbench burst $BUS $N
	got=$(dump_stop k | seq_check)
	dropped=$(($(cat $PARAMS/overruns) - before))
	over=$(($($IP -s -s link show $KIF | awk 'f { print $5; exit } /RX errors:/ { f = 1 }') - over0))
	echo "bench: $1: $N back-to-back frames from the bus: $KIF $got; the FIFO dropped $dropped, $KIF counted $over overruns; longest poll $(poll_max) us"
	name="$1: back-to-back reception in order, every frame lost dropped by the FIFO and reported"
	verdict=$(echo "$got" | awk -F'[ =]' -v n=$N -v d=$dropped -v o=$over '{
		print ($6 == 0 && $2 + d == n && (d == 0 || (o > 0 && $4 > 0))) ? "yes" : "no" }')
	if [ "${2:-}" = figure ]; then
		echo "# $name: $verdict"
	else
		expect "$name" "yes" "$verdict"
	fi
	RECEIVED=$(echo "$got" | sed 's/frames=\([0-9]*\).*/\1/')
}

: >/tmp/bench
: >/tmp/goals
for rate in 125000 500000 1000000; do
	# Nothing polling the model: the cost of the load itself.
	insmod $MODEL || exit 1
	base_idle=$(cpu "$rate bit/s: nothing polling, idle" vcan0 0)
	base_rx=$(cpu "$rate bit/s: nothing polling, the peer sending 1000 frames/s" $BUS 1000)
	rmmod sja1000_timed

	# The bridge.
	insmod $MODEL || exit 1
	bridge_start /tmp/bridge-$rate.log --bitrate $rate vcan0 || exit 1
	bridge_idle=$(cpu "$rate bit/s: tavren-cand idle" vcan0 0 $BRIDGE_PID)
	bridge_rx=$(cpu "$rate bit/s: tavren-cand receiving 1000 frames/s" $BUS 1000 $BRIDGE_PID)
	bridge_tx=$(cpu "$rate bit/s: tavren-cand sending 1000 frames/s" vcan0 1000 $BRIDGE_PID)
	bridge_stop TERM
	expect "$rate bit/s: the bridge stops with status 0" "0" "$BRIDGE_STATUS"
	rmmod sja1000_timed

	# The driver, hard-irq mode; the bit timing the core set, in the
	# model's registers (which, unlike QEMU's card, read BTR0/BTR1 back).
	dmesg -c >/dev/null
	driver_up $rate || exit 1
	expect "$rate bit/s: BTR0/BTR1 in the registers are the core's" \
		"$(dmesg | sed -n 's/.* setting BTR0=\(0x[0-9a-f]*\) BTR1=\(0x[0-9a-f]*\)$/byte=\1 byte=\2/p')" \
		"$(canprobe io r6 r7 | grep -o 'byte=0x[0-9a-f]*' | tr '\n' ' ' | sed 's/ $//')"
	echo 0 >$POLL
	drv_idle=$(cpu "$rate bit/s: tavren_sja1000 idle" vcan0 0)
	canbench buslog "tavren_sja1000, frames kept waiting" $BUS $N $rate $KIF 64 | tee /tmp/tx
	expect "$rate bit/s: $N frames kept waiting on $KIF all go on the bus, in order" \
		"got=$N missing=0 disorder=0" "$(grep -o 'got=.* disorder=[0-9]*' /tmp/tx)"
	# of the line rate of the frames sent (their stuff bits included), and
	# of the nominal one
	ratio=$(sed -n 's/.* a frame): \([0-9.]*\);.*/\1/p' /tmp/tx)
	nominal=$(sed -n 's/.*: \([0-9.]*\)$/\1/p' /tmp/tx)
	echo "bench: $rate bit/s: tavren_sja1000 transmitting: longest poll $(poll_max) us"
	receive "$rate bit/s: tavren_sja1000 (hard-irq)"
	rx_all=$RECEIVED
	drv_rx=$(cpu "$rate bit/s: tavren_sja1000 receiving 1000 frames/s" $BUS 1000)
	drv_tx=$(cpu "$rate bit/s: tavren_sja1000 sending 1000 frames/s" $KIF 1000)
	echo "bench: $rate bit/s: tavren_sja1000 under load: longest poll $(poll_max) us"
	driver_down

	# The driver, softirq mode, for the figures: the longest poll, now with
	# interrupts on, and what reception gives.
	driver_up $rate softirq=1 || exit 1
	echo 0 >$POLL
	receive "$rate bit/s: tavren_sja1000 (softirq)" figure
	driver_down

	# The goals: transmit against the line rate, every back-to-back frame
	# received, the driver's CPU above nothing polling at most a fifth of
	# the bridge's.
	case $rate in
	125000) goal=0.95 ;;
	500000) goal=0.92 ;;
	*) goal=0.86 ;;
	esac
	awk -v r=$rate -v goal=$goal -v ratio="${ratio:-0}" -v nominal="${nominal:-0}" -v rx=$rx_all -v n=$N \
		-v bi=$base_idle -v br=$base_rx -v ci=$bridge_idle -v cr=$bridge_rx \
		-v ct=$bridge_tx -v di=$drv_idle -v dr=$drv_rx -v dt=$drv_tx '
	function verdict(ok) { return ok ? "met" : "NOT met" }
	function share(d, c, b) { return sprintf("driver %.1f %% vs bridge %.1f %% above nothing polling (%.1f %%): %s",
		d - b, c - b, b, verdict(d - b <= (c - b) / 5)) }
	BEGIN {
		printf "bench: goal %d bit/s: transmit >= %s of the line rate, stuff bits included: %s, of the nominal line rate %s (%s)\n", r, goal, ratio, nominal, verdict(ratio >= goal)
		printf "bench: goal %d bit/s: %d of %d back-to-back frames received: %d (%s)\n", r, n, n, rx, verdict(rx == n)
		printf "bench: goal %d bit/s: CPU idle: %s\n", r, share(di, ci, bi)
		printf "bench: goal %d bit/s: CPU receiving 1000 frames/s: %s\n", r, share(dr, cr, br)
		printf "bench: goal %d bit/s: CPU sending 1000 frames/s: %s\n", r, share(dt, ct, br)
	}' | tee -a /tmp/goals
done
echo "bench: the CPU figures:"
cat /tmp/bench
echo "bench: the goals once more:"
cat /tmp/goals

report_end

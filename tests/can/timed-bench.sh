#!/bin/sh
# tavren-cand against the timed SJA1000 model (sja1000_timed.ko, standing
# in for TAVREN_CAN1: frames hold the bus for their bits, stuff bits
# included, the receive FIFO fills at the bus's rate, a register access
# costs 1 us), the board's
# kvaser_pci cards left unused. First the model's own checks
# (sja1000-timed-probe), then for 125k, 500k and 1M the bridge as its
# unit runs it (as_unit), on a freshly loaded model each time, and its
# figures as "bench:" lines: the CPU share idle, 2000 8-byte frames sent
# on vcan0 (kept waiting, and all at once), their rate on the bus against
# the line rate of the frames sent (from the model's bus records, stuff
# bits included) and against the nominal one, 2000 sent back to back by the
# model's peer (delivered to vcan0, in order, overruns), the CPU share at 1000 frames/s received
# and at 1000 frames/s transmitted. Booted with -icount shift=3,sleep=off:
# virtual time, the same figures whatever the host does. Checks only what
# must hold: nothing lost silently, order kept.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

N=2000

modprobe can-raw && modprobe vcan && vcan_up vcan0 72 || exit 1

# --- the model itself ------------------------------------------------------
# A load that fails at either node's registration unwinds: refused, no
# node left, and the next load works.
for nth in 1 2; do
	expect "a load failing at registration $nth is refused and leaves no node" \
		"refused, no node" "$(insmod $MODEL fail_register=$nth 2>/dev/null &&
			echo loaded || echo refused), $(ls /dev/TAVREN_CAN1 $BUS 2>/dev/null || echo no node)"
	rmmod sja1000_timed 2>/dev/null
done
insmod $MODEL || exit 1
sja1000-timed-probe >/tmp/probe 2>&1
probe_status=$?
grep '^bench:' /tmp/probe
grep -v '^bench:' /tmp/probe | sed 's/^/# /'
result $probe_status "the timed model's own checks (sja1000-timed-probe)" \
	"$(grep -v '^ok' /tmp/probe)"
rmmod sja1000_timed

# The measuring reader of vcan0 (reader_start, board.sh) just below the
# bridge's real-time priority (on one CPU a normal reader would be kept off
# it during a burst).
# shellcheck disable=SC2034 # dump_start's (board.sh)
DUMP_PRIO=$(($(sed -n 's/^CPUSchedulingPriority=//p' $UNIT) - 1))

for rate in 125000 500000 1000000; do
	insmod $MODEL || exit 1
	bridge_start /tmp/bridge-$rate.log --bitrate $rate vcan0 || exit 1
	sed "s/^/# /" /tmp/bridge-$rate.log

	canbench load "$rate bit/s: tavren-cand idle" vcan0 0 3 $BRIDGE_PID

	# Frames always waiting on vcan0 (never more than 64 ahead of the
	# bus, so no socket overflows): how fast the bridge sends them.
	canbench buslog "frames kept waiting" $BUS $N $rate vcan0 64 | tee /tmp/tx
	expect "$rate bit/s: $N frames kept waiting on vcan0 all go on the bus, in order" \
		"got=$N missing=0 disorder=0" "$(grep -o 'got=.* disorder=[0-9]*' /tmp/tx)"

	# All at once: what the bridge's socket (the unit's default size) does
	# not hold is dropped by the kernel, and the bridge must count it.
	canbench burst vcan0 $N
	canbench buslog "$N written to vcan0 at once" $BUS $N $rate | tee /tmp/tx
	kill -USR1 $BRIDGE_PID
	usleep 200000
	dropped=$(sed -n 's/.*, \([0-9]*\) dropped by the kernel before.*/\1/p' /tmp/bridge-$rate.log | tail -n1)
	echo "bench: transmit at $rate bit/s, $N written to vcan0 at once: the bridge counted ${dropped:-?} dropped by the kernel before it read them"
	expect "$rate bit/s: $N written at once: in order, every frame on the bus or counted as dropped by the bridge" \
		"yes" "$(awk -F'[ =]' -v n=$N -v d="${dropped:-0}" '{
			for (i = 1; i < NF; i++) v[$i] = $(i + 1)
			print (v["disorder"] == 0 && v["got"] + d == n) ? "yes" : "no" }' /tmp/tx)"

	# Back to back from the peer: every frame reaches vcan0, or the model
	# counted the ones its FIFO dropped and the bridge reported overflows.
	before=$(cat $PARAMS/overruns)
	reader_start v vcan0
	canbench burst $BUS $N
	got=$(dump_stop v | seq_check)
	dropped=$(($(cat $PARAMS/overruns) - before))
	echo "bench: receive at $rate bit/s: $N back-to-back frames from the bus: vcan0 $got; the model's FIFO dropped $dropped"
	expect "$rate bit/s: back-to-back reception in order, every frame not delivered dropped by the FIFO, overruns reported" \
		"yes" "$(echo "$got" | awk -F'[ =]' -v n=$N -v d=$dropped '{
			print ($6 == 0 && $2 + d == n && (d == 0 || $4 > 0)) ? "yes" : "no" }')"

	# The loads, with what the bus carried meanwhile (a bridge slower than
	# the offered load shows it here).
	for load in "received:$BUS:received" "transmitted:vcan0:transmitted"; do
		count=$PARAMS/${load##*:}
		before=$(cat $count)
		canbench load "$rate bit/s: tavren-cand 1000 frames/s ${load%%:*}" \
			"$(echo $load | cut -d: -f2)" 1000 3 $BRIDGE_PID
		echo "bench: $rate bit/s: ...meanwhile $(($(cat $count) - before)) frames ${load%%:*} on the bus in 3 s"
	done

	bridge_stop TERM
	expect "$rate bit/s: the bridge stops with status 0" "0" "$BRIDGE_STATUS"
	tail -n1 /tmp/bridge-$rate.log | sed "s/^/# /"
	rmmod sja1000_timed
done

report_end

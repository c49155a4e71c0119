#!/bin/sh
# tavren-cand against the timed SJA1000 model (sja1000_timed.ko, standing
# in for TAVREN_CAN1: frames hold the bus for their bits, the receive FIFO
# fills at the bus's rate, a register access costs 1 us), the board's
# kvaser_pci cards left unused. First the model's own checks
# (sja1000-timed-probe), then for 125k, 500k and 1M the bridge as its
# unit runs it (as_unit), on a freshly loaded model each time, and its
# figures as "bench:" lines: the CPU share idle, 2000 8-byte frames sent
# on vcan0 at once (their rate on the bus against the line rate, from the
# model's bus times), 2000 sent back to back by the model's peer (delivered
# to vcan0, in order, overruns), the CPU share at 1000 frames/s received
# and at 1000 frames/s transmitted. Booted with -icount shift=3,sleep=off:
# virtual time, the same figures whatever the host does. Checks only what
# must hold: nothing lost silently, order kept.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

MODEL=/vboard/can-board/sja1000_timed.ko
BUS=/dev/sja1000-timed-bus
PARAMS=/sys/module/sja1000_timed/parameters
N=2000

echo $DUMP_RMEM >/proc/sys/net/core/rmem_max &&
	echo $DUMP_RMEM >/proc/sys/net/core/rmem_default &&
	modprobe can-raw && modprobe vcan && vcan_up vcan0 72 || exit 1

# --- the model itself ------------------------------------------------------
insmod $MODEL || exit 1
sja1000-timed-probe >/tmp/probe 2>&1
probe_status=$?
sed 's/^/# /' /tmp/probe
result $probe_status "the timed model's own checks (sja1000-timed-probe)" \
	"$(grep -v '^ok' /tmp/probe)"
rmmod sja1000_timed

# The measuring reader of vcan0 just below the bridge's real-time priority
# (on one CPU a normal reader would be kept off it during a burst), with
# the large receive buffer of rmem_default.
DUMP_PRIO=$(($(sed -n 's/^CPUSchedulingPriority=//p' $UNIT) - 1))

for rate in 125000 500000 1000000; do
	insmod $MODEL || exit 1
	bridge_start /tmp/bridge-$rate.log --bitrate $rate vcan0 || exit 1
	sed "s/^/# /" /tmp/bridge-$rate.log

	canbench load "$rate bit/s: tavren-cand idle" vcan0 0 3 $BRIDGE_PID

	# All at once on vcan0: the bridge's socket queues them, the bus
	# shows how fast they leave.
	canbench burst vcan0 $N
	canbench buslog $BUS $N $rate
	result $? "$rate bit/s: $N frames sent on vcan0 at once all go on the bus, in order"

	# Back to back from the peer: every frame reaches vcan0, or the model
	# counted the ones its FIFO dropped and the bridge reported overflows.
	before=$(cat $PARAMS/overruns)
	dump_start v vcan0
	canbench burst $BUS $N
	got=$(dump_stop v | seq_check)
	dropped=$(($(cat $PARAMS/overruns) - before))
	echo "bench: receive at $rate bit/s: $N back-to-back frames from the bus: vcan0 $got; the model's FIFO dropped $dropped"
	expect "$rate bit/s: back-to-back reception in order, every frame not delivered dropped by the FIFO, overruns reported" \
		"yes" "$(echo "$got" | awk -F'[ =]' -v n=$N -v d=$dropped '{
			print ($6 == 0 && $2 + d == n && (d == 0 || $4 > 0)) ? "yes" : "no" }')"

	canbench load "$rate bit/s: tavren-cand 1000 frames/s received" $BUS 1000 3 $BRIDGE_PID
	canbench load "$rate bit/s: tavren-cand 1000 frames/s transmitted" vcan0 1000 3 $BRIDGE_PID

	bridge_stop TERM
	expect "$rate bit/s: the bridge stops with status 0" "0" "$BRIDGE_STATUS"
	tail -n1 /tmp/bridge-$rate.log | sed "s/^/# /"
	rmmod sja1000_timed
done

report_end

#!/bin/sh
# tavren-cand's error paths against the timed SJA1000 model
# (sja1000_timed.ko in place of TAVREN_CAN1), whose bus faults QEMU's
# controller cannot produce: the controller alone on the bus (no
# acknowledgement: error-passive, the transmit timeout and its abort), bit
# errors up to bus-off and the restart after restart-ms, stuff errors in
# received frames reported as error frames (berr-reporting), a one-shot
# transmission that fails. The bridge runs as its unit runs it (as_unit),
# at 500 kbit/s, on a freshly loaded model each time; what it says on
# vcan0 is read with candump -L. The fault controls are the model's
# parameters (sja1000_timed.c).
. /vboard/lib/report.sh
. /vboard/can-board/board.sh


modprobe can-raw && modprobe vcan && vcan_up vcan0 || exit 1

# up LOG ARGS...: a fresh model and the bridge on it with ARGS, vcan0's
# frames dumped into /tmp/e.log.
up() {
	log=$1
	shift
	insmod $MODEL || exit 1
	bridge_start "$log" --bitrate 500000 "$@" vcan0 || exit 1
	dump_start e vcan0
}

# down: the bridge stopped (TERM), the model unloaded; the frames candump
# saw on vcan0 in /tmp/e.frames, one "ID#DATA" a line.
down() {
	dump_stop e >/tmp/e.frames
	bridge_stop TERM
	rmmod sja1000_timed
}

# errors KIND: the error frames of a kind in /tmp/e.frames (their classes
# in the identifier, CAN_ERR_FLAG set).
errors() {
	grep -c "^$1#" /tmp/e.frames
}

# --- alone on the bus ------------------------------------------------------
# Each attempt ends in an ACK error; TEC goes up to 128, error passive,
# and stays there. After 1000 ms the bridge aborts: its line on standard
# error and a CAN_ERR_TX_TIMEOUT error frame. Reported with berr-reporting
# as bus errors: "other" at the ACK slot, while transmitting. Acknowledged
# again, the next frame goes on the bus and TEC 127 is error-warning.
up /tmp/alone.log --berr-reporting
echo N >$PARAMS/peer_ack
cansend vcan0 123#11
sleep 2
expect_line "alone on the bus: the transmission is aborted after 1000 ms" \
	"tavren-cand: transmission not completed in 1000 ms, aborted" \
	"$(cat /tmp/alone.log)"
expect "...nothing went on the bus" 0 "$(cat $PARAMS/transmitted)"
echo Y >$PARAMS/peer_ack
cansend vcan0 124#22
sleep 1
expect "...acknowledged again, the next frame goes on the bus" 1 \
	"$(cat $PARAMS/transmitted)"
kill -USR1 $BRIDGE_PID
usleep 200000
down
sed 's/^/# /' /tmp/e.frames
# The state and timeout error frames in order: CRTL|CNT 20000204 (data[1]
# TX_WARNING 08, TX_PASSIVE 20; data[6] TEC), TX_TIMEOUT 20000001.
# Error-warning on the way up may come or not, as the bridge's polls fall.
expect_match "...error frames: error passive at TEC 128, the transmit timeout, error-warning at TEC 127 after the frame sent" \
	'^(warning 9[6-9] |warning 1[01][0-9] |warning 12[0-7] )?passive 128 timeout warning 127 $' \
	"$(awk -F'#' '$1 == "20000001" { printf "timeout " }
		$1 == "20000204" { s = substr($2, 3, 2)
			printf "%s %d ", s == "08" ? "warning" : s == "20" ? "passive" : s,
				("0x" substr($2, 13, 2)) + 0 }' /tmp/e.frames)"
# Bus errors: PROT|BUSERROR 20000088 (data[2] TX 80 with UNSPEC 00,
# data[3] the location, ACK 19).
expect "...bus errors reported, each an ACK error of the transmitter" "yes" \
	"$(n=$(errors 20000088) ack=$(grep -c '^20000088#0000801900000000$' /tmp/e.frames)
		[ "$n" -gt 0 ] && [ "$n" = "$ack" ] && echo yes || echo "no: $n, $ack of them ACK")"
expect_match "...counted: 1 transmit timeout, bus errors" \
	' 1 transmitted, .* 1 transmit timeouts, 0 bus-off .*, [1-9][0-9]* bus errors, 0 arbitration lost(;.*)?$' \
	"$(tail -n1 /tmp/alone.log)"

# --- bus-off and restart-ms ------------------------------------------------
# 32 attempts with a bit error: TEC 256, bus-off (CAN_ERR_BUSOFF), the
# frame lost; restarted after restart-ms 100 and the model's recovery
# (128 x 11 bits), reported (CAN_ERR_RESTARTED); then frames go out again.
up /tmp/off.log --restart-ms 100
echo 32 >$PARAMS/tx_errors
cansend vcan0 123#11
sleep 1
cansend vcan0 124#22
sleep 1
kill -USR1 $BRIDGE_PID
usleep 200000
down
sed 's/^/# /' /tmp/e.frames
expect "bus-off after 32 bit errors, restarted, then the next frame sent" \
	"20000040#0000000000000000 20000100#0000000000000000|1" \
	"$(grep -E '^(20000040|20000100)#' /tmp/e.frames | tr '\n' ' ' | sed 's/ $//')|$(sed -n 's/.* \([0-9]*\) transmitted, .*/\1/p' /tmp/off.log | tail -n1)"
expect "...the restart 100 ms or more after the bus-off" "yes" \
	"$(awk '$3 ~ /^20000040#/ { off = substr($1, 2) + 0 }
		$3 ~ /^20000100#/ { up = substr($1, 2) + 0 }
		END { print (off && up - off >= 0.1) ? "yes" : "no: " off " " up }' /tmp/e.log)"
expect_match "...counted: 1 bus-off, its pending transmission lost" \
	' 1 bus-off \(1 pending transmissions lost\)' "$(tail -n1 /tmp/off.log)"

# --- errors in received frames ---------------------------------------------
# The peer's frame meets 3 stuff errors in our receiver, which destroys it
# each time; the peer repeats it, and it reaches vcan0 once. With
# berr-reporting the errors become error frames: stuff error (data[2] 04)
# in the data field (data[3] 0a), received (no TX bit).
up /tmp/rx.log --berr-reporting
echo 3 >$PARAMS/rx_errors
canbench burst $BUS 1
sleep 1
kill -USR1 $BRIDGE_PID
usleep 200000
down
sed 's/^/# /' /tmp/e.frames
expect "stuff errors in a received frame: the frame once on vcan0" "1" \
	"$(grep -c '^000#' /tmp/e.frames)"
expect "...the errors as error frames, each a stuff error in the data field" "yes" \
	"$(n=$(errors 20000088) stuff=$(grep -c '^20000088#0000040A00000000$' /tmp/e.frames)
		[ "$n" -gt 0 ] && [ "$n" = "$stuff" ] && echo yes || echo "no: $n, $stuff of them stuff errors")"
expect "...no state change (REC 3 at most)" 0 "$(errors 20000204)"

# --- one-shot --------------------------------------------------------------
# Alone on the bus with one-shot: a single attempt, failed and counted; no
# transmit timeout.
up /tmp/once.log --one-shot
echo N >$PARAMS/peer_ack
cansend vcan0 123#11
sleep 1
expect "one-shot alone on the bus: one attempt (one bus error), nothing sent" \
	"1 0" "$(cat $PARAMS/bus_errors) $(cat $PARAMS/transmitted)"
kill -USR1 $BRIDGE_PID
usleep 200000
down
expect_match "...counted as failed, no transmit timeout" \
	' 0 transmitted, .* 0 transmit timeouts, .*, 1 failed \(one-shot\)(;.*)?$' \
	"$(tail -n1 /tmp/once.log)"

report_end

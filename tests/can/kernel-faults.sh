#!/bin/sh
# tavren_sja1000's error paths against the timed SJA1000 model's bus faults
# (the driver built to drive it, as in can.kernel-bench), which QEMU's
# controller cannot produce; what the kernel's SJA1000 core makes of them is
# what a mainline user sees: the interface's state and counters in
# "ip -d -s link show", its error frames on a candump reader. At 500 kbit/s,
# on a freshly loaded model and driver each time: the controller alone on the
# bus (error-warning, error-passive, back when acknowledged), bit errors up
# to bus-off with restart-ms and without (restarted by hand), bus errors with
# berr-reporting (the error code capture's type and location), one-shot.
. /vboard/lib/report.sh
. /vboard/can-board/board.sh

RATE=500000

modprobe can-raw && modprobe can-dev && modprobe sja1000 || exit 1

# up [SETTING...]: a fresh model and driver, KIF up with the ip link
# SETTINGs, its frames (error frames too) dumped into /tmp/k.log.
up() {
	driver_up $RATE -- "$@" || exit 1
	dump_start k "$KIF"
}

# down: the dump stopped (its error frames decoded in /tmp/k.errors, its
# frames in /tmp/k.frames), the driver and model unloaded.
down() {
	dump_stop k >/tmp/k.frames
	decode </tmp/k.frames >/tmp/k.errors
	sed 's/^/# /' /tmp/k.errors
	driver_down
}

# decode: of "ID#DATA" lines, the error frames, one a line: their classes
# (crtl, prot, busoff, restarted, cnt, ...), data[1] (the controller's
# state: warning, passive, active), data[2] and data[3] (the protocol
# error's type and location, in hex) and TEC/REC (data[6] and data[7]).
decode() {
	awk -F'#' 'length($1) == 8 && substr($1, 1, 1) == "2" {
		id = ("0x" substr($1, 2)) + 0
		d1 = ("0x" substr($2, 3, 2)) + 0
		line = ""
		split("1 timeout 4 crtl 8 prot 64 busoff 128 buserror 256 restarted 512 cnt", c, " ")
		for (i = 1; i < 14; i += 2)
			if (int(id / c[i]) % 2)
				line = line c[i + 1] ","
		st = d1 == 8 || d1 == 4 ? "warning" : d1 == 32 || d1 == 16 ? "passive" : d1 == 64 ? "active" : "-"
		printf "%s %s prot=%s/%s tec=%d rec=%d\n", line, st, substr($2, 5, 2), substr($2, 7, 2),
			("0x" substr($2, 13, 2)) + 0, ("0x" substr($2, 15, 2)) + 0
	}'
}

# link KEY...: the interface's figures from ip -d -s link show: state, tec,
# rec, restart_ms, restarts, bus_errors, warnings, passives, bus_offs,
# rx_packets, rx_errors, tx_packets, tx_errors, tx_dropped.
link() {
	$IP -d -s link show "$KIF" | awk -v keys="$*" '
	/ can .*state / {
		for (i = 1; i < NF; i++) {
			if ($i == "state") v["state"] = $(i + 1)
			if ($i == "tx" && $(i - 1) == "(berr-counter") v["tec"] = $(i + 1)
			if ($i == "rx" && v["tec"] != "") { v["rec"] = $(i + 1); sub(/\)/, "", v["rec"]) }
			if ($i == "restart-ms") v["restart_ms"] = $(i + 1)
		}
	}
	stats { v["restarts"] = $1; v["bus_errors"] = $2; v["warnings"] = $4
		v["passives"] = $5; v["bus_offs"] = $6; stats = 0 }
	/re-started/ { stats = 1 }
	rx { v["rx_packets"] = $2; v["rx_errors"] = $3; rx = 0 }
	tx { v["tx_packets"] = $2; v["tx_errors"] = $3; v["tx_dropped"] = $4; tx = 0 }
	/RX: *bytes/ { rx = 1 }
	/TX: *bytes/ { tx = 1 }
	END { n = split(keys, k, " ")
		for (i = 1; i <= n; i++) printf "%s%s=%s", (i > 1 ? " " : ""), k[i], v[k[i]] }'
}

# --- alone on the bus ------------------------------------------------------
# Each attempt ends in an ACK error, TEC +8: error-warning at 96,
# error-passive at 128, where ACK errors count no more; the frame is tried
# again and again, the queue held. Acknowledged again, it goes out
# (TEC 127: error-warning), and after 32 more TEC 95 is error-active. The
# four attempts from 96 to 128 take less than a poll interval: a poll may
# see both changes at once and report error-passive only.
up
echo N >$PARAMS/peer_ack
cansend "$KIF" 123#11
sleep 1
$IP -d -s link show "$KIF" | sed 's/^/# /'
expect "alone on the bus: error-passive at TEC 128, nothing on the bus" \
	"state=ERROR-PASSIVE tec=128 rec=0 passives=1 bus_offs=0 tx_packets=0|0" \
	"$(link state tec rec passives bus_offs tx_packets)|$(cat $PARAMS/transmitted)"
echo Y >$PARAMS/peer_ack
sleep 1
expect "...acknowledged again: the frame sent, TEC 127, error-warning" \
	"state=ERROR-WARNING tec=127 tx_packets=1|1" \
	"$(link state tec tx_packets)|$(cat $PARAMS/transmitted)"
i=0
while [ $i -lt 32 ]; do
	cansend "$KIF" 124#22
	i=$((i + 1))
done
sleep 1
expect "...32 more sent: TEC 95, error-active" \
	"state=ERROR-ACTIVE tec=95 tx_packets=33" "$(link state tec tx_packets)"
warnings=$(link warnings)
down
expect_match "...error frames (CRTL|CNT): warning at 96 or not, passive at 128, warning at 127, active at 95" \
	'^(crtl,cnt, warning tec=(9[6-9]|1[01][0-9]|12[0-7])\|)?crtl,cnt, passive tec=128\|crtl,cnt, warning tec=127\|crtl,cnt, active tec=95$' \
	"$(awk '{ print $1, $2, $4 }' /tmp/k.errors | paste -s -d'|')"
# The core counts a state entered from below only (passive to warning is
# not an error-warning counted).
expect "...ip's error-warn counts the frames to warning from active" \
	"warnings=$(awk 'BEGIN { s = "active" }
		$2 == "warning" && s == "active" { n++ }
		$2 != "-" { s = $2 }
		END { print n + 0 }' /tmp/k.errors)" "$warnings"

# --- bus-off, restart-ms ---------------------------------------------------
# 32 attempts with a bit error: TEC 256, bus-off (CAN_ERR_BUSOFF); after
# restart-ms 100 the core restarts the controller (CAN_ERR_RESTARTED), its
# pending frame dropped, and the next frame goes out.
up restart-ms 100
expect "restart by hand with restart-ms set: refused" "Invalid argument" \
	"$($IP link set "$KIF" type can restart 2>&1 | sed 's/.*: //')"
echo 32 >$PARAMS/tx_errors
cansend "$KIF" 123#11
sleep 1
cansend "$KIF" 124#22
sleep 1
$IP -d -s link show "$KIF" | sed 's/^/# /'
expect "bus-off after 32 bit errors, restarted after restart-ms, the next frame sent" \
	"state=ERROR-ACTIVE restart_ms=100 restarts=1 passives=1 bus_offs=1 tx_packets=1 tx_dropped=1|1" \
	"$(link state restart_ms restarts passives bus_offs tx_packets tx_dropped)|$(cat $PARAMS/transmitted)"
down
# Bus-off carries no counters (CAN_ERR_BUSOFF alone); the end of the
# chip's bus-off recovery after the restart (EI, BS clear) gives one more
# error frame with the counters only, the state unchanged.
expect_match "...error frames: (warning,) passive, bus-off, restarted, the counters at the recovery's end" \
	'^(crtl,cnt, warning tec=(9[6-9]|1[0-2][0-9])\|)?crtl,cnt, passive tec=(1[2-9][0-9]|2[0-4][0-9]|25[0-5])\|busoff, - tec=0\|restarted, - tec=0\|cnt, - tec=0$' \
	"$(awk '{ print $1, $2, $4 }' /tmp/k.errors | paste -s -d'|')"
expect "...restarted 100 ms or more after the bus-off" "yes" \
	"$(awk -F'[ #]' '$3 ~ /^20000040$/ { off = substr($1, 2) + 0 }
		$3 ~ /^20000100$/ { up = substr($1, 2) + 0 }
		END { print (off && up - off >= 0.1) ? "yes" : "no: " off " " up }' /tmp/k.log)"

# --- bus-off, no restart-ms ------------------------------------------------
# Bus-off stays until "ip link set ... type can restart"; a restart asked
# for while not bus-off is refused (EBUSY), as it is with restart-ms set
# (EINVAL).
up
expect "restart while error-active: refused" "Device or resource busy" \
	"$($IP link set "$KIF" type can restart 2>&1 | sed 's/.*: //')"
echo 32 >$PARAMS/tx_errors
cansend "$KIF" 123#11
sleep 1
expect "bus-off with no restart-ms: still bus-off after 1 s" \
	"state=BUS-OFF restarts=0 bus_offs=1" "$(link state restarts bus_offs)"
$IP link set "$KIF" type can restart
sleep 1
cansend "$KIF" 124#22
sleep 1
expect "...restarted by hand: error-active, the next frame sent" \
	"state=ERROR-ACTIVE restarts=1 tx_packets=1|1" \
	"$(link state restarts tx_packets)|$(cat $PARAMS/transmitted)"
down
expect "...the error frames: bus-off, then restarted" "busoff,|restarted," \
	"$(grep -oE '^(busoff|restarted),' /tmp/k.errors | paste -s -d'|')"

# --- berr-reporting --------------------------------------------------------
# Alone on the bus, the ACK errors as bus error frames: PROT|BUSERROR, the
# type unspecified with the TX bit (data[2] 80), at the ACK slot (data[3]
# 19), each counted as a bus error and a TX error. The chip captures an
# error in ECC only once the last one was read, and a poll reads it once:
# at most one bus error a poll, fewer than the bus had. Then 3 stuff errors
# in a frame of the peer's: the frame received once, the errors reported as
# stuff errors (data[2] 04) in the data field (data[3] 0a), counted as RX
# errors.
up berr-reporting on
echo N >$PARAMS/peer_ack
cansend "$KIF" 123#11
sleep 1
echo Y >$PARAMS/peer_ack
sleep 1
$IP -d -s link show "$KIF" | sed 's/^/# /'
attempts=$(cat $PARAMS/bus_errors)
tx_berr=$(link bus_errors | sed 's/.*=//')
expect "alone with berr-reporting: bus errors counted, each a TX error, as many as the bus had or fewer" \
	"tx_errors=$tx_berr tx_packets=1|yes" \
	"$(link tx_errors tx_packets)|$([ "$tx_berr" -gt 0 ] && [ "$tx_berr" -le "$attempts" ] && echo yes || echo "no: $tx_berr of $attempts")"
echo 3 >$PARAMS/rx_errors
canbench burst $BUS 1
sleep 1
rx_berr=$(($(link bus_errors | sed 's/.*=//') - tx_berr))
expect "...3 stuff errors in a received frame: the frame once, 1 to 3 bus errors, each an RX error" \
	"rx_errors=$rx_berr rx_packets=1|yes" \
	"$(link rx_errors rx_packets)|$([ "$rx_berr" -ge 1 ] && [ "$rx_berr" -le 3 ] && echo yes || echo "no: $rx_berr")"
down
expect "...a bus error frame for each counted while transmitting: ACK slot, TX" \
	"$tx_berr" "$(grep -c 'prot,buserror,.* prot=80/19 ' /tmp/k.errors)"
expect "...a bus error frame for each counted while receiving: stuff error, data field" \
	"$rx_berr" "$(grep -c 'prot,buserror,.* prot=04/0A ' /tmp/k.errors)"
expect "...the frame received once" "1" "$(grep -c '^000#' /tmp/k.frames)"

# --- one-shot ---------------------------------------------------------------
# Alone on the bus with one-shot: a single attempt, counted as a TX error,
# not retried; the queue goes on, the next frame (acknowledged) goes out.
up one-shot on
echo N >$PARAMS/peer_ack
cansend "$KIF" 123#11
sleep 1
expect "one-shot alone on the bus: one attempt, nothing sent, a TX error" \
	"1 0|tx_packets=0 tx_errors=1" \
	"$(cat $PARAMS/bus_errors) $(cat $PARAMS/transmitted)|$(link tx_packets tx_errors)"
echo Y >$PARAMS/peer_ack
cansend "$KIF" 124#22
sleep 1
expect "...the next frame sent" "1|tx_packets=1 tx_errors=1" \
	"$(cat $PARAMS/transmitted)|$(link tx_packets tx_errors)"
down

report_end

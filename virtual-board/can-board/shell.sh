#!/bin/sh
# The CAN board for a person at the console: can0 (mainline kvaser_pci) at
# 500 kbit/s, paced to its bit rate, the other card served by TAVREN_CAN1
# and tavren-cand bridged to vcan0, then a shell with the board's profile
# ('exit' powers the board off), or with arguments the shell command they
# make up.
. /vboard/can-board/board.sh

board_up 500000 || exit 1
# The socket buffers as a Debian install has them, for the bridge and what
# a person runs.
echo $DEBIAN_RMEM >/proc/sys/net/core/rmem_max &&
	echo $DEBIAN_RMEM >/proc/sys/net/core/rmem_default || exit 1
vcan_up vcan0 72 || exit 1
insmod $KO io=$BRIDGE_IO || exit 1
bridge_start /tmp/tavren-cand.log vcan0 || exit 1
cat /tmp/tavren-cand.log
cat <<EOS

The CAN board: can0 is the mainline driver's card, vcan0 is bridged by
tavren-cand (pid $BRIDGE_PID, log /tmp/tavren-cand.log) to the other card
(TAVREN_CAN1 io=$BRIDGE_IO) on the same emulated bus, at 500 kbit/s.
can-utils are here (isotpsend/isotprecv, j1939cat, canfdtest, canplayer...),
modprobe can-isotp, can-j1939 and can-gw work, ip and tc are iproute2's,
man tavren-cand shows its page. Try:
  candump vcan0 &   cansend can0 123#DEADBEEF
  candump can0 &    cansend vcan0 1ABCDE12#0102
  cangen can0 -g 1 -n 20      ip -details -statistics link show can0
What this bus does that a real one does not (QEMU's SJA1000 model):
- a frame reaches every card inside the sender's register write, with no
  bit timing, acknowledgement or errors: can0 is paced by a tbf qdisc to
  the line rate of 8-byte extended frames (can_pace can0 after changing its
  bit rate; tc qdisc del dev can0 root takes it off);
- a remote frame with a DLC above 0 garbles every card's receive FIFO
  until the next boot: send RTR frames with DLC 0 only (cansend can0 123#R).
'exit' powers the board off (Ctrl-A X quits QEMU).

EOS
[ $# -eq 0 ] || exec /bin/sh -c ". /etc/profile; $*"
exec /bin/sh -l

#!/bin/sh
# The CAN board for a person at the console: can0 (mainline kvaser_pci) at
# 500 kbit/s, the other card served by TAVREN_CAN1 and tavren-cand bridged
# to vcan0, then a shell ('exit' powers the board off), or with arguments
# the shell command they make up.
. /vboard/can-board/board.sh

board_up 500000 || exit 1
vcan_up vcan0 72 || exit 1
insmod $KO io=$BRIDGE_IO || exit 1
bridge_start /tmp/tavren-cand.log vcan0 || exit 1
cat /tmp/tavren-cand.log
cat <<EOS

The CAN board: can0 is the mainline driver's card, vcan0 is bridged by
tavren-cand (pid $BRIDGE_PID, log /tmp/tavren-cand.log) to the other card
(TAVREN_CAN1 io=$BRIDGE_IO) on the same emulated bus. Try:
  candump vcan0 &   cansend can0 123#DEADBEEF
  candump can0 &    cansend vcan0 1ABCDE12#0102
  cangen can0 -g 1 -n 20      /usr/local/bin/ip -details link show can0
'exit' powers the board off (Ctrl-A X quits QEMU).

EOS
[ $# -eq 0 ] || exec /bin/sh -c "$*"
exec /bin/sh -l

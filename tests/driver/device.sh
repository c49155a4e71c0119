#!/bin/sh
# TAVREN_CAN1 in the booted kernel: the node, register access through the
# debug ports (at the default base and at a moved one), the log lines, unloading while open, load/unload cycles,
# the cost of a register read, and the rate limit of the open and close lines.
. /vboard/lib/report.sh
. /vboard/can/lib.sh

expect "nothing registered before the load" "" "$(can_state)"

klog_mark
expect "load succeeds" "load: 0" "$(canprobe load $KO)"
expect "load logs its two debug lines" "$LOAD_LOG" "$(klog)"
major=$(can_major)
expect "node, class, device, ports and major are registered" \
	"$(loaded_state "$major")" "$(can_state)"

# Other users: neither another uid nor a member of group root may open it.
klog_mark
for who in 65534:65534 1000:0; do
	expect "uid:gid $who cannot open the node" "open O_RDONLY: -13
open O_WRONLY: -13
open O_RDWR: -13" "$(canprobe open-as $who /dev/TAVREN_CAN1)"
done
expect "refused opens log nothing" "" "$(klog)"

# One open: reads and writes reach port 0xE70 + length; debug ports answer
# 0x11 (0xE70), 0x22 (0xE72), 0x33 (0xE8F); 0xE71 has nothing behind it.
# The host checks afterwards which bytes reached which port.
klog_mark
expect "register reads and writes" \
"r0 ret=0 byte=0x11 tail=intact
r2 ret=0 byte=0x22 tail=intact
r31 ret=0 byte=0x33 tail=intact
r1 ret=0 byte=0xff tail=intact
r32 ret=-1 errno=22 byte=0xa5 tail=intact
r4096 ret=-1 errno=22 byte=0xa5 tail=intact
w0=41 ret=0
w2=424344 ret=0
w31=5a ret=0
w1=77 ret=0
w32=99 ret=-1 errno=22
w4096=98 ret=-1 errno=22
R2 ret=-1 errno=14
W0 ret=-1 errno=14
W31 ret=-1 errno=14
pos=0" "$(canprobe io r0 r2 r31 r1 r32 r4096 w0=41 w2=424344 w31=5a w1=77 \
	w32=99 w4096=98 R2 W0 W31)"
expect "one open and one close leave one debug line each" "$OPEN_LOG
$CLOSE_LOG" "$(klog)"

# Unloading while a file is open is refused by the kernel.
klog_mark
exec 3<>/dev/TAVREN_CAN1
# The open file holds the cdev's and the file operations' references on the
# module, and the driver's own from open.
expect "an open file holds three module references" "3" \
	"$(cat /sys/module/TAVREN_CAN1/refcnt)"
expect "unloading while open is refused" "unload: -11" \
	"$(canprobe unload TAVREN_CAN1)"
expect "...and the module stays registered" "devices: $major TAVREN_CAN1" \
	"$(can_state | grep '^devices:')"
exec 3>&-
expect "close gives every reference back" "0" \
	"$(cat /sys/module/TAVREN_CAN1/refcnt)"
expect "open and close are logged, the refused unload is not" "$OPEN_LOG
$CLOSE_LOG" "$(klog)"

klog_mark
expect "unload succeeds" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect "unload logs its two debug lines" "$UNLOAD_LOG" "$(klog)"
expect "nothing registered after the unload" "" "$(can_state)"

# Repeated cycles: each load registers everything afresh, each unload
# leaves nothing behind.
cycles=25
klog_mark
got=
want=
i=0
while [ $i -lt $cycles ]; do
	want="$want
$i load: 0 r0 ret=0 byte=0x11 tail=intact unload: 0 left:"
	l=$(canprobe load $KO)
	m=$(can_major)
	if [ "$(can_state)" != "$(loaded_state "$m")" ]; then
		l="$l (state: $(can_state | tr '\n' ';'))"
	fi
	r=$(canprobe io r0 | head -n1)
	u=$(canprobe unload TAVREN_CAN1)
	got="$got
$i $l $r $u left:$(can_state | tr '\n' ';')"
	i=$((i + 1))
done
expect "$cycles load/unload cycles leave nothing behind" "$want" "$got"
want=
i=0
while [ $i -lt $cycles ]; do
	want="$want$LOAD_LOG
$OPEN_LOG
$CLOSE_LOG
$UNLOAD_LOG
"
	i=$((i + 1))
done
expect "...and log every step of every cycle" "$(printf '%s' "$want")" "$(klog)"

# Cost of one register read against a pread of the same port on /dev/port.
expect "load for the benchmark" "load: 0" "$(canprobe load $KO)"
canprobe bench 100000 0xE70
expect "benchmark reads agree" "0" "$?"
expect "unload after the benchmark" "unload: 0" "$(canprobe unload TAVREN_CAN1)"


# The io parameter moves the window: at 0xE60, offset 15 is port 0xE6F,
# 16 is 0xE70 and 18 is 0xE72 (the debug ports), 31 is 0xE7F; 32 would
# be 0xE80 and stays refused. The host checks the bytes each port got.
klog_mark
expect "load at io=0xE60" "load: 0" "$(canprobe load $KO io=0xE60)"
major=$(can_major)
expect "...registers the moved window" "devices: $major TAVREN_CAN1
class: TAVREN_CAN1
device: $major:0
ioports: 0e60-0e7f : TAVREN_CAN1
node: char $major:0 mode=0600 uid=0 gid=0
module: TAVREN_CAN1 refs 0" "$(can_state)"
expect "...io is shown read-only" "444 3680" \
	"$(stat -c %a /sys/module/TAVREN_CAN1/parameters/io) $(cat /sys/module/TAVREN_CAN1/parameters/io)"
written=0
echo 3696 2>/dev/null >/sys/module/TAVREN_CAN1/parameters/io || written=1
expect "...and cannot be written, even by root" "1 3680" \
	"$written $(cat /sys/module/TAVREN_CAN1/parameters/io)"
expect "reads and writes reach io + length" \
"r15 ret=0 byte=0x44 tail=intact
r16 ret=0 byte=0x11 tail=intact
r18 ret=0 byte=0x22 tail=intact
r31 ret=0 byte=0xff tail=intact
r32 ret=-1 errno=22 byte=0xa5 tail=intact
w15=63 ret=0
w16=61 ret=0
w18=62 ret=0
w31=64 ret=0
w32=65 ret=-1 errno=22
pos=0" "$(canprobe io r15 r16 r18 r31 r32 w15=63 w16=61 w18=62 w31=64 w32=65)"
expect "unload from io=0xE60" "unload: 0" "$(canprobe unload TAVREN_CAN1)"
expect "...logs as at the default base" "$LOAD_LOG
$OPEN_LOG
$CLOSE_LOG
$UNLOAD_LOG" "$(klog)"
expect "...and leaves nothing" "" "$(can_state)"

# The open and close notices are rate limited, 100 of each per 5 s: a user
# opening the node in a loop cannot push the rest of the kernel log out.
# After a quiet spell the next open is logged again, after the kernel's
# count of the lines it left out (at warning level).
flood=4000
burst=100
expect "load for the flood" "load: 0" "$(canprobe load $KO)"
klog_mark
marker="tavren-can1-device-test: before the flood"
echo "$marker" >/dev/kmsg
i=0
while [ $i -lt $flood ]; do
	exec 3<>/dev/TAVREN_CAN1
	exec 3>&-
	i=$((i + 1))
done
expect "a line logged before $flood opens is still in the log" "1" \
	"$(dmesg | grep -cxF "$marker")"
expect "...which logged the first $burst opens and closes and no more" \
	"$burst $CLOSE_LOG
$burst $OPEN_LOG" "$(klog | sort | uniq -c | sed 's/^ *//')"
expect "...the first ones in turn" "$OPEN_LOG
$CLOSE_LOG
$OPEN_LOG
$CLOSE_LOG" "$(klog | head -n 4)"
klog_mark
sleep 5.5
exec 3<>/dev/TAVREN_CAN1
exec 3>&-
left_out=$((flood - burst))
expect "after a quiet spell an open and a close are logged again" \
	"<4>TAVREN_CAN1_open: $left_out callbacks suppressed
$OPEN_LOG
<4>TAVREN_CAN1_close: $left_out callbacks suppressed
$CLOSE_LOG" "$(klog)"
expect "unload after the flood" "unload: 0" "$(canprobe unload TAVREN_CAN1)"

report_end

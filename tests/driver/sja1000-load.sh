#!/bin/sh
# tavren_sja1000 against the booted kernel's own SJA1000 core (can-dev.ko
# and sja1000.ko of that kernel): with no chip at 0x300 it loads, resolves
# the core's symbols, passes its check of the core's structure layout and
# stops at the chip with its one line and -ENODEV, leaving nothing behind.
. /vboard/lib/report.sh

SJA=/vboard/can/tavren_sja1000.ko
for m in can-dev sja1000; do
	expect "the kernel's $m loads" "load: 0" "$(canprobe load /vboard/can/$m.ko)"
done
dmesg -c >/dev/null
expect "tavren_sja1000 with no chip at 0x300: -ENODEV" "load: -19" \
	"$(canprobe load $SJA io=0x300)"
expect "...its one line: the layout check passed, the chip is missing" \
	"<3>tavren_sja1000: no SJA1000 at 0x300 (its registers read 0xff)" \
	"$(dmesg -r | grep 'tavren_sja1000' | grep -v -e 'taints kernel\.$' -e 'tainting kernel$')"
expect "...nothing left" "" \
	"$(grep tavren_sja1000 /proc/ioports /proc/modules
		[ ! -e /sys/devices/platform/tavren_sja1000 ] || echo "device: platform/tavren_sja1000")"
expect "the core unloads: nothing of ours holds it" "unload: 0" "$(canprobe unload sja1000)"
report_end

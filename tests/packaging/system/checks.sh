#!/bin/bash
# The checks in the booted Debian 12 system (check-system), run by
# board-check.service at each boot, as root, with the results on the second
# serial port. The first boot (our packages installed from the repository
# when the image was made): the module, its node, the bridge under systemd,
# its sandbox, a SIGKILL, the integrator's groups and tools; then a reboot,
# which powers the board off and on again. The second boot (the host's
# shared packages folder now holds a newer build): what came back by
# itself, the power-delay programs with the /dev/TAVREN_IO stand-in loaded
# at boot, the upgrade from the repository; then the board
# reboots to the third: the board switched to the kernel interface
# (tavren_sja1000, the examples of tavren-can1-dkms), and back; the purge;
# then the board powers off.
here=/usr/local/lib/board-check
. "$here/report.sh"
state=/var/lib/board-check
unit=tavren-cand@vcan0.service
release=$(uname -r)
boot=$(cat "$state/boot" 2>/dev/null || echo 1)
io=$(cat "$here/card-io")
# However the checks end, the board powers off: checks that stop early
# show as unfinished, and no boot waits for its time-out.
finished=0
# power TARGET: starts reboot.target or poweroff.target, whatever runs.
power() { systemctl --no-block --job-mode=replace-irreversibly start "$1.target"; }
trap '[ $finished = 1 ] || { echo "# board-check: boot $boot stopped early"; power poweroff; }' EXIT
# end_boot TARGET DOING: the report's end, then TARGET; exits with the
# report's status.
end_boot() {
	report_end
	local outcome=$?
	finished=1
	echo "# board-check: boot $boot finished, $2"
	power "$1"
	exit $outcome
}
echo "# board-check, boot $boot: $(dpkg-query -W -f='${Version}' tavren-cand 2>/dev/null) on $release"

# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_for() {
	local end=$((SECONDS + $1))
	shift
	until "$@"; do
		[ $SECONDS -lt $end ] || return 1
		sleep 0.1
	done
}
mapfile -t PACKAGES <"$here/packages"
prop() { systemctl show -P "$1" "$unit"; }
auto_restart() { [ "$(prop SubState)" = auto-restart ]; }
# running N: the bridge runs and has shown its start line N times this boot.
running() { [ "$(prop SubState)" = running ] && bridged "${1:-1}"; }
# bridged N: the bridge's start line showed N times in this boot's journal.
bridged() { [ "$(journalctl -b -u "$unit" -o cat --no-pager | grep -cE ' bridged to vcan0(,|$)')" -ge "$1" ]; }
has_socket() {
	local fd
	for fd in "/proc/$1/fd"/*; do
		[[ $(readlink "$fd" 2>/dev/null) != socket:* ]] || return 0
	done
	return 1
}
# frame FROM TO FRAME: sends FRAME on FROM, prints what candump saw on TO.
frame() {
	timeout 10 candump -L -n 1 "$2" >/tmp/dump &
	local dump=$!
	wait_for 5 has_socket $dump
	sleep 0.2
	cansend "$1" "$3"
	wait $dump
	awk '{ print $3 }' /tmp/dump
}
# both_ways WHEN [IFNAME]: frames between the mainline card and IFNAME
# (vcan0, the bridge's).
both_ways() {
	local to=${2:-vcan0}
	expect "$1: a frame from the bus ($MAINCAN) reaches $to" "123#DEADBEEF" \
		"$(frame $MAINCAN $to 123#DEADBEEF)"
	expect "$1: a frame sent on $to reaches the bus ($MAINCAN)" "1ABCDE12#0102" \
		"$(frame $to $MAINCAN 1ABCDE12#0102)"
}
# mod: the controller's mode register (0), read as root through the
# register window (canprobe io r0: "r0 ret=0 byte=0xNN ...").
mod() { "$here/canprobe" io r0 | sed -n 's/^r0 ret=0 byte=\(0x[0-9a-f]*\) .*/\1/p'; }
# module_at_boot WHEN: the module of this boot, loaded at boot at the
# integrator's io=, the one DKMS built. On the first boot nothing else
# wants it, so systemd-modules-load loaded it; once the bridge is enabled,
# its unit's modprobe@TAVREN_CAN1 may come first, so then the module is
# loaded and systemd-modules-load (which found it there) succeeded.
module_at_boot() {
	if [ "$1" = "first boot" ]; then
		expect "$1: systemd-modules-load loaded TAVREN_CAN1 at boot" "yes" \
			"$(journalctl -b -t systemd-modules-load -o cat --no-pager |
				grep -qx "Inserted module 'TAVREN_CAN1'" && echo yes || echo no)"
	else
		expect "$1: TAVREN_CAN1 was loaded at boot, systemd-modules-load succeeded" "live success" \
			"$(cat /sys/module/TAVREN_CAN1/initstate 2>&1) $(systemctl show -P Result systemd-modules-load.service)"
	fi
	expect "$1: ...with io= from /etc/modprobe.d ($io)" "$((io))" \
		"$(cat /sys/module/TAVREN_CAN1/parameters/io 2>&1)"
	expect "$1: ...the module DKMS installed for $release, the only one there is" \
		"$(find "/lib/modules/$release/updates/dkms" -name 'TAVREN_CAN1.ko*') 1" \
		"$(modinfo -n TAVREN_CAN1) $(find / -xdev -name 'TAVREN_CAN1.ko*' ! -path "/var/lib/dkms/*" | wc -l)"
	expect "$1: udevd made /dev/TAVREN_CAN1 root:tavren-can 0660" "root:tavren-can 660" \
		"$(stat -c '%U:%G %a' /dev/TAVREN_CAN1 2>&1)"
}

systemctl is-system-running --wait >/dev/null
echo "# $(systemd-analyze time | head -n1)"
expect "systemd is PID 1" "systemd" "$(cat /proc/1/comm)"
# The boot can finish before udevd has worked through the cold-plug events
# (on a busy machine the mainline driver then binds the first card later).
# MAINCAN: the first card's interface (can0, unless the kernel interface
# of the third boot came first).
mainline_up() {
	MAINCAN=$(ls /sys/bus/pci/devices/0000:00:04.0/net 2>/dev/null)
	[ -n "$MAINCAN" ]
}
udevadm settle --timeout=120 || true
wait_for 60 mainline_up || true
echo "# the mainline card's interface: $MAINCAN"
ip link set "$MAINCAN" type can bitrate 500000 && ip link set "$MAINCAN" up
expect "the first card is on the mainline driver, the second card has none" \
	"kvaser_pci none" \
	"$(basename "$(readlink "/sys/bus/pci/devices/0000:00:04.0/driver")") $(
		cat /sys/bus/pci/devices/"$(cat "$here/bridge-card")"/driver_override)"

case $boot in
1)
	version=$(dpkg-query -W -f='${Version}' tavren-can1-dkms)
	expect "DKMS built the module at install, for the running kernel" \
		"TAVREN_CAN1/$version, $release, x86_64: installed" \
		"$(dkms status -m TAVREN_CAN1 2>/dev/null)"
	module_at_boot "first boot"
	expect "systemd-modules-load loaded the /dev/TAVREN_IO stand-in at boot, under its own name" \
		"yes crw------- root:root" \
		"$(journalctl -b -t systemd-modules-load -o cat --no-pager |
			grep -qx "Inserted module 'tavren_io'" && echo yes || echo no) $(
			stat -c '%A %U:%G' /dev/TAVREN_IO 2>&1)"
	expect "the repository is the host's packages folder, shared read-only (9p)" "9p ro yes" \
		"$(findmnt -n -o FSTYPE /srv/packages) $(findmnt -n -o OPTIONS /srv/packages | tr , '\n' | grep -x ro) $(
			[ -f /srv/bsp-repo/dists/bookworm/Release ] && echo yes || echo no)"
	expect "the console keeps the kernel's messages below warnings off it" "4" \
		"$(cut -f1 /proc/sys/kernel/printk)"
	expect "integrator is in tavren-can, sudo and systemd-journal" "sudo systemd-journal tavren-can" \
		"$(id -nG integrator | tr ' ' '\n' | grep -xE 'sudo|systemd-journal|tavren-can' | sort | tr '\n' ' ' | sed 's/ $//')"
	expect "sudo, man, ps and less are there" "4" \
		"$(for c in sudo man ps less; do command -v "$c"; done | wc -l)"
	expect "a member of tavren-can reads the controller's mode register" "0 yes" \
		"$(runuser -u integrator -- "$here/canprobe" io r0 >/tmp/probe; echo "$? $(
			grep -q '^r0 ret=0 byte=0x' /tmp/probe && echo yes || echo no)")"
	expect "another user cannot open /dev/TAVREN_CAN1 (EACCES)" "open: -13" \
		"$(runuser -u visitor -- "$here/canprobe" io r0)"

	systemctl enable --now "$unit" >/tmp/enable.log 2>&1
	expect "systemctl enable --now $unit" "0 active" "$? $(prop ActiveState)"
	wait_for 20 bridged 1 || echo "# the bridge's start line did not show"
	journalctl -b -u "$unit" -o cat --no-pager | sed 's/^/# journal: /'
	both_ways "enabled"
	expect "integrator reads the bridge's journal" "yes" \
		"$(runuser -u integrator -- journalctl -u "$unit" -o cat --no-pager 2>&1 |
			grep -qE ' bridged to vcan0(,|$)' && echo yes || echo no)"

	# The link state is the bus's: vcan0 up (MTU 16: a CAN FD sender is
	# refused at the socket) while the bridge runs; set down, the
	# controller leaves the bus and senders are refused, the bridge going
	# on; set up, it is back.
	link_of() { ip link show "$1" | grep -q '[<,]UP[,>]' && echo up || echo down; }
	expect "vcan0 up while the bridge runs, MTU 16, a CAN FD frame refused" "up mtu 16 refused" \
		"$(link_of vcan0) $(ip link show vcan0 | grep -o 'mtu [0-9]*') $(
			cansend vcan0 '123##1112233445566778899AABB' >/dev/null 2>&1 && echo sent || echo refused)"
	ip link set vcan0 down
	sleep 0.5
	expect "ip link set vcan0 down: the controller in reset mode, the bridge goes on, a sender refused" \
		"0x01 active 0 refused" \
		"$(mod) $(prop ActiveState) $(prop NRestarts) $(
			cansend vcan0 123#01 2>&1 | grep -q 'Network is down' && echo refused || echo sent)"
	ip link set vcan0 up
	sleep 0.5
	expect "ip link set vcan0 up: the controller on the bus again" "0x00" "$(mod)"
	both_ways "after vcan0 went down and up"

	pid=$(prop MainPID)
	uid=$(awk '/^Uid:/ { print $2 }' "/proc/$pid/status")
	expect "the bridge runs as a dynamic user (uid 61184-65519, not in /etc/passwd)" "yes 0" \
		"$([ "$uid" -ge 61184 ] && [ "$uid" -le 65519 ] && echo yes || echo "no ($uid)") $(
			awk -F: -v u="$uid" '$3 == u' /etc/passwd | wc -l)"
	echo "# the bridge's user: $(getent passwd "$uid" | cut -d: -f1) ($uid)"
	expect "...in the group tavren-can" "yes" \
		"$(awk '/^Groups:/ { for (i = 2; i <= NF; i++) print $i }' "/proc/$pid/status" |
			grep -qx "$(getent group tavren-can | cut -d: -f3)" && echo yes || echo no)"
	expect "...with no capabilities at all, and no new privileges" \
		"CapInh 0000000000000000|CapPrm 0000000000000000|CapEff 0000000000000000|CapBnd 0000000000000000|CapAmb 0000000000000000|NoNewPrivs 1" \
		"$(awk '/^(Cap(Inh|Prm|Eff|Bnd|Amb)|NoNewPrivs):/ { sub(":", ""); printf "%s%s %s", sep, $1, $2; sep = "|" }' "/proc/$pid/status")"
	systemd-analyze security --no-pager "$unit" >/tmp/security 2>&1
	# What it leaves exposed, and the verdict.
	grep -E '^(✗|→)' /tmp/security | sed 's/ *$//; s/^/# security: /'
	expect "systemd-analyze security prints the bridge's exposure" "yes" \
		"$(grep -q "Overall exposure level for $unit: [0-9.]*" /tmp/security && echo yes || echo no)"

	# Killed (as by the kernel's OOM killer): the stop command puts the
	# controller in reset mode, then systemd starts the bridge again.
	kill -KILL "$pid"
	if wait_for 10 auto_restart; then
		m=$(mod)
		expect "after SIGKILL the controller is in reset mode (MOD bit 0) and vcan0 down while systemd waits to restart" \
			"1 down" "$((${m:-0} & 1)) $(link_of vcan0)"
	else
		result 1 "after SIGKILL the unit did not wait to restart (SubState $(prop SubState))"
	fi
	expect "...the stop command ran and succeeded" "yes" \
		"$(prop ExecStopPost | grep -q 'code=exited ; status=0 }' && echo yes || echo "no: $(prop ExecStopPost)")"
	wait_for 30 running 2
	expect "systemd restarted the bridge once, as a new process" "1 yes" \
		"$(prop NRestarts) $([ "$(prop MainPID)" != "$pid" ] && echo yes || echo no)"
	both_ways "restarted"

	# What a restart cannot mend (a bad command line, the device in use
	# by the running bridge): the instance fails at once, with the reason
	# in its status, is not restarted, and leaves its interface down; the
	# running bridge goes on.
	while IFS='|' read -r ifname options code line; do
		other=tavren-cand@$ifname.service
		echo "OPTIONS=\"$options\"" >"/etc/tavren-cand/$ifname.conf"
		systemctl start "$other" >/dev/null 2>&1
		failed() { [ "$(systemctl show -P ActiveState "$other")" = failed ]; }
		wait_for 20 failed
		sleep 3  # a restart would come 2 s later
		expect "$other with OPTIONS=\"$options\": failed, not restarted, status $code, the line in its status, $ifname down" \
			"failed 0 exit-code $code yes down" \
			"$(systemctl show -P ActiveState "$other") $(systemctl show -P NRestarts "$other") $(
				systemctl show -P Result "$other") $(systemctl show -P ExecMainStatus "$other") $(
				systemctl status --no-pager -n 20 "$other" 2>&1 | grep -qF "$line" && echo yes || echo no) $(
				ip link show "$ifname" | grep -q '[<,]UP[,>]' && echo up || echo down)"
		systemctl reset-failed "$other"
		rm -f "/etc/tavren-cand/$ifname.conf"
	done <<-EOF
		vcan1|--bitrate abc|2|tavren-cand: invalid bit rate 'abc' (1 to 1000000)
		vcan2||3|tavren-cand: /dev/TAVREN_CAN1 is in use by another program (it holds the device's lock)
	EOF
	expect "...and the running bridge went on, untouched" "active 1 0x00" \
		"$(prop ActiveState) $(prop NRestarts) $(mod)"
	both_ways "after the instances that failed"

	echo 2 >"$state/boot"
	sync
	end_boot reboot "rebooting"
	;;
2)
	module_at_boot "after the power cycle"
	expect "after the power cycle the enabled bridge runs, no command typed" "active 0" \
		"$(prop ActiveState) $(prop NRestarts)"
	wait_for 20 bridged 1 || echo "# the bridge's start line did not show"
	both_ways "after the power cycle"

	# The power-delay programs from the package, with the /dev/TAVREN_IO
	# stand-in the board loads at boot, the register read behind their
	# back from the CMOS.
	"$here/cmos-byte" 0x47 0x00
	expect "tavren-delay on 4 sets Delay ON" "Delay ON: 5 min (selection 4)|Delay OFF: off (selection 0)|0" \
		"$(tavren-delay on 4 2>&1 | tr '\n' '|')$?"
	on4=$("$here/cmos-byte" 0x47)
	expect "...in the CMOS register" "yes" "$([ "$((on4 & 0xB8))" != 0 ] && [ "$((on4 & 0x47))" = 0 ] && echo yes || echo "no ($on4)")"
	expect "tavren-delay off 2 sets Delay OFF, keeps Delay ON" \
		"Delay ON: 5 min (selection 4)|Delay OFF: index 1 (selection 2)|0" \
		"$(tavren-delay off 2 2>&1 | tr '\n' '|')$?"
	off2=$("$here/cmos-byte" 0x47)
	printf '7\n' | delayon-setup >/tmp/screen 2>&1
	expect "delayon-setup takes 7 and exits 0, with the restart notice" "0 yes" \
		"$? $(tail -n1 /tmp/screen | grep -q 'restar system\.$' && echo yes || echo no)"
	expect "tavren-delay show: Delay ON 30 min, Delay OFF kept" \
		"Delay ON: 30 min (selection 7)|Delay OFF: index 1 (selection 2)|0" \
		"$(tavren-delay show 2>&1 | tr '\n' '|')$?"
	reg=$("$here/cmos-byte" 0x47)
	expect "...in the CMOS register: Delay ON changed, Delay OFF bits kept" "yes" \
		"$([ "$((reg & 0xB8))" != "$((off2 & 0xB8))" ] && [ "$((reg & 0x47))" = "$((off2 & 0x47))" ] && echo yes || echo "no ($off2 -> $reg)")"

	# The upgrade: the host's packages folder, shared into the board, now
	# holds a newer build.
	conf=/etc/tavren-cand/vcan0.conf
	echo "# the integrator's own line, kept across upgrades" >>"$conf"
	cp "$conf" /tmp/conf.before
	pid=$(prop MainPID)
	old=$(dpkg-query -W -f='${Version}' tavren-can1-dkms)
	touch /tmp/before-upgrade
	start=$SECONDS
	{ apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -q -y upgrade; } >/tmp/upgrade.log 2>&1
	status=$?
	echo "# the upgrade took $((SECONDS - start)) s (DKMS build included)"
	new=$(cat "$here/next-version")
	want="0|$(printf "$new %.0s" "${PACKAGES[@]}")"
	got="$status|$(dpkg-query -W -f='${Version} ' "${PACKAGES[@]}")"
	[ "$got" = "$want" ] || sed 's/^/# upgrade: /' /tmp/upgrade.log
	expect "apt-get upgrade from the repository: $old -> $new" "$want" "$got"
	expect "DKMS rebuilt the module for the running kernel, only the new version is left" \
		"TAVREN_CAN1/$new, $release, x86_64: installed" "$(dkms status -m TAVREN_CAN1 2>/dev/null)"
	expect "...its file is new" "yes" \
		"$(find "/lib/modules/$release/updates/dkms" -name 'TAVREN_CAN1.ko*' -newer /tmp/before-upgrade | grep -q . && echo yes || echo no)"
	expect "the modified conffile is kept, no copy beside it" "yes " \
		"$(cmp -s /tmp/conf.before "$conf" && echo yes || echo no) $(find /etc/tavren-cand -mindepth 1 -maxdepth 1 ! -name vcan0.conf -printf '%f\n')"
	wait_for 60 running 2
	expect "the bridge was restarted with the new program" "active yes yes" \
		"$(prop ActiveState) $([ "$(prop MainPID)" != "$pid" ] && echo yes || echo no) $(
			readlink "/proc/$(prop MainPID)/exe" | grep -qv deleted && echo yes || echo no)"
	both_ways "upgraded"

	# The other choice: the kernel interface, one file, up at boot at a
	# set bit rate by systemd-networkd from the example .network.
	examples=/usr/share/doc/tavren-can1-dkms/examples
	cp $examples/tavren-sja1000.conf /etc/modprobe.d/
	sed 's/^BitRate=.*/BitRate=250000/' $examples/80-tavren-sja1000.network \
		>/etc/systemd/network/80-tavren-sja1000.network
	systemctl enable systemd-networkd >/dev/null 2>&1
	echo 3 >"$state/boot"
	sync
	end_boot reboot "switching to the kernel interface"
	;;
3)
	kif=$(ls /sys/devices/platform/tavren_sja1000/net 2>/dev/null)
	expect "after the switch: tavren_sja1000 loaded at boot in TAVREN_CAN1's place" \
		"tavren_sja1000 live, TAVREN_CAN1 absent" \
		"tavren_sja1000 $(cat /sys/module/tavren_sja1000/initstate 2>&1), TAVREN_CAN1 $(
			[ -e /sys/module/TAVREN_CAN1 ] && echo loaded || echo absent)"
	expect "...at the integrator's io= ($io), the module DKMS built" \
		"$((io)) $(find "/lib/modules/$release/updates/dkms" -name 'tavren_sja1000.ko*')" \
		"$(cat /sys/module/tavren_sja1000/parameters/io 2>&1) $(modinfo -n tavren_sja1000)"
	expect "...systemd-modules-load succeeded" "success" \
		"$(systemctl show -P Result systemd-modules-load.service)"
	expect "the bridge's unit did not start: no window, skipped, not failed" "inactive no" \
		"$(prop ActiveState) $(prop ConditionResult)"
	kif_up() { ip -details link show "$kif" | grep -q 'state ERROR-ACTIVE'; }
	wait_for 30 kif_up || true
	got=$(ip -details link show "$kif")
	echo "$got" | sed 's/^/# /'
	expect "$kif (tavren_sja1000) up at boot, ERROR-ACTIVE, by systemd-networkd" "yes" \
		"$(echo "$got" | grep -q "^[0-9]*: $kif: .*[<,]UP[,>]" && kif_up && echo yes || echo no)"
	expect_match "...at the bit rate of its .network, 250000" \
		'^[[:space:]]*bitrate 250000 ' "$got"
	expect_match "...restart-ms from RestartSec=" 'restart-ms 100 *$' "$got"
	ip link set "$MAINCAN" down && ip link set "$MAINCAN" type can bitrate 250000 &&
		ip link set "$MAINCAN" up
	both_ways "the kernel interface" "$kif"

	# And back: the two files removed, TAVREN_CAN1 and the bridge again.
	rm /etc/modprobe.d/tavren-sja1000.conf /etc/systemd/network/80-tavren-sja1000.network
	systemctl disable --now systemd-networkd systemd-networkd.socket >/dev/null 2>&1
	modprobe -r tavren_sja1000 && modprobe TAVREN_CAN1
	expect "back: tavren_sja1000 unloads, TAVREN_CAN1 loads" "0 live" \
		"$? $(cat /sys/module/TAVREN_CAN1/initstate 2>&1)"
	udevadm settle --timeout=30 || true
	ip link set "$MAINCAN" down && ip link set "$MAINCAN" type can bitrate 500000 &&
		ip link set "$MAINCAN" up
	systemctl restart "$unit"
	wait_for 30 running 1
	expect "...the bridge runs again" "active" "$(prop ActiveState)"
	both_ways "back to the bridge"

	# The purge: nothing of ours is left. The group goes only when nobody
	# is in it, so the integrator leaves it first.
	files=$(dpkg -L "${PACKAGES[@]}" | sort -u)
	gpasswd -d integrator tavren-can >/dev/null
	mkdir -p /etc/systemd/system/sockets.target.wants
	DEBIAN_FRONTEND=noninteractive apt-get -q -y purge "${PACKAGES[@]}" >/tmp/purge.log 2>&1
	status=$?
	[ $status = 0 ] || sed 's/^/# purge: /' /tmp/purge.log
	expect "apt-get purge" "0" "$status"
	expect "the bridge is stopped" "inactive " \
		"$(systemctl is-active "$unit") $(grep -lx tavren-cand /proc/[0-9]*/comm 2>/dev/null)"
	expect "no package of ours is left, not even its configuration" "" \
		"$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null)"
	# The /dev/TAVREN_IO stand-in is the board's, not ours.
	# The apt source and key are the integrator's (the README's names).
	standin=(-path "/usr/lib/modules/$release/extra/tavren_io.ko" -o -path /etc/modules-load.d/tavren-io.conf
		-o -path /etc/apt/sources.list.d/tavren-bsp.list -o -path /etc/apt/keyrings/tavren-bsp.gpg)
	expect "no module file, no DKMS entry, no node rule, no group, no instance link" "||||" \
		"$(find /lib/modules/ -iname '*tavren*' ! -path "*/extra/tavren_io.ko")|$(dkms status 2>/dev/null
			find /var/lib/dkms -mindepth 1 -maxdepth 1 -iname '*tavren*')|$(
			find /lib/udev/rules.d /etc/udev/rules.d -mindepth 1 -maxdepth 1 -iname '*tavren*')|$(
			getent group tavren-can)|$(find /etc/systemd/system -mindepth 1 -maxdepth 2 -name '*tavren*')"
	expect "an administrator's empty folder beside the instance's stays" "yes" \
		"$([ -d /etc/systemd/system/sockets.target.wants ] && echo yes || echo no)"
	expect "no file of the packages is left" "" \
		"$(while read -r f; do [ -d "$f" ] || [ ! -e "$f" ] || echo "$f"; done <<<"$files")"
	expect "no file or folder named after us is left" "" \
		"$(find / -xdev \( -path "$here" -o "${standin[@]}" \) -prune -o \
			\( -iname '*tavren*' -o -iname '*satview*' \) -print)"
	echo "# still loaded until the next boot: $(grep -c '^TAVREN_CAN1 ' /proc/modules) TAVREN_CAN1 module"

	end_boot poweroff "powering off"
	;;
esac

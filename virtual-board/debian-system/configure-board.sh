# Sourced by install-image (as its HOOK, with $root and inroot): the board
# as an integrator sets it up after installing our packages, from the
# environment:
#   CARD_IO       the bridge card's I/O base (find-card-io), TAVREN_CAN1's io=
#   TAVREN_IO_KO  the /dev/TAVREN_IO stand-in built for the image's kernel,
#                 loaded at boot (on a real board the board's own support
#                 software provides the device)
# Users: integrator (password "integrator", in tavren-can, sudo and
# systemd-journal) and visitor (password "visitor", in none of them).
# The repository: /srv/bsp-repo is the repo/ folder of the scripts/package
# output that boot-image --packages shares into the board (9p, read-only,
# at /srv/packages), so that a newer build on the host is an upgrade on the
# board. The serial console takes the size boot-image passes on the kernel
# command line (board.ttysize=ROWSxCOLS) at each login; `resize` asks the
# terminal again after its window changed.
# shellcheck shell=bash
# shellcheck disable=SC2154 # root: install-image's
. "$(dirname "${BASH_SOURCE[0]}")/devices.sh"
: "${CARD_IO:?}" "${TAVREN_IO_KO:?}"
cat >"$root/etc/modprobe.d/board-can.conf" <<EOC
# The board's CAN controller is the bridge card's SJA1000 (its BAR1), not
# at the default port 0xE70.
options TAVREN_CAN1 io=$CARD_IO
options tavren_sja1000 io=$CARD_IO
# The mainline driver takes the first card only: the second one is ours.
install kvaser_pci echo none >/sys/bus/pci/devices/$BRIDGE_CARD/driver_override; /sbin/modprobe --ignore-install kvaser_pci \$CMDLINE_OPTS
EOC
inroot useradd -m -s /bin/bash -G tavren-can,sudo,systemd-journal integrator
inroot useradd -m -s /bin/bash visitor
printf '%s\n' integrator:integrator visitor:visitor | inroot chpasswd
# Package questions on the serial console, which has no dialog program.
echo 'debconf debconf/frontend select Readline' | inroot debconf-set-selections

# The port-access device's stand-in, under its own name.
kernel=$(ls "$root/lib/modules")
install -D -m 644 "$TAVREN_IO_KO" "$root/lib/modules/$kernel/extra/tavren_io.ko"
inroot depmod "$kernel"
cat >"$root/etc/modules-load.d/tavren-io.conf" <<'EOC'
# The virtual board's stand-in for /dev/TAVREN_IO (the CMOS ports only); on
# the real board the board's own support software provides the device.
tavren_io
EOC

# The repository: the host's scripts/package output, shared read-only.
rm -rf "$root/srv/bsp-repo"
mkdir -p "$root/srv/packages"
ln -s packages/repo "$root/srv/bsp-repo"
echo 'packages /srv/packages 9p trans=virtio,version=9p2000.L,ro,nofail 0 0' >>"$root/etc/fstab"

# The console: the kernel's messages show the boot's progress until
# systemd-sysctl keeps all but warnings and worse off it.
echo 'kernel.printk = 4 4 1 7' >"$root/etc/sysctl.d/10-board-console.conf"
# Its size, at each login on it.
cat >"$root/etc/profile.d/board-console.sh" <<'EOC'
# The serial console knows no size of its own: the host's terminal's, which
# boot-image passes on the kernel command line.
if [ "$(tty 2>/dev/null)" = /dev/ttyS0 ]; then
	for _arg in $(cat /proc/cmdline); do
		case $_arg in
		board.ttysize=*x*)
			_size=${_arg#board.ttysize=}
			stty rows "${_size%x*}" cols "${_size#*x}" 2>/dev/null ;;
		esac
	done
	unset _arg _size
fi
EOC
cat >"$root/usr/local/bin/resize" <<'EOC'
#!/bin/bash
# resize: sets the terminal's size to its window's, as xterm's resize does:
# moves the cursor to the far bottom right and asks the terminal where it is.
exec </dev/tty
saved=$(stty -g)
stty raw -echo
printf '\0337\033[999;999H\033[6n\0338' >/dev/tty
IFS= read -r -s -d R -t 2 reply
stty "$saved"
reply=${reply##*[}
rows=${reply%;*} cols=${reply#*;}
if ! [[ $rows =~ ^[0-9]+$ && $cols =~ ^[0-9]+$ ]]; then
	echo "resize: the terminal did not tell its size" >&2
	exit 1
fi
stty rows "$rows" cols "$cols"
echo "resize: $cols columns, $rows rows"
EOC
chmod 755 "$root/usr/local/bin/resize"

cat >"$root/etc/motd" <<'EOC'

The Tavren board (virtual): Debian 12 with our packages from the apt
repository in /srv/bsp-repo. Two SJA1000 cards on one emulated CAN bus:
the first on Linux's own driver (can0), the second served by TAVREN_CAN1
(loaded at boot, io= in /etc/modprobe.d/board-can.conf) and tavren-cand.
Try, as integrator (sudo asks for its password, integrator):
  sudo ip link set can0 type can bitrate 500000 && sudo ip link set can0 up
  sudo systemctl enable --now tavren-cand@vcan0
  candump vcan0 &
  cansend can0 123#DEADBEEF
  journalctl -u tavren-cand@vcan0
  systemd-analyze security tavren-cand@vcan0
  sudo tavren-delay show;   sudo delayon-setup;   man tavren-delay
/dev/TAVREN_CAN1 is root:tavren-can 0660: integrator is in the group,
visitor (password visitor) is not. On the real board the board's own
support software provides /dev/TAVREN_IO; here it is the virtual board's
stand-in (the module tavren_io, loaded at boot; the CMOS ports only, and
the emulated CMOS forgets at power-off).
/srv/bsp-repo is the host's build/packages/repo, shared live: after
scripts/package of a newer version there (a new debian/changelog entry),
  sudo apt-get update && sudo apt-get upgrade
upgrades the packages (DKMS rebuilds the module, the bridge restarts).
The other choice, the controller as a kernel interface (tavren_sja1000,
polled, up at boot by systemd-networkd; the bridge then does not start):
the two files in /usr/share/doc/tavren-can1-dkms/examples/, each saying
where it goes, and a reboot; back: remove them, reboot.
'sudo reboot' power-cycles the board, 'sudo poweroff' ends it; 'resize'
after the terminal's window changed.
EOC

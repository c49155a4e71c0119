# Sourced by install-image (as its HOOK, with $root and inroot): the board
# as an integrator sets it up after installing our packages, from the
# environment:
#   CARD_IO     the bridge card's I/O base (find-card-io), TAVREN_CAN1's io=
#   CHECK_DIR   (optional) the checks' files, copied to
#               /usr/local/lib/board-check/ and run at each boot by
#               board-check.service
#   NEXT_REPO   (optional) a newer build's repository, at /srv/bsp-repo-next
# Users: integrator (password "integrator", in tavren-can) and visitor
# (password "visitor", not in it).
# shellcheck shell=bash
. "$(dirname "${BASH_SOURCE[0]}")/devices.sh"
: "${CARD_IO:?}"
cat >"$root/etc/modprobe.d/board-can.conf" <<EOC
# The board's CAN controller is the bridge card's SJA1000 (its BAR1), not
# at the default port 0xE70.
options TAVREN_CAN1 io=$CARD_IO
# The mainline driver takes the first card only: the second one is ours.
install kvaser_pci echo none >/sys/bus/pci/devices/$BRIDGE_CARD/driver_override; /sbin/modprobe --ignore-install kvaser_pci \$CMDLINE_OPTS
EOC
inroot useradd -m -s /bin/bash -G tavren-can integrator
inroot useradd -m -s /bin/bash visitor
printf '%s\n' integrator:integrator visitor:visitor | inroot chpasswd
if [ -n "${CHECK_DIR:-}" ]; then
	mkdir -p "$root/usr/local/lib/board-check" "$root/var/lib/board-check"
	cp -r "$CHECK_DIR"/. "$root/usr/local/lib/board-check/"
	echo "$BRIDGE_CARD" >"$root/usr/local/lib/board-check/bridge-card"
	echo "$CARD_IO" >"$root/usr/local/lib/board-check/card-io"
	cat >"$root/etc/systemd/system/board-check.service" <<EOC
[Unit]
Description=The board's checks (results on ttyS1)
After=multi-user.target

[Service]
Type=exec
ExecStart=/usr/local/lib/board-check/run
StandardOutput=file:/dev/ttyS1
StandardError=inherit
TimeoutStartSec=infinity

[Install]
WantedBy=multi-user.target
EOC
	inroot systemctl enable board-check.service >/dev/null 2>&1
fi
if [ -n "${NEXT_REPO:-}" ]; then
	cp -r "$NEXT_REPO" "$root/srv/bsp-repo-next"
fi
cat >"$root/etc/motd" <<'EOC'

The Tavren board (virtual): Debian 12 with our packages from the apt
repository in /srv/bsp-repo. Two SJA1000 cards on one emulated CAN bus:
the first on Linux's own driver (can0), the second served by TAVREN_CAN1
(loaded at boot, io= in /etc/modprobe.d/board-can.conf) and tavren-cand.
As root:
  ip link set can0 type can bitrate 500000 && ip link set can0 up
  systemctl enable --now tavren-cand@vcan0
  candump vcan0 &   cansend can0 123#DEADBEEF
  systemd-analyze security tavren-cand@vcan0
/dev/TAVREN_CAN1 is root:tavren-can 0660: integrator is in the group,
visitor (password visitor) is not.
EOC

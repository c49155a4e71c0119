# Sourced by install-image (as its HOOK after configure-board.sh, with
# $root and inroot): the system test's checks on the board. CHECK_DIR (the
# environment) is a folder of check-system's, copied to
# /usr/local/lib/board-check/ with the bridge card's slot and I/O base
# (CARD_IO) beside it; board-check.service runs its `run` at each boot,
# its output on the second serial port.
# shellcheck shell=bash
# shellcheck disable=SC2154 # root: install-image's
. "$(dirname "${BASH_SOURCE[0]}")/../../../virtual-board/debian-system/devices.sh"
: "${CHECK_DIR:?}" "${CARD_IO:?}"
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

#!/bin/sh
# check_unit.sh UNIT - the bridge's service unit as systemd judges its
# sandbox: systemd-analyze security (offline, no running systemd needed)
# puts its exposure at 1.5 or below. Skipped (77) without systemd-analyze.
# systemd-analyze wants to create /run/systemd/ even offline, which a user
# may not do where no systemd runs (a container or chroot with an empty
# /run): where user namespaces are allowed it runs in one of its own, as
# its root, over a private /run; where neither works the check is skipped.
set -u
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
	skip "no systemd-analyze on this machine"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The template's own name: systemd-analyze takes the type from it.
cp "$unit" "$out/tavren-cand@.service"
set -- systemd-analyze security --offline=yes --threshold=15 "$out/tavren-cand@.service"
if unshare --user --map-root-user --mount true 2>/dev/null; then
	# shellcheck disable=SC2016
	set -- unshare --user --map-root-user --mount \
		sh -c 'mount -t tmpfs tmpfs /run && exec "$@"' sh "$@"
fi
"$@" >"$out/report" 2>&1
status=$?
if [ "$1" = systemd-analyze ] && grep -q "Failed to create directory '/run/systemd/'" "$out/report"; then
	skip "systemd-analyze needs /run/systemd/, which this user may not create, and user namespaces are refused here"
fi
grep -v '✓' "$out/report" | sed 's/^/# /'
if [ $status -ne 0 ] || ! grep -q 'Overall exposure level' "$out/report"; then
	result 1 "systemd-analyze security: exposure 1.5 or below" \
		"exposure above 1.5 (or no verdict), status $status"
else
	result 0 "systemd-analyze security: $(grep -o 'Overall exposure level.*' "$out/report")"
fi
report_end

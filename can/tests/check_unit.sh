#!/bin/sh
# check_unit.sh UNIT - the bridge's service unit as systemd judges its
# sandbox: systemd-analyze security (offline, no running systemd needed)
# puts its exposure at 1.5 or below. Skipped (77) without systemd-analyze.
set -u
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
	echo "SKIPPED: no systemd-analyze on this machine"
	exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The template's own name: systemd-analyze takes the type from it.
cp "$unit" "$out/tavren-cand@.service"
systemd-analyze security --offline=yes --threshold=15 "$out/tavren-cand@.service" >"$out/report" 2>&1
status=$?
grep -v '✓' "$out/report" | sed 's/^/# /'
if [ $status -ne 0 ] || ! grep -q 'Overall exposure level' "$out/report"; then
	result 1 "systemd-analyze security: exposure 1.5 or below" \
		"exposure above 1.5 (or no verdict), status $status"
else
	result 0 "systemd-analyze security: $(grep -o 'Overall exposure level.*' "$out/report")"
fi
report_end

#!/bin/sh
# check_install.sh BUILD_DIR BINDIR PREFIX - installs component "power-delay"
# into a temporary DESTDIR and checks that exactly delayon-setup and
# tavren-delay land in BINDIR, executable, and that the installed
# tavren-delay runs.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
build=$1 bindir=$2 prefix=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

status=0
DESTDIR=$root/dest cmake --install "$build" --component power-delay >"$root/install.log" 2>&1 ||
	status=$?
result $status "cmake --install --component power-delay" "$(cat "$root/install.log")"

case $bindir in /*) ;; *) bindir=$prefix/$bindir ;; esac

installed=$(cd "$root/dest" 2>/dev/null && find . -type f | sort)
want=$(printf '.%s\n' "$bindir/delayon-setup" "$bindir/tavren-delay" | sort)
expect "exactly delayon-setup and tavren-delay are installed, into $bindir" "$want" "$installed"
for f in delayon-setup tavren-delay; do
	[ -x "$root/dest$bindir/$f" ] && status=0 || status=1
	result $status "$f is executable"
done
"$root/dest$bindir/tavren-delay" --help >"$root/help" 2>&1 || true
grep -q '^usage: tavren-delay' "$root/help" && status=0 || status=1
result $status "the installed tavren-delay runs: --help prints its usage" "$(cat "$root/help")"
report_end

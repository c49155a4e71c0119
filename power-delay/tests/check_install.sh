#!/bin/sh
# check_install.sh BUILD_DIR BINDIR PREFIX - installs component "power-delay"
# into a temporary DESTDIR and checks that exactly delayon-setup and
# tavren-delay land in BINDIR, executable, and that the installed
# tavren-delay runs.
set -eu
build=$1 bindir=$2 prefix=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --component power-delay >/dev/null

case $bindir in /*) ;; *) bindir=$prefix/$bindir ;; esac

installed=$(cd "$root" && find . -type f | sort)
want=$(printf '.%s\n' "$bindir/delayon-setup" "$bindir/tavren-delay" | sort)
if [ "$installed" != "$want" ]; then
	echo "check_install: installed files differ; got:"
	echo "$installed"
	exit 1
fi
for f in delayon-setup tavren-delay; do
	[ -x "$root$bindir/$f" ] || { echo "check_install: $f not executable"; exit 1; }
done
"$root$bindir/tavren-delay" --help | grep -q '^usage: tavren-delay'
echo "check_install: ok"

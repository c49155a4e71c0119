#!/bin/sh
# check_install.sh BUILD_DIR LIBDIR INCLUDEDIR PREFIX CC PLUGIN... - installs
# component "satview" into a temporary DESTDIR and checks that the plug-ins
# (their file names), header and pkg-config file land, and that a C program
# builds against them with the flags pkg-config gives.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
build=$1 libdir=$2 includedir=$3 prefix=$4 cc=$5
shift 5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

status=0
DESTDIR=$root cmake --install "$build" --component satview >"$root/install.log" 2>&1 || status=$?
result $status "cmake --install --component satview" "$(cat "$root/install.log")"

case $libdir in /*) ;; *) libdir=$prefix/$libdir ;; esac
case $includedir in /*) ;; *) includedir=$prefix/$includedir ;; esac

for f in "$@"; do
	[ -f "$root$libdir/$f" ] && status=0 || status=1
	result $status "$libdir/$f is installed"
done
for f in "$includedir/satview.h" "$libdir/pkgconfig/satview.pc"; do
	[ -f "$root$f" ] && status=0 || status=1
	result $status "$f is installed"
done

export PKG_CONFIG_PATH="$root$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
export PKG_CONFIG_LIBDIR=
version=$(pkg-config --modversion satview) || true
[ -n "$version" ] && status=0 || status=1
result $status "satview.pc gives a version: $version"
cflags=$(pkg-config --cflags satview) || true
libs=$(pkg-config --libs satview) || true
echo "# satview.pc gives '$cflags' '$libs'"

cat >"$root/use.c" <<'SRC'
#include <satview.h>
#include <string.h>
int main(void)
{
	char lat[] = "4807.038";
	struct nmea_position pos;
	return nmea_position_parse(lat, &pos) == 0 && pos.degrees == 48 &&
	       strcmp(lat, "48") == 0 ? 0 : 1;
}
SRC
status=0
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $cflags -o "$root/use" "$root/use.c" $libs >"$root/cc.log" 2>&1 ||
	status=$?
result $status "a C program builds with those flags" "$(cat "$root/cc.log")"
status=0
ran=$(LD_LIBRARY_PATH="$root$libdir" "$root/use" 2>&1) || status=$?
result $status "...and runs against the installed library" "exit $status${ran:+: $ran}"
report_end

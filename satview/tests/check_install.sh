#!/bin/sh
# check_install.sh BUILD_DIR LIBDIR INCLUDEDIR PREFIX CC - installs component
# "satview" into a temporary DESTDIR and checks that the library, header and
# pkg-config file land, and that a C program builds against them with the
# flags pkg-config gives.
set -eu
build=$1 libdir=$2 includedir=$3 prefix=$4 cc=$5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

DESTDIR=$root cmake --install "$build" --component satview >/dev/null

case $libdir in /*) ;; *) libdir=$prefix/$libdir ;; esac
case $includedir in /*) ;; *) includedir=$prefix/$includedir ;; esac

for f in "$libdir/libsatview.so" "$includedir/satview.h" \
	 "$libdir/pkgconfig/satview.pc"; do
	[ -f "$root$f" ] || { echo "check_install: $f not installed" >&2; exit 1; }
done

export PKG_CONFIG_PATH="$root$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
export PKG_CONFIG_LIBDIR=
[ "$(pkg-config --modversion satview)" != "" ]
cflags=$(pkg-config --cflags satview)
libs=$(pkg-config --libs satview)
echo "check_install: satview.pc gives '$cflags' '$libs'"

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
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Werror $cflags -o "$root/use" "$root/use.c" $libs
LD_LIBRARY_PATH="$root$libdir" "$root/use"
echo "check_install: ok"

#!/bin/sh
# check_elf.sh PLUGIN - a shipped plug-in's ELF interface: 64-bit x86, its
# file name as soname ("libsatview.so", "libsatview-glgsv.so", ...), needs
# only libc, and exports the nine names and nothing else.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
lib=$1

header=$(readelf -hW "$lib" 2>&1) || true
expect_match "ELF64" 'Class:[[:space:]]*ELF64' "$header"
expect_match "x86-64" 'Machine:[[:space:]]*Advanced Micro Devices X86-64' \
	"$header"

dynamic=$(readelf -dW "$lib" 2>&1) || true
soname=$(echo "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
expect "soname is the file name" "$(basename "$lib")" "$soname"

needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "needs libc.so.6 and nothing else" "libc.so.6" "$needed"

# Defined dynamic symbols: Ndx is not UND; drop the version suffix.
exported=$(readelf --dyn-syms -W "$lib" |
	awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { print $4, $5, $6, $8 }' |
	sed 's/@.*//' | sort)
expected=$(for name in allocate_data free_data init nmea_cardinal_direction_parse \
		nmea_date_parse nmea_position_parse nmea_time_parse parse set_default; do
		echo "FUNC GLOBAL DEFAULT $name"
	done | sort)
expect "exports the nine entry points and converters, nothing else" "$expected" "$exported"

# No versioned symbols of our own: the names are plain.
if readelf -VW "$lib" | grep -q 'Version definition'; then
	result 1 "defines no symbol versions" "$(readelf -VW "$lib")"
else
	result 0 "defines no symbol versions"
fi
report_end

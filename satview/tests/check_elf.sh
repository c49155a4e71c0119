#!/bin/sh
# check_elf.sh LIBRARY - the shipped shared object's ELF interface: 64-bit
# x86, soname exactly "libsatview.so", needs at most libc and libm, and
# exports the nine names and nothing else.
set -eu
lib=$1
fail=0

bad() {
	echo "check_elf: $*" >&2
	fail=1
}

header=$(readelf -hW "$lib")
echo "$header" | grep -q 'Class:[[:space:]]*ELF64' || bad "not ELF64"
echo "$header" | grep -q 'Machine:[[:space:]]*Advanced Micro Devices X86-64' ||
	bad "not x86-64"

dynamic=$(readelf -dW "$lib")
soname=$(echo "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libsatview.so" ] || bad "soname is '$soname'"

for needed in $(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
	case $needed in
	libc.so.6 | libm.so.6) ;;
	*) bad "needs $needed" ;;
	esac
done

# Defined dynamic symbols: Ndx is not UND; drop the version suffix.
exported=$(readelf --dyn-syms -W "$lib" |
	awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { print $4, $5, $6, $8 }' |
	sed 's/@.*//' | sort)
expected=$(for name in allocate_data free_data init nmea_cardinal_direction_parse \
		nmea_date_parse nmea_position_parse nmea_time_parse parse set_default; do
		echo "FUNC GLOBAL DEFAULT $name"
	done | sort)
if [ "$exported" != "$expected" ]; then
	bad "exports differ from the nine entry points and converters:"
	echo "--- got" >&2
	echo "$exported" >&2
	echo "--- want" >&2
	echo "$expected" >&2
fi

# No versioned symbols of our own: the names are plain.
if readelf -VW "$lib" | grep -q 'Version definition'; then
	bad "defines symbol versions"
fi

[ $fail -eq 0 ] && echo "check_elf: $lib ok"
exit $fail

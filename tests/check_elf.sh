#!/bin/sh
# check_elf.sh FILE BITS [EXPORT...] - a shipped ELF file as the board takes
# it: BITS 32 is i386 (ELF32, Intel 80386), 64 is x86-64 (ELF64); NEEDED is
# exactly libc.so.6. Without EXPORTs FILE is a program, dynamically linked
# through that architecture's program interpreter. With them it is a shared
# library whose soname is its file name, which exports these functions
# (global, default visibility) and nothing else, and defines no symbol
# versions.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/report.sh"
file=$1 bits=$2
shift 2
name=${file##*/}

case $bits in
32) class=ELF32 machine='Intel 80386' interpreter=/lib/ld-linux.so.2 ;;
64) class=ELF64 machine='Advanced Micro Devices X86-64'
	interpreter=/lib64/ld-linux-x86-64.so.2 ;;
*) echo "check_elf.sh: BITS is 32 or 64, not '$bits'" >&2; exit 2 ;;
esac

header=$(readelf -hW "$file" 2>&1) || true
expect_match "$name: $class" "Class:[[:space:]]+$class\$" "$header"
expect_match "$name: $machine" "Machine:[[:space:]]+$machine\$" "$header"

dynamic=$(readelf -dW "$file" 2>&1) || true
if [ $# = 0 ]; then
	expect_match "$name: dynamically linked: the program interpreter $interpreter" \
		"Requesting program interpreter: $interpreter" \
		"$(readelf -lW "$file" 2>&1 || true)"
else
	soname=$(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
	expect "$name: soname is the file name" "$name" "$soname"
fi

needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "$name: NEEDED is exactly libc.so.6" "libc.so.6" "$needed"

if [ $# -gt 0 ]; then
	# Defined dynamic symbols: Ndx is not UND; drop the version suffix.
	exported=$(readelf --dyn-syms -W "$file" |
		awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { print $4, $5, $6, $8 }' |
		sed 's/@.*//' | sort)
	expected=$(for export in "$@"; do
		echo "FUNC GLOBAL DEFAULT $export"
	done | sort)
	expect "$name: exports the $# names, nothing else" "$expected" "$exported"

	# No versioned symbols of our own: the names are plain.
	versions=$(readelf -VW "$file")
	if printf '%s\n' "$versions" | grep -q 'Version definition'; then
		result 1 "$name: defines no symbol versions" "$versions"
	else
		result 0 "$name: defines no symbol versions"
	fi
fi
report_end

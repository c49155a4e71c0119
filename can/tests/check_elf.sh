#!/bin/sh
# check_elf.sh PROGRAM - the shipped tavren-cand is a dynamically linked
# x86-64 ELF executable whose only NEEDED library is libc.so.6.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
bin=$1

# has NAME TEXT ERE: one check, passing when a line of TEXT matches ERE.
has() {
	if printf '%s\n' "$2" | grep -Eq -- "$3"; then
		result 0 "$1"
	else
		result 1 "$1" "no line matches: $3"
	fi
}

header=$(readelf -h "$bin" 2>&1) || true
has "ELF64" "$header" 'Class:[[:space:]]+ELF64$'
has "x86-64" "$header" 'Machine:[[:space:]]+Advanced Micro Devices X86-64$'
has "dynamically linked: the x86-64 program interpreter" "$(readelf -l "$bin" 2>&1 || true)" \
	'Requesting program interpreter: /lib64/ld-linux-x86-64.so.2'
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "NEEDED is exactly libc.so.6" "libc.so.6" "$needed"
report_end

#!/bin/sh
# check_elf.sh BINARY - a shipped power-delay program is a dynamically linked
# 32-bit i386 ELF executable whose only NEEDED library is libc.so.6.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
bin=$1 name=${bin##*/}

# has NAME TEXT ERE: one check, passing when a line of TEXT matches ERE.
has() {
	if printf '%s\n' "$2" | grep -Eq -- "$3"; then
		result 0 "$1"
	else
		result 1 "$1" "no line matches: $3"
	fi
}

header=$(readelf -h "$bin" 2>&1) || true
has "$name: ELF32" "$header" 'Class:[[:space:]]+ELF32$'
has "$name: i386" "$header" 'Machine:[[:space:]]+Intel 80386$'
has "$name: dynamically linked: the i386 program interpreter" "$(readelf -l "$bin" 2>&1 || true)" \
	'Requesting program interpreter: /lib/ld-linux.so.2'
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "$name: NEEDED is exactly libc.so.6" "libc.so.6" "$needed"
report_end

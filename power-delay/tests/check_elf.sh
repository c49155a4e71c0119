#!/bin/sh
# check_elf.sh BINARY - a shipped power-delay program is a dynamically linked
# 32-bit i386 ELF executable whose only NEEDED library is libc.so.6.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
bin=$1 name=${bin##*/}

header=$(readelf -h "$bin" 2>&1) || true
expect_match "$name: ELF32" 'Class:[[:space:]]+ELF32$' "$header"
expect_match "$name: i386" 'Machine:[[:space:]]+Intel 80386$' "$header"
expect_match "$name: dynamically linked: the i386 program interpreter" 'Requesting program interpreter: /lib/ld-linux.so.2' \
	"$(readelf -l "$bin" 2>&1 || true)"
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "$name: NEEDED is exactly libc.so.6" "libc.so.6" "$needed"
report_end

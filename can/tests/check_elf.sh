#!/bin/sh
# check_elf.sh PROGRAM - the shipped tavren-cand is a dynamically linked
# x86-64 ELF executable whose only NEEDED library is libc.so.6.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
bin=$1

header=$(readelf -h "$bin" 2>&1) || true
expect_match "ELF64" 'Class:[[:space:]]+ELF64$' "$header"
expect_match "x86-64" 'Machine:[[:space:]]+Advanced Micro Devices X86-64$' \
	"$header"
expect_match "dynamically linked: the x86-64 program interpreter" 'Requesting program interpreter: /lib64/ld-linux-x86-64.so.2' \
	"$(readelf -l "$bin" 2>&1 || true)"
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
expect "NEEDED is exactly libc.so.6" "libc.so.6" "$needed"
report_end

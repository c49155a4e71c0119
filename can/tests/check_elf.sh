#!/bin/sh
# check_elf.sh PROGRAM - the shipped tavren-cand is a dynamically linked
# x86-64 ELF executable whose only NEEDED library is libc.so.6.
set -eu
bin=$1
fail=0

readelf -h "$bin" | grep -Eq 'Class:[[:space:]]+ELF64$' || { echo "not ELF64"; fail=1; }
readelf -h "$bin" | grep -Eq 'Machine:[[:space:]]+Advanced Micro Devices X86-64$' ||
	{ echo "not x86-64"; fail=1; }
readelf -l "$bin" | grep -q 'Requesting program interpreter: /lib64/ld-linux-x86-64.so.2' ||
	{ echo "no x86-64 program interpreter (not dynamically linked)"; fail=1; }
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || { echo "NEEDED is not exactly libc.so.6:"; echo "$needed"; fail=1; }

[ $fail -eq 0 ] && echo "$bin: ELF64 x86-64, dynamic, NEEDED libc.so.6 only"
exit $fail

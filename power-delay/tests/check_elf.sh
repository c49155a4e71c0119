#!/bin/sh
# check_elf.sh BINARY - a shipped power-delay program is a dynamically linked
# 32-bit i386 ELF executable whose only NEEDED library is libc.so.6.
set -eu
bin=$1
fail=0

header=$(readelf -h "$bin")
echo "$header" | grep -Eq 'Class:[[:space:]]+ELF32$' ||
	{ echo "not ELF32"; fail=1; }
echo "$header" | grep -Eq 'Machine:[[:space:]]+Intel 80386$' ||
	{ echo "not i386"; fail=1; }

readelf -l "$bin" | grep -q 'Requesting program interpreter: /lib/ld-linux.so.2' ||
	{ echo "no i386 program interpreter (not dynamically linked)"; fail=1; }

needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
	echo "NEEDED is not exactly libc.so.6:"
	echo "$needed"
	fail=1
fi

[ $fail -eq 0 ] && echo "$bin: ELF32 i386, dynamic, NEEDED libc.so.6 only"
exit $fail

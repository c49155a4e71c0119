#!/bin/sh
# check_cli.sh PROGRAM - tavren-cand's command line on the build machine:
# --help, and every bad command line: non-zero status, exactly one line on
# standard error, nothing on standard output; a --device that is not a
# character device. (The interface errors and the bridge itself are tested
# on the virtual board.)
set -u
prog=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0

# run WANT_STATUS WANT_ERR_LINE ARGS...: one case.
run() {
	want_status=$1 want_err=$2
	shift 2
	"$prog" "$@" >"$out/stdout" 2>"$out/stderr"
	status=$?
	err=$(cat "$out/stderr")
	if [ $status -ne "$want_status" ] || [ -s "$out/stdout" ] ||
	   [ "$(wc -l <"$out/stderr")" -ne 1 ] || [ "$err" != "$want_err" ]; then
		echo "FAIL - tavren-cand $*: status $status, stdout '$(cat "$out/stdout")', stderr '$err'"
		echo "    wanted status $want_status, stderr '$want_err'"
		fail=1
	else
		echo "ok - tavren-cand $*"
	fi
}

"$prog" --help >"$out/stdout" 2>"$out/stderr"
status=$?
if [ $status -ne 0 ] || [ -s "$out/stderr" ] ||
   ! head -n1 "$out/stdout" | grep -qx 'usage: tavren-cand \[--device PATH\] \[--bitrate BPS\] \[--clock HZ\] IFNAME'; then
	echo "FAIL - --help: status $status"; fail=1
else
	echo "ok - --help prints the usage on stdout, exit 0"
fi

run 2 "tavren-cand: invalid bit rate '0' (1 to 1000000)" --bitrate 0 vcan0
run 2 "tavren-cand: invalid bit rate 'abc' (1 to 1000000)" --bitrate abc vcan0
run 2 "tavren-cand: invalid bit rate '' (1 to 1000000)" --bitrate= vcan0
run 2 "tavren-cand: invalid bit rate '-5' (1 to 1000000)" --bitrate -5 vcan0
run 2 "tavren-cand: invalid bit rate '500k' (1 to 1000000)" --bitrate 500k vcan0
run 2 "tavren-cand: invalid bit rate '1000001' (1 to 1000000)" --bitrate 1000001 vcan0
run 2 "tavren-cand: invalid bit rate '99999999999999999999' (1 to 1000000)" --bitrate 99999999999999999999 vcan0
run 2 "tavren-cand: no bit timing for 1000 bit/s at a 8000000 Hz CAN clock" --bitrate 1000 vcan0
run 2 "tavren-cand: invalid clock '0' (Hz)" --clock 0 vcan0
run 2 "tavren-cand: invalid clock 'x' (Hz)" --clock x vcan0
run 2 "tavren-cand: option --bitrate needs a value (try --help)" vcan0 --bitrate
run 2 "tavren-cand: unknown option --bogus (try --help)" --bogus vcan0
run 2 "tavren-cand: unknown option -x (try --help)" -x vcan0
run 2 "tavren-cand: no interface given (try --help)"
run 2 "tavren-cand: one interface only (try --help)" vcan0 vcan1
run 1 "tavren-cand: interface name too long: vcan0123456789abc" --device /dev/null vcan0123456789abc
run 1 "tavren-cand: cannot open /nonexistent: No such file or directory" --device /nonexistent vcan0
run 1 "tavren-cand: cannot open $out: Is a directory" --device "$out" vcan0

# A regular file is not the register window: refused before anything is
# written into it.
printf 'register window stand-in\n' >"$out/regular"
cp "$out/regular" "$out/regular.orig"
run 1 "tavren-cand: cannot open $out/regular: not a character device" --device "$out/regular" vcan0
if cmp -s "$out/regular" "$out/regular.orig"; then
	echo "ok - the regular file is unchanged"
else
	echo "FAIL - tavren-cand wrote into the regular file"; fail=1
fi
exit $fail

#!/bin/sh
# check_cli.sh PROGRAM - tavren-cand's command line on the build machine:
# -h/--help, -V/--version, and every bad command line: non-zero status,
# exactly one line on standard error, nothing on standard output; a
# --device that is not a character device, or not the register window.
# (The interface errors, the device's lock and the bridge itself are tested
# on the virtual board.)
set -u
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
prog=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run WANT_STATUS WANT_ERR_LINE ARGS...: one case (an empty WANT_ERR_LINE:
# nothing on standard error).
run() {
	want_status=$1 want_err=$2
	shift 2
	"$prog" "$@" >"$out/stdout" 2>"$out/stderr"
	status=$?
	err=$(cat "$out/stderr")
	want_lines=1
	[ -n "$want_err" ] || want_lines=0
	if [ $status -ne "$want_status" ] || [ -s "$out/stdout" ] ||
	   [ "$(wc -l <"$out/stderr")" -ne $want_lines ] || [ "$err" != "$want_err" ]; then
		result 1 "tavren-cand $*" \
			"status $status, stdout '$(cat "$out/stdout")', stderr '$err'" \
			"wanted status $want_status, stderr '$want_err'"
	else
		result 0 "tavren-cand $*"
	fi
}

for opt in --help -h; do
	"$prog" $opt >"$out/stdout" 2>"$out/stderr"
	status=$?
	if [ $status -ne 0 ] || [ -s "$out/stderr" ] ||
	   [ "$(head -n2 "$out/stdout")" != "usage: tavren-cand [options] IFNAME
       tavren-cand --reset [-d PATH]" ] ||
	   [ "$(grep -oE '^ +--[a-z0-9-]+' "$out/stdout" | tr -d ' ' | tr '\n' ' ')" != \
	     "--sample-point --sjw --triple-sampling --listen-only --presume-ack --loopback --one-shot --berr-reporting --cc-len8-dlc --restart-ms --filter " ]; then
		result 1 "$opt prints the usage on stdout, exit 0" "status $status" \
			"stdout: $(head -n2 "$out/stdout")" "stderr: $(cat "$out/stderr")"
	else
		result 0 "$opt prints the usage on stdout, every setting in it, exit 0"
	fi
done
for opt in --version -V; do
	"$prog" $opt >"$out/stdout" 2>"$out/stderr"
	status=$?
	if [ $status -ne 0 ] || [ -s "$out/stderr" ] ||
	   ! grep -qx 'tavren-cand [0-9][0-9.]*' "$out/stdout"; then
		result 1 "$opt prints the version, exit 0" \
			"status $status, stdout '$(cat "$out/stdout")', stderr '$(cat "$out/stderr")'"
	else
		result 0 "$opt prints '$(cat "$out/stdout")', exit 0"
	fi
done

# The bad command lines and early failures, one case a line: exit status,
# the one line on standard error, the arguments (as the shell splits them).
while IFS='|' read -r want_status want_err args; do
	case $want_status in '' | '#'*) continue ;; esac
	eval "run $want_status \"\$want_err\" $args"
done <<EOF
2|tavren-cand: invalid bit rate '0' (1 to 1000000)|--bitrate 0 vcan0
2|tavren-cand: invalid bit rate 'abc' (1 to 1000000)|--bitrate abc vcan0
2|tavren-cand: invalid bit rate '' (1 to 1000000)|--bitrate= vcan0
2|tavren-cand: invalid bit rate '-5' (1 to 1000000)|--bitrate -5 vcan0
2|tavren-cand: invalid bit rate '500k' (1 to 1000000)|--bitrate 500k vcan0
2|tavren-cand: invalid bit rate '1000001' (1 to 1000000)|--bitrate 1000001 vcan0
2|tavren-cand: invalid bit rate '99999999999999999999' (1 to 1000000)|--bitrate 99999999999999999999 vcan0
2|tavren-cand: no bit timing for 1000 bit/s at a 8000000 Hz CAN clock|--bitrate 1000 vcan0
2|tavren-cand: invalid bit rate 'abc' (1 to 1000000)|-b abc vcan0
2|tavren-cand: invalid oscillator frequency '0' (Hz)|--oscillator 0 vcan0
2|tavren-cand: invalid oscillator frequency 'x' (Hz)|-o x vcan0
2|tavren-cand: invalid oscillator frequency '1' (Hz)|--clock 1 vcan0
2|tavren-cand: no bit timing for 500000 bit/s at a 1000000 Hz CAN clock|--clock 2000000 vcan0
2|tavren-cand: no bit timing for 500000 bit/s at a 1000000 Hz CAN clock|-o 2000000 vcan0
2|tavren-cand: invalid poll interval '49' (50 to 100000 us)|--poll-interval 49 vcan0
2|tavren-cand: invalid poll interval '100001' (50 to 100000 us)|-p 100001 vcan0
2|tavren-cand: invalid poll interval '1ms' (50 to 100000 us)|-p 1ms vcan0
2|tavren-cand: option -p needs a value (try --help)|vcan0 -p
# The controller's settings.
2|tavren-cand: invalid sample point '0.9999' (0.001 to 0.999)|--sample-point 0.9999 vcan0
2|tavren-cand: invalid sample point '1' (0.001 to 0.999)|--sample-point 1 vcan0
2|tavren-cand: invalid sample point '0.0' (0.001 to 0.999)|--sample-point 0.0 vcan0
2|tavren-cand: invalid sample point '87.5' (0.001 to 0.999)|--sample-point 87.5 vcan0
2|tavren-cand: invalid sample point '.875' (0.001 to 0.999)|--sample-point .875 vcan0
2|tavren-cand: invalid sample point '0.' (0.001 to 0.999)|--sample-point 0. vcan0
2|tavren-cand: invalid sample point '0.8x' (0.001 to 0.999)|--sample-point 0.8x vcan0
2|tavren-cand: option --sample-point needs a value (try --help)|vcan0 --sample-point
# A sample point that no timing of the controller's segments reaches at a
# reachable bit rate: it is named; from the earliest reachable one on the
# bridge gets as far as the device.
2|tavren-cand: sample point 0.1% unreachable at 1000000 bit/s at a 8000000 Hz CAN clock|--bitrate 1000000 --sample-point 0.001 vcan0
2|tavren-cand: sample point 12.5% unreachable at 500000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent --sample-point 0.125 vcan0
2|tavren-cand: sample point 24.9% unreachable at 500000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent --sample-point 0.249 vcan0
2|tavren-cand: sample point 20.0% unreachable at 250000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent -b 250000 --sample-point 0.2 vcan0
2|tavren-cand: sample point 24.9% unreachable at 1000000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent -b 1000000 --sample-point 0.249 vcan0
2|tavren-cand: sample point 22.1% unreachable at 125000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent -b 125000 --sample-point 0.221 vcan0
2|tavren-cand: sample point 19.9% unreachable at 100000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent -b 100000 --sample-point 0.199 vcan0
2|tavren-cand: sample point 11.1% unreachable at 20000 bit/s at a 8000000 Hz CAN clock|-d /nonexistent -b 20000 --sample-point 0.111 vcan0
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent --sample-point 0.25 vcan0
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent -b 125000 --sample-point 0.222 vcan0
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent -b 100000 --sample-point 0.2 vcan0
2|tavren-cand: invalid sjw '0' (1 to 4)|--sjw 0 vcan0
2|tavren-cand: invalid sjw '5' (1 to 4)|--sjw 5 vcan0
2|tavren-cand: invalid sjw 'x' (1 to 4)|--sjw x vcan0
2|tavren-cand: invalid restart delay '-1' (0 to 3600000 ms)|--restart-ms -1 vcan0
2|tavren-cand: invalid restart delay '3600001' (0 to 3600000 ms)|--restart-ms 3600001 vcan0
2|tavren-cand: invalid restart delay '1s' (0 to 3600000 ms)|--restart-ms 1s vcan0
2|tavren-cand: invalid filter '123' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter 123 vcan0
2|tavren-cand: invalid filter '123:7FF,' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter 123:7FF, vcan0
2|tavren-cand: invalid filter '0x123:7FF' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter 0x123:7FF vcan0
2|tavren-cand: invalid filter '123456789:7FF' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter 123456789:7FF vcan0
2|tavren-cand: invalid filter '' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter= vcan0
2|tavren-cand: invalid filter '1:7FF' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter $(printf '1:7FF,%.0s' $(seq 31))1:7FF --filter 1:7FF vcan0
2|tavren-cand: option --listen-only takes no value (try --help)|--listen-only=yes vcan0
2|tavren-cand: unknown option --loopbacks (try --help)|--loopbacks vcan0
2|tavren-cand: option --triple-sampling takes no value (try --help)|--triple-sampling=on vcan0
# What is wrong with an option, said: a value given to a flag, a prefix
# that names more than one option (listed), one that names none; a value
# of any length shown cut.
2|tavren-cand: option --help takes no value (try --help)|--help=x
2|tavren-cand: option --version takes no value (try --help)|--vers=1
2|tavren-cand: option --reset takes no value (try --help)|--reset=yes
2|tavren-cand: ambiguous option --res (--reset, --restart-ms) (try --help)|--res
2|tavren-cand: ambiguous option --re (--reset, --restart-ms) (try --help)|--re vcan0
2|tavren-cand: ambiguous option --c (--clock, --cc-len8-dlc) (try --help)|--c 16000000 vcan0
2|tavren-cand: unknown option --restarts (try --help)|--restarts vcan0
2|tavren-cand: invalid filter '$(printf 'A%.0s' $(seq 64))...' (ID:MASK or ID~MASK in hexadecimal, at most 32)|--filter $(printf '%0100000d' 0 | tr 0 A) vcan0
2|tavren-cand: invalid bit rate '$(printf '1%.0s' $(seq 64))...' (1 to 1000000)|--bitrate $(printf '1%.0s' $(seq 200)) vcan0
2|tavren-cand: unknown option --$(printf 'x%.0s' $(seq 62))... (try --help)|--$(printf 'x%.0s' $(seq 300)) vcan0
# Abbreviations that name one option are that option.
2|tavren-cand: invalid bit rate 'x' (1 to 1000000)|--bit x vcan0
1|tavren-cand: cannot open /nonexistent: No such file or directory|--dev /nonexistent --listen vcan0
# The command line as a whole.
2|tavren-cand: --reset takes no interface (try --help)|--reset vcan0
2|tavren-cand: --reset takes no interface (try --help)|-r -d /dev/null vcan0
2|tavren-cand: --reset takes no interface (try --help)|-r --listen-only --filter 123:7FF vcan0
2|tavren-cand: option --bitrate needs a value (try --help)|vcan0 --bitrate
2|tavren-cand: unknown option --bogus (try --help)|--bogus vcan0
2|tavren-cand: unknown option -x (try --help)|-x vcan0
2|tavren-cand: no interface given (try --help)|
2|tavren-cand: no interface given (try --help)|--listen-only --loopback --presume-ack --triple-sampling --one-shot --berr-reporting --cc-len8-dlc
2|tavren-cand: one interface only (try --help)|vcan0 vcan1
1|tavren-cand: cannot open /nonexistent: No such file or directory|--device /nonexistent vcan0
1|tavren-cand: cannot open $out: Is a directory|--device "$out" vcan0
# Character devices that are not the register window (sysfs names another
# device): refused before anything is written to them, --reset too.
4|tavren-cand: cannot open /dev/null: not the TAVREN_CAN1 register window|--device /dev/null vcan0
4|tavren-cand: cannot open /dev/zero: not the TAVREN_CAN1 register window|-d /dev/zero --bitrate 250000 vcan0
4|tavren-cand: cannot open /dev/null: not the TAVREN_CAN1 register window|--reset --device /dev/null
4|tavren-cand: cannot open /dev/zero: not the TAVREN_CAN1 register window|--reset -d /dev/zero
4|tavren-cand: cannot open /dev/urandom: not the TAVREN_CAN1 register window|-r -d /dev/urandom
4|tavren-cand: cannot open /dev/full: not the TAVREN_CAN1 register window|-r -d /dev/full --listen-only
# --reset takes the bridge's options whatever they say (the unit passes it
# the same ones): bad values, unknown options and a missing value are let
# be, and it gets as far as the device.
1|tavren-cand: cannot open /nonexistent: No such file or directory|--reset -d /nonexistent --bitrate abc
1|tavren-cand: cannot open /nonexistent: No such file or directory|--bitrate abc --sample-point 0.1 -d /nonexistent --reset
1|tavren-cand: cannot open /nonexistent: No such file or directory|-r -d /nonexistent --bogus --filter x --sjw 9 -o 1 -p 1 --restart-ms -1 --listen-only=yes
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent --reset --bitrate
# Every setting is accepted: the bridge gets as far as the device.
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent --sample-point 0.75 --sjw 4 --restart-ms 0 --filter 123:C00007FF,12345678~1FFFFFFF --filter 7ff:7ff --listen-only --loopback --presume-ack --triple-sampling --one-shot --berr-reporting --cc-len8-dlc vcan0
1|tavren-cand: cannot open /nonexistent: No such file or directory|-d /nonexistent --sample-point=0.8 --sjw=1 --restart-ms=3600000 --filter=0:0 vcan0
EOF

# A regular file is not the register window: refused before anything is
# written into it.
printf 'register window stand-in\n' >"$out/regular"
cp "$out/regular" "$out/regular.orig"
run 4 "tavren-cand: cannot open $out/regular: not a character device" --device "$out/regular" vcan0
if cmp -s "$out/regular" "$out/regular.orig"; then
	result 0 "the regular file is unchanged"
else
	result 1 "the regular file is unchanged" "tavren-cand wrote into it: $(cat "$out/regular")"
fi

# A terminal of our own (script(1) keeps one open while the cases run): a
# character device that takes whatever is written to it, as a window's
# zero-length accesses would not show. The bridge and --reset refuse it,
# and nothing reaches it (the terminal's output holds only the shell's).
# The device's lock and --reset on the window itself are tested on the
# CAN board (tests/can/bridge.sh).
terminal_cases() {
	touch "$out/hold"
	script -qec "sh -c 'tty >\"\$0/tty\" || exit 1; i=0
		while [ -e \"\$0/hold\" ] && [ \$i -lt 1200 ]; do sleep 0.1; i=\$((i + 1)); done' '$out'" \
		/dev/null </dev/null >"$out/terminal.out" 2>&1 &
	terminal=$!
	i=0
	while [ ! -s "$out/tty" ] && [ $i -lt 100 ] && kill -0 $terminal 2>/dev/null; do
		sleep 0.1
		i=$((i + 1))
	done
	dev=$(cat "$out/tty" 2>/dev/null)
	case $dev in
	/dev/*) result 0 "a terminal of our own: $dev" ;;
	*) result 1 "a terminal of our own" "script(1) gave none: $(tr -d '\r' <"$out/terminal.out")" ;;
	esac
	tried=0
	if [ -c "$dev" ]; then
		tried=1
		run 4 "tavren-cand: cannot open $dev: not the TAVREN_CAN1 register window" --reset --device "$dev"
		run 4 "tavren-cand: cannot open $dev: not the TAVREN_CAN1 register window" -d "$dev" -b 250000 vcan0
	fi
	rm -f "$out/hold"
	wait $terminal
	if [ $tried = 1 ] && [ ! -s "$out/terminal.out" ]; then
		result 0 "nothing was written to the terminal"
	else
		result 1 "nothing was written to the terminal" "it got: $(od -An -tx1 "$out/terminal.out" | head -n4)"
	fi
}
if command -v script >/dev/null; then
	terminal_cases
else
	result 1 "the terminal cases" "script(1) (util-linux) is needed for them"
fi
report_end

#!/bin/sh
# check_cli.sh CLI STREAM EXPECTED RECORDINGS RECORDINGS_EXPECTED OTHER
# PLUGIN... - the command-line host with the first PLUGIN (libsatview.so)
# prints the seven values of each GPGSV sentence of a stream, read from a
# file or from standard input; with every PLUGIN at once (-p) it prints each
# GSV sentence of the receivers' recordings (RECORDINGS/*.nmea) after its
# word; it reports lines that are no sentence and fails cleanly on bad
# arguments, on a plug-in of another sentence (OTHER) and on two plug-ins of
# one word; every failure of loading, reading and writing is one line on
# stderr and exit 1, lines too long or holding a NUL are dropped, and a
# stream without a LF takes bounded memory.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../../tests/report.sh"
cli=$1 stream=$2 expected=$3 recordings=$4 recordings_expected=$5 other=$6
shift 6
plugin=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# same NAME OUTPUT [EXPECTED]: one check, passing when OUTPUT is the
# expected values; shows the difference when not.
same() {
	if diff -u "${3:-$expected}" "$2" >"$tmp/diff"; then
		result 0 "$1"
	else
		result 1 "$1" "$(cat "$tmp/diff")"
	fi
}

status=0
"$cli" "$plugin" "$stream" >"$tmp/file.out" 2>"$tmp/file.err" || status=$?
expect "from a file: exit 0" 0 "$status"
same "from a file: the values" "$tmp/file.out"
grep -qx 'nmea-host: line 4: not a sentence' "$tmp/file.err" && status=0 || status=1
result $status "from a file: line 4 is reported as no sentence" "stderr: $(cat "$tmp/file.err")"
expect "from a file: one line on stderr" 1 "$(($(wc -l <"$tmp/file.err")))"

status=0
"$cli" "$plugin" <"$stream" >"$tmp/stdin.out" 2>/dev/null || status=$?
expect "from standard input: exit 0" 0 "$status"
same "from standard input: the values" "$tmp/stdin.out"
status=0
"$cli" "$plugin" - <"$stream" >"$tmp/dash.out" 2>/dev/null || status=$?
expect "from '-': exit 0" 0 "$status"
same "from '-': the values" "$tmp/dash.out"

# Every plug-in at once, the first one named without -p.
shift
n=$#
while [ "$n" -gt 0 ]; do
	set -- "$@" -p "$1"
	shift
	n=$((n - 1))
done
set -- "$plugin" "$@"
status=0
LC_ALL=C cat "$recordings"/*.nmea | "$cli" "$@" >"$tmp/all.out" 2>"$tmp/all.err" || status=$?
expect "every plug-in at once: exit 0, nothing on stderr" "0 ''" "$status '$(cat "$tmp/all.err")'"
same "every plug-in at once: each GSV sentence after its word" "$tmp/all.out" "$recordings_expected"
expect "every word of the recordings is printed" \
	"$(LC_ALL=C cat "$recordings"/*.nmea | sed -n 's/^\$\(..GSV\),.*/\1/p' | sort -u)" \
	"$(cut -d' ' -f1 "$tmp/all.out" | sort -u)"

status() {
	set +e
	"$@" >/dev/null 2>&1 </dev/null
	echo $?
	set -e
}
expect "no arguments: exit 2" 2 "$(status "$cli")"
expect "too many arguments: exit 2" 2 "$(status "$cli" "$plugin" a b)"
expect "an unknown option: exit 2" 2 "$(status "$cli" -x "$plugin")"
expect "-p without a plug-in: exit 2" 2 "$(status "$cli" "$plugin" -p)"
expect "only -p: exit 2" 2 "$(status "$cli" -p "$plugin")"
# Input the host cannot take whole: a line longer than the longest sentence
# (255 characters without CR LF) and a line holding a NUL are reported and
# dropped, the lines after them read; either makes the exit status 1.
# long N: a GPGSV sentence of N characters (its SNR padded with zeros).
long() {
	long_head='$GPGSV,1,1,01,07,66,112,' long_tail='45*00'
	long_pad=$(($1 - ${#long_head} - ${#long_tail}))
	printf '%s%0*d%s' "$long_head" "$long_pad" 0 "$long_tail"
}
gsv7='total_sentences=1 sentence_number=1 satellites_in_view=1 prn=7 elevation=66 azimuth=112 snr=45'
good=$(sed -n 3p "$stream")
good3='total_sentences=3 sentence_number=1 satellites_in_view=11 prn=10 elevation=63 azimuth=137 snr=17'
printf '%s\r\n%s\n%s\n' "$(long 255)" "$(long 256)" "$good" >"$tmp/long.nmea"
printf '%s\n%s' "$good" "$(long 100000)" >"$tmp/longest.nmea"
printf '%s\n$GPGSV,3,1,11,10,63,1\00037,17\n%s\n' "$good" "$good" >"$tmp/nul.nmea"
printf '%s\n\000\n' "$good" >"$tmp/nul-line.nmea"
printf '%s\n' "$good" >"$tmp/good.nmea"
printf 'no plug-in here\n' >"$tmp/not-elf.so"
# NAME|STATUS|STDERR|STDOUT|COMMAND: COMMAND (sh, $cli and $plugin as
# above, standard output to $tmp/out unless it sends it elsewhere) exits
# STATUS with exactly one line on standard error, STDERR (an ERE), and the
# lines STDOUT on standard output ("\n" between lines, - for none).
while IFS='|' read -r name want_status want_err want_out command; do
	status=0
	eval "$command" >"$tmp/out" 2>"$tmp/err" || status=$?
	expect "$name: exit $want_status" "$want_status" "$status"
	if [ "$(wc -l <"$tmp/err")" = 1 ] && grep -Eqx -- "$want_err" "$tmp/err"; then
		result 0 "$name: the one line on stderr"
	else
		result 1 "$name: the one line on stderr" "want: $want_err" \
			"got: $(cat "$tmp/err")"
	fi
	if [ "$want_out" = - ]; then
		want_out=
	else
		want_out=$(printf '%b' "$want_out")
	fi
	expect "$name: standard output" "$want_out" "$(cat "$tmp/out")"
done <<EOF
a plug-in that is not there|1|nmea-host: cannot load the plug-in: $tmp/no-such-plugin\.so: cannot open shared object file: No such file or directory|-|"\$cli" "$tmp/no-such-plugin.so" </dev/null
a plug-in that is no shared object|1|nmea-host: cannot load the plug-in: $tmp/not-elf\.so: .+|-|"\$cli" "$tmp/not-elf.so" </dev/null
a library without the entry points|1|nmea-host: cannot load the plug-in: .*libm\.so\.6: undefined symbol: init|-|"\$cli" libm.so.6 </dev/null
a stream that is not there|1|nmea-host: $tmp/no-such-stream: No such file or directory|-|"\$cli" "\$plugin" "$tmp/no-such-stream"
a directory as the stream|1|nmea-host: $tmp: Is a directory|-|"\$cli" "\$plugin" "$tmp"
standard input closed|1|nmea-host: standard input: Bad file descriptor|-|"\$cli" "\$plugin" <&-
standard output full|1|nmea-host: standard output: No space left on device|-|"\$cli" "\$plugin" "$tmp/good.nmea" >/dev/full
standard output closed|1|nmea-host: standard output: Bad file descriptor|-|"\$cli" "\$plugin" "$tmp/good.nmea" >&-
lines of 255 and 256 characters|1|nmea-host: line 2: longer than 255 characters, dropped|$gsv7\n$good3|"\$cli" "\$plugin" "$tmp/long.nmea"
a last line of 100000 characters, no LF|1|nmea-host: line 2: longer than 255 characters, dropped|$good3|"\$cli" "\$plugin" <"$tmp/longest.nmea"
a NUL inside a sentence|1|nmea-host: line 2: holds a NUL character, dropped|$good3\n$good3|"\$cli" "\$plugin" "$tmp/nul.nmea"
a line that is a NUL|1|nmea-host: line 2: holds a NUL character, dropped|$good3|"\$cli" "\$plugin" "$tmp/nul-line.nmea"
EOF

# A stream without a LF (the issue of a device such as /dev/zero): 64 MiB
# read in a bounded buffer, the peak resident set (GNU time's %M, KiB) far
# below the stream's size.
status=0
head -c 67108864 /dev/zero |
	/usr/bin/time -o "$tmp/peak" -f %M "$cli" "$plugin" >"$tmp/out" 2>"$tmp/err" ||
	status=$?
expect "64 MiB without a LF: exit 1, one line on stderr, nothing on stdout" \
	"1 'nmea-host: line 1: longer than 255 characters, dropped' ''" \
	"$status '$(cat "$tmp/err")' '$(cat "$tmp/out")'"
peak=$(tail -n 1 "$tmp/peak")
[ "$peak" -lt 32768 ] && status=0 || status=1
result $status "64 MiB without a LF: peak resident set below 32 MiB" \
	"peak: $peak KiB"

status=0
err=$("$cli" "$plugin" -p "$other" </dev/null 2>&1) || status=$?
expect "a plug-in of another sentence: exit 1, the reason" \
	"1 nmea-host: $other handles GPTST (type 9), not a GSV sentence" "$status $err"
status=0
err=$("$cli" -p "$plugin" "$plugin" </dev/null 2>&1) || status=$?
expect "two plug-ins of one word: exit 1, the reason" \
	"1 nmea-host: $plugin and $plugin both handle GPGSV" "$status $err"
report_end

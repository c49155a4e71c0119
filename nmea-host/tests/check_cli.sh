#!/bin/sh
# check_cli.sh CLI STREAM EXPECTED RECORDINGS RECORDINGS_EXPECTED OTHER
# PLUGIN... - the command-line host with the first PLUGIN (libsatview.so)
# prints the seven values of each GPGSV sentence of a stream, read from a
# file or from standard input; with every PLUGIN at once (-p) it prints each
# GSV sentence of the receivers' recordings (RECORDINGS/*.nmea) after its
# word; it reports lines that are no sentence and fails cleanly on bad
# arguments, on a plug-in of another sentence (OTHER) and on two plug-ins of
# one word.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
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
expect "a plug-in that is not there: exit 1" 1 "$(status "$cli" "$tmp/no-such-plugin.so")"
expect "a stream that is not there: exit 1" 1 "$(status "$cli" "$plugin" "$tmp/no-such-stream")"
expect "an unknown option: exit 2" 2 "$(status "$cli" -x "$plugin")"
expect "-p without a plug-in: exit 2" 2 "$(status "$cli" "$plugin" -p)"
expect "only -p: exit 2" 2 "$(status "$cli" -p "$plugin")"
status=0
err=$("$cli" "$plugin" -p "$other" </dev/null 2>&1) || status=$?
expect "a plug-in of another sentence: exit 1, the reason" \
	"1 nmea-host: $other handles GPTST (type 9), not a GSV sentence" "$status $err"
status=0
err=$("$cli" -p "$plugin" "$plugin" </dev/null 2>&1) || status=$?
expect "two plug-ins of one word: exit 1, the reason" \
	"1 nmea-host: $plugin and $plugin both handle GPGSV" "$status $err"
report_end

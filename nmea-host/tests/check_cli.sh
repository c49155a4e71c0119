#!/bin/sh
# check_cli.sh CLI PLUGIN STREAM EXPECTED - the command-line host prints the
# seven values of each GPGSV sentence of a stream, read from a file or from
# standard input; it reports lines that are no sentence and fails cleanly on
# bad arguments.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
cli=$1 plugin=$2 stream=$3 expected=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# same NAME OUTPUT: one check, passing when OUTPUT is the expected values;
# shows the difference when not.
same() {
	if diff -u "$expected" "$2" >"$tmp/diff"; then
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
report_end

#!/bin/sh
# check_cli.sh CLI PLUGIN STREAM EXPECTED - the command-line host prints the
# seven values of each GPGSV sentence of a stream, read from a file or from
# standard input; it reports lines that are no sentence and fails cleanly on
# bad arguments.
set -eu
cli=$1 plugin=$2 stream=$3 expected=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cli" "$plugin" "$stream" >"$tmp/file.out" 2>"$tmp/file.err"
diff -u "$expected" "$tmp/file.out"
grep -qx 'nmea-host: line 4: not a sentence' "$tmp/file.err"
[ "$(wc -l <"$tmp/file.err")" -eq 1 ]

"$cli" "$plugin" <"$stream" >"$tmp/stdin.out" 2>/dev/null
diff -u "$expected" "$tmp/stdin.out"
"$cli" "$plugin" - <"$stream" >"$tmp/dash.out" 2>/dev/null
diff -u "$expected" "$tmp/dash.out"

status() {
	set +e
	"$@" >/dev/null 2>&1 </dev/null
	echo $?
	set -e
}
[ "$(status "$cli")" -eq 2 ]
[ "$(status "$cli" "$plugin" a b)" -eq 2 ]
[ "$(status "$cli" "$tmp/no-such-plugin.so")" -eq 1 ]
[ "$(status "$cli" "$plugin" "$tmp/no-such-stream")" -eq 1 ]
echo "check_cli: ok"

# report.sh - how every test script reports, in TAP: one line per check,
# "ok N - NAME" or "not ok N - NAME", what went wrong as "# " lines under a
# failed check, and at the end the plan "1..N" and "P passed, F failed".
# Sourced by the scripts on the build machine (bash) and by the guests'
# (busybox sh): plain POSIX sh. The tests' boots hand it to their guests as
# /vboard/lib/report.sh (TESTS_REPORT_MANIFEST of tests/CMakeLists.txt).
#
#   result STATUS NAME [DETAIL...]   one check: STATUS 0 passes; each DETAIL
#                                    becomes a "# " line when it fails
#                                    (returns 0 either way, for set -e)
#   expect NAME WANT GOT             one check: passes when the two texts
#                                    are equal, shows both when not
#   expect_match NAME ERE TEXT       one check: passes when a line of TEXT
#                                    matches the extended regular
#                                    expression ERE
#   expect_line NAME LINE TEXT       one check: passes when LINE is a whole
#                                    line of TEXT (as it is, no pattern)
#   report_end                       the closing lines; returns 0 only when
#                                    checks ran and none failed
#   skip REASON                      the whole test is skipped: prints
#                                    "SKIPPED: REASON" on standard error and
#                                    exits 77 (CTest's skip status)

# shellcheck shell=sh
report_checks=0
report_failed=0

result() {
	report_checks=$((report_checks + 1))
	if [ "$1" = 0 ]; then
		echo "ok $report_checks - $2"
		return
	fi
	report_failed=$((report_failed + 1))
	echo "not ok $report_checks - $2"
	shift 2
	for report_detail in "$@"; do
		printf '%s\n' "$report_detail" | sed 's/^/#   /'
	done
}

expect() {
	if [ "$2" = "$3" ]; then
		result 0 "$1"
	else
		result 1 "$1" "$(printf '%s\n' "$2" | sed 's/^/expected| /')" \
			"$(printf '%s\n' "$3" | sed 's/^/actual  | /')"
	fi
}

# The text reaches grep from a here-document, not through a pipe: grep -q
# ends at the first match, and a writer still writing then dies of SIGPIPE,
# which under pipefail would fail the check.
expect_match() {
	if grep -Eq -- "$2" <<EOF; then
$3
EOF
		result 0 "$1"
	else
		result 1 "$1" "no line matches: $2"
	fi
}

expect_line() {
	if grep -qxF -- "$2" <<EOF; then
$3
EOF
		result 0 "$1"
	else
		result 1 "$1" "no line is: $2"
	fi
}

skip() {
	echo "SKIPPED: $*" >&2
	exit 77
}

report_end() {
	echo "1..$report_checks"
	echo "$((report_checks - report_failed)) passed, $report_failed failed"
	[ "$report_checks" -gt 0 ] && [ "$report_failed" = 0 ]
}

# tavren-delay-cases.sh - sourced by guest-tests: tavren-delay in the
# booted kernel. Each case checks exact standard output and error, the exit
# status, the register afterwards and the stand-in's counters: a show is one
# open and two transfers, a change two opens and five (the change, then the
# read-back), each read of a 0 one transfer more. $tavren_delay is the
# program.

# shellcheck shell=sh
# shellcheck disable=SC2154 # the names guest-lib.sh sets, sourced before this
printf '%s\n' "usage: tavren-delay [show]" \
	"       tavren-delay on SELECTION" \
	"       tavren-delay off SELECTION" \
	"       tavren-delay --help" >/tmp/synopsis

# show_lines REG: what tavren-delay shows for REG, found by looking each
# field's bits up among the codes of the nine selections.
show_lines() {
	on_bits=$(($1 & 0xB8)) off_bits=$(($1 & 0x47))
	on="Delay ON: no selection (bits $(printf 0x%02x $on_bits))"
	off="Delay OFF: no selection (bits $(printf 0x%02x $off_bits))"
	s=0
	for time in "0 sec" "10 sec" "30 sec" "1 min" "5 min" "10 min" \
		"15 min" "30 min" "1 hour"; do
		codes $s
		[ $on_code = $on_bits ] &&
			on="Delay ON: $time (selection $s)"
		[ $off_code = $off_bits ] &&
			off="Delay OFF: index $((s - 1)) (selection $s)"
		s=$((s + 1))
	done
	[ $off_bits = 0 ] && off="Delay OFF: off (selection 0)"
	printf '%s\n' "$on" "$off"
}

# td_case NAME PRESET WANT_REG STATUS OPENS TRANSFERS [ARG...], with the
# expected output in /tmp/want and /tmp/want-err.
td_case() {
	td_name=$1 td_preset=$2 td_reg=$3 td_status=$4 td_opens=$5 td_xfers=$6
	shift 6
	: >/tmp/in
	check "tavren-delay: $td_name" "$td_preset" "$td_reg" "$td_status" \
		"$td_opens" "$td_xfers" "$tavren_delay" "$@"
}

# want OUT_LINE... / want_err ERR_LINE...: the expected output, a line each.
want() { : >/tmp/want; [ $# = 0 ] || printf '%s\n' "$@" >/tmp/want; }
want_err() {
	: >/tmp/want-err
	[ $# = 0 ] || printf 'tavren-delay: %s\n' "$@" >/tmp/want-err
}

# tavren_delay_absent PRESET [WHAT [MESSAGE]]: the stand-in is not loaded
# (WHAT, default "device absent", names what is at the path): MESSAGE
# (default the open-failure line), one line on standard error, exit 1, the
# register untouched.
tavren_delay_absent() {
	what=${2:-device absent}
	want "${3:-$no_device}"
	want_err "cannot read the delay register"
	td_case "$what, show" "$1" "$1" 1 0 0 show
	want_err "Delay ON not set"
	td_case "$what, on 3" "$1" "$1" 1 0 0 on 3
	want_err "Delay OFF not set"
	td_case "$what, off 0" "$1" "$1" 1 0 0 off 0
}

# not_kept PARAMETER VALUE FIELD SELECTION PRESET WRITTEN READ_BACK: with
# the stand-in's PARAMETER at VALUE (drop_writes, write_xor) a change that
# writes WRITTEN leaves READ_BACK: exit 1 and one line with both values
# when they differ, the usual two lines when they agree; no extra open or
# transfer either way.
not_kept() {
	echo "$2" >"$params/$1"
	if [ $(($6)) = $(($7)) ]; then
		show_lines "$7" >/tmp/want
		want_err
		nk_status=0
	else
		want
		[ "$3" = on ] && nk_field="Delay ON" || nk_field="Delay OFF"
		want_err "$nk_field written as $(printf 0x%02x $(($6))), but the delay register reads back $(printf 0x%02x $(($7)))"
		nk_status=1
	fi
	td_case "$1=$2, $3 $4 with $5 reads back $7" "$5" "$7" $nk_status \
		2 $(($(reads "$5") + $(reads "$7") + 3)) "$3" "$4"
	echo 0 >"$params/$1"
}

tavren_delay_cases() {
	# Values with and without valid selections: a read only.
	for reg in 0x00 0x45 0xFF 0x3A 0xC7 0x80 0x40 0x38 0x07 0x2B 0x9F; do
		show_lines $reg >/tmp/want
		want_err
		td_case "show on $reg" $reg $reg 0 1 $(($(reads $reg) + 1)) show
	done
	show_lines 0xD5 >/tmp/want
	td_case "no command shows" 0xD5 0xD5 0 1 2

	# Every selection of both fields against a few current values: the
	# field is replaced, the other kept exactly, the new value shown.
	for current in 0x00 0x45 0xFF 0x3A 0xC7; do
		for sel in 0 1 2 3 4 5 6 7 8; do
			codes $sel
			on_new=$(((current & 0x47) | on_code))
			off_new=$(((current & 0xB8) | off_code))
			show_lines $on_new >/tmp/want
			td_case "on $sel with $current gives $(hex $on_new)" \
				$current $on_new 0 2 \
				$(($(reads $current) + $(reads $on_new) + 3)) \
				on $sel
			show_lines $off_new >/tmp/want
			td_case "off $sel with $current gives $(hex $off_new)" \
				$current $off_new 0 2 \
				$(($(reads $current) + $(reads $off_new) + 3)) \
				off $sel
		done
	done

	# Usage errors: the fault and the synopsis on standard error, exit
	# 2, nothing on standard output, the device never opened.
	want
	while IFS='|' read -r args message; do
		want_err "$message"
		cat /tmp/synopsis >>/tmp/want-err
		# shellcheck disable=SC2086 # the arguments split on spaces
		td_case "usage error: $args" 0x45 0x45 2 0 0 $args
	done <<-EOT
	foo|unknown command 'foo'
	show x|too many arguments
	on 3 4|too many arguments
	--help on|too many arguments
	on|on: missing SELECTION
	off|off: missing SELECTION
	on 9|on: SELECTION must be one of 0 to 8, not '9'
	off 33|off: SELECTION must be one of 0 to 8, not '33'
	on a|on: SELECTION must be one of 0 to 8, not 'a'
	off -1|off: SELECTION must be one of 0 to 8, not '-1'
	EOT

	: >/tmp/in
	"$tavren_delay" --help >/tmp/out 2>/tmp/err
	status=$?
	[ $status = 0 ] && [ ! -s /tmp/err ] &&
		head -n 4 /tmp/out | cmp -s - /tmp/synopsis
	result $? "tavren-delay: --help on standard output" "exit $status"

	# Each transfer failing, counted over the run: a failed select or
	# read stops the change before the register is written; a failed
	# read-back leaves the change made but still fails.
	want "$transfer_failed"
	want_err "cannot read the delay register"
	for nth in 1 2; do
		echo $nth >"$params/fail_nth"
		td_case "show, transfer $nth failing" 0x45 0x45 1 1 $nth show
	done
	codes 3
	on_new=$(((0x45 & 0x47) | on_code)) off_new=$(((0x45 & 0xB8) | off_code))
	for field in on off; do
		if [ $field = on ]; then
			field_name="Delay ON" new=$on_new
		else
			field_name="Delay OFF" new=$off_new
		fi
		want_err "$field_name not set"
		for nth in 1 2 3; do
			echo $nth >"$params/fail_nth"
			td_case "$field 3, transfer $nth failing" 0x45 0x45 \
				1 1 $nth $field 3
		done
		want_err "$field_name set, but the delay register cannot be read back"
		for nth in 4 5; do
			echo $nth >"$params/fail_nth"
			td_case "$field 3, transfer $nth failing" 0x45 $new \
				1 2 $nth $field 3
		done
	done
	expect "tavren-delay: the failing transfers use fail_nth up" 0 \
		"$(counter fail_nth)"

	# A register that does not keep what is written: the write ignored,
	# or a bit of the field asked for or of the other field altered.
	not_kept drop_writes 1 on 3 0x45 0xD5 0x45
	not_kept drop_writes 1 off 8 0x90 0xD7 0x90
	not_kept drop_writes 1 on 0 0xFF 0x47 0xFF
	not_kept write_xor 0x08 on 3 0x45 0xD5 0xDD
	not_kept write_xor 0x01 on 3 0x45 0xD5 0xD4
	not_kept write_xor 0x80 off 6 0x00 0x45 0xC5
	not_kept write_xor 0x40 off 6 0x00 0x45 0x05
	# ... while a write of the value already there still reads back.
	not_kept drop_writes 1 on 0 0x45 0x45 0x45
	not_kept drop_writes 1 off 4 0xD3 0xD3 0xD3
}

# delayon-setup-cases.sh - sourced by guest-tests: the interactive
# delayon-setup in the booted kernel. Each case checks the exact screen, an
# empty standard error, exit status 0, the register afterwards and the
# stand-in's counters. $delayon_setup is the program.

# shellcheck shell=sh
# shellcheck disable=SC2154 # the names guest-lib.sh sets, sourced before this
restart="The setting vlaue will be available after you restar system."
wrong="The number of you select is wrong, please execute this program again."

# The screen up to and including the prompt, which has no newline.
screen_head() {
	n=0
	printf '%s\n' "Please select what you wnat to set:"
	for t in "0 sec" "10 sec" "30 sec" "1 min" "5 min" "10 min" \
		"15 min" "30 min" "1 hour"; do
		echo "$n) Set time of Delay ON to $t"
		n=$((n + 1))
	done
	printf '%s' "Please select the value of Delay ON(0~8):"
}

# run_case NAME INPUT PRESET EXPECTED_REG OPENS TRANSFERS [LINE...]
#   INPUT is given to printf (EOF for no input at all); the screen must be
#   the menu and prompt followed by exactly the LINEs.
run_case() {
	name=$1 input=$2 preset=$3 want_reg=$4 opens=$5 xfers=$6
	shift 6
	screen_head >/tmp/want
	for line in "$@"; do
		printf '%s\n' "$line" >>/tmp/want
	done
	: >/tmp/want-err
	if [ "$input" = EOF ]; then
		: >/tmp/in
	else
		printf "$input" >/tmp/in
	fi
	check "delayon-setup: $name" "$preset" "$want_reg" 0 "$opens" \
		"$xfers" "$delayon_setup"
}

# delayon_setup_absent SELECTION PRESET [WHAT [MESSAGE]]: the stand-in is
# not loaded (WHAT, default "device absent", names what is at the path):
# only MESSAGE (default the open-failure line), whatever the selection, and
# the register untouched.
delayon_setup_absent() {
	run_case "${3:-device absent}, selection $1" "$1\\n" "$2" "$2" 0 0 \
		"${4:-$no_device}" "$restart"
}

delayon_setup_cases() {
	# Every selection against a few current values: Delay ON is
	# replaced, the Delay OFF bits (0x47) stay exactly as they were.
	for current in 0x00 0x45 0xFF 0x3A 0xC7; do
		for sel in 0 1 2 3 4 5 6 7 8; do
			codes $sel
			want=$(((current & 0x47) | on_code))
			run_case "selection $sel on $current gives $(hex $want)" \
				"$sel\\n" "$current" "$want" 1 \
				$(($(reads "$current") + 2)) "$restart"
		done
	done

	run_case "only the first character of 12 counts" '12\n' 0x45 0xC5 \
		1 3 "$restart"
	run_case "selection without a newline" '8' 0x00 0xB8 1 4 "$restart"

	# Wrong selections: the wrong-number line, the register untouched,
	# and the device never opened.
	for input in ' 3\n' '\n' '9\n' 'a\n' '/\n' ':\n'; do
		run_case "wrong selection $(printf "$input" | od -An -c | tr -s ' ')" \
			"$input" 0x45 0x45 0 0 "$wrong" "$restart"
	done
	run_case "end of input before any character" EOF 0x45 0x45 0 0 \
		"$wrong" "$restart"

	# A failing transfer is reported, nothing computed from it is
	# written, and the transfers after it are not made.
	for nth in 1 2 3; do
		echo "$nth" >"$params/fail_nth"
		run_case "transfer $nth failing" '3\n' 0x45 0x45 1 "$nth" \
			"$transfer_failed" "$restart"
		expect "delayon-setup: transfer $nth failing uses fail_nth up" \
			0 "$(counter fail_nth)"
	done
}

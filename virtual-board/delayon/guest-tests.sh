#!/bin/sh
# Runs inside the virtual board: the real 32-bit delayon-setup against the
# /dev/TAVREN_IO stand-in and the emulated CMOS. Register 0x47 is preset and
# read back through the kernel's own /dev/port (cmos-byte), never through the
# device under test. One "ok"/"not ok" line a check; exits non-zero on any
# failure.
#
# usage: guest-tests.sh DELAYON_SETUP TAVREN_IO_KO

prog=$1
module=$2
params=/sys/module/tavren_io/parameters
passed=0
failed=0

ok() { passed=$((passed + 1)); echo "ok - $*"; }
not_ok() { failed=$((failed + 1)); echo "not ok - $*"; }

restart="The setting vlaue will be available after you restar system."
wrong="The number of you select is wrong, please execute this program again."
no_device="TAVREN_IO driver cannot be opened."
transfer_failed="TAVREN_IO driver transfer failed."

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
screen_head >/tmp/head

delay_on_code() {
	case $1 in
	0) echo 0 ;;
	*) echo $((0x80 | ($1 - 1) << 3)) ;;
	esac
}

counter() { cat "$params/$1" 2>/dev/null || echo 0; }

hex() { printf '0x%02X' "$1"; }

# run_case NAME INPUT PRESET EXPECTED_REG OPENS TRANSFERS [LINE...]
#   INPUT is given to printf (use EOF for no input at all); the screen must be
#   the menu and prompt followed by exactly the LINEs; the register must hold
#   EXPECTED_REG; the stand-in must count OPENS opens and TRANSFERS transfers.
run_case() {
	name=$1 input=$2 preset=$3 want_reg=$4 want_opens=$5 want_xfers=$6
	shift 6
	cp /tmp/head /tmp/want
	for line in "$@"; do
		printf '%s\n' "$line" >>/tmp/want
	done

	cmos-byte 0x47 "$preset"
	opens0=$(counter opens)
	xfers0=$(counter transfers)
	if [ "$input" = EOF ]; then
		"$prog" </dev/null >/tmp/out 2>/tmp/err
	else
		printf "$input" | "$prog" >/tmp/out 2>/tmp/err
	fi
	status=$?
	reg=$(cmos-byte 0x47)
	opens=$(($(counter opens) - opens0))
	xfers=$(($(counter transfers) - xfers0))

	bad=
	cmp -s /tmp/out /tmp/want || bad="$bad screen"
	[ -s /tmp/err ] && bad="$bad stderr"
	[ "$status" = 0 ] || bad="$bad exit=$status"
	[ "$reg" = "$(hex "$want_reg")" ] ||
		bad="$bad register=$reg,want=$(hex "$want_reg")"
	[ "$opens" = "$want_opens" ] || bad="$bad opens=$opens,want=$want_opens"
	[ "$xfers" = "$want_xfers" ] ||
		bad="$bad transfers=$xfers,want=$want_xfers"
	if [ -z "$bad" ]; then
		ok "$name"
	else
		not_ok "$name:$bad"
		diff /tmp/want /tmp/out | sed 's/^/#   /'
		sed 's/^/#   stderr: /' /tmp/err
	fi
}

# The stand-in is not loaded yet: only the open-failure line, whatever the
# selection, and the register is untouched.
run_case "device absent, selection 5" '5\n' 0x45 0x45 0 0 \
	"$no_device" "$restart"

if insmod "$module"; then
	ok "stand-in loads"
else
	not_ok "stand-in loads"
	echo "$passed passed, $((failed + 1)) failed"
	exit 1
fi

if tavren-io-probe; then
	ok "stand-in keeps to the CMOS ports and to root"
else
	not_ok "stand-in keeps to the CMOS ports and to root"
fi

# Every selection against a few current values: Delay ON is replaced, the
# Delay OFF bits (0x47) stay exactly as they were.
for current in 0x00 0x45 0xFF 0x3A 0xC7; do
	for sel in 0 1 2 3 4 5 6 7 8; do
		want=$(((current & 0x47) | $(delay_on_code $sel)))
		run_case "selection $sel on $current gives $(hex $want)" \
			"$sel\\n" "$current" "$want" 1 3 "$restart"
	done
done

run_case "only the first character of 12 counts" '12\n' 0x45 0xC5 1 3 \
	"$restart"
run_case "selection without a newline" '8' 0x00 0xB8 1 3 "$restart"

# Wrong selections: the wrong-number line, the register untouched, and the
# device never opened.
for input in ' 3\n' '\n' '9\n' 'a\n' '/\n' ':\n'; do
	run_case "wrong selection $(printf "$input" | od -An -c | tr -s ' ')" \
		"$input" 0x45 0x45 0 0 "$wrong" "$restart"
done
run_case "end of input before any character" EOF 0x45 0x45 0 0 \
	"$wrong" "$restart"

# A failing transfer is reported, nothing computed from it is written, and
# the transfers after it are not made.
for nth in 1 2 3; do
	echo "$nth" >"$params/fail_nth"
	run_case "transfer $nth failing" '3\n' 0x45 0x45 1 "$nth" \
		"$transfer_failed" "$restart"
	[ "$(counter fail_nth)" = 0 ] || not_ok "fail_nth $nth was not used up"
done

# The stand-in unloads once nobody holds it, and the node goes with it.
if rmmod tavren_io && [ ! -e /dev/TAVREN_IO ]; then
	ok "stand-in unloads and its node is gone"
else
	not_ok "stand-in unloads and its node is gone"
fi
run_case "device absent again, selection 0" '0\n' 0xFF 0xFF 0 0 \
	"$no_device" "$restart"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]

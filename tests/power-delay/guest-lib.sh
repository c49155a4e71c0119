# guest-lib.sh - sourced by the power-delay tests in the virtual board: one
# checker for a program run against the /dev/TAVREN_IO stand-in and the
# emulated CMOS, reporting through /vboard/lib/report.sh (sourced before
# this). Register 0x47 is preset and read back through the kernel's own
# /dev/port (cmos-byte), never through the device under test.

# shellcheck shell=sh
# shellcheck disable=SC2034 # its variables are for the cases files
params=/sys/module/tavren_io/parameters

counter() { cat "$params/$1" 2>/dev/null || echo 0; }

# read_counters: the stand-in's opens and transfers into $opens and $xfers
# (0 when it is not loaded), without a process of its own.
read_counters() {
	opens=0 xfers=0
	[ -r "$params/opens" ] || return 0
	read -r opens <"$params/opens"
	read -r xfers <"$params/transfers"
}

hex() { printf '0x%02X' "$1"; }

# check NAME PRESET WANT_REG WANT_STATUS WANT_OPENS WANT_TRANSFERS CMD [ARG...]
#   Presets register 0x47 to PRESET and runs CMD with standard input from
#   /tmp/in. Standard output must be exactly /tmp/want, standard error
#   exactly /tmp/want-err, the exit status WANT_STATUS, the register
#   WANT_REG afterwards, and the stand-in must have counted WANT_OPENS opens
#   and WANT_TRANSFERS transfers. One check (result): when it fails, what
#   differs and the differences of both outputs.
check() {
	name=$1 preset=$2 want_reg=$3 want_status=$4 want_opens=$5
	want_xfers=$6
	shift 6

	cmos-byte 0x47 "$preset"
	read_counters
	opens0=$opens xfers0=$xfers
	"$@" </tmp/in >/tmp/out 2>/tmp/err
	status=$?
	reg=$(cmos-byte 0x47)
	read_counters
	opens=$((opens - opens0)) xfers=$((xfers - xfers0))

	bad=
	cmp -s /tmp/out /tmp/want || bad="$bad stdout"
	cmp -s /tmp/err /tmp/want-err || bad="$bad stderr"
	[ "$status" = "$want_status" ] ||
		bad="$bad exit=$status,want=$want_status"
	[ "$reg" = "$(hex "$want_reg")" ] ||
		bad="$bad register=$reg,want=$(hex "$want_reg")"
	[ "$opens" = "$want_opens" ] || bad="$bad opens=$opens,want=$want_opens"
	[ "$xfers" = "$want_xfers" ] ||
		bad="$bad transfers=$xfers,want=$want_xfers"
	if [ -z "$bad" ]; then
		result 0 "$name"
		return
	fi
	set -- "differs:$bad"
	diffs=$(diff /tmp/want /tmp/out | sed 's/^/stdout: /')
	[ -z "$diffs" ] || set -- "$@" "$diffs"
	diffs=$(diff /tmp/want-err /tmp/err | sed 's/^/stderr: /')
	[ -z "$diffs" ] || set -- "$@" "$diffs"
	result 1 "$name" "$@"
}

# codes SELECTION: the field codes of a selection into $on_code and
# $off_code ('0' clears the field; 'n' sets its enable bit and index n - 1).
codes() {
	if [ "$1" = 0 ]; then
		on_code=0 off_code=0
	else
		on_code=$((0x80 | ($1 - 1) << 3)) off_code=$((0x40 | ($1 - 1)))
	fi
}

# reads REG: the transfers a read of the delay register takes when it holds
# REG: one, two for 0 (read again over a first byte of 0xFF).
reads() { [ $(($1)) = 0 ] && echo 2 || echo 1; }

no_device="TAVREN_IO driver cannot be opened."
transfer_failed="TAVREN_IO driver transfer failed."
not_port_device="TAVREN_IO driver is not a port-access device."

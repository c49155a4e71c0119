# terminal.sh - a program in a terminal, driven the way a person drives it
# (tmux), for the test scripts on the build machine (bash; report.sh
# sourced first). One terminal at a time:
#
#   term_start [--pipe] NAME LOG STATUS COLS ROWS COMMAND
#       runs the shell command COMMAND in a terminal of COLS x ROWS, the
#       only one of a tmux server of its own named NAME; when COMMAND ends
#       its exit status is written into the file STATUS. LOG is the file
#       the others read as what the program showed: its own console log,
#       or with --pipe all that the terminal shows, appended to LOG
#   term_wait TEXT SECONDS [COUNT]
#       waits until COUNT (default 1) lines of the screen show TEXT; 1 when
#       the program ended or SECONDS passed first
#   term_count TEXT   the number of lines of the screen that show TEXT
#   term_running      0 while the program runs
#   term_keys KEY...  presses keys (tmux's names: term_keys 4 Enter)
#   term_type TEXT    types TEXT as it is, then Enter
#   term_screen       the screen as text: LOG without carriage returns and
#                     terminal escapes (links, colours, cursor movements)
#   term_pane         what the terminal's window shows now
#   term_tmux ARG...  another tmux command on the terminal (resize-window)
#   term_end SECONDS  waits up to SECONDS for the program's end, closes the
#                     terminal and prints the exit status ("none": none)
#   term_stop         closes the terminal (for a trap)
#   term_shows LINE [WHO]
#       one check (report.sh's expect_line): LINE is a whole line of the
#       screen; named "WHO shows 'LINE'" (WHO: "the screen")
# shellcheck shell=bash

term_name='' term_log='' term_status=''

term_start() {
	local pipe=0 wait=
	[ "$1" != --pipe ] || { pipe=1; shift; }
	term_name=$1 term_log=$2 term_status=$3
	rm -f "$term_status"
	if [ $pipe = 1 ]; then
		: >"$term_log"
		# COMMAND starts once the pipe is there, so that LOG has all of it.
		wait="tmux -L $(printf %q "$term_name") wait-for piped; "
	fi
	term_tmux new-session -d -x "$4" -y "$5" \
		"$wait$6; echo \$? >$(printf %q "$term_status")"
	[ $pipe = 0 ] || {
		term_tmux pipe-pane -o "cat >>$(printf %q "$term_log")"
		term_tmux wait-for -S piped
	}
}

term_tmux() { tmux -f /dev/null -L "$term_name" "$@"; }

term_running() { [ ! -f "$term_status" ]; }

term_screen() {
	tr -d '\r' 2>/dev/null <"$term_log" |
		sed -E 's/\x1b\][^\x07\x1b]*(\x07|\x1b\\)//g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[78]//g'
}

term_count() { term_screen | grep -cF -- "$1" || true; }

term_wait() {
	local i
	for ((i = 0; i < $2 * 2; i++)); do
		[ "$(term_count "$1")" -lt "${3:-1}" ] || return 0
		term_running || break
		sleep 0.5
	done
	# What it showed just before it ended counts too.
	[ "$(term_count "$1")" -ge "${3:-1}" ]
}

term_keys() { term_tmux send-keys "$@"; }

term_type() {
	term_tmux send-keys -l "$1"
	term_tmux send-keys Enter
}

term_pane() { term_tmux capture-pane -p "$@"; }

term_end() {
	local i
	for ((i = 0; i < $1 * 2; i++)); do
		term_running || break
		sleep 0.5
	done
	term_stop
	cat "$term_status" 2>/dev/null || echo none
}

term_stop() {
	[ -z "$term_name" ] || term_tmux kill-server 2>/dev/null || true
}

term_shows() {
	expect_line "${2:-the screen} shows '$1'" "$1" "$(term_screen)"
}

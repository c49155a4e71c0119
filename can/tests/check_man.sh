#!/bin/sh
# check_man.sh PROGRAM MANPAGE - the man page states each option's limits
# and default as tavren-cand --help does: for every option whose help
# names a range "A to B" or a default, the page's entry for that option
# names the same range, and its default begins with the same values (the
# page may say more after them, the help says less), and the page has an
# entry for every such option and no default the help does not show.
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
prog=$1 page=$2

# One option a line: "--NAME<TAB>entry's text" (the help's continuation
# lines, indented under the text, joined).
help_entries() {
	"$prog" --help | awk '
		/^  (-[a-zA-Z], )?--[a-z]/ || /^      --[a-z]/ {
			if (key != "") print key "\t" text
			match($0, /--[a-z0-9-]+/)
			key = substr($0, RSTART, RLENGTH)
			text = $0
			next
		}
		/^                          / && key != "" { text = text " " $0; next }
		{ if (key != "") print key "\t" text; key = "" }
		END { if (key != "") print key "\t" text }'
}

# The same of the page's OPTIONS and CONTROLLER SETTINGS: each .TP entry,
# its macros and escapes taken off.
page_entries() {
	sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g' -e 's/\\(dq/"/g' \
		-e 's/"//g' "$page" | awk '
		/^\.SH/ { if (key != "") print key "\t" text; key = ""; tp = 0; next }
		/^\.TP/ { if (key != "") print key "\t" text; key = ""; tp = 1; next }
		tp == 1 {
			tp = 0
			if (match($0, /--[a-z0-9-]+/)) {
				key = substr($0, RSTART, RLENGTH)
				text = $0
			}
			next
		}
		key != "" { sub(/^\.[A-Z]+ /, ""); text = text " " $0 }
		END { if (key != "") print key "\t" text }'
}

# range TEXT: the first "A to B"; defaults TEXT: the numbers and paths of
# the clause after "default" up to ";" or ")", one a line.
range() {
	printf '%s\n' "$1" | grep -oE '[0-9][0-9.]* to [0-9][0-9.]*' | head -n1
}
defaults() {
	printf '%s\n' "$1" | sed -n 's/.*(\(.*[^a-z]\)\{0,1\}default \([^;)]*\).*/\2/p' |
		tr ' ' '\n' | sed 's/[,:.]*$//' | grep -E '^([0-9][0-9.]*|/.+)$' || true
}

help=$(help_entries)
man=$(page_entries)
[ -n "$help" ] || result 1 "tavren-cand --help lists options"
[ -n "$man" ] || result 1 "$page lists options"

checked=0
tab=$(printf '\t')
while IFS=$tab read -r key text; do
	want_range=$(range "$text")
	want_default=$(defaults "$text")
	[ -n "$want_range$want_default" ] || continue
	checked=$((checked + 1))
	entry=$(printf '%s\n' "$man" | awk -F '\t' -v k="$key" '$1 == k { print $2; exit }')
	if [ -z "$entry" ]; then
		result 1 "$key: an entry in the man page" "--help: $text"
		continue
	fi
	expect "$key: the man page's range is --help's" "$want_range" "$(range "$entry")"
	got_default=$(defaults "$entry" | head -n "$(printf '%s\n' "$want_default" | grep -c .)")
	expect "$key: the man page's default begins as --help's" "$want_default" "$got_default"
done <<END
$help
END
expect_match "the options with a range or default, at least seven" '^([7-9]|[1-9][0-9]+)$' "$checked"

# No default in the page that --help leaves out.
while IFS=$tab read -r key text; do
	[ -n "$(defaults "$text")" ] || continue
	help_text=$(printf '%s\n' "$help" | awk -F '\t' -v k="$key" '$1 == k { print $2; exit }')
	[ -n "$(defaults "$help_text")" ] ||
		result 1 "$key: the man page's default is in --help too" "page: $text"
done <<END
$man
END
report_end

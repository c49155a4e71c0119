#!/bin/sh
# check_man.sh OPTION_TABLE MANPAGE - the man page states each option's
# limits and default as tavren-cand's option table has them (and so
# --help): for every option with a range "A to B" or a default, the
# page's entry for that option names the same range, and its default
# begins with the same values (the page may say more after them), and the
# page has an entry for every such option and no default the table does
# not have. OPTION_TABLE prints the table, one option a line:
# "--NAME|RANGE|DEFAULT".
set -eu
# shellcheck disable=SC1091
. "$(dirname "$0")/../../tests/report.sh"
table_prog=$1 page=$2

# The page's OPTIONS and CONTROLLER SETTINGS, one option a line:
# "--NAME<TAB>entry's text", each .TP entry, its macros and escapes taken
# off.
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

# range TEXT: the first "A to B"; numbers TEXT: its numbers and paths,
# one a line; defaults TEXT: those of the clause after "default" up to ";"
# or ")".
range() {
	printf '%s\n' "$1" | grep -oE '[0-9][0-9.]* to [0-9][0-9.]*' | head -n1
}
numbers() {
	printf '%s\n' "$1" | tr ' ' '\n' | sed 's/[,:.]*$//' |
		grep -E '^([0-9][0-9.]*|/.+)$' || true
}
defaults() {
	numbers "$(printf '%s\n' "$1" |
		sed -n 's/.*(\(.*[^a-z]\)\{0,1\}default \([^;)]*\).*/\2/p')"
}

table=$("$table_prog")
man=$(page_entries)
[ -n "$table" ] || result 1 "the option table lists options"
[ -n "$man" ] || result 1 "$page lists options"

checked=0
while IFS='|' read -r key want_range default; do
	want_default=$(numbers "$default")
	[ -n "$want_range$want_default" ] || continue
	checked=$((checked + 1))
	entry=$(printf '%s\n' "$man" | awk -F '\t' -v k="$key" '$1 == k { print $2; exit }')
	if [ -z "$entry" ]; then
		result 1 "$key: an entry in the man page" "table: ${want_range:-no range}, default ${default:-none}"
		continue
	fi
	expect "$key: the man page's range is the table's" "$want_range" "$(range "$entry")"
	got_default=$(defaults "$entry" | head -n "$(printf '%s\n' "$want_default" | grep -c .)")
	expect "$key: the man page's default begins as the table's" "$want_default" "$got_default"
done <<END
$table
END
expect_match "the options with a range or default, at least seven" '^([7-9]|[1-9][0-9]+)$' "$checked"

# No default in the page that the table leaves out.
tab=$(printf '\t')
while IFS=$tab read -r key text; do
	[ -n "$(defaults "$text")" ] || continue
	default=$(printf '%s\n' "$table" | awk -F '|' -v k="$key" '$1 == k { print $3; exit }')
	[ -n "$(numbers "$default")" ] ||
		result 1 "$key: the man page's default is in the table too" "page: $text"
done <<END
$man
END
report_end

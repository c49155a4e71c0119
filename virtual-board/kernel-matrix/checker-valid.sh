#!/bin/sh
# checker-valid.sh CHECKER [FLAGS...]: prints 1 when the source checker
# (sparse) is there and checks a small file without an error, else 0.
# kbuild skips C=1/C=2 checking unless this prints 1.
command -v "$1" >/dev/null 2>&1 || { echo 0; exit 0; }
tmp=$(mktemp --suffix=.c) || { echo 0; exit 0; }
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<'EOC'
static inline int u(const int *q)
{
	__typeof_unqual__(*q) v = *q;
	return v;
}
EOC
if "$@" "$tmp" 2>&1 | grep -q error; then echo 0; else echo 1; fi

# Shared part of the kernel matrix scripts (sourced by bash): the suite's
# folder in the cache, its fetched kernel, running a command with the
# suite's compiler. The scripts that source it source the tests' report
# (tests/report.sh) first: load_suite skips with its skip.
# shellcheck shell=bash
matrix_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
matrix_cache=${KERNEL_MATRIX_CACHE:-$matrix_top/build/kernel-matrix}
# shellcheck disable=SC1091
. "$matrix_top/scripts/host-lib.sh"

# load_suite SUITE: reads what fetch left for SUITE. A suite the archive
# could not serve is skipped (exit 77) with fetch's reason.
load_suite() {
	local dir=$matrix_cache/$1
	if [ -f "$dir/unserved" ]; then
		skip "$1 could not be served: $(cat "$dir/unserved")"
	fi
	[ -f "$dir/info" ] || { echo "no kernel fetched for $1 (run fetch $1)" >&2; exit 1; }
	# shellcheck disable=SC1091
	. "$dir/info"
}

# in_suite [--root] DIR... -- COMMAND...: runs COMMAND with the suite's
# compiler: on the host, or in the suite's chroot with the kernel tree,
# /proc and the folders DIR... mounted at their own paths and a /tmp of its
# own (in a mount namespace of its own, so every mount goes away with the
# command). The chroot, and with --root the command on the host too (dkms),
# need root: through AS_ROOT (need_suite_root first), after which the
# folders DIR... are given back to the user. The chroot itself is mounted
# read-only, so nothing is written there as root (the caller, who owns it
# since fetch gave it back, makes the mount points first).
in_suite() {
	local dirs=() root=0 status=0 d
	[ "$1" != --root ] || { root=1; shift; }
	while [ "$1" != -- ]; do dirs+=("$1"); shift; done
	shift
	if [ -z "$CHROOT" ]; then
		[ $root = 1 ] || { "$@"; return; }
		"${AS_ROOT[@]}" "$@" || status=$?
		give_back "${dirs[@]}"
		return $status
	fi
	for d in "$TREE" "${dirs[@]}"; do mkdir -p "$CHROOT$d"; done
	"${AS_ROOT[@]}" unshare -m --propagation private bash -euc '
		root=$1; shift
		mount --bind "$root" "$root"
		mount -o remount,bind,ro "$root"
		mount -t proc proc "$root/proc"
		mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
		while [ "$1" != -- ]; do
			# (a folder under /tmp gets its mount point in the tmpfs)
			mkdir -p "$root$1"
			mount --bind "$1" "$root$1"
			shift
		done
		shift
		exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
			LC_ALL=C.UTF-8 "$@"
	' in_suite "$CHROOT" "$TREE" "${dirs[@]}" -- "$@" || status=$?
	give_back "${dirs[@]}"
	return $status
}

# need_suite_root [--root] WHAT: what in_suite [--root] needs, or the test
# is skipped with the reason (a suite in a chroot, or --root).
need_suite_root() {
	local root=0
	[ "$1" != --root ] || { root=1; shift; }
	[ -z "$CHROOT" ] && [ $root = 0 ] && return 0
	root_or_skip "$1"
}

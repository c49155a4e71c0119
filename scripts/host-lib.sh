# Shared by the scripts that run on the build machine (sourced by bash):
# Debian's system tools whatever the caller's PATH, and what needs root.
# shellcheck shell=bash

# modinfo, depmod, dkms, chroot and friends live in /usr/sbin and /sbin,
# which a normal user's PATH does not name.
for _dir in /usr/sbin /sbin; do
	case ":$PATH:" in *":$_dir:"*) ;; *) PATH=$PATH:$_dir ;; esac
done
unset _dir
export PATH

AS_ROOT=()

# can_be_root: sets AS_ROOT to the prefix that runs a command as root:
# nothing for root, `sudo -n` for a user whose sudo asks no password.
# Returns 1 (AS_ROOT empty) for anyone else; ROOT_REFUSAL says why.
can_be_root() {
	AS_ROOT=()
	ROOT_REFUSAL=
	[ "$(id -u)" != 0 ] || return 0
	if ! command -v sudo >/dev/null; then
		ROOT_REFUSAL="not root, and sudo is not installed"
		return 1
	fi
	if ! sudo -n true 2>/dev/null; then
		ROOT_REFUSAL="not root, and sudo asks $(id -un) for a password"
		return 1
	fi
	AS_ROOT=(sudo -n)
}

# root_or_skip WHAT: can_be_root, or the test is skipped (exit 77) with
# the reason.
root_or_skip() {
	can_be_root && return 0
	echo "SKIPPED: $1 needs root or password-less sudo: $ROOT_REFUSAL" >&2
	exit 77
}

# need_root SCRIPT ARGS...: runs the whole script as root: returns for
# root, else runs it again through sudo -n (it then knows its caller from
# TAVREN_OWNER, see give_back), else skips it (exit 77) with the reason.
need_root() {
	[ "$(id -u)" != 0 ] || return 0
	root_or_skip "$(basename "$1")"
	exec sudo -n env "TAVREN_OWNER=$(id -u):$(id -g)" "$@"
}

# give_back PATH...: what a command run as root made under PATH goes to
# the user the script runs for (the caller of need_root's sudo, or the
# user who called a command through AS_ROOT), so that removing the build
# folder needs no root. Root's own runs keep what they made. Symbolic
# links are changed themselves, never followed, and a PATH with anything
# mounted under it is left alone (the change would reach the mounted
# files).
give_back() {
	local owner=${TAVREN_OWNER:-} p paths=()
	[ "$(id -u)" = 0 ] || owner=$(id -u):$(id -g)
	[ -n "$owner" ] || return 0
	for p in "$@"; do
		[ -e "$p" ] || [ -L "$p" ] || continue
		p=$(realpath -s "$p")
		if awk -v p="$p" '$2 == p || index($2, p "/") == 1 { found = 1 } END { exit !found }' \
			/proc/self/mounts; then
			echo "give_back: $p has mounts under it: left to root" >&2
			continue
		fi
		paths+=("$p")
	done
	[ ${#paths[@]} -gt 0 ] || return 0
	"${AS_ROOT[@]}" chown -hR "$owner" -- "${paths[@]}"
}

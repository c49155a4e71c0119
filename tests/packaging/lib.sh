# Shared by the packaging tests: what the packages install, and the checks.
# shellcheck shell=bash

# VERSION, PACKAGES and bookworm_sources (scripts/packages.sh).
# shellcheck disable=SC1091
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/packages.sh"
PLUGIN_DIR=/usr/lib/x86_64-linux-gnu/satview
# The GSV plug-ins of satview-plugin, file:word, each with the word its init
# stores.
SATVIEW_PLUGINS=(libsatview.so:GPGSV libsatview-glgsv.so:GLGSV
	libsatview-gagsv.so:GAGSV libsatview-gbgsv.so:GBGSV
	libsatview-bdgsv.so:BDGSV libsatview-gqgsv.so:GQGSV
	libsatview-qzgsv.so:QZGSV libsatview-gigsv.so:GIGSV
	libsatview-gngsv.so:GNGSV)
DKMS_SRC=/usr/src/TAVREN_CAN1-$VERSION

# expected_files PACKAGE: the files PACKAGE installs.
expected_files() {
	local doc=/usr/share/doc/$1
	printf '%s\n' "$doc/changelog.gz" "$doc/copyright"
	case $1 in
	tavren-cand|tavren-power-delay) echo "/usr/share/lintian/overrides/$1" ;;
	esac
	case $1 in
	satview-plugin)
		for f in "${SATVIEW_PLUGINS[@]%:*}"; do echo "$PLUGIN_DIR/$f"; done ;;
	satview-dev)
		echo /usr/include/satview.h
		echo /usr/lib/x86_64-linux-gnu/pkgconfig/satview.pc ;;
	tavren-can1-dkms)
		printf '%s\n' "$DKMS_SRC"/{Kbuild,Makefile,TAVREN_CAN1.c,TAVREN_CAN1.h,tavren_sja1000.c,dkms.conf} \
			/lib/udev/rules.d/60-tavren-can1-dkms.rules \
			/usr/lib/modules-load.d/tavren-can1.conf \
			/usr/share/doc/tavren-can1-dkms/examples/{tavren-sja1000.conf,80-tavren-sja1000.network} ;;
	tavren-cand)
		printf '%s\n' /usr/bin/tavren-cand /usr/share/man/man8/tavren-cand.8.gz \
			'/lib/systemd/system/tavren-cand@.service' /etc/tavren-cand/vcan0.conf ;;
	tavren-power-delay)
		printf '%s\n' /usr/bin/{delayon-setup,tavren-delay} \
			/usr/share/man/man1/{delayon-setup,tavren-delay}.1.gz ;;
	esac
}

# elf_kind FILE: class and machine, e.g. "ELF32 Intel 80386".
elf_kind() {
	readelf -h "$1" | awk '/Class:/ { c = $2 } /Machine:/ { $1 = ""; m = $0 } END { print c m }'
}

# The checks' report: result STATUS NAME [DETAIL...], expect NAME WANT GOT,
# and report_end at the end (tests/report.sh).
# shellcheck disable=SC1091
. "$(dirname "${BASH_SOURCE[0]}")/../report.sh"

# The tests that make and enter the root need root (chroot, mounts):
# need_root runs them through password-less sudo, or skips them.
# shellcheck disable=SC1091
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/host-lib.sh"

# skip_if_install_skipped KODIR: the boots with the module that check-install
# built are skipped (exit 77) when check-install was.
skip_if_install_skipped() {
	if [ ! -f "$1/TAVREN_CAN1.ko" ] && [ -f "$1/skipped" ]; then
		skip "the install test was skipped: $(cat "$1/skipped")"
	fi
}

# signing_key: a throwaway gpg key that signs for a day, in a keyring of
# its own (GNUPGHOME, exported); SIGNING_KEY is its fingerprint, for
# scripts/package --sign-key. drop_signing_key removes the keyring.
signing_key() {
	GNUPGHOME=$(mktemp -d)
	export GNUPGHOME
	gpg --batch --quiet --passphrase '' --quick-gen-key \
		'Board repository test key <repo-test@tavren.invalid>' ed25519 sign 1d 2>/dev/null
	# shellcheck disable=SC2034 # for the scripts that source this
	SIGNING_KEY=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
}
drop_signing_key() {
	gpgconf --kill gpg-agent 2>/dev/null || true
	rm -rf "${GNUPGHOME:?}"
}

# later_source DIR VERSION: a copy of this tree (the files git knows of) in
# DIR with one more debian/changelog entry, VERSION: what a newer build of
# the packages is made from (DIR/scripts/package).
later_source() {
	local top
	top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
	rm -rf "${1:?}"
	mkdir -p "$1"
	(cd "$top" && git ls-files -z --cached --others --exclude-standard) |
		(cd "$top" && tar -c --no-recursion --null -T - -f -) | tar -x -C "$1"
	git -C "$1" init -q
	{
		printf '%s (%s) bookworm; urgency=medium\n\n  * A later build.\n\n -- %s  %s\n\n' \
			"$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)" "$2" \
			"$(dpkg-parsechangelog -l "$top/debian/changelog" -S Maintainer)" "$(date -R)"
		cat "$top/debian/changelog"
	} >"$1/debian/changelog"
}

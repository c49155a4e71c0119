# What the packages are and where their Debian 12 comes from, for the
# scripts that build, install and test them (sourced by bash).
# shellcheck shell=bash
# shellcheck disable=SC2034 # its names are for the scripts that source it

# The version, from the newest entry of debian/changelog (native: no
# Debian revision, so DKMS and the source folder use it as it is).
VERSION=$(dpkg-parsechangelog -l "$(dirname "${BASH_SOURCE[0]}")/../debian/changelog" -S Version)
# name:architecture of each package, in build order.
PACKAGES=(satview-dev:amd64 satview-plugin:amd64 tavren-can1-dkms:all
	tavren-cand:amd64 tavren-power-delay:i386)

# bookworm_sources [backports]: this machine's Debian 12 archives as apt
# sees them, one "deb URI SUITE main" line each (bookworm, its updates and
# security suites; with "backports" also bookworm-backports).
bookworm_sources() {
	local suite uri archive
	archive=$("$(dirname "${BASH_SOURCE[0]}")/debian-archive") || return 1
	while read -r suite uri; do
		case $suite in
		bookworm)
			echo "deb $uri bookworm main"
			[ "${1:-}" != backports ] || echo "deb $uri bookworm-backports main" ;;
		bookworm-updates|bookworm-security) echo "deb $uri $suite main" ;;
		esac
	done <<<"$archive"
}

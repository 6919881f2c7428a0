#!/usr/bin/env bash
# Installs the Debian packages Cyclara needs to build, run and test, and any
# named as arguments, only those that are missing. Safe to run again and again.
# The names are the same on every supported release (Debian 12, 13 and
# testing): where a package's name carries a version, as clang's runtime
# libraries do, the unversioned package of that release's default is named.
# With --only, installs the named packages and none of the project's.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools
    qt6-httpserver-dev qt6-websockets-dev libgl-dev libx11-dev libxcb1-dev libwayland-dev
    xvfb xauth openbox x11-utils dbus-daemon util-linux fonts-dejavu-core
    dpkg-dev desktop-file-utils appstream lintian inotify-tools xdotool x11-xserver-utils
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus
)
if [ "${1:-}" = --only ]; then
    shift
    packages=()
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# Another install may hold one of apt's locks for a while: on this machine,
# or in another system of scripts/debian-release.sh, which share one package
# cache. apt waits for dpkg's lock itself, not for the others; a run that
# fails on a lock is tried again.
apt_get() {
    local errors attempt status
    errors=$(mktemp)
    for attempt in $(seq 60); do
        status=0
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -qq -o DPkg::Lock::Timeout=600 "$@" 2>"$errors" || status=$?
        cat "$errors" >&2
        [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$errors" || break
        echo "install-deps: apt is busy elsewhere, trying again ($attempt)" >&2
        sleep 10
    done
    rm -f "$errors"
    return "$status"
}
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"

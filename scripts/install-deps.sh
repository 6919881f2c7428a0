#!/usr/bin/env bash
# Installs the Debian packages Cyclara needs to build, run and test, and any
# named as arguments, only those that are missing. Safe to run again and again.
# The names are the same on every supported release (Debian 12, 13 and
# testing): where a package's name carries a version, as clang's runtime
# libraries do, the unversioned package of that release's default is named.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools
    qt6-httpserver-dev qt6-websockets-dev libgl-dev libx11-dev libxcb1-dev
    xvfb xauth openbox x11-utils dbus-daemon util-linux fonts-dejavu-core
    dpkg-dev desktop-file-utils appstream lintian inotify-tools
)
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
# Another install on the machine holds apt's lock for a while: wait for it
# rather than fail.
apt=(apt-get -qq -o DPkg::Lock::Timeout=600)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}"

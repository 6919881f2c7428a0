#!/usr/bin/env bash
# Installs the Debian 12 packages Cyclara needs to build, run and test, only
# those that are missing. Safe to run again and again.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format clang-tidy
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-webengine-dev qt6-webengine-dev-tools
    qt6-httpserver-dev qt6-websockets-dev libgl-dev libx11-dev libxcb1-dev
    xvfb xauth openbox x11-utils dbus-daemon util-linux fonts-dejavu-core
    dpkg-dev desktop-file-utils appstream lintian inotify-tools xdotool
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
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Runs the test suites on Wayland desktops, after a build:
#  - through XWayland on GNOME's compositor (mutter), where Cyclara is an
#    X11 client framed and placed by the compositor's own X window manager:
#    every suite, the designed positions and the fitting to the frame
#    included;
#  - through XWayland on KDE Plasma's compositor (kwin): the window suites,
#    the rotation and the placement suite, which starts the program afresh
#    again and again;
#  - Wayland only on mutter: the behaviour suites whose keys then come
#    from the compositor's own keyboard, to the window it gave the keyboard;
#  - Wayland only on weston, where Cyclara is a Wayland client: the suites
#    skip, saying why, only what the protocol forbids a client (placing its
#    windows, activating them, restoring a minimized one, reading the
#    screen, seeing another client's windows).
# Arguments go to ctest in every run, for example -R tst_mainwindow.
# The package and root checks do not depend on the desktop and stay with
# scripts/test.sh.
#
#   scripts/test-wayland.sh [CTEST-ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Built as the test command builds, every warning an error.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
cd "$root/build"
suites=(ctest --output-on-failure -E '^(install_package|run_as_root)$' "$@")
window_suites=(ctest --output-on-failure
    -R '^tst_(mainwindow|intervalwindow|aboutwindow|windows|windows_hidpi|surfing|placement)$' "$@")
status=0
echo "=== mutter, through XWayland: Cyclara as an X11 client"
"$root/scripts/compositor-session.sh" mutter "${suites[@]}" || status=1
echo "=== kwin, through XWayland: Cyclara as an X11 client"
"$root/scripts/compositor-session.sh" kwin "${window_suites[@]}" || status=1
echo "=== mutter, Wayland only: Cyclara as a Wayland client, keys from the compositor"
"$root/scripts/compositor-session.sh" --wayland-only mutter ctest --output-on-failure \
    -R '^tst_(surfing|surflistfiles|intervalwindow)$' "$@" || status=1
echo "=== weston, Wayland only: Cyclara as a Wayland client"
"$root/scripts/wayland-session.sh" "${suites[@]}" || status=1
exit "$status"

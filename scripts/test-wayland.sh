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
# With --window-suites: only the window suites, the rotation and the
# placement suite, through XWayland on mutter and on kwin, or with
# --window-suites=mutter or =kwin on that one only; --ci is what CI runs,
# the same as --window-suites.
# Other arguments go to ctest in every run, for example -R tst_mainwindow.
# The package and root checks do not depend on the desktop and stay with
# scripts/test.sh.
#
#   scripts/test-wayland.sh [--window-suites[=mutter|kwin] | --ci] [CTEST-ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
only_window_suites=
compositors=(mutter kwin)
case "${1:-}" in
--ci | --window-suites) only_window_suites=1 ;;
--window-suites=mutter | --window-suites=kwin)
    only_window_suites=1
    compositors=("${1#--window-suites=}")
    ;;
--window-suites=*)
    echo "$0: no compositor '${1#--window-suites=}': use mutter or kwin" >&2
    exit 2
    ;;
esac
[ -z "$only_window_suites" ] || shift
# Built as the test command builds, every warning an error.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
cd "$root/build"
suites=(ctest --output-on-failure -E '^(install_package|run_as_root)$' "$@")
# The suites whose windows a window manager frames and places.
window_suites=(ctest --output-on-failure
    -R '^tst_(mainwindow|intervalwindow|aboutwindow|windows|windows_hidpi|surfing|placement)$' "$@")
# The behaviour suites that type.
typing_suites=(ctest --output-on-failure -R '^tst_(surfing|surflistfiles|intervalwindow)$' "$@")
status=0
if [ -n "$only_window_suites" ]; then
    for compositor in "${compositors[@]}"; do
        echo "=== $compositor, through XWayland: Cyclara as an X11 client"
        "$root/scripts/compositor-session.sh" "$compositor" "${window_suites[@]}" || status=1
    done
    exit "$status"
fi
echo "=== mutter, through XWayland: Cyclara as an X11 client"
"$root/scripts/compositor-session.sh" mutter "${suites[@]}" || status=1
echo "=== kwin, through XWayland: Cyclara as an X11 client"
"$root/scripts/compositor-session.sh" kwin "${window_suites[@]}" || status=1
echo "=== mutter, Wayland only: Cyclara as a Wayland client, keys from the compositor"
"$root/scripts/compositor-session.sh" --wayland-only mutter "${typing_suites[@]}" || status=1
echo "=== weston, Wayland only: Cyclara as a Wayland client"
"$root/scripts/wayland-session.sh" "${suites[@]}" || status=1
exit "$status"

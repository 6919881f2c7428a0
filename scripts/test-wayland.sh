#!/usr/bin/env bash
# Runs the test suites on Wayland desktops, after a build:
#  - through XWayland on GNOME's compositor (mutter), where Cyclara is an
#    X11 client framed and placed by the compositor's own X window manager:
#    every suite, the designed positions and the fitting to the frame
#    included;
#  - through XWayland on KDE Plasma's compositor (kwin) and on GNOME's own
#    desktop (gnome-shell, its top bar included): the window suites, the
#    rotation and the placement suite, which starts the program afresh
#    again and again;
#  - the window suite on two monitors, on each of those three with two
#    outputs;
#  - Wayland only on mutter: the behaviour suites whose keys then come
#    from the compositor's own keyboard, to the window it gave the keyboard;
#  - Wayland only on weston, where Cyclara is a Wayland client: the suites
#    skip, saying why, only what the protocol forbids a client (placing its
#    windows, activating them, restoring a minimized one, reading the
#    screen, seeing another client's windows).
# With --ci, what CI runs: only the window suites, the rotation and the
# placement suite through XWayland, on mutter, kwin and gnome-shell, or
# with --ci=NAME on that one only. With --wayland-only, only the two
# Wayland-only runs, or with --wayland-only=NAME (mutter or weston) that one.
# Other arguments go to ctest in every run, for example -R tst_mainwindow,
# and narrow each run's own choice of suites (made by their labels in
# tests/CMakeLists.txt). Every suite has a time limit below Qt Test's own
# watchdog, so one that hangs fails as timed out. The package and root
# checks do not depend on the desktop and stay with scripts/test.sh.
#
#   scripts/test-wayland.sh [--ci[=mutter|kwin|gnome-shell] | --wayland-only[=mutter|weston]]
#                           [CTEST-ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ci=
ci_desktops=(mutter kwin gnome-shell)
wayland_only=
wayland_only_desktops=(mutter weston)
case "${1:-}" in
--ci) ci=1 ;;
--ci=mutter | --ci=kwin | --ci=gnome-shell)
    ci=1
    ci_desktops=("${1#--ci=}")
    ;;
--ci=*)
    echo "$0: no desktop '${1#--ci=}': use mutter, kwin or gnome-shell" >&2
    exit 2
    ;;
--wayland-only) wayland_only=1 ;;
--wayland-only=mutter | --wayland-only=weston)
    wayland_only=1
    wayland_only_desktops=("${1#--wayland-only=}")
    ;;
--wayland-only=*)
    echo "$0: no Wayland-only desktop '${1#--wayland-only=}': use mutter or weston" >&2
    exit 2
    ;;
esac
[ -z "$ci$wayland_only" ] || shift
# Built as the test command builds, every warning an error.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
cd "$root/build"

status=0
# One run: a title, the session script and its arguments, the label of the
# suites it runs; the caller's arguments come last and narrow the choice.
# The window suite on two monitors (labelled monitors) runs only in a run
# of its own label, on a session of two outputs.
run() {
    local title=$1 label=$2 exclude=(-LE '^monitors$')
    shift 2
    [ "$label" != monitors ] || exclude=()
    echo "=== $title"
    "$@" ctest --output-on-failure -L "^$label\$" "${exclude[@]}" "${ctest_arguments[@]}" ||
        status=1
}
ctest_arguments=("$@")
# Through XWayland on a desktop: the suites of that label on one output,
# then the window suite on two.
through_xwayland() {
    local desktop=$1 label=$2
    run "$desktop, through XWayland: Cyclara as an X11 client" "$label" \
        "$root/scripts/compositor-session.sh" "$desktop"
    run "$desktop, through XWayland, two monitors: Cyclara as an X11 client" monitors \
        "$root/scripts/compositor-session.sh" --outputs 2 "$desktop"
}
# The suites whose windows a window manager frames and places, with the
# rotation and the placement suite.
if [ -n "$ci" ]; then
    for desktop in "${ci_desktops[@]}"; do
        through_xwayland "$desktop" windows
    done
    exit "$status"
fi
if [ -z "$wayland_only" ]; then
    through_xwayland mutter suite
    through_xwayland kwin windows
    through_xwayland gnome-shell windows
fi
for desktop in "${wayland_only_desktops[@]}"; do
    case "$desktop" in
    mutter)
        run "mutter, Wayland only: Cyclara as a Wayland client, keys from the compositor" typing \
            "$root/scripts/compositor-session.sh" --wayland-only mutter
        ;;
    weston)
        run "weston, Wayland only: Cyclara as a Wayland client" suite \
            "$root/scripts/wayland-session.sh"
        ;;
    esac
done
exit "$status"

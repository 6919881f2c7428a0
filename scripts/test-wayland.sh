#!/usr/bin/env bash
# Runs the test suites on a Wayland desktop (weston, scripts/wayland-session.sh)
# in both of its kinds, after a build:
#  - a Wayland session that also offers X11 (XWayland), where Cyclara is an
#    X11 client and every suite holds as on the X11 desktop, the designed
#    positions and the fitting to the frame included;
#  - a Wayland-only session, where Cyclara is a Wayland client: the suites
#    skip, saying why, only what the protocol forbids a client (placing its
#    windows, activating them, restoring a minimized one, reading the
#    screen, seeing another client's windows).
# Arguments go to ctest in both runs, for example -R tst_mainwindow.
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
status=0
echo "=== Wayland session with XWayland: Cyclara as an X11 client"
"$root/scripts/wayland-session.sh" --xwayland "${suites[@]}" || status=1
echo "=== Wayland-only session: Cyclara as a Wayland client"
"$root/scripts/wayland-session.sh" "${suites[@]}" || status=1
exit "$status"

#!/usr/bin/env bash
# Runs a command on a Wayland desktop of its own: Debian's weston compositor
# with its desktop shell, on an output of 1280x1024, in a runtime folder of
# its own. Returns the command's status.
#
#   scripts/wayland-session.sh [--xwayland] CMD [ARG...]
#
# Without --xwayland the session is Wayland only: the command sees
# WAYLAND_DISPLAY and no DISPLAY, as on a desktop without X11 support.
# With --xwayland weston (headless back end) runs its X server beside it
# and the command sees both, as on a GNOME or Plasma Wayland session; X
# clients there are framed and placed by weston's own X window manager.
#
# weston's headless back end has no seat (Debian's weston has no test or
# fake input for it), and Qt 6.4's Wayland client crashes at the first
# synthetic key or click without one (it asks the seat's input device for
# its text input). A real desktop always has a seat, so the Wayland-only
# session runs weston on its X11 back end instead, inside a virtual X
# display the command never sees: that back end gives the seat a pointer
# and a keyboard. Clients are drawn, framed and placed by weston alike on
# either back end. X clients of XWayland need no seat of the compositor's.
set -euo pipefail
# shellcheck source=scripts/session.sh
. "$(dirname "$0")/session.sh"

xwayland=
if [ "${1:-}" = --xwayland ]; then
    xwayland=1
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--xwayland] CMD [ARG...]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" weston xwayland qt6-wayland

session_open wayland-session
options=(--width=1280 --height=1024 --use-pixman)
if [ -n "$xwayland" ]; then
    "$root/scripts/x11-socket-folder.sh"
    options+=(--backend=headless-backend.so --xwayland)
else
    # The display the X11 back end draws in.
    session_virtual_display
    options+=(--backend=x11-backend.so)
fi
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=wayland-cyclara
# No configuration of the user's; no idle time, so the screen never locks
# during a long suite.
session_start weston weston --socket="$socket" --no-config --idle-time=0 "${options[@]}"

# weston says nothing when it is ready: it is once its socket is there and,
# with X11, its X server listens; the log names the X display it found free.
x_display() {
    sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$session/weston.log"
}
# shellcheck disable=SC2317 # called by session_watch
weston_ready() {
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || return 1
    [ -z "$xwayland" ] || [ -n "$(x_display)" ]
}
watched=$XDG_RUNTIME_DIR
[ -z "$xwayland" ] || watched=$session
session_watch weston "$watched" weston_ready
session_await weston 30

export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
# weston starts its X server without an authorisation file: any local
# client may connect to it while the session lasts.
unset XAUTHORITY
if [ -n "$xwayland" ]; then
    DISPLAY=$(x_display)
    export DISPLAY
else
    unset DISPLAY
fi
session_run "$@"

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
# server the command never sees: that back end gives the seat a pointer
# and a keyboard. Clients are drawn, framed and placed by weston alike on
# either back end. X clients of XWayland need no seat of the compositor's.
set -euo pipefail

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

# The Wayland-only session's virtual X server, which the X11 back end draws
# in: this script again, on a display of its own.
if [ -z "$xwayland" ] && [ -z "${CYCLARA_WESTON_HOST:-}" ]; then
    CYCLARA_WESTON_HOST=1 exec "$root/scripts/virtual-display.sh" "$0" "$@"
fi
unset CYCLARA_WESTON_HOST

session=$(mktemp -d "${TMPDIR:-/tmp}/wayland-session.XXXXXX")
weston_pid=
stop_session() {
    # Only the compositor started here, by its id; it ends its own X server.
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$session"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=wayland-cyclara
options=(--width=1280 --height=1024 --use-pixman)
if [ -n "$xwayland" ]; then
    options+=(--backend=headless-backend.so --xwayland)
else
    options+=(--backend=x11-backend.so)
fi
if [ -n "$xwayland" ]; then
    "$root/scripts/x11-socket-folder.sh"
fi
# No configuration of the user's; no idle time, so the screen never locks
# during a long suite.
weston --socket="$socket" --no-config --idle-time=0 "${options[@]}" \
    --log="$session/weston.log" >/dev/null 2>&1 &
weston_pid=$!

# The compositor is ready once its socket is there and, with X11, its X
# server listens; the log names the X display it found free.
ready=
for _ in $(seq 300); do
    if ! kill -0 "$weston_pid" 2>/dev/null; then
        break
    fi
    if [ -S "$XDG_RUNTIME_DIR/$socket" ]; then
        if [ -z "$xwayland" ]; then
            ready=1
            break
        fi
        display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$session/weston.log")
        if [ -n "$display" ]; then
            ready=1
            break
        fi
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "weston did not start:" >&2
    cat "$session/weston.log" >&2
    exit 2
fi

export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
# weston starts its X server without an authorisation file: any local
# client may connect to it while the session lasts.
unset XAUTHORITY
if [ -n "$xwayland" ]; then
    export DISPLAY="$display"
else
    unset DISPLAY
fi

status=0
"$@" || status=$?
exit "$status"

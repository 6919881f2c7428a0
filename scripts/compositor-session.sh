#!/usr/bin/env bash
# Runs a command on a Wayland desktop of GNOME's or KDE Plasma's kind: their
# compositor (mutter or kwin_wayland) headless on an output of 1280x1024,
# with its XWayland started at once, in a runtime folder and on a session
# bus of its own. The command sees DISPLAY and WAYLAND_DISPLAY both, as in
# those sessions, so a Qt program takes X11 there and is framed and placed
# by the compositor's own X window manager. With --wayland-only there is no
# XWayland and no DISPLAY, as on a desktop without X11 support: a Qt
# program is a Wayland client there. Returns the command's status.
#
#   scripts/compositor-session.sh [--wayland-only] mutter|kwin CMD [ARG...]
set -euo pipefail

wayland_only=
if [ "${1:-}" = --wayland-only ]; then
    wayland_only=1
    shift
fi
compositor=${1:-}
case "$compositor" in
mutter) packages=(mutter) ;;
# Without a decoration theme kwin frames no window at all.
kwin) packages=(kwin-wayland kwin-style-breeze) ;;
*) compositor= ;;
esac
if [ -z "$compositor" ] || [ $# -lt 2 ]; then
    echo "usage: $0 [--wayland-only] mutter|kwin CMD [ARG...]" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)

# On a session bus of its own, this script again: the compositor and the
# command find each other's services there and nobody else's.
if [ -z "${CYCLARA_COMPOSITOR_BUS:-}" ]; then
    "$root/scripts/install-deps.sh" "${packages[@]}" xwayland x11-utils qt6-wayland
    CYCLARA_COMPOSITOR_BUS=1 exec dbus-run-session -- "$0" ${wayland_only:+--wayland-only} "$@"
fi
unset CYCLARA_COMPOSITOR_BUS
shift

session=$(mktemp -d "${TMPDIR:-/tmp}/compositor-session.XXXXXX")
compositor_pid=
stop_session() {
    # Only what was started here, by its id: the compositor's placeholder
    # client first, then the compositor, which ends its own X server.
    if [ -s "$session/client" ]; then
        kill "$(sed -n 's/^pid=//p' "$session/client")" 2>/dev/null || true
    fi
    # How the compositor ends is no part of the command's status.
    if [ -n "$compositor_pid" ]; then
        kill "$compositor_pid" 2>/dev/null || true
        wait "$compositor_pid" 2>/dev/null || true
    fi
    rm -rf "$session"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$root/scripts/x11-socket-folder.sh"
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Only the compositors' packaged settings, none of the user's.
export XDG_CONFIG_HOME="$session/config" GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
socket=wayland-cyclara

# Both compositors start a client of their own once their X server
# answers, with the session's variables set: a placeholder that writes
# them down and waits to be ended. mutter ends when that client ends.
: >"$session/client"
cat >"$session/placeholder" <<'EOF'
#!/bin/sh
printf 'display=%s\nxauthority=%s\npid=%s\n' "$DISPLAY" "${XAUTHORITY:-}" "$$" >"$1.part"
mv "$1.part" "$1"
exec sleep infinity
EOF
chmod +x "$session/placeholder"
# Without XWayland the client is started once the Wayland socket is up.
case "$compositor" in
mutter)
    mutter --headless --wayland ${wayland_only:+--no-x11} --virtual-monitor 1280x1024 \
        --wayland-display="$socket" \
        -- "$session/placeholder" "$session/client" >"$session/compositor.log" 2>&1 &
    ;;
kwin)
    # Debian gives kwin_wayland a file capability (to raise its own limits)
    # that a container lacking it refuses to execute; a copy carries none
    # and runs the same code.
    cp /usr/bin/kwin_wayland "$session/kwin_wayland"
    xwayland=--xwayland
    [ -n "$wayland_only" ] && xwayland=
    "$session/kwin_wayland" --virtual ${xwayland:+"$xwayland"} --width 1280 --height 1024 --socket "$socket" \
        "$session/placeholder $session/client" >"$session/compositor.log" 2>&1 &
    ;;
esac
compositor_pid=$!

ready=
for _ in $(seq 600); do
    if ! kill -0 "$compositor_pid" 2>/dev/null; then
        break
    fi
    if [ -S "$XDG_RUNTIME_DIR/$socket" ] && grep -q '^pid=' "$session/client"; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ -z "$ready" ]; then
    echo "$compositor did not start:" >&2
    cat "$session/compositor.log" >&2
    exit 2
fi

export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
DISPLAY=$(sed -n 's/^display=//p' "$session/client")
export DISPLAY
if [ -n "$wayland_only" ]; then
    unset DISPLAY
fi
xauthority=$(sed -n 's/^xauthority=//p' "$session/client")
if [ -n "$xauthority" ]; then
    export XAUTHORITY="$xauthority"
fi

status=0
"$@" || status=$?
exit "$status"

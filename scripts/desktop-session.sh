#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X display
# (scripts/virtual-display.sh) and a window manager (openbox) that frames,
# places and activates windows as on a real desktop. Returns the command's
# status.
#
#   scripts/desktop-session.sh CMD [ARG...]
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }
# On a virtual display of its own, this script again, to start the window
# manager there.
if [ -z "${CYCLARA_DESKTOP_DISPLAY:-}" ]; then
    CYCLARA_DESKTOP_DISPLAY=1 exec "$(dirname "$0")/virtual-display.sh" "$0" "$@"
fi
unset CYCLARA_DESKTOP_DISPLAY
if ! command -v openbox >/dev/null || ! command -v xprop >/dev/null; then
    echo "openbox or xprop is missing: run scripts/install-deps.sh first." >&2
    exit 2
fi

session=$(mktemp -d "${TMPDIR:-/tmp}/desktop-session.XXXXXX")
wm_pid=
stop_session() {
    # Only the window manager started here, by its id.
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    rm -rf "$session"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Openbox with its packaged settings only, and none of the user's.
XDG_CONFIG_HOME="$session/config" openbox --config-file /etc/xdg/openbox/rc.xml >"$session/openbox.log" 2>&1 &
wm_pid=$!

# The window manager manages once it has published its check window on the
# root window and named itself on that window.
managing=
for _ in $(seq 300); do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
        break
    fi
    check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
    if [ -n "$check" ] && xprop -id "$check" -notype _NET_WM_NAME 2>/dev/null | grep -q '"Openbox"'; then
        managing=1
        break
    fi
    sleep 0.1
done
if [ -z "$managing" ]; then
    echo "openbox did not take over the display:" >&2
    cat "$session/openbox.log" >&2
    exit 2
fi

status=0
"$@" || status=$?
exit "$status"

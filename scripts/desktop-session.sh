#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X server (Xvfb,
# 1280x1024x24) on a display number it picks itself, with its own
# authorisation cookie, and a window manager (openbox) that frames, places
# and activates windows as on a real desktop. Returns the command's status.
#
#   scripts/desktop-session.sh CMD [ARG...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi
for tool in Xvfb openbox xauth xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/install-deps.sh first." >&2
        exit 2
    fi
done

session=$(mktemp -d "${TMPDIR:-/tmp}/desktop-session.XXXXXX")
xvfb_pid=
wm_pid=
stop_session() {
    # Only the two processes started here, by their ids.
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$session"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server accepts every cookie in its file whatever display it names, so
# the cookie can be written before the display number is known.
umask_before=$(umask)
umask 077
: >"$session/server-auth"
: >"$session/auth"
umask "$umask_before"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$session/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"

# The server writes the display number it found free to a pipe once it is
# listening, so two sessions at once never race for the same number.
mkfifo "$session/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$session/server-auth" \
    3>"$session/display" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
read -r -t 30 display <"$session/display" || true
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$session/xvfb.log" >&2
    exit 2
fi
export DISPLAY=":$display"
export XAUTHORITY="$session/auth"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"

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

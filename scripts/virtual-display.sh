#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb, 1280x1024x24), on
# a display number the server picks itself and with its own authorisation
# cookie, with no window manager. Returns the command's status.
# scripts/desktop-session.sh adds a window manager on top of it.
#
#   scripts/virtual-display.sh CMD [ARG...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi
for tool in Xvfb xauth; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: run scripts/install-deps.sh first." >&2
        exit 2
    fi
done

session=$(mktemp -d "${TMPDIR:-/tmp}/virtual-display.XXXXXX")
xvfb_pid=
stop_display() {
    # Only the server started here, by its id.
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$session"
}
trap stop_display EXIT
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
# listening, so two displays at once never race for the same number, even
# from a chroot that shares the host's abstract sockets but not its /tmp.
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
unset WAYLAND_DISPLAY

status=0
"$@" || status=$?
exit "$status"

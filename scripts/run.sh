#!/usr/bin/env bash
# Sets up, builds and starts Cyclara. Without a display it starts it under a
# virtual one (Xvfb) and says so. As root it starts Cyclara as the
# unprivileged account nobody, with the browser's sandbox on, from a private
# copy of the program, home and runtime folder that it removes afterwards.
#
#   scripts/run.sh              build, then start
#   scripts/run.sh --no-build   start what is built (build/, or the folder
#                               CYCLARA_BUILD_DIR names)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
account=nobody
built="$root/build"

build=1
if [ "${1:-}" = --no-build ]; then
    build=
    shift
fi
if [ -n "$build" ]; then
    "$root/scripts/build.sh"
else
    built=${CYCLARA_BUILD_DIR:-$built}
fi
program="$built/cyclara"
if [ ! -x "$program" ]; then
    echo "$program is missing: run scripts/run.sh without --no-build first." >&2
    exit 1
fi

# A display of our own when there is none. As root it must be an X display:
# root's Wayland socket lies in root's own runtime folder, which no other
# account may reach.
why=
if [ -z "${DISPLAY:-}" ]; then
    if [ -z "${WAYLAND_DISPLAY:-}" ]; then
        why="No display found"
    elif [ "$(id -u)" -eq 0 ]; then
        why="Root's Wayland display cannot be handed to the account $account"
    fi
fi
if [ -n "$why" ]; then
    echo "$why: starting Cyclara on a virtual display (Xvfb); nothing will be seen."
    # The display comes with a cookie of its own; this script then runs
    # again on it.
    exec "$root/scripts/virtual-display.sh" "$0" --no-build "$@"
fi

if [ "$(id -u)" -ne 0 ]; then
    exec "$program" "$@"
fi

# As root. The browser's sandbox refuses root, and it stays on: the program
# runs as an account that owns nothing, from folders that account can read
# (a root user's clone often lies under /root or another closed folder).
if ! uid=$(id -u "$account" 2>/dev/null); then
    echo "The account $account does not exist: start Cyclara as a normal user." >&2
    exit 1
fi
gid=$(id -g "$account")

session=$(mktemp -d "${TMPDIR:-/tmp}/cyclara-run.XXXXXX")
cleanup() {
    rm -rf "$session"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
chmod 755 "$session"

# The program opens its start page from its own folder.
install -d -m 755 "$session/program"
install -m 755 "$program" "$session/program/cyclara"
install -m 644 "$built/index.html" "$session/program/index.html"

# A home, a runtime and a temporary folder of its own, closed to everyone
# else: what the program leaves in them goes with the session.
install -d -m 700 -o "$uid" -g "$gid" "$session/home" "$session/runtime" "$session/tmp"

# The account may use the display only with its cookie, in a file it reads.
authority="$session/home/.Xauthority"
install -m 600 -o "$uid" -g "$gid" /dev/null "$authority"
cookie=$(xauth nlist "$DISPLAY" 2>/dev/null || true)
if [ -n "$cookie" ]; then
    printf '%s\n' "$cookie" | xauth -f "$authority" nmerge - 2>/dev/null
    chown "$uid:$gid" "$authority"
else
    echo "Root holds no X authorisation cookie for display $DISPLAY, so none can be" \
        "handed on: the account $account can use it only if the display lets any local" \
        "user in (xhost)." >&2
fi

echo "Running as root: starting Cyclara as the unprivileged account $account," \
    "with the browser's sandbox on."
# In the background, so that a stop request to this script reaches the
# program too and the folders are removed once it has ended; in a session
# of its own, so that what the terminal sends the foreground (Ctrl+C, its
# hangup) or a kill of this script's process group reaches the program
# only as the one TERM passed on here: two would end it at once.
setsid setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$session/home" USER="$account" \
    LOGNAME="$account" XDG_RUNTIME_DIR="$session/runtime" TMPDIR="$session/tmp" \
    DISPLAY="$DISPLAY" XAUTHORITY="$authority" LANG="${LANG:-C.UTF-8}" \
    "$session/program/cyclara" "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$child" && status=0 || status=$?
    kill -0 "$child" 2>/dev/null || break
done
exit "$status"

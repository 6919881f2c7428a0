# shellcheck shell=bash
# The one shape of the session scripts (virtual-display.sh,
# desktop-session.sh, wayland-session.sh, compositor-session.sh), sourced by
# them after `set -euo pipefail`:
#
#   session_open NAME          a session folder ($session) and the traps
#   session_start NAME CMD...  a server of the session, started in the
#                              background; its log is $session/NAME.log
#   session_await NAME SECS    waits for the server's word that it is ready
#                              ($session_word), or reports why not and exits
#   session_run CMD...         runs the command and exits with its status
#
# A server says it is ready by writing one line to $session/NAME.ready, a
# pipe that is also its file descriptor 3 (Xvfb's -displayfd, a bus's
# --print-address, a compositor's first client). When the session ends,
# whatever way, the servers are ended in the reverse order of their start,
# by their ids, and the session folder is removed; how a server ends is no
# part of the status, which is always the command's.
#
# The virtual display and the window manager are here too, as more than one
# script starts them: session_virtual_display, session_window_manager and
# session_bus.

session=
session_stops=()
session_word=
session_pid=
declare -A session_pids=() session_fds=()

session_open() {
    session=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap session_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Runs at the session's end, before what was started earlier ends.
session_on_stop() {
    session_stops+=("$1")
}

session_stop() {
    # Nothing here may end the trap early: every step runs whatever the one
    # before returned, and the command's status stays the script's.
    set +e
    local i
    for ((i = ${#session_stops[@]} - 1; i >= 0; i--)); do
        eval "${session_stops[i]}"
    done
    rm -rf "$session"
}

# Only the server started here, by its id; its status on being ended is its
# own affair. A server whose main loop is stuck never acts on TERM, and the
# session's end must not wait for it: after 10 s it is killed.
session_end() {
    local pid=$1 tenths
    kill "$pid" 2>/dev/null || return 0
    for ((tenths = 0; tenths < 100; tenths++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "process $pid of the session did not end on TERM within 10 s: killed" >&2
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid" 2>/dev/null
    return 0
}

session_start() {
    local name=$1
    shift
    local ready="$session/$name.ready" fd
    mkfifo "$ready"
    # Held open for reading and writing here, so that neither the server's
    # opening of the pipe nor ours waits for the other.
    exec {fd}<>"$ready"
    session_fds[$name]=$fd
    "$@" 3>"$ready" >"$session/$name.log" 2>&1 &
    session_pid=$!
    session_pids[$name]=$session_pid
    session_on_stop "session_end $session_pid"
}

# The server last started ended before it was ready and was waited for:
# nothing is to be ended for it at the session's end.
session_forget_last() {
    unset 'session_stops[-1]'
}

# Waits for the server's line on its pipe; gives up when the server ends
# first or the time is up. Returns 1 then, with the log shown, unless
# --quiet; exits with status 2 without --may-fail.
session_await() {
    local quiet='' may_fail=''
    while [ "${1:-}" = --quiet ] || [ "${1:-}" = --may-fail ]; do
        [ "$1" = --quiet ] && quiet=1
        [ "$1" = --may-fail ] && may_fail=1
        shift
    done
    local name=$1 seconds=$2
    local fd=${session_fds[$name]} pid=${session_pids[$name]} log="$session/$name.log"
    local deadline=$((SECONDS + seconds)) word='' said=''
    # The line wakes the read at once; the second-long slices only notice a
    # server that ended without a word.
    while :; do
        if read -r -t 1 -u "$fd" word; then
            said=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        [ "$SECONDS" -lt "$deadline" ] || break
    done
    exec {fd}<&-
    # shellcheck disable=SC2034 # read by the scripts that source this
    session_word=$word
    [ -n "$said" ] && return 0
    if [ -z "$quiet" ]; then
        if kill -0 "$pid" 2>/dev/null; then
            echo "$name did not say it was ready within $seconds s:" >&2
            [ ! -f "$log" ] || cat "$log" >&2
            session_show_stacks "$pid"
        else
            echo "$name ended before it was ready:" >&2
            [ ! -f "$log" ] || cat "$log" >&2
        fi
    fi
    [ -n "$may_fail" ] && return 1
    exit 2
}

# For a server that says nothing when it is ready: a watcher that says it
# for the server, in the server's pipe, once CHECK... holds, looking again
# whenever something in FOLDER changes (a socket appears, a log grows).
# With no server of that name, the watcher stands for one.
session_watch() {
    local name=$1 folder=$2 fd
    shift 2
    session_require inotifywait
    if [ -z "${session_fds[$name]:-}" ]; then
        mkfifo "$session/$name.ready"
        exec {fd}<>"$session/$name.ready"
        session_fds[$name]=$fd
    fi
    (
        until "$@"; do
            # A change between the check and the watch is seen at the
            # latest when the watch times out.
            inotifywait -qq -t 2 -e create -e moved_to -e modify -e close_write "$folder" || true
        done
        echo ready >"$session/$name.ready"
    ) >/dev/null 2>&1 &
    [ -n "${session_pids[$name]:-}" ] || session_pids[$name]=$!
    session_on_stop "session_end $!"
}

# Where a server that does not answer waits: each of its threads' stack,
# where gdb is installed.
session_show_stacks() {
    command -v gdb >/dev/null || return 0
    echo "where process $1 waits:" >&2
    timeout 60 gdb -batch -nx -p "$1" -ex 'thread apply all bt 30' </dev/null 2>&1 |
        grep -E '^(Thread|#)' >&2 || true
}

session_run() {
    local status=0
    "$@" || status=$?
    exit "$status"
}

session_require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: run scripts/install-deps.sh first." >&2
            exit 2
        fi
    done
}

# X display numbers are claimed as X servers claim them: a lock file
# /tmp/.X<n>-lock holding the server's process id, as ten characters and a
# line end, made whole by a hard link so that a claim is never half written.
# Servers started later that choose their number by lock files (Xwayland of
# mutter, kwin or gnome-shell, xvfb-run) then pass over the number. Without
# the lock kwin takes the number as free, removes the display's socket file
# as stale, and only then finds the display's abstract socket taken; a
# display that resets makes the file anew at its next reset and leaves the
# first client after it connected and never answered. Xvfb itself takes no
# lock when it reports its number on a pipe, so the claim is made here, by
# the process that then becomes Xvfb.
session_x_lock_owner() {
    local pid
    read -r pid 2>/dev/null <"/tmp/.X$1-lock" || return 1
    printf '%s' "$pid"
}

session_x_number_free() {
    local n=$1 owner
    # Another server's sockets, whatever its lock, in any file system view
    # that shares this network's abstract sockets.
    if grep -qE " @?/tmp/\.X11-unix/X$n\$" /proc/net/unix; then
        return 1
    fi
    if owner=$(session_x_lock_owner "$n"); then
        if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then
            return 1
        fi
        # The lock of a server that has gone, which X servers clear too.
        rm -f "/tmp/.X$n-lock"
    fi
    return 0
}

session_x_claim_and_exec() {
    local n=$1 claim
    shift
    claim=$(mktemp "/tmp/.cyclara-X$n-lock.XXXXXX")
    printf '%10d\n' "$BASHPID" >"$claim"
    chmod 444 "$claim"
    if ! ln "$claim" "/tmp/.X$n-lock" 2>/dev/null; then
        rm -f "$claim"
        exit 75
    fi
    rm -f "$claim"
    exec "$@"
}

# Removes the lock only while it is still the given server's.
session_x_unlock() {
    local n=$1 pid=$2 owner
    owner=$(session_x_lock_owner "$n") || return 0
    [ "$owner" = "$pid" ] && rm -f "/tmp/.X$n-lock"
    return 0
}

# A virtual X display (Xvfb, 1280x1024x24, or the size given) with its own
# authorisation cookie; exports DISPLAY and XAUTHORITY. It never resets:
# RandR monitors set on it stay when its last client leaves.
session_virtual_display() {
    local size=${1:-1280x1024}
    session_require Xvfb xauth
    # The server accepts every cookie in its file whatever display it
    # names, so the cookie can be written before the number is known.
    local umask_before cookie n
    umask_before=$(umask)
    umask 077
    : >"$session/server-auth"
    : >"$session/auth"
    umask "$umask_before"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -q -f "$session/server-auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
    # The lowest number free, as Xvfb would choose; a number another
    # server takes at the same moment is passed over.
    local found=
    for ((n = 0; n < 1000; n++)); do
        session_x_number_free "$n" || continue
        session_start "xvfb-$n" session_x_claim_and_exec "$n" \
            Xvfb ":$n" -displayfd 3 -screen 0 "${size}x24" -noreset -nolisten tcp \
            -auth "$session/server-auth"
        # The lock goes once its server has ended.
        session_stops[-1]+="; session_x_unlock $n $session_pid"
        if session_await --quiet --may-fail "xvfb-$n" 30; then
            found=1
            break
        fi
        if ! kill -0 "$session_pid" 2>/dev/null; then
            local status=0
            wait "$session_pid" 2>/dev/null || status=$?
            session_forget_last
            session_x_unlock "$n" "$session_pid"
            # Its lock taken first (75), or its sockets by a server that
            # keeps no lock.
            if [ "$status" -eq 75 ] || grep -q 'server already running' "$session/xvfb-$n.log"; then
                continue
            fi
        fi
        echo "Xvfb did not start on display :$n:" >&2
        cat "$session/xvfb-$n.log" >&2
        exit 2
    done
    if [ -z "$found" ]; then
        echo "Xvfb found no free display number" >&2
        exit 2
    fi
    export DISPLAY=":$n"
    export XAUTHORITY="$session/auth"
    xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
    unset WAYLAND_DISPLAY
}

# openbox with its packaged settings only, and none of the user's, on the
# display in DISPLAY; ready once it manages the screen, when it runs its
# start-up command.
session_window_manager() {
    session_require openbox
    local ready="$session/openbox.ready"
    XDG_CONFIG_HOME="$session/config" session_start openbox \
        openbox --config-file /etc/xdg/openbox/rc.xml --startup "sh -c 'echo managing >\"$ready\"'"
    session_await openbox 30
}

# A private D-Bus bus of the session's kind, only for this session; its
# address in session_word.
session_bus() {
    local name=$1
    session_require dbus-daemon
    session_start "$name" dbus-daemon --session --nofork --nopidfile \
        --address="unix:path=$session/$name" --print-address=3
    session_await "$name" 30
}

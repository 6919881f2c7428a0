#!/usr/bin/env bash
# Starts Cyclara through scripts/run.sh as root, on a display of its own
# (none given: run.sh starts Xvfb) and on the display the tests run on, and
# checks that it runs as nobody with the browser's sandbox on and a page
# rendering, even when the caller's environment asks for the sandbox off;
# then stops it and checks that run.sh left no folder behind.
#
#   test-run-as-root.sh RUN_SH BUILD_DIR
set -euo pipefail
run_sh=$1
export CYCLARA_BUILD_DIR=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "Not root: run.sh starts Cyclara as it is, there is no account to switch to."
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    [ -n "${log:-}" ] && sed 's/^/  run.sh: /' "$log" >&2
    if [ -n "${sid:-}" ]; then
        ps -s "$sid${main:+,$main}" -o pid=,user=,args= | sed 's/^/  process: /' >&2
        kill -TERM -- "-$sid" 2>/dev/null || true
        wait "$sid" 2>/dev/null || true
    fi
    [ -n "${work:-}" ] && rm -rf "$work"
    exit 1
}

# The processes below $1, its children and theirs.
descendants() {
    local child
    for child in $(ps -o pid= --ppid "$1"); do
        echo "$child"
        descendants "$child"
    done
}

# The program below run.sh's process $1: in a session of its own, with its
# browser's processes.
program_below() {
    local pid
    for pid in $(descendants "$1"); do
        if [[ $(ps -o args= -p "$pid") =~ /program/cyclara$ ]]; then
            echo "$pid"
            return
        fi
    done
}

# A page process of the browser: forked by the zygote, it carries the
# zygote's command line, and runs under the sandbox's system call filter.
sandboxed_child() {
    local pid
    for pid in $(ps -s "$1" -o pid=,args= | awk '/QtWebEngineProcess --type=zygote/ {print $1}'); do
        if grep -q '^Seccomp:[[:space:]]*2' "/proc/$pid/status" 2>/dev/null; then
            echo "$pid"
            return
        fi
    done
}

# True once the program's main window is mapped and viewable on the display
# the program runs on.
program_window_viewable() {
    local environment display authority window info
    environment=$(tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null) || return 1
    display=$(sed -n 's/^DISPLAY=//p' <<<"$environment")
    authority=$(sed -n 's/^XAUTHORITY=//p' <<<"$environment")
    [ -n "$display" ] || return 1
    for window in $(XAUTHORITY=$authority xwininfo -display "$display" -root -tree 2>/dev/null |
        awk '/"Cyclara": \(/ {print $1}' || true); do
        info=$(XAUTHORITY=$authority xwininfo -display "$display" -id "$window" 2>/dev/null || true)
        [[ $info == *"Map State: IsViewable"* ]] && return 0
    done
    return 1
}

check_one() {
    local case=$1
    work=$(mktemp -d /tmp/cyclara-run-test.XXXXXX)
    chmod 755 "$work"
    log="$work/log"
    local display_env=()
    if [ "$case" = own-display ]; then
        display_env=(-u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY)
    fi
    # A session of its own, so that everything run.sh starts can be stopped
    # together; the sandbox settings of the test environment must not pass.
    setsid env "${display_env[@]}" TMPDIR="$work" QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox "$run_sh" --no-build >"$log" 2>&1 </dev/null &
    sid=$!

    local renderer= main=
    for _ in $(seq 900); do
        kill -0 "$sid" 2>/dev/null || fail "$case: run.sh ended early"
        main=$(program_below "$sid")
        [ -n "$main" ] && renderer=$(sandboxed_child "$main")
        [ -n "$main" ] && [ -n "$renderer" ] && break
        sleep 0.1
    done
    [ -n "$renderer" ] || fail "$case: no sandboxed page process after 90 s"
    # The program has come up once its window is on its display, which it
    # reaches on the display and with the cookie of its own environment.
    for _ in $(seq 600); do
        kill -0 "$main" 2>/dev/null || fail "$case: the program ended"
        program_window_viewable "$main" && break
        sleep 0.1
    done
    program_window_viewable "$main" || fail "$case: no window on the display after 60 s"

    grep -q "as the unprivileged account nobody" "$log" || fail "$case: the account is not named"
    local processes
    processes=$(ps -s "$main" -o user=,args= | grep -E 'cyclara|QtWebEngineProcess' | grep -v -E 'run\.sh|virtual-display|setpriv')
    echo "$processes" | grep -q -- '--type=zygote' || fail "$case: no zygote"
    if echo "$processes" | awk '$1 != "nobody"' | grep -q .; then
        fail "$case: a browser process runs as another account"
    fi
    if echo "$processes" | grep -q -- '--no-sandbox'; then
        fail "$case: the sandbox is off"
    fi
    if tr '\0' '\n' <"/proc/$main/environ" | grep -q '^QTWEBENGINE_'; then
        fail "$case: the browser settings of the caller reached the program"
    fi
    [ "$(ps -o user= -p "$renderer")" = nobody ] || fail "$case: the page process is not nobody's"
    local runtime
    runtime=$(tr '\0' '\n' <"/proc/$main/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
    [ "$(stat -c '%U %a' "$runtime")" = "nobody 700" ] || fail "$case: runtime folder $runtime"

    kill -TERM -- "-$sid"
    for _ in $(seq 200); do
        kill -0 "$sid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$sid" 2>/dev/null && fail "$case: run.sh did not end when stopped"
    local status=0
    wait "$sid" || status=$?
    # Stopped with its process group, run.sh passes one TERM on: the
    # program ends as Exit, and run.sh with its status. On a display of its
    # own, virtual-display.sh gives the status of being stopped instead.
    if [ "$case" = given-display ] && [ "$status" -ne 0 ]; then
        fail "$case: run.sh ended with status $status"
    fi
    # The browser's helpers go once the program has gone; a helper already
    # ended but not yet reaped by init is no longer running.
    local left=
    for _ in $(seq 50); do
        left=$(ps -s "$sid,$main" -o stat=,pid= | awk '$1 !~ /^Z/ {print $2}')
        [ -z "$left" ] && break
        sleep 0.1
    done
    [ -z "$left" ] || fail "$case: processes outlived run.sh"
    if ls "$work" | grep -q '^cyclara-run'; then
        fail "$case: run.sh left $(ls "$work" | grep '^cyclara-run') behind"
    fi
    echo "$case: ran as nobody with the sandbox on; nothing left behind."
    rm -rf "$work"
    sid=
    log=
}

check_one own-display
if [ -n "${DISPLAY:-}" ]; then
    check_one given-display
fi

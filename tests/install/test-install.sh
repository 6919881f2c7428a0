#!/usr/bin/env bash
# Tests the Debian package as a user has it. Installs it into a fresh root
# (the machine's own /usr is left alone), starts the installed program the
# way its desktop shortcut does, from a working folder somewhere else, and
# checks that the program makes its own folder the current one and opens
# the start page installed there; that its window shows; that it visits a
# page of a loopback server, loaded as a surf list with the keyboard as a
# user would; and that it ends on SIGTERM with status 0 and leaves no
# process and no file behind. apt must find everything the package depends
# on in this release's archive. With CYCLARA_INSTALL_INTO_SYSTEM=1, on a
# system made for the test and thrown away after it
# (scripts/debian-release.sh), apt installs the package into the system
# itself, and removes it at the end.
#
# Usage: tests/install/test-install.sh [PACKAGE.deb | BUILD-FOLDER | --installed]
# The package is the one CYCLARA_TEST_PACKAGE names (the test command makes
# it before the suite runs), or the one given; without either it builds and
# checks one with scripts/package.sh in the build folder (build/ by default).
# --installed tests the package installed on this system as it is (the
# package's autopkgtest), and installs nothing. Needs a desktop; without a
# display it starts a virtual one with a window manager.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
    exec "$root/scripts/desktop-session.sh" "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

installed=""
if [ "${1:-}" = --installed ]; then
    installed=yes
    version=$(dpkg-query -W -f='${db:Status-Status} ${Version}' cyclara 2>/dev/null) ||
        fail "the package cyclara is not installed"
    [[ "$version" == "installed "* ]] || fail "the package cyclara is not installed: $version"
    depends=$(dpkg-query -W -f='${Depends}' cyclara)
    what="the installed cyclara ${version#installed }"
else
    "$root/scripts/install-deps.sh" inotify-tools xdotool python3
    if [ -n "${CYCLARA_TEST_PACKAGE:-}" ]; then
        deb=$(realpath "$CYCLARA_TEST_PACKAGE")
    elif [[ "${1:-}" == *.deb ]]; then
        deb=$(realpath "$1")
    else
        # Shown as it goes; the path is its last line.
        package_log=$(mktemp)
        "$root/scripts/package.sh" "${1:-$root/build}" | tee "$package_log" >&2
        deb=$(tail -n 1 "$package_log")
        rm -f "$package_log"
    fi
    [ -f "$deb" ] || fail "no package at '$deb'"
    # apt resolves what the package names against this release's archive, as a
    # user's `apt install ./cyclara.deb` would.
    apt-get install --simulate --no-install-recommends "$deb" >/dev/null ||
        fail "apt cannot install $(basename "$deb") on this system"
    depends=$(dpkg-deb -f "$deb" Depends)
    what="installed $(basename "$deb")"
fi
into_system=${CYCLARA_INSTALL_INTO_SYSTEM:-}
[ -z "$installed" ] || into_system=""

work=$(mktemp -d)
program_pid=""
watch_pid=""
server_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then
        # The browser runs in helper processes; the program's session holds them all.
        kill -TERM -- "-$program_pid" 2>/dev/null || true
        for _ in $(seq 100); do
            pgrep -s "$program_pid" >/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$program_pid" 2>/dev/null || true
    fi
    [ -z "$watch_pid" ] || kill "$watch_pid" 2>/dev/null || true
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null
    rm -rf "$work"
    [ -z "$into_system" ] || apt-get purge -y -qq cyclara >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The package is installed as a program depends on it: its files unpacked into
# a root of their own, and every library package it names present here.
if [ -n "$installed" ]; then
    install_root=
elif [ -n "$into_system" ]; then
    install_root=
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null ||
        fail "apt did not install $(basename "$deb")"
else
    install_root=$work/root
    dpkg-deb -x "$deb" "$install_root"
fi
[[ "$depends" == *libqt6webenginewidgets6* ]] ||
    fail "the package does not depend on the browser library: '$depends'"
satisfied() { # "name" or "name (op version)"
    local name op wanted installed
    read -r name op wanted <<<"${1//[()]/}"
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$name" 2>/dev/null) || return 1
    [[ "$installed" == "installed "* ]] || return 1
    [ -z "$op" ] || dpkg --compare-versions "${installed#installed }" "$op" "$wanted"
}
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
    ok=""
    IFS='|' read -ra alternatives <<<"$clause"
    for alternative in "${alternatives[@]}"; do
        satisfied "$alternative" && ok=yes && break
    done
    [ -n "$ok" ] || fail "dependency not met on this machine: $clause"
done

# The shortcut's command, as a launcher runs it: field codes such as %u dropped
# (this program takes no arguments), the command found on the installed PATH.
desktop_file=$install_root/usr/share/applications/cyclara.desktop
[ -f "$desktop_file" ] || fail "no desktop file installed"
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$desktop_file")
read -ra command <<<"${exec_line//%[a-zA-Z]/}"
[ ${#command[@]} -gt 0 ] || fail "the desktop file has no Exec line"
executable=$(PATH=$install_root/usr/bin command -v "${command[0]}") ||
    fail "'${command[0]}' of the shortcut is not installed in /usr/bin"
command[0]=$executable
program_folder=$(dirname "$(realpath "$executable")")
start_page=$program_folder/index.html
[ -f "$start_page" ] || fail "no start page installed in $program_folder"

# Opening the start page is seen as an open of the installed file; the watch is
# in place before the program starts, so the open cannot slip past it.
inotifywait -e open -t 120 "$start_page" >"$work/opened" 2>"$work/watch.log" &
watch_pid=$!
for _ in $(seq 100); do
    grep -q 'Watches established' "$work/watch.log" && break
    sleep 0.1
done
grep -q 'Watches established' "$work/watch.log" || fail "could not watch $start_page"

# A shortcut's working folder is the launcher's, nowhere near the program.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere" "$work/home" "$work/tmp"
mkdir -m 700 "$work/runtime"
(
    cd "$elsewhere"
    # The browser's test environment (scripts/browser-test.env); a home, a
    # runtime and a temporary folder of its own show what the run leaves.
    export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
    exec setsid "$root/scripts/with-browser-test-env.sh" "${command[@]}"
) >"$work/program.log" 2>&1 &
program_pid=$!

program_failed() {
    echo "--- program output:" >&2
    tail -n 20 "$work/program.log" >&2
    fail "$@"
}
wait "$watch_pid" || { watch_pid=""; program_failed "the program did not open the installed start page $start_page"; }
watch_pid=""

# The program changes folder before it opens the start page, so by now it has.
kill -0 "$program_pid" 2>/dev/null || program_failed "the program ended after opening the start page"
exe=$(readlink "/proc/$program_pid/exe")
[ "$exe" = "$program_folder/cyclara" ] || fail "the shortcut started $exe, not the installed program"
cwd=$(readlink "/proc/$program_pid/cwd")
[ "$cwd" = "$program_folder" ] || program_failed "current folder is $cwd, not the program folder $program_folder"

echo "ok: started from $elsewhere, the program runs in $program_folder and opened $start_page"

# Waits up to SECONDS for COMMAND to succeed.
await() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        kill -0 "$program_pid" 2>/dev/null || program_failed "the program ended while the test waited for: $*"
        sleep 0.1
    done
    return 1
}

# The main window shows, titled as the program is.
window=""
main_window_shown() {
    window=$(xdotool search --onlyvisible --pid "$program_pid" --name '^Cyclara$' 2>/dev/null | sed -n 1p)
    [ -n "$window" ]
}
await 60 main_window_shown || program_failed "the main window did not show"
echo "ok: the main window shows"

# A page of a loopback server, in a surf list file.
mkdir "$work/site"
echo '<!DOCTYPE html><title>Visited</title><p>Visited from the surf list.</p>' >"$work/site/visit.html"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
port=""
server_listens() {
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.out")
    [ -n "$port" ]
}
await 30 server_listens || fail "the loopback server did not start: $(cat "$work/server.log")"
list=$work/visit.cyc
printf 'http://127.0.0.1:%s/visit.html\r\n' "$port" >"$list"

# File, Load Surflist, the file's name and Return; then Surf, Go.
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" "$1" "$window" ]; }
xdotool windowactivate --sync "$window" 2>/dev/null || true
await 30 active_is = || program_failed "the main window did not become active"
xdotool key --clearmodifiers alt+f l
await 30 active_is != || program_failed "File, Load Surflist opened no dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$list"
xdotool key --clearmodifiers Return
await 30 active_is = || program_failed "the load dialog did not close on Return"
xdotool key --clearmodifiers alt+s g
visited() { grep -q '"GET /visit.html HTTP' "$work/server.log"; }
await 60 visited || program_failed "the page of the surf list was not visited"
echo "ok: the page of the loaded surf list was visited from the loopback server"

# SIGTERM ends the program with status 0, its browser processes with it.
kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
session=$program_pid
program_pid=""
[ "$status" -eq 0 ] || fail "the program ended on SIGTERM with status $status"
for _ in $(seq 100); do
    pgrep -s "$session" >/dev/null || break
    sleep 0.1
done
left=$(pgrep -a -s "$session" || true)
[ -z "$left" ] || fail "processes left after the program ended: $left"
for folder in home tmp runtime; do
    files=$(find "$work/$folder" -mindepth 1 | sed -n 1,20p)
    [ -z "$files" ] || fail "files left in the run's $folder folder: $files"
done
echo "ok: the program ended on SIGTERM with status 0 and left no process and no file"

echo "PASS: $what; started from $elsewhere, the program runs in $program_folder and opened $start_page, showed its window, visited a loopback page and ended on SIGTERM with status 0, nothing left"

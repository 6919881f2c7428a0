#!/usr/bin/env bash
# Installs the Debian package into a fresh root (the machine's own /usr is left
# alone), starts the installed program the way its desktop shortcut does, from
# a working folder somewhere else, and checks that the program makes its own
# folder the current one and opens the start page installed there. apt must
# find everything the package depends on in this release's archive. With
# CYCLARA_INSTALL_INTO_SYSTEM=1, on a system made for the test and thrown
# away after it (scripts/debian-release.sh), apt installs the package into
# the system itself, and removes it at the end.
#
# Usage: tests/install/test-install.sh [PACKAGE.deb | BUILD-FOLDER]
# The package is the one CYCLARA_TEST_PACKAGE names (the test command makes
# it before the suite runs), or the one given; without either it builds and
# checks one with scripts/package.sh in the build folder (build/ by default).
# Needs a display; without one it starts a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
    exec "$root/scripts/virtual-display.sh" "$0" "$@"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$root/scripts/install-deps.sh" inotify-tools

if [ -n "${CYCLARA_TEST_PACKAGE:-}" ]; then
    deb=$(realpath "$CYCLARA_TEST_PACKAGE")
elif [[ "${1:-}" == *.deb ]]; then
    deb=$(realpath "$1")
else
    deb=$("$root/scripts/package.sh" "${1:-$root/build}" | tee /dev/stderr | tail -n 1)
fi
[ -f "$deb" ] || fail "no package at '$deb'"

# apt resolves what the package names against this release's archive, as a
# user's `apt install ./cyclara.deb` would.
apt-get install --simulate --no-install-recommends "$deb" >/dev/null ||
    fail "apt cannot install $(basename "$deb") on this system"
into_system=${CYCLARA_INSTALL_INTO_SYSTEM:-}

work=$(mktemp -d)
program_pid=""
watch_pid=""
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
    wait 2>/dev/null
    rm -rf "$work"
    [ -z "$into_system" ] || apt-get purge -y -qq cyclara >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The package is installed as a program depends on it: its files unpacked into
# a root of their own, and every library package it names present here.
if [ -n "$into_system" ]; then
    install_root=
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null ||
        fail "apt did not install $(basename "$deb")"
else
    install_root=$work/root
    dpkg-deb -x "$deb" "$install_root"
fi
depends=$(dpkg-deb -f "$deb" Depends)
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
mkdir -p "$elsewhere" "$work/home"
mkdir -m 700 "$work/runtime"
(
    cd "$elsewhere"
    # The browser's test environment (scripts/browser-test.env); a home of
    # its own keeps the browser's files here.
    export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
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

echo "PASS: installed $(basename "$deb"); started from $elsewhere, the program runs in $program_folder and opened $start_page"

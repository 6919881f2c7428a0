#!/usr/bin/env bash
# Which objects an idle program's timers wake: starts it, leaves it 30 s to
# settle on its start page, lists its timer events for 60 s with gdb
# (bench/idle-timers.gdb), and names the file each object and class table
# lies in. Run by bench/idle-probe.sh on a display with the browser's
# environment.
# Usage: bench/idle-timers.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
program=
stop() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT
mkfifo "$work/input"
"$1" <"$work/input" >/dev/null 2>&1 &
program=$!
# Its input stays open, so it stays.
exec 3>"$work/input"
sleep 30
timeout -s INT 60 gdb -q -nx -batch -p "$program" -x "$here/idle-timers.gdb" >"$work/gdb" 2>&1 || true
grep -E '^timer|^its|^0x' "$work/gdb" || echo "no timer event"
echo "where they lie:"
grep -o -E '0x[0-9a-f]{6,}' "$work/gdb" | sort -u | while read -r address; do
    while read -r range _ _ _ _ file; do
        from=$((16#${range%-*}))
        to=$((16#${range#*-}))
        if [ "$from" -le "$((address))" ] && [ "$((address))" -lt "$to" ]; then
            echo "$address ${file:-(anonymous)}"
            break
        fi
    done <"/proc/$program/maps"
done

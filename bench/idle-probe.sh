#!/usr/bin/env bash
# Where the time idle on the start page goes: builds the long-run benchmark
# and runs its idle reading (bench_longrun --idle) on a virtual display, the
# program and the bare view read at once in each of its rounds, each reading
# noting the time and wake-ups of every thread and the timers each side
# runs; then one traced round, and which objects the timers of each side
# wake. Made for a release's fresh system:
#   scripts/debian-release.sh testing bench/idle-probe.sh
# With --timers, only the last part (bench/idle-timers.sh).
# Usage: bench/idle-probe.sh [--timers] [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
timers_only=
if [ "${1:-}" = --timers ]; then
    timers_only=1
    shift
fi
build=$(realpath -m "${1:-$root/build}")
"$root/scripts/build.sh" "$build" --target bench_longrun >&2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
status=0
if [ -z "$timers_only" ]; then
    echo "idle readings ($(cut -d' ' -f1-3 /proc/loadavg) load)" >&2
    "$root/scripts/virtual-display.sh" "$root/scripts/with-browser-test-env.sh" \
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
        HOME="$home" "$build/bench/bench_longrun" --idle 2>/dev/null | cut -f2- || status=$?
    # Once more with each side's main thread traced over its idle reading,
    # and its system calls shown, with what its descriptors are.
    "$root/scripts/install-deps.sh" strace >&2
    mkdir "$home/trace"
    "$root/scripts/virtual-display.sh" "$root/scripts/with-browser-test-env.sh" \
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
        HOME="$home" CYCLARA_BENCH_IDLE_TRACE="$home/trace" "$build/bench/bench_longrun" --idle \
        2>/dev/null | cut -f2- || status=$?
    for file in "$home"/trace/*; do
        echo "== $(basename "$file")"
        cat "$file"
    done
fi

# Then which objects each side's timers wake once it is idle.
"$root/scripts/install-deps.sh" gdb >&2
for side in measured_program bare_view; do
    echo "== timer events of the idle $side"
    "$root/scripts/virtual-display.sh" "$root/scripts/with-browser-test-env.sh" \
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
        HOME="$home" "$root/bench/idle-timers.sh" "$build/bench/$side" || status=$?
done
exit "$status"

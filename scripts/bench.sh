#!/usr/bin/env bash
# Builds Cyclara with its benchmarks and runs them all on a virtual display,
# printing one table of figures beside references measured in the same run.
# Takes about 45 minutes, most of it the long run.
# With --long, runs only the on-demand long run instead: 10,000 visits at
# 200 ms, the program and the bare view at once, about 35 minutes.
# Usage: scripts/bench.sh [--long] [BUILD-DIR]   (default: build/, built by build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
long=
if [ "${1:-}" = --long ]; then
    long=1
    shift
fi

# The build talks on standard error, so that standard output is the table.
build=$(realpath -m "${1:-$root/build}")
"$root/scripts/build.sh" "$build" >&2
# The rows with a screen reader need its bus; gdb shows what a child that
# never said it was ready was doing.
"$root/scripts/install-deps.sh" at-spi2-core dbus-bin gdb >&2

if [ -n "$long" ]; then
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    cd "$home"
    "$root/scripts/virtual-display.sh" "$root/scripts/with-browser-test-env.sh" \
        env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$home" \
        "$build/bench/bench_longrun" 10000 200 | tee "$home/out" | grep '^NOTE' | cut -f2- >&2
    echo
    { printf 'benchmark\tfigure\treference\tratio\ttarget\tresult\n'; grep '^ROW' "$home/out" | cut -f2-; } |
        column -t -s $'\t' -o ' | '
    ! grep -q $'^ROW\t.*\tFAIL$' "$home/out"
    exit
fi
exec "$root/scripts/virtual-display.sh" \
    "$root/scripts/with-browser-test-env.sh" "$root/bench/run-all.sh" "$build"

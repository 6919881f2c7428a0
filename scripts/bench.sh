#!/usr/bin/env bash
# Builds Cyclara with its benchmarks and runs them all on a virtual display,
# printing one table of figures beside references measured in the same run.
# Takes about 45 minutes, most of it the long run.
# Usage: scripts/bench.sh [BUILD-DIR]   (default: build/, built by build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The build talks on standard error, so that standard output is the table.
build=$(realpath -m "${1:-$root/build}")
"$root/scripts/build.sh" "$build" >&2

exec "$root/scripts/virtual-display.sh" \
    "$root/scripts/with-browser-test-env.sh" "$root/bench/run-all.sh" "$build"

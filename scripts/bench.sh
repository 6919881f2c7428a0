#!/usr/bin/env bash
# Builds Cyclara with its benchmarks and runs them all on a virtual display,
# printing one table of figures beside references measured in the same run.
# Takes about a quarter of an hour, most of it the long run (2,000 visits).
# Usage: scripts/bench.sh [BUILD-DIR]   (default: build/, built by build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The build talks on standard error, so that standard output is the table.
if [ $# -gt 0 ]; then
    build=$1
    "$root/scripts/install-deps.sh" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --parallel 2 >&2
else
    build="$root/build"
    "$root/scripts/build.sh" >&2
fi

# Chromium runs as root only without its sandbox, and has no network to
# reach out to here; none of this is set by the program itself.
exec xvfb-run -a -s "-screen 0 1280x1024x24" env \
    QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update" \
    QT_LOGGING_RULES=qt.webenginecontext.info=false \
    "$root/bench/run-all.sh" "$build"

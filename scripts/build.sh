#!/usr/bin/env bash
# Configures and builds Cyclara (Release with debug info) in build/, or in the
# build folder given first; any further arguments go to the build itself,
# for example --target cyclara_screenshots.
# Usage: scripts/build.sh [BUILD-DIR [BUILD-ARGUMENTS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift $(($# > 0 ? 1 : 0))
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$@"

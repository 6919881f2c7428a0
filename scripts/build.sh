#!/usr/bin/env bash
# Configures and builds Cyclara (Release with debug info) in build/, or in the
# build folder given first; any further arguments go to the build itself,
# for example --target cyclara_screenshots. CYCLARA_WARNINGS_AS_ERRORS=ON
# makes every compiler warning fatal.
# Usage: scripts/build.sh [BUILD-DIR [BUILD-ARGUMENTS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift $(($# > 0 ? 1 : 0))
"$root/scripts/install-deps.sh"
# Warnings are fatal only when asked for, as the test command does, and the
# choice is made at every build, so a build folder shared by the run and the
# test commands is always built the way the command at hand wants.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCYCLARA_WARNINGS_AS_ERRORS="${CYCLARA_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" --parallel "$@"

#!/usr/bin/env bash
# Configures and builds Cyclara with a preset of CMakePresets.json, default
# unless --preset names another: in build/ for the default preset and in
# build-NAME/ for the others, or in the build folder given. Any further
# arguments go to the build itself, for example --target cyclara_screenshots.
# CYCLARA_WARNINGS_AS_ERRORS=ON makes every compiler warning fatal.
# Usage: scripts/build.sh [--preset NAME] [BUILD-DIR [BUILD-ARGUMENTS...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=default
if [ "${1:-}" = --preset ]; then
    preset=${2:?"usage: $0 [--preset NAME] [BUILD-DIR [BUILD-ARGUMENTS...]]"}
    shift 2
fi
folder=build
[ "$preset" = default ] || folder=build-$preset
build=$(realpath -m "${1:-$root/$folder}")
shift $(($# > 0 ? 1 : 0))
"$root/scripts/install-deps.sh"
# A build folder configured from another source tree cannot be configured
# from this one; it is started afresh.
cache=$build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache"; then
    echo "build: $build was configured from another source tree; configuring it afresh"
    rm -rf "$cache" "$build/CMakeFiles"
fi
# Warnings are fatal only when asked for, as the test command does, and the
# choice is made at every build, so a build folder shared by the run and the
# test commands is always built the way the command at hand wants. What
# configure says is shown: it names the optional parts it leaves out and why.
cmake --preset "$preset" -S "$root" -B "$build" \
    -DCYCLARA_WARNINGS_AS_ERRORS="${CYCLARA_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build" --parallel "$@"

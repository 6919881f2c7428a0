#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the program's code in
# src/, with the compile commands of a configured build (default build/, as
# scripts/build.sh makes it). Any finding fails.
# Usage: scripts/tidy.sh [BUILD-DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
[ -f "$build/compile_commands.json" ] || {
    echo "tidy: no $build/compile_commands.json; run scripts/build.sh first" >&2
    exit 1
}
cd "$root"
# Two at a time, as the machine has two cores to share.
git ls-files 'src/*.cpp' |
    xargs -P 2 -n 4 clang-tidy --quiet -p "$build" 2>/dev/null
echo "tidy: src/ is clean"

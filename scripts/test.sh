#!/usr/bin/env bash
# Sets up and builds Cyclara with every warning an error, checks its
# formatting and runs clang-tidy on the program's code, then runs the whole
# test suite on a virtual desktop (Xvfb with a window manager).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Warnings are errors here, and in the package the suite builds.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
"$root/scripts/check-format.sh"
"$root/scripts/tidy.sh" "$root/build"
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest --output-on-failure "$@"

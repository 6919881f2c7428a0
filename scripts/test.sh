#!/usr/bin/env bash
# Sets up and builds Cyclara with every warning an error, checks its
# formatting, runs clang-tidy on every C++ file and makes the Debian
# package, then runs the whole test suite on a virtual desktop (Xvfb with a
# window manager).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Warnings are errors here, and in the package made below.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
"$root/scripts/check-format.sh"
"$root/scripts/tidy.sh" "$root/build"
# The package is made here, from the tree just built, and the install test
# takes it from here rather than build it again from inside the suite.
CYCLARA_TEST_PACKAGE=$("$root/scripts/package.sh" "$root/build" | tee /dev/stderr | tail -n 1)
export CYCLARA_TEST_PACKAGE
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest --output-on-failure "$@"

#!/usr/bin/env bash
# Sets up and builds Cyclara with every warning an error, checks its
# formatting, runs clang-tidy on every C++ file, makes and checks the Debian
# package (scripts/package.sh), then runs the whole test suite on a virtual
# desktop (Xvfb with a window manager).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Warnings are errors here; the package made below is built as Debian builds
# it, from the same code with the same flags.
export CYCLARA_WARNINGS_AS_ERRORS=ON
"$root/scripts/build.sh"
"$root/scripts/check-format.sh"
"$root/scripts/tidy.sh" "$root/build"
# The package is made here, from its source package, and the install test
# takes it from here rather than build it again from inside the suite.
CYCLARA_TEST_PACKAGE=$("$root/scripts/package.sh" "$root/build" | tee /dev/stderr | tail -n 1)
export CYCLARA_TEST_PACKAGE
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest --output-on-failure "$@"

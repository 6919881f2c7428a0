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
# What it says is shown as it goes and kept, to take the path from its last
# line (tee to /dev/stderr would open, and so empty, a log file it is sent to).
package_log=$(mktemp)
trap 'rm -f "$package_log"' EXIT
"$root/scripts/package.sh" "$root/build" | tee "$package_log"
CYCLARA_TEST_PACKAGE=$(tail -n 1 "$package_log")
export CYCLARA_TEST_PACKAGE
cd "$root/build"
# The suites on two monitors side by side need a display two monitors wide,
# a desktop of their own; both runs go to the end before the status is told.
status=0
"$root/scripts/desktop-session.sh" ctest --output-on-failure -LE monitors "$@" || status=$?
"$root/scripts/desktop-session.sh" --outputs 2 ctest --output-on-failure -L monitors "$@" || status=$?
exit "$status"

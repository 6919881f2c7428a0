#!/usr/bin/env bash
# Builds the tree and runs the suites a screen reader's user relies on, on a
# virtual desktop; for another release, through scripts/debian-release.sh:
#
#   scripts/debian-release.sh 13 tests/atspi/check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest --output-on-failure \
    -R '^(tst_screenreader|tst_accessibility|tst_intervalwindow)$' "$@"

#!/usr/bin/env bash
# Builds the tree and runs the suites of how the program starts and ends
# (start-up, left-behind, the root run through run.sh) on a desktop of their
# own, several times over, as signal races show only now and then: for a
# release other than this machine's, through scripts/debian-release.sh.
#
#   tests/run/start-and-end-suites.sh [REPEATS]   default 3
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
repeats=${1:-3}
CYCLARA_WARNINGS_AS_ERRORS=ON "$root/scripts/build.sh"
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest -R 'tst_leftbehind|tst_startup|run_as_root' \
    --repeat "until-fail:$repeats" --output-on-failure

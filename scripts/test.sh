#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite under a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
"$root/scripts/desktop-session.sh" ctest --output-on-failure "$@"

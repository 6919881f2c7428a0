#!/usr/bin/env bash
# Builds the screenshot tool in build/ and takes the pictures of the three
# windows that the README and the AppStream metadata show, on a virtual
# display (Xvfb), into docs/screenshots/. Run it after changing a window or
# the start page, and commit the pictures. Safe to run again and again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
out=$root/docs/screenshots

# Only the tool and the program's code it links are built, not the suites.
"$root/scripts/build.sh" "$build" --target cyclara_screenshots

"$root/scripts/virtual-display.sh" \
    "$root/scripts/with-browser-test-env.sh" "$build/tools/cyclara_screenshots" "$out" |
    while read -r path size; do
        echo "${path#"$root"/}  $size  $(stat -c %s "$path") bytes"
    done

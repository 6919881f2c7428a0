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
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target cyclara_screenshots --parallel 2

# Chromium runs as root only without its sandbox, and has no network to reach
# out to; this is set for the tool here, never by the program.
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update"
export QT_LOGGING_RULES=qt.webenginecontext.info=false
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/cyclara_screenshots" "$out" |
    while read -r path size; do
        echo "${path#"$root"/}  $size  $(stat -c %s "$path") bytes"
    done

#!/usr/bin/env bash
# Sets up, builds and starts Cyclara. Without a display it starts it under a
# virtual one (Xvfb) and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

if [ "$(id -u)" -eq 0 ]; then
    echo "Cyclara's browser will not start as root: its sandbox needs a normal user." >&2
    echo "Built $root/build/cyclara; start it as a normal user." >&2
    exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Cyclara on a virtual display (Xvfb); nothing will be seen."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/cyclara"
fi
exec "$root/build/cyclara"

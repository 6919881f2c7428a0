#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb, 1280x1024x24), on
# the lowest display number free, claimed by its lock file as X servers
# claim it, with its own authorisation cookie and with no window manager.
# The display never resets, so RandR monitors set on it stay. Returns the
# command's status. scripts/desktop-session.sh adds a window manager.
#
#   scripts/virtual-display.sh CMD [ARG...]
set -euo pipefail
# shellcheck source=scripts/session.sh
. "$(dirname "$0")/session.sh"

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi
session_open virtual-display
session_virtual_display
session_run "$@"

#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X display (as
# scripts/virtual-display.sh makes it) and a window manager (openbox) that
# frames, places and activates windows as on a real desktop. Returns the
# command's status.
#
#   scripts/desktop-session.sh CMD [ARG...]
set -euo pipefail
# shellcheck source=scripts/session.sh
. "$(dirname "$0")/session.sh"

[ $# -gt 0 ] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }
session_open desktop-session
session_virtual_display
session_window_manager
session_run "$@"

#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual X display (as
# scripts/virtual-display.sh makes it) and a window manager (openbox) that
# frames, places and activates windows as on a real desktop. Returns the
# command's status. With --outputs 2 the display is two 1280x1024 monitors
# wide, for a suite that sets two RandR monitors side by side on it.
#
#   scripts/desktop-session.sh [--outputs 1|2] CMD [ARG...]
set -euo pipefail
# shellcheck source=scripts/session.sh
. "$(dirname "$0")/session.sh"

size=1280x1024
if [ "${1:-}" = --outputs ]; then
    case "${2:-}" in
    1) ;;
    2) size=2560x1024 ;;
    *) echo "$0: --outputs takes 1 or 2" >&2; exit 2 ;;
    esac
    shift 2
fi
[ $# -gt 0 ] || { echo "usage: $0 [--outputs 1|2] CMD [ARG...]" >&2; exit 2; }
session_open desktop-session
session_virtual_display "$size"
session_window_manager
session_run "$@"

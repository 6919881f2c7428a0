#!/usr/bin/env bash
# Makes sure X servers started by a compositor can listen: they keep their
# sockets in /tmp/.X11-unix, which the system makes as it starts, open to
# all with the sticky bit. Where it is missing (a fresh chroot or
# container) or was made narrower, weston 14 crashes and mutter gives up.
# Only root may make it or set its mode, as the system would, since its
# owner could stand in for any X server.
set -euo pipefail
folder=/tmp/.X11-unix
if [ -d "$folder" ] && [ "$(stat -c '%a %u' "$folder")" = "1777 0" ]; then
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: $folder is missing or not open to all, and only root may mend it" >&2
    exit 1
fi
mkdir -p "$folder"
chown 0:0 "$folder"
chmod 1777 "$folder"

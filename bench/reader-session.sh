#!/usr/bin/env bash
# Runs a command as a screen reader's user runs a program: on a private
# session bus of its own (dbus-run-session), where at-spi2-core's bus
# launcher is started as a desktop starts it, by activation, and the
# accessibility bus's ScreenReaderEnabled switch is on, as the desktop sets
# it when the user turns a reader on. Returns the command's status.
#
#   bench/reader-session.sh CMD [ARG...]
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi
if [ -z "${CYCLARA_READER_SESSION:-}" ]; then
    # The bus and the launcher it activates end with the command. The
    # launcher keeps its switch in the desktop's settings, here in memory,
    # and its bus's socket in the session's runtime folder, here one of its
    # own: turning the reader on reaches neither the user's settings nor
    # their home folder.
    runtime=$(mktemp -d)
    trap 'rm -rf "$runtime"' EXIT
    status=0
    XDG_RUNTIME_DIR=$runtime GSETTINGS_BACKEND=memory CYCLARA_READER_SESSION=1 \
        dbus-run-session -- "$0" "$@" || status=$?
    exit "$status"
fi
unset CYCLARA_READER_SESSION

# Asking the launcher for the accessibility bus's address starts it, and its
# answer is its word that the bus is up.
address=$(dbus-send --session --print-reply=literal --reply-timeout=60000 --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress)
dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
    variant:boolean:true >/dev/null
enabled=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:ScreenReaderEnabled)
echo "reader session: accessibility bus at$address, ScreenReaderEnabled:$enabled" >&2
"$@"

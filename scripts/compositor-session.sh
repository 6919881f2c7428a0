#!/usr/bin/env bash
# Runs a command on a Wayland desktop of GNOME's or KDE Plasma's kind: their
# compositor (mutter, gnome-shell or kwin_wayland) headless on an output of
# 1280x1024, or with --outputs 2 on two side by side, the left one primary,
# as a user's two monitors; with its XWayland started at once, in a runtime
# folder and on a session bus of its own. The command sees DISPLAY and
# WAYLAND_DISPLAY both, as in those sessions, so a Qt program takes X11
# there and is framed and placed by the compositor's own X window manager.
# With --wayland-only (mutter and kwin) there is no XWayland and no
# DISPLAY, as on a desktop without X11 support: a Qt program is a Wayland
# client there. Returns the command's status.
#
#   scripts/compositor-session.sh [--wayland-only] [--outputs 1|2]
#                                 mutter|gnome-shell|kwin CMD [ARG...]
#
# gnome-shell is GNOME's own desktop, its top bar included, out of its
# overview as a user's session is once the user opens a program.
set -euo pipefail
# shellcheck source=scripts/session.sh
. "$(dirname "$0")/session.sh"

wayland_only=
outputs=1
while :; do
    case "${1:-}" in
    --wayland-only) wayland_only=1 ;;
    --outputs)
        case "${2:-}" in
        1 | 2) outputs=$2 ;;
        *)
            echo "$0: --outputs takes 1 or 2" >&2
            exit 2
            ;;
        esac
        shift
        ;;
    *) break ;;
    esac
    shift
done
compositor=${1:-}
case "$compositor" in
mutter) packages=(mutter) ;;
gnome-shell) packages=(gnome-shell) ;;
# Without a decoration theme kwin frames no window at all.
kwin) packages=(kwin-wayland kwin-style-breeze) ;;
*) compositor= ;;
esac
if [ -z "$compositor" ] || [ $# -lt 2 ]; then
    echo "usage: $0 [--wayland-only] [--outputs 1|2] mutter|gnome-shell|kwin CMD [ARG...]" >&2
    exit 2
fi
if [ "$compositor" = gnome-shell ] && [ -n "$wayland_only" ]; then
    echo "$0: gnome-shell runs here with its XWayland only" >&2
    exit 2
fi
shift
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" "${packages[@]}" xwayland x11-utils qt6-wayland libglib2.0-bin
"$root/scripts/x11-socket-folder.sh"

session_open compositor-session
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# Only the packaged settings, none of the user's, for the compositor and
# for every service the session's bus starts: the accessibility bus's
# launcher would otherwise report the user's screen reader switch, and a
# user's X display, to every program of the session.
export XDG_CONFIG_HOME="$session/config" GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY
# The compositor and the command find each other's services on a session
# bus of their own and nobody else's.
session_bus bus
export DBUS_SESSION_BUS_ADDRESS=$session_word
socket=wayland-cyclara

# mutter and kwin start a client of their own once they are up, with the
# session's variables set: a placeholder that says them in the compositor's
# pipe and waits to be ended. mutter ends when that client ends. Without
# XWayland the client is started once the Wayland socket is up.
cat >"$session/placeholder" <<'EOF'
#!/bin/sh
printf '%s %s %s\n' "$$" "${DISPLAY:--}" "${XAUTHORITY:-}" >"$1"
exec sleep infinity
EOF
chmod +x "$session/placeholder"
ready="$session/compositor.ready"
# mutter and gnome-shell take one --virtual-monitor an output, kwin a count
# of outputs of the one size.
monitors=()
for ((i = 0; i < outputs; i++)); do
    monitors+=(--virtual-monitor 1280x1024)
done
case "$compositor" in
mutter)
    session_start compositor mutter --headless --wayland ${wayland_only:+--no-x11} \
        "${monitors[@]}" --wayland-display="$socket" -- "$session/placeholder" "$ready"
    ;;
kwin)
    # Debian gives kwin_wayland a file capability (to raise its own limits)
    # that a container lacking it refuses to execute; a copy carries none
    # and runs the same code.
    cp /usr/bin/kwin_wayland "$session/kwin_wayland"
    xwayland=--xwayland
    [ -n "$wayland_only" ] && xwayland=
    session_start compositor "$session/kwin_wayland" --virtual ${xwayland:+"$xwayland"} \
        --width 1280 --height 1024 --output-count "$outputs" --socket "$socket" "$session/placeholder $ready"
    ;;
gnome-shell)
    # Where the machine has seats (/run/systemd/seats) gnome-shell asks the
    # system bus for its session and gives up without one: a second private
    # bus stands for it, with none of the system's services.
    session_bus system-bus
    export DBUS_SYSTEM_BUS_ADDRESS=$session_word
    # gnome-shell starts no client of its own; it says in its log when its
    # start-up is complete, after its X server has answered.
    session_start compositor gnome-shell --headless --wayland "${monitors[@]}" \
        --wayland-display="$socket"
    session_watch compositor "$session" grep -q 'GNOME Shell started at' "$session/compositor.log"
    ;;
esac
session_await compositor 120
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
    echo "$compositor said it was ready without its socket $socket:" >&2
    cat "$session/compositor.log" >&2
    exit 2
fi

if [ "$compositor" = gnome-shell ]; then
    # The display its log names, the authority its X server was given in
    # the runtime folder.
    DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$session/compositor.log")
    xauthority=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
    shell() {
        gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method "org.freedesktop.DBus.Properties.$1" org.gnome.Shell OverviewActive "${@:2}"
    }
    # shellcheck disable=SC2317 # called by session_watch
    out_of_overview() {
        [ "$(shell Get)" = '(<false>,)' ]
    }
    # It starts in its overview, which hides every window; out of it, as
    # a user's click on a program takes it.
    shell Set '<false>' >/dev/null
    session_watch overview "$session" out_of_overview
    session_await overview 30
else
    read -r client display xauthority <<<"$session_word"
    # The placeholder client ends first, then the compositor.
    session_on_stop "kill $client 2>/dev/null"
    DISPLAY=$display
    [ "$DISPLAY" != - ] || DISPLAY=
fi
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland DISPLAY
if [ -n "$wayland_only" ]; then
    unset DISPLAY
elif [ -z "$DISPLAY" ]; then
    echo "$compositor started no X server:" >&2
    cat "$session/compositor.log" >&2
    exit 2
fi
if [ -n "$xauthority" ]; then
    export XAUTHORITY="$xauthority"
fi

session_run "$@"

#!/usr/bin/env bash
# Builds the tree and shows what a screen reader reads of the program, with
# the reader on before the start and turned on after it.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/build.sh" >/tmp/probe-build.log 2>&1 || { tail -30 /tmp/probe-build.log; exit 1; }
cat >/tmp/probe-inner.sh <<'INNER'
#!/bin/bash
export GSETTINGS_BACKEND=memory
set -a; . "$ROOT/scripts/browser-test.env"; set +a
reader() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null
}
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
[ "$BEFORE" = 1 ] && reader
cd /tmp && "$ROOT/build/cyclara" & pid=$!
sleep 10
[ "$BEFORE" = 0 ] && { reader; sleep 4; }
printf 'wait-app\tCyclara\t10\ntree\n' | /usr/bin/python3 "$ROOT/tests/atspi/reader.py" | python3 -c '
import json,sys
for line in sys.stdin:
    r=json.loads(line)
    for n in r.get("nodes",[])[:24]:
        print(n["path"], n["role"], repr(n["name"]), ",".join(s for s in n["states"] if s in("focused","showing")), n["actions"], n["value"])
    if "nodes" not in r: print(r)
'
kill $pid; wait $pid
INNER
chmod +x /tmp/probe-inner.sh
strings /usr/lib/*/libQt6Gui.so.6 | grep -c OrgFreedesktopDBusPropertiesInterface
strings /usr/lib/*/libQt6Gui.so.6 | grep -E '^(Q?AtSpi)?DBusConnection$|QAtSpiDBusConnection' | sort -u
for before in 1 0; do
    echo "=== reader on before start: $before"
    ROOT=$root BEFORE=$before timeout 120 "$root/scripts/desktop-session.sh" dbus-run-session -- /tmp/probe-inner.sh 2>&1 | grep -v -e dbus-daemon -e Sandboxing -e XDG_RUNTIME
done

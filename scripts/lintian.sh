#!/usr/bin/env bash
# Runs lintian --pedantic with informational tags on the given packages or
# .changes files and fails on any tag it shows, but one: Debian 12's lintian
# knows no policy newer than the package's Standards-Version (4.6.2), so the
# override that later releases' lintian needs for it (debian/source/
# lintian-overrides) is unused there, which lintian reports and lets no one
# override.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE.changes|FILE.deb|FILE.dsc..." >&2; exit 2; }
echo "lintian $(lintian --version | sed 's/^Lintian v//') --pedantic --display-info"
report=$(lintian --pedantic --display-info --fail-on none "$@" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
[ -z "$report" ] || echo "$report"
tags=$(grep -E '^[EWIPX]: ' <<<"$report" |
    grep -vE '^I: cyclara source: unused-override out-of-date-standards-version( |$)' || true)
if [ -n "$tags" ]; then
    echo "lintian.sh: lintian reports tags to mend or override with a reason" >&2
    exit 1
fi
echo "lintian.sh: no tag"

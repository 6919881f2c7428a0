#!/usr/bin/env bash
# Runs lintian --pedantic with informational tags on the given packages or
# .changes files and fails on any tag it shows, but one kind: the package
# builds on Debian 12, 13 and testing, whose lintians differ on four tags of
# the source package's settings (its Standards-Version, debhelper
# compatibility level, Priority and Rules-Requires-Root, each the newest or
# needed on the oldest release), so their overrides in debian/source/
# lintian-overrides are unused on the releases whose lintian does not raise
# them, which lintian reports and lets no one override. Those four are
# named here; any other unused override fails.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE.changes|FILE.deb|FILE.dsc..." >&2; exit 2; }
echo "lintian $(lintian --version | sed 's/^Lintian v//') --pedantic --display-info"
report=$(lintian --pedantic --display-info --fail-on none "$@" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
[ -z "$report" ] || echo "$report"
tags=$(grep -E '^[EWIPX]: ' <<<"$report" |
    grep -vE '^I: cyclara source: unused-override (out-of-date-standards-version|package-uses-old-debhelper-compat-version|redundant-priority-optional-field|redundant-rules-requires-root-no-field)( |$)' || true)
if [ -n "$tags" ]; then
    echo "lintian.sh: lintian reports tags to mend or override with a reason" >&2
    exit 1
fi
echo "lintian.sh: no tag"

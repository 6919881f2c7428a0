#!/usr/bin/env bash
# Runs lintian --pedantic with informational tags on the given packages or
# .changes files and fails on any tag it shows but these few, on which the
# lintians of Debian 12, 13 and testing differ for one source package that
# builds on all three; every other tag is mended or overridden with its
# reason in debian/.
#  - unused-override of out-of-date-standards-version and of
#    package-uses-old-debhelper-compat-version: overridden in
#    debian/source/lintian-overrides for the later releases' lintian; the
#    earlier ones raise neither, report the override as unused and let no
#    one override that.
#  - redundant-priority-optional-field and redundant-rules-requires-root-no-
#    field, pedantic, from testing's lintian only, whose dpkg takes both as
#    the default: Debian 12's lintian warns of a missing Priority and its
#    dpkg needs Rules-Requires-Root to build without fakeroot, and the older
#    lintians call an override of a tag they do not know an error.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 FILE.changes|FILE.deb|FILE.dsc..." >&2; exit 2; }
echo "lintian $(lintian --version | sed 's/^Lintian v//') --pedantic --display-info"
report=$(lintian --pedantic --display-info --fail-on none "$@" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
[ -z "$report" ] || echo "$report"
tags=$(grep -E '^[EWIPX]: ' <<<"$report" |
    grep -vE '^I: cyclara source: unused-override (out-of-date-standards-version|package-uses-old-debhelper-compat-version)( |$)' |
    grep -vE '^P: cyclara source: (redundant-priority-optional-field|redundant-rules-requires-root-no-field) \[debian/control:[0-9]+\]$' ||
    true)
if [ -n "$tags" ]; then
    echo "lintian.sh: lintian reports tags to mend or override with a reason:" >&2
    echo "$tags" >&2
    exit 1
fi
echo "lintian.sh: no tag but those the releases' lintians differ on"

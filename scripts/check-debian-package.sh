#!/usr/bin/env bash
# Checks the source package as the archive's tools would, on a fresh system
# of a Debian release that has nothing of the project's installed:
#
#   scripts/debian-release.sh --bare 12|13|testing scripts/check-debian-package.sh
#
# 1. installs the build dependencies debian/control names, and nothing else
#    the build needs, and builds the source package (dpkg-buildpackage -S);
# 2. builds the binary packages from that source package, unpacked afresh;
# 3. runs lintian --pedantic on both, which must report no tag at all
#    (informational and pedantic ones included: a tag the package keeps has
#    an override with its reason in debian/);
# 4. builds them a second time at another path, as another user, with
#    another umask, time zone and number of jobs, with the clock a year and a
#    month ahead, and sees that every .deb is the same bytes (diffoscope
#    shows how they differ when they do not);
# 5. removes the build dependencies and runs autopkgtest with the null
#    runner on the first build, the package installed as a user has it.
# Needs root and a system made for it: it installs into the system itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ] || [ -z "${CYCLARA_INSTALL_INTO_SYSTEM:-}" ]; then
    echo "$0: installs into the system: run it through scripts/debian-release.sh --bare" >&2
    exit 2
fi
step() { echo "== check-debian-package: $*"; }

"$root/scripts/install-deps.sh" --only dpkg-dev devscripts equivs lintian autopkgtest \
    diffoscope-minimal faketime
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=/srv/cyclara-check
rm -rf "$work"
mkdir -p "$work/source" "$work/first" "$work/second"

step "the build dependencies of debian/control"
# A fresh system has no mail name for the dummy package's changelog.
(cd "$work" && DEBFULLNAME="Cyclara package check" DEBEMAIL=check@localhost \
    mk-build-deps "$root/debian/control")
build_deps=$(echo "$work"/cyclara-build-deps_*.deb)
"$root/scripts/install-deps.sh" --only "$build_deps"

step "the source package"
# dpkg-buildpackage writes beside the tree it builds: the clone's commit,
# without its history.
git -C "$root" archive --prefix=cyclara/ HEAD | tar -xf - -C "$work/source"
(cd "$work/source/cyclara" && dpkg-buildpackage -us -uc -S)
dsc=$work/source/cyclara_$version.dsc

step "the binary packages, from the source package"
dpkg-source -x "$dsc" "$work/first/cyclara-$version"
(cd "$work/first/cyclara-$version" && dpkg-buildpackage -us -uc -b --jobs-try=auto)

step "lintian on the source and the binary packages"
"$root/scripts/lintian.sh" "$work/source/cyclara_${version}_source.changes" \
    "$work/first/cyclara_${version}_$arch.changes"

step "a second build: another path, user, umask, time zone, number of jobs and clock"
id builder >/dev/null 2>&1 || useradd --create-home builder
elsewhere=$work/second/another/place
mkdir -p "$elsewhere"
dpkg-source -x "$dsc" "$elsewhere/cyclara-$version"
chown -R builder: "$work/second"
setpriv --reuid=builder --regid=builder --init-groups \
    env HOME=/home/builder USER=builder LOGNAME=builder TZ=Pacific/Kiritimati \
    DEB_BUILD_OPTIONS=parallel=3 \
    bash -c 'umask 0002 && cd "$1" && faketime -f +395d dpkg-buildpackage -us -uc -b' \
    second "$elsewhere/cyclara-$version"
differ=0
for deb in "$work/first"/*.deb; do
    name=$(basename "$deb")
    if cmp -s "$deb" "$elsewhere/$name"; then
        echo "reproducible: $name $(sha256sum "$deb" | cut -d' ' -f1)"
    else
        echo "NOT REPRODUCIBLE: $name" >&2
        diffoscope "$deb" "$elsewhere/$name" >&2 || true
        differ=1
    fi
done
[ "$differ" -eq 0 ] || exit 1

step "autopkgtest with the null runner, the build dependencies removed"
# The release systems share one package cache, and apt locks it for any
# change, a removal too: what needs nothing fetched runs on a cache of its
# own; the rest goes through the installer that waits for the lock.
export APT_CONFIG=$work/apt.conf
mkdir -p "$work/apt-archives/partial"
echo "Dir::Cache::Archives \"$work/apt-archives/\";" >"$APT_CONFIG"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove cyclara-build-deps >/dev/null
mapfile -t test_deps < <(sed -n '/^Depends:/,/^[A-Z]/{/^ /s/[ ,]//gp}' "$root/debian/tests/control" |
    grep -vx cyclara)
env -u APT_CONFIG "$root/scripts/install-deps.sh" --only "${test_deps[@]}" \
    "$work/first/cyclara_${version}_$arch.deb"
status=0
autopkgtest --output-dir "$work/autopkgtest" \
    "$work/first/cyclara_${version}_$arch.deb" "$work/first/cyclara-$version/" -- null || status=$?
[ "$status" -eq 0 ] || { echo "autopkgtest failed with status $status" >&2; exit 1; }
echo "check-debian-package: the source package builds, lintian reports no tag, two builds are the same bytes, autopkgtest passes"

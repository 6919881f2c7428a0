#!/usr/bin/env bash
# Builds the Debian package cyclara_<version>_<arch>.deb in build/ (or in the
# build folder given as the one argument) and checks it with the validators a
# distribution would run: desktop-file-validate, appstreamcli and lintian.
# Prints the package's path on the last line. Safe to run again and again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

# dpkg-dev brings dpkg-shlibdeps, which works out the package's dependencies.
"$root/scripts/install-deps.sh" dpkg-dev desktop-file-utils appstream lintian

# Files and folders in the package take their modes from the umask.
umask 022
"$root/scripts/build.sh" "$build"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What cpack says is shown as it goes, a failure's cause included.
(cd "$build" && cpack -G DEB) | tee "$scratch/cpack.log"
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$scratch/cpack.log")
[ -f "$deb" ] || { echo "package.sh: cpack made no .deb" >&2; exit 1; }

tree=$scratch/tree
dpkg-deb -x "$deb" "$tree"

echo "== desktop-file-validate"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
# The tree check also sees that the desktop file and the icon the metadata names are there.
appstreamcli validate-tree --no-net "$tree"
echo "== lintian"
# Fails on errors only; its warnings are shown for the packager to weigh.
lintian --fail-on error "$deb"

echo "package.sh: all checks passed"
echo "$deb"

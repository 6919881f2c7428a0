#!/usr/bin/env bash
# Builds the Debian package from its source package (debian/) as Debian
# would, with dpkg-buildpackage, from a copy of the tree as it is now (what
# is not committed included), in package/ of the build folder (build/, or
# the build folder given as the one argument): the source package
# cyclara_<version>.dsc and the binary package cyclara_<version>_<arch>.deb
# beside it. Then checks them with the validators a distribution runs:
# desktop-file-validate, appstreamcli and lintian, which must report no tag
# at all, pedantic and informational ones included (a tag the package keeps
# has an override with its reason in debian/; scripts/lintian.sh). Prints the package's path on
# the last line. Safe to run again and again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

"$root/scripts/install-deps.sh" dpkg-dev debhelper desktop-file-utils appstream lintian

# Files and folders in the package take their modes from the umask.
umask 022
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
out=$build/package
source=$out/cyclara-$version
rm -rf "$out"
mkdir -p "$source"
# The files of the tree, without build folders: those git keeps or would
# keep, when the tree is a clone; every file otherwise.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [ -e "$file" ] || [ -L "$file" ] && printf '%s\0' "$file"
        done | tar --null -T - -cf -) | tar -xf - -C "$source"
else
    tar -C "$root" --exclude='./build*' --exclude=./obj-\* -cf - . | tar -xf - -C "$source"
fi

# The build needs what the source package names, and no more.
unmet=$(cd "$source" && { dpkg-checkbuilddeps 2>&1 || true; } | sed -n 's/.*[Uu]nmet build dependencies: //p')
if [ -n "$unmet" ]; then
    # debhelper-compat is debhelper's; of alternatives the first is taken;
    # build-essential:native is this machine's build-essential.
    read -ra wanted <<<"$(sed -e 's/([^)]*)//g' -e 's/ *| *[^ ]*//g' -e 's/:[a-z0-9-]*//g' \
        -e 's/debhelper-compat/debhelper/' <<<"$unmet")"
    "$root/scripts/install-deps.sh" "${wanted[@]}"
fi

# As many jobs as processors, unless the caller's DEB_BUILD_OPTIONS say.
(cd "$source" && dpkg-buildpackage -us -uc --jobs-try=auto)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb=$out/cyclara_${version}_${arch}.deb
changes=$out/cyclara_${version}_${arch}.changes
[ -f "$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
dpkg-deb -x "$deb" "$tree"

echo "== desktop-file-validate"
desktop-file-validate "$tree"/usr/share/applications/*.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
# The tree check also sees that the desktop file and the icon the metadata names are there.
appstreamcli validate-tree --no-net "$tree"
echo "== the package, the metadata, the shortcut and the manual page agree"
# Each is written once and filled in or copied from there; this sees that
# nothing has drifted: the version and the synopsis, said four ways.
metainfo=$(echo "$tree"/usr/share/metainfo/*.metainfo.xml)
field() { dpkg-deb -f "$deb" "$1"; }
synopsis=$(field Description | sed -n 1p)
summary=$(sed -n 's:.*<summary>\(.*\)</summary>.*:\1:p' "$metainfo")
comment=$(sed -n 's/^Comment=//p' "$tree"/usr/share/applications/cyclara.desktop)
man_name=$(zcat "$tree"/usr/share/man/man1/cyclara.1.gz | sed -n 's/^cyclara \\- //p')
release=$(sed -n 's:.*<release version="\([^"]*\)".*:\1:p' "$metainfo")
man_version=$(zcat "$tree"/usr/share/man/man1/cyclara.1.gz | sed -n 's/^\.TH .*"Cyclara \([^"]*\)".*/\1/p')
disagree() {
    echo "package.sh: $1" >&2
    exit 1
}
[ "${summary,}" = "$synopsis" ] && [ "$comment" = "$summary" ] && [ "$man_name" = "$synopsis" ] ||
    disagree "synopsis '$synopsis', summary '$summary', comment '$comment', manual '$man_name' differ"
[ "$release" = "$version" ] && [ "$man_version" = "$version" ] ||
    disagree "version $version, metadata's release '$release', manual's '$man_version' differ"
[ "$(field Homepage)" = "$(sed -n 's:.*<url type="homepage">\(.*\)</url>.*:\1:p' "$metainfo")" ] ||
    disagree "the package's and the metadata's home pages differ"
echo "== lintian"
"$root/scripts/lintian.sh" "$changes"

echo "package.sh: all checks passed"
echo "$deb"

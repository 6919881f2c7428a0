#!/usr/bin/env bash
# Runs the README's test command, or another of the project's commands, on
# another Debian release on this machine: in a fresh system of that release,
# made with debootstrap from the package registry this machine's apt uses,
# with a clone of the current commit in it. Returns the command's status, or
# 75 when the release's packages could not be installed and the command was
# not run (apt's own failure is 100, and a command's apt may fail too).
#
#   scripts/debian-release.sh [--bare] RELEASE [COMMAND [ARG...]]
#
# With --bare the project's packages are not installed first: the command
# starts on the base system and installs what it needs itself, as the
# package check (scripts/check-debian-package.sh) does to see that the
# source package names all its build needs.
# RELEASE is 12, 13 or testing (or bookworm, trixie); COMMAND is a path in the
# clone, scripts/test.sh unless given. Needs root, as debootstrap and chroot
# do. The base system is made once and kept, with the packages apt fetched,
# in $CYCLARA_RELEASE_CACHE/CODENAME (default /var/cache/cyclara-releases);
# every run starts from a copy of it that is removed afterwards, so the
# package test there installs the package into the system itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bare=""
if [ "${1:-}" = --bare ]; then
    bare=yes
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--bare] 12|13|testing [COMMAND [ARG...]]" >&2
    exit 2
fi
release=$1
shift
[ $# -gt 0 ] || set -- scripts/test.sh

case $release in
12 | bookworm) codename=bookworm ;;
13 | trixie) codename=trixie ;;
testing) codename=testing ;;
*)
    echo "$0: unknown release '$release': use 12, 13 or testing" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: debootstrap and chroot need root" >&2
    exit 2
fi
"$root/scripts/install-deps.sh" debootstrap

# The registry this machine's apt reads Debian from: the first source that is
# not the security archive, in either format of apt's source lists.
mirror=${CYCLARA_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' | grep -v security | head -n 1 || true)
fi
if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' |
        grep -v security | head -n 1 || true)
fi
if [ -z "$mirror" ]; then
    echo "$0: no Debian source in this machine's apt lists; set CYCLARA_DEBIAN_MIRROR" >&2
    exit 2
fi

cache=${CYCLARA_RELEASE_CACHE:-/var/cache/cyclara-releases}/$codename
base=$cache/base
mkdir -p "$cache/archives"

if [ ! -f "$base/.cyclara-complete" ]; then
    echo "debian-release: making a Debian $codename system in $base"
    rm -rf "$base.new"
    # Older debootstraps have no script for testing's code name; sid's serves
    # every release that moves.
    script=$codename
    [ -e "/usr/share/debootstrap/scripts/$script" ] || script=sid
    debootstrap --variant=minbase --include=ca-certificates,git \
        --cache-dir="$cache/archives" "$codename" "$base.new" "$mirror" \
        "/usr/share/debootstrap/scripts/$script"
    # Testing's release file can be past its validity date on a registry
    # that is a snapshot; stable releases are signed for years.
    if [ "$codename" = testing ]; then
        echo 'Acquire::Check-Valid-Until "false";' >"$base.new/etc/apt/apt.conf.d/99cyclara-valid-until"
    fi
    touch "$base.new/.cyclara-complete"
    mv "$base.new" "$base"
fi

# A fresh copy of the base for this run, removed when it ends.
run=$(mktemp -d "$cache/run.XXXXXX")
cleanup() {
    rm -rf --one-file-system "$run"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
system=$run/system
cp -a "$base" "$system"
cp /etc/resolv.conf "$system/etc/resolv.conf"

# The current commit, cloned as a user's fresh clone would be.
commit=$(git -C "$root" rev-parse HEAD)
git clone --quiet --no-local "$root" "$system/root/cyclara"
git -C "$system/root/cyclara" checkout --quiet --detach "$commit"
echo "debian-release: $(git -C "$root" log -1 --format='%h %s' "$commit") on Debian $codename"

# The mounts live in a mount namespace of the command's own, so they go with
# it however it ends, and the copy is removed with nothing of the host bound
# inside. The fetched packages are kept between runs. The release's packages
# are installed first, on their own, so that a failure of the release's
# registry or packages (apt failing, a package missing or broken in a moving
# release) is told apart from a failure of the command: by a mark that only
# this step leaves, whatever status the command returns.
status=0
not_installed=$run/packages-not-installed
unshare --mount --propagation private -- bash -euc '
    system=$1 archives=$2 bare=$3 not_installed=$4
    shift 4
    mount --bind "$archives" "$system/var/cache/apt/archives"
    mount -t proc proc "$system/proc"
    mount --rbind /sys "$system/sys"
    mount --bind /dev "$system/dev"
    mount --bind /dev/pts "$system/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$system/dev/shm"
    in_system() {
        chroot "$system" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" CYCLARA_INSTALL_INTO_SYSTEM=1 \
            /bin/bash -c "cd /root/cyclara && exec \"\$@\"" command "$@"
    }
    if [ -z "$bare" ] && ! in_system scripts/install-deps.sh; then
        touch "$not_installed"
        exit 1
    fi
    in_system "$@"
' mounts "$system" "$cache/archives" "$bare" "$not_installed" "$@" || status=$?

if [ -e "$not_installed" ]; then
    echo "debian-release: installing the packages of Debian $codename failed (see apt's" \
        "messages above): the release's registry or packages, not this project's code;" \
        "the command was not run" >&2
    exit 75
elif [ "$status" -ne 0 ]; then
    echo "debian-release: '$*' failed on Debian $codename with status $status" >&2
fi
exit "$status"

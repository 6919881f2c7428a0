#!/bin/sh
# Renders every raster picture and icon from the SVG sources in resources/artwork.
# The rasters are committed, so a build never needs this; run it after changing an SVG.
# Usage: scripts/make-artwork.sh        (from anywhere; installs what is missing as the other scripts do)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
art=$root/resources/artwork
icons=$root/resources/icons/hicolor

# Tools and the one font the artwork is set in, all from Debian packages.
"$root/scripts/install-deps.sh" librsvg2-bin imagemagick fonts-dejavu-core fontconfig
case $(fc-match -f '%{family}' 'DejaVu Sans') in
    *DejaVu*) ;;
    *) echo "make-artwork: fontconfig does not find DejaVu Sans" >&2; exit 1 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check FILE WIDTH HEIGHT: the windows show pictures at natural size, so a wrong size is a layout fault.
check() {
    size=$(identify -format '%wx%h' "$1")
    [ "$size" = "$2x$3" ] || { echo "make-artwork: $1 is $size, wanted $2x$3" >&2; exit 1; }
}

# jpeg NAME WIDTH HEIGHT: NAME.svg to NAME.jpg and NAME@2x.jpg, flattened on the windows' white.
jpeg() {
    for scale in 1 2; do
        suffix=""; [ "$scale" = 2 ] && suffix="@2x"
        out=$art/$1$suffix.jpg
        rsvg-convert --zoom "$scale" "$art/$1.svg" -o "$tmp/$1.png"
        # Full-resolution colour (no chroma subsampling) keeps the coloured lettering sharp.
        convert "$tmp/$1.png" -background white -alpha remove -alpha off -strip \
            -sampling-factor 1x1 -quality 93 "$out"
        check "$out" $(($2 * scale)) $(($3 * scale))
    done
}

# png NAME WIDTH HEIGHT: NAME.svg to NAME.png and NAME@2x.png, keeping transparency.
png() {
    for scale in 1 2; do
        suffix=""; [ "$scale" = 2 ] && suffix="@2x"
        out=$art/$1$suffix.png
        rsvg-convert --zoom "$scale" "$art/$1.svg" -o "$out"
        check "$out" $(($2 * scale)) $(($3 * scale))
    done
}

jpeg banner 780 288
jpeg logo 269 55
jpeg address 567 76
jpeg about-logo 145 81
png interval-icon 32 32

# Program icon: the 16-pixel size has its own drawing on that grid; the others scale the main one.
for n in 16 22 24 32 48 64 128 256; do
    src=$art/cyclara.svg
    [ "$n" = 16 ] && src=$art/cyclara-16.svg
    mkdir -p "$icons/${n}x${n}/apps"
    rsvg-convert -w "$n" -h "$n" "$src" -o "$icons/${n}x${n}/apps/cyclara.png"
    check "$icons/${n}x${n}/apps/cyclara.png" "$n" "$n"
done
mkdir -p "$icons/scalable/apps"
cp "$art/cyclara.svg" "$icons/scalable/apps/cyclara.svg"

echo "make-artwork: all pictures rendered"

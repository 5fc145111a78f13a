#!/usr/bin/env bash
# Draws the application icons into icons/: a wave and three rising bubbles on a sea-green
# tile. Run by hand when the drawing changes (needs ImageMagick); the build embeds the
# committed files and never runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
out=icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# One sine period as a polyline: ImageMagick 6 fills a stroked Bézier path.
wave=$(awk 'BEGIN { for (i = 0; i <= 64; i++) printf "%.1f,%.1f ", 210 + i * 604 / 64, 690 - 60 * sin(i / 64 * 6.2831853) }')
convert -size 1024x1024 gradient:'#3a8f99'-'#16444b' \
    \( -size 1024x1024 xc:black -fill white -draw "roundrectangle 48,48 975,975 210,210" \) \
    -alpha off -compose CopyOpacity -composite -compose over \
    -fill none -stroke white -strokewidth 60 -draw "stroke-linecap round stroke-linejoin round polyline $wave" \
    -strokewidth 44 -draw "circle 540,380 540,450" \
    -strokewidth 36 -draw "circle 400,500 400,540" \
    -strokewidth 30 -draw "circle 650,220 650,250" \
    "$work/master.png"

# Reproducible output: 8-bit RGBA, no time stamps or other metadata.
png() { convert "$work/master.png" -resize "$1x$1" -strip -depth 8 -define png:color-type=6 \
    -define png:exclude-chunks=date,time "$2"; }
for size in 16 32 48 128 256 512; do png "$size" "$work/$size.png"; done
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"

convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$out/icon.ico"

# The icns container: "icns", the total length, then (type, length, PNG) entries;
# every length is big-endian and counts its own 8-byte header.
be32() { printf '%08x' "$1" | sed 's/../\\x&/g' | xargs -0 printf; }
entries=(icp5:32 ic07:128 ic08:256 ic09:512)
total=8
for entry in "${entries[@]}"; do total=$((total + 8 + $(stat -c %s "$work/${entry#*:}.png"))); done
{
    printf 'icns'; be32 "$total"
    for entry in "${entries[@]}"; do
        file="$work/${entry#*:}.png"
        printf '%s' "${entry%:*}"; be32 $((8 + $(stat -c %s "$file"))); cat "$file"
    done
} >"$out/icon.icns"

#!/usr/bin/env bash
# Makes packaging/windows/plakon.ico, the icon of the Windows programs, their data files and the
# installer, from the program's drawing (packaging/desktop/plakon.svg): every size the Windows
# shell asks for, the largest stored as PNG as Windows Vista and later read it. The .ico is kept
# in the repository; run this again after changing the drawing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" librsvg2-bin icoutils
svg="$root/packaging/desktop/plakon.svg"
ico="$root/packaging/windows/plakon.ico"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=()
for size in 16 20 24 32 40 48 64 128; do
  rsvg-convert -w "$size" -h "$size" -o "$work/$size.png" "$svg"
  small+=("$work/$size.png")
done
rsvg-convert -w 256 -h 256 -o "$work/256.png" "$svg"
icotool --create --output="$work/plakon.ico" "${small[@]}" --raw="$work/256.png"
mv "$work/plakon.ico" "$ico"
icotool --list "$ico"

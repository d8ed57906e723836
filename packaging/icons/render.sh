#!/usr/bin/env bash
# Renders the PNG sizes of the icon from qtool.svg (rsvg-convert, from
# librsvg2-bin). The PNGs are kept in the repository so that a build needs
# no SVG renderer; run this again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" qtool.svg -o "${size}x${size}/qtool.png"
done

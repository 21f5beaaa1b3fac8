#!/usr/bin/env bash
# Renders every picture of a build's asset folder onto one grid, each labelled with its resource
# name, so the whole look of the game can be checked at a glance.
# Usage: tools/contact-sheet.sh BUILD_DIR OUT.png
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR OUT.png" >&2
  exit 2
fi
asset_dir="$1/assets"
out="$2"
if [ ! -d "$asset_dir" ]; then
  echo "no asset folder at $asset_dir (build the 'assets' target first)" >&2
  exit 1
fi
shopt -s nullglob
pngs=("$asset_dir"/*.png)
if [ ${#pngs[@]} -eq 0 ]; then
  echo "no pictures in $asset_dir" >&2
  exit 1
fi
# Natural order keeps 0..15 and the digit series together.
mapfile -t sorted < <(printf '%s\n' "${pngs[@]}" | sort -V)
# A checkerboard behind each tile shows where pictures are transparent.
montage -label '%t' -font DejaVu-Sans -pointsize 14 \
  -texture pattern:checkerboard -background '#777777' \
  -geometry '200x200>+6+6' -tile 10x \
  "${sorted[@]}" "$out"
echo "wrote $out (${#sorted[@]} pictures)"

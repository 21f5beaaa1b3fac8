#!/usr/bin/env bash
# Draws every screen of the game at every device size of the screen-fit sweep onto one contact
# sheet: a row per size, each picture labelled with its size and screen, for a person to look
# over. The screens are reached and photographed by the sweep itself (the end-to-end test
# ScreenFit, through the headless game), so the sheet shows exactly what the test checked.
# Usage: tools/screen-sheet.sh [BUILD_DIR] [OUT.png]   (defaults: build, screen-sheet.png)
set -euo pipefail
build="${1:-build}"
out="${2:-screen-sheet.png}"
tests="$build/tests/e2e_tests"
if [ ! -x "$tests" ]; then
  echo "no $tests (build the project first)" >&2
  exit 1
fi
shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT

# The sweep's own verdict is printed but does not stop the sheet: a broken screen is exactly
# what a person should see.
status=0
REVERSI_SCREEN_SHEET_DIR="$shots" "$tests" --gtest_filter='Devices/ScreenFit.*' \
  --gtest_brief=1 || status=$?

# Sizes in the sweep's order (tablets, then phones from short to tall).
sizes=(1536x2048 768x1024 640x960 1080x1920 1170x2532 1080x2400 1080x2520)
rows=()
for size in "${sizes[@]}"; do
  dir="$shots/$size"
  [ -d "$dir" ] || continue
  args=()
  for f in "$dir"/*.png; do
    name="$(basename "$f" .png)"
    args+=(-label "$size"$'\n'"${name#*-}" "$f")
  done
  row="$shots/row-$size.png"
  # Every picture the same height, so shapes compare at a glance.
  montage -font DejaVu-Sans -pointsize 16 -background '#333333' -fill white \
    -geometry 'x480+6+6' -tile x1 "${args[@]}" "$row"
  rows+=("$row")
done
if [ ${#rows[@]} -eq 0 ]; then
  echo "the sweep took no pictures" >&2
  exit 1
fi
convert -background "#333333" "${rows[@]}" -append +repage -depth 8 "$out"
echo "wrote $out (${#rows[@]} sizes); sweep exit status $status"

#!/usr/bin/env bash
# Renders the web app's home-screen icons into OUTDIR from the desktop icon's SVG source:
#   icon-32.png                 the page's favicon (the simplified small icon)
#   icon-192.png, icon-512.png  the rounded tile as it is ("any")
#   icon-maskable-192.png, icon-maskable-512.png
#                               full bleed, the face inside the middle 80 % that every
#                               launcher's mask keeps ("maskable")
#   apple-touch-icon.png        180 x 180, full bleed: iOS rounds the corners itself and
#                               shows transparency as black
# usage: bash tools/web-icons.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
src="$root/assets/src/icon_256.svg"
small="$root/assets/src/icon_32.svg"
command -v rsvg-convert >/dev/null || { echo "web-icons: rsvg-convert is missing (bash tools/install-deps.sh)" >&2; exit 1; }
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

render() { # SVG SIZE OUTPUT
  rsvg-convert --format=png --width="$2" --height="$2" --keep-aspect-ratio --output="$3" "$1"
}
render "$small" 32 "$out/icon-32.png"
render "$src" 192 "$out/icon-192.png"
render "$src" 512 "$out/icon-512.png"

# The full-bleed icon: the tile's own gradient over the whole square, and the tile's drawing
# without its rounded background and frame, scaled by SCALE about the middle of the drawing
# (which sits 21 units below the tile's centre: the face stands on the tile's bottom edge).
body="$tmp/body.svg"
sed -e '/^<svg /d' -e '/^<\/svg>/d' \
    -e '/<rect x="0" y="0" width="256" height="256"/d' \
    -e '/<rect [^>]*fill="none" stroke=/d' "$src" >"$body"
if ! grep -q '<defs>' "$body" || ! grep -q '<g ' "$body" || grep -q '<rect x="0" y="0"' "$body"; then
  echo "web-icons: $src is not laid out as expected (defs, tile, drawing, frame)" >&2
  exit 1
fi
bleed() { # SCALE OUTPUT.svg
  {
    echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
    echo '<defs><linearGradient id="bleed" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff4c8"/><stop offset="1" stop-color="#9fd46a"/></linearGradient></defs>'
    echo '<rect x="0" y="0" width="256" height="256" fill="url(#bleed)"/>'
    echo "<g transform=\"translate(128 128) scale($1) translate(-128 -149)\">"
    cat "$body"
    echo '</g></svg>'
  } >"$2"
}
bleed 0.76 "$tmp/maskable.svg"
bleed 0.88 "$tmp/apple.svg"
render "$tmp/maskable.svg" 192 "$out/icon-maskable-192.png"
render "$tmp/maskable.svg" 512 "$out/icon-maskable-512.png"
render "$tmp/apple.svg" 180 "$out/apple-touch-icon.png"

#!/usr/bin/env bash
# Builds the browser version of the game into BUILD_DIR/site (default build-web/site):
# index.html and everything it loads. Installs what is missing first.
#   bash tools/build-web.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-web}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs=${REVERSI_JOBS:-6}
bash tools/install-deps.sh
# Debian's emscripten finds its JavaScript tools (acorn) among Debian's node modules; a
# node from elsewhere does not look there by itself.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# 1. The pictures and sounds, made by the same asset pipeline as the desktop build.
cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DREVERSI_BUILD_TESTS=OFF \
  -DREVERSI_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/native" --target assets -j"$jobs" >/dev/null
assets="$build/native/assets"

# 2. Sounds every phone browser decodes, Safari included, as MP3 (sox with LAME). An MP3
# decoder adds silence at the start and the end (the encoder's delay and padding), and not
# every browser strips it, so the music is encoded with the loop's last half second before it
# and its first half second after it: the 32 s from 0.5 s on are then the loop whatever a
# decoder strips, and the page loops exactly that stretch (loop points in the resource table).
sounds="$build/sounds"
mkdir -p "$sounds"
clip_args=()
for wav in "$assets"/*.wav; do
  name="$(basename "$wav" .wav)"
  seconds="$(soxi -D "$wav")"
  out="$name.mp3"
  if [ "$name" = bgm_main ]; then
    edge=0.5
    if ! [ "$sounds/$out" -nt "$wav" ]; then
      sox -V1 "$wav" "$sounds/tail.wav" trim "-$edge"
      sox -V1 "$wav" "$sounds/head.wav" trim 0 "$edge"
      # -R: the same dither noise on every run, so a build of the same music gives the same
      # file (and the same name: a phone keeps it across builds).
      sox -V1 -R "$sounds/tail.wav" "$wav" "$sounds/head.wav" -C 48 "$sounds/$out" rate 22050
      rm -f "$sounds/tail.wav" "$sounds/head.wav"
    fi
    clip_args+=("$name=$out:$seconds:$edge")
  else
    [ "$sounds/$out" -nt "$wav" ] || sox -V1 -R "$wav" -C 96 "$sounds/$out"
    clip_args+=("$name=$out:$seconds")
  fi
done

# 3. The pictures as WebP, which every engine the game runs in decodes (Safari since 14).
# Lossless by default: the art is flat colour with dark outlines and text, where lossy WebP's
# halved colour resolution blurs every edge (and the completion view shares its pictures, so
# they stay exact). Only the screen backgrounds, soft gradients that lie behind the buttons,
# go lossy: at quality 92 they look the same and weigh a third. The title, the first thing a
# player waits for, is near-lossless: no difference to see, a quarter smaller.
pictures="$build/pictures"
rm -rf "$pictures/site"
mkdir -p "$pictures/site"
for png in "$assets"/*.png; do
  name="$(basename "$png" .png)"
  case "$name" in
    match_bg | result_bg | start_bg | settings_bg | select_bg_*) kind=lossy opts=(-q 92 -m 6 -sharp_yuv) ;;
    title) kind=near opts=(-lossless -z 9 -near_lossless 40) ;;
    *) kind=lossless opts=(-lossless -z 9 -exact) ;;
  esac
  # Kept between builds under a name that says how it was made.
  out="$pictures/$name.$kind.webp"
  [ "$out" -nt "$png" ] || cwebp -quiet "${opts[@]}" "$png" -o "$out"
  cp "$out" "$pictures/site/$name.webp"
done

# 4. The page script: one ES module per service, joined in the order web/platform/ORDER gives
# into the one platform.js the page loads, each in a function of its own handed its imports.
# The join fails (before the long compile) on a name one piece uses of another without
# importing it, and on a page function the C++ side calls (web/platform/CALLS) or a module
# export the page calls (web/EXPORTS) that is not there.
node tools/web/join-platform.js --pieces web/platform --calls web/platform/CALLS \
  --exports web/EXPORTS --cpp src/web --page web/boot.js --out "$build/platform.js"

# 5. The WebAssembly module, optimised for size: it is what the title waits for on a slow
# network (a quarter smaller than for speed, and a frame of the game costs the same).
emcmake cmake -S web -B "$build/obj" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$build/obj" -j"$jobs"

# 6. The site: every file that changes from build to build gets its content's hash in its
# name (index.html, sw.js and the manifest keep theirs), and every compressible file a
# brotli and a gzip sibling for the server to send as they are.
site="$build/site"
rm -rf "$site.new"
mkdir -p "$site.new/assets"
cp web/index.html web/app.css web/boot.js web/early.js web/sw.js "$site.new/"
cp "$build/platform.js" "$site.new/"
cp "$build/obj/reversi.js" "$build/obj/reversi.wasm" "$site.new/"
cp "$pictures"/site/*.webp "$site.new/assets/"
cp "$sounds"/*.mp3 "$site.new/assets/"
/usr/bin/python3 tools/web/make-index.py "$assets" "$site.new/assets/index.json" "${clip_args[@]}"
if [ -d web/static ]; then cp -r web/static/. "$site.new/"; fi
if [ -f tools/web-icons.sh ]; then bash tools/web-icons.sh "$site.new" >/dev/null; fi
/usr/bin/python3 tools/web/make-site.py "$site.new" "$build/compressed"
rm -rf "$site"
mv "$site.new" "$site"
echo "site: $site"

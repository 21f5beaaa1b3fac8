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

# 2. Sounds every phone browser decodes, Safari included: short sounds as MP3 (sox with
# LAME); the music as PCM WAV at a lower rate, which loops sample-exactly (an MP3's encoder
# padding would leave a gap at every wrap).
sounds="$build/sounds"
mkdir -p "$sounds"
clip_args=()
for wav in "$assets"/*.wav; do
  name="$(basename "$wav" .wav)"
  seconds="$(soxi -D "$wav")"
  if [ "$name" = bgm_main ]; then
    out="$name.wav"
    [ "$sounds/$out" -nt "$wav" ] || sox -V1 "$wav" -b 16 "$sounds/$out" rate 22050
  else
    out="$name.mp3"
    [ "$sounds/$out" -nt "$wav" ] || sox -V1 "$wav" -C 96 "$sounds/$out"
  fi
  clip_args+=("$name=$out:$seconds")
done

# 3. The WebAssembly module.
emcmake cmake -S web -B "$build/obj" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/obj" -j"$jobs"

# 4. The site.
site="$build/site"
rm -rf "$site.new"
mkdir -p "$site.new/assets"
cp web/index.html web/app.css web/platform.js web/boot.js "$site.new/"
cp "$build/obj/reversi.js" "$build/obj/reversi.wasm" "$site.new/"
cp "$assets"/*.png "$site.new/assets/"
cp "$sounds"/* "$site.new/assets/"
/usr/bin/python3 tools/web/make-index.py "$assets" "$site.new/assets/index.json" "${clip_args[@]}"
if [ -d web/static ]; then cp -r web/static/. "$site.new/"; fi
if [ -f tools/web-icons.sh ]; then bash tools/web-icons.sh "$site.new" >/dev/null; fi
rm -rf "$site"
mv "$site.new" "$site"
echo "site: $site"

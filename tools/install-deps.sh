#!/usr/bin/env bash
# Installs the Debian packages the game, its tools and its tests need.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake pkg-config g++ clang clang-format libclang-rt-14-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xdg-utils librsvg2-bin sox libsox-fmt-all webp brotli zopfli
  xvfb xauth libxtst-dev imagemagick python3
  emscripten terser chromium python3-websocket python3-pytest
  webkit2gtk-driver python3-selenium firefox-esr
  dpkg-dev lintian file appstream desktop-file-utils man-db
  nginx systemd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

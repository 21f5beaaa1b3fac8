#!/usr/bin/env bash
# Builds the site and the info server if need be and prints the browser build's figures
# (first-load transfer, time to the start button, match frame script time, idle frames).
#   bash tools/web/bench.sh [BUILD_DIR] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build-web}"
shift || true
bash tools/build-web.sh "$build" >/dev/null
if [ ! -x build/info-server ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target info-server -j"${REVERSI_JOBS:-6}" >/dev/null
fi
exec /usr/bin/python3 tools/web/bench.py "$build/site" build/info-server "$@"

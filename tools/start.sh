#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in a window together with the
# local info server, so the title becomes usable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target reversi info-server
exec bash tools/run-game.sh "$@"

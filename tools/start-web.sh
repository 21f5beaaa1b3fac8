#!/usr/bin/env bash
# Builds the browser version of the game and serves it, with the local info server's API on
# the same origin, on a free loopback port; prints the address and serves until Ctrl-C.
#   bash tools/start-web.sh                 (SCENARIO=tools/info-server/scenarios/news.json for
#                                            another start-up notice; BUILD_DIR for another folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-web}"
bash tools/build-web.sh "$build"
if [ ! -x build/info-server ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target info-server -j"${REVERSI_JOBS:-6}"
fi

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

args=(--site "$build/site" --port 0 --port-file "$work/port")
[ -n "${SCENARIO:-}" ] && args+=(--scenario "$SCENARIO")
build/info-server "${args[@]}" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && break
  kill -0 "$server" 2>/dev/null || { echo "the info server did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "the info server did not say its port" >&2; exit 1; }
echo "http://127.0.0.1:$(cat "$work/port")/"
wait "$server"

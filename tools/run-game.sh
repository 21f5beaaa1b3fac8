#!/usr/bin/env bash
# Starts the game in a window together with the local info server over https, so the
# start-up checks go through and the title becomes usable.
#
#   tools/run-game.sh [game flags...]
#
# Environment: BUILD (default build), SCENARIO (default the all-clear scenario),
# CA_DIR (default ~/.local/share/reversi-dev/ca).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
scenario=${SCENARIO:-tools/info-server/scenarios/all-clear.json}
ca_dir=${CA_DIR:-$HOME/.local/share/reversi-dev/ca}

for bin in "$build/info-server" "$build/reversi"; do
  [ -x "$bin" ] || { echo "$0: $bin is missing; build it first (tools/start.sh does)" >&2; exit 1; }
done
[ -f "$scenario" ] || { echo "$0: no scenario file $scenario" >&2; exit 2; }

# Our own CA, made once; the game trusts it through caFile and verifies the server.
bash tools/make-local-ca.sh "$ca_dir" >/dev/null

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/reversi-run.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf -- "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/info-server" --scenario "$scenario" --tls "$ca_dir/server.pem" "$ca_dir/server.key" \
  --port 0 --port-file "$run_dir/port" 2>"$run_dir/server.log" &
server_pid=$!

for _ in $(seq 1 200); do
  [ -s "$run_dir/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$run_dir/server.log" >&2; echo "$0: the info server did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$run_dir/port" ] || { echo "$0: the info server did not report its port" >&2; exit 1; }
port=$(head -n1 "$run_dir/port")
case $port in '' | *[!0-9]*) echo "$0: bad port from the info server: $port" >&2; exit 1 ;; esac

# JSON-escape the CA path (a home folder may hold quotes or backslashes).
ca_json=$(printf '%s' "$ca_dir/ca.pem" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')
cat >"$run_dir/config.json" <<JSON
{"infoServerUrl": "https://localhost:$port", "caFile": "$ca_json"}
JSON

echo "info server: https://localhost:$port ($scenario)" >&2
status=0
"$build/reversi" --config "$run_dir/config.json" "$@" || status=$?
exit "$status"

#!/usr/bin/env bash
# Serves the built web site on a free loopback port (or --port N) and prints its address;
# Ctrl-C stops everything it started.
#   bash tools/serve-site.sh [--nginx] [--port N]
# With --nginx the site is served as it is meant to be online: by nginx, with the local info
# server behind it for the maker's API paths (one origin for the page and the API). Without
# it, the info server serves both, as tools/start-web.sh does. The site is built first when
# there is none (BUILD_DIR, default build-web); SCENARIO picks the info server's answers.
# nginx runs as the current user with a configuration written for this run: its pid, logs
# and temporary files live in a private folder that goes when it stops.
# The address is printed only once this run's own server holds the port (nginx: its own pid
# file written and no bind failure in its own log; the info server: its own port file). A
# port given with --port that another program holds is said plainly, and it exits 1.
# INFO_SERVER names the info server binary (default build/info-server).
set -euo pipefail
cd "$(dirname "$0")/.."
use_nginx=0
port=0
while [ $# -gt 0 ]; do
  case "$1" in
    --nginx) use_nginx=1 ;;
    --port)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -le 65535 ] \
        || { echo "serve-site: --port needs a number from 0 to 65535" >&2; exit 2; }
      port="$2"; shift ;;
    -h|--help) sed -n 2,15p "$0"; exit 0 ;;
    *) echo "serve-site: unknown flag $1 (use --nginx, --port N)" >&2; exit 2 ;;
  esac
  shift
done

build="${BUILD_DIR:-build-web}"
[ -f "$build/site/index.html" ] || bash tools/build-web.sh "$build"
info_server="${INFO_SERVER:-build/info-server}"
if [ ! -x "$info_server" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target info-server -j"${REVERSI_JOBS:-6}"
fi
if [ "$use_nginx" = 1 ] && ! command -v nginx >/dev/null && [ ! -x /usr/sbin/nginx ]; then
  bash tools/install-deps.sh
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

work="$(mktemp -d "${TMPDIR:-/tmp}/serve-site.XXXXXX")"
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

info_args=(--port 0 --port-file "$work/info.port")
[ -n "${SCENARIO:-}" ] && info_args+=(--scenario "$SCENARIO")
if [ "$use_nginx" = 0 ]; then
  info_args=(--site "$build/site" --port "$port" --port-file "$work/info.port")
  [ -n "${SCENARIO:-}" ] && info_args+=(--scenario "$SCENARIO")
fi
taken() {
  echo "serve-site: port $1 is taken by another program; nothing of ours is serving there." >&2
  echo "serve-site: give another with --port N, or leave --port out for a free one." >&2
  exit 1
}
port_in_use() {
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)' "$1"
}
"$info_server" "${info_args[@]}" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/info.port" ] && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    if [ "$use_nginx" = 0 ] && [ "$port" != 0 ] && port_in_use "$port"; then taken "$port"; fi
    echo "serve-site: the info server did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$work/info.port" ] || { echo "serve-site: the info server did not say its port" >&2; exit 1; }
info_port="$(cat "$work/info.port")"

if [ "$use_nginx" = 1 ]; then
  free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  # Waits until the nginx just started holds its port: it writes its pid file only once it
  # has bound every listening socket, and a port someone else holds shows as a bind failure
  # in its own error log. A connection to the port proves nothing: it may reach another
  # program's server. Prints up, taken or failed.
  nginx_state() {
    local pid=$1 log="$work/nginx/error.log" pid_file="$work/nginx/nginx.pid"
    for _ in $(seq 300); do
      if grep -q "Address already in use" "$log" 2>/dev/null; then echo taken; return; fi
      if ! kill -0 "$pid" 2>/dev/null; then echo failed; return; fi
      if [ -s "$pid_file" ] && [ "$(cat "$pid_file")" = "$pid" ]; then
        if grep -q "bind() .* failed" "$log" 2>/dev/null; then echo failed; else echo up; fi
        return
      fi
      sleep 0.1
    done
    echo failed
  }
  state=failed
  # A free port we chose may be taken by someone else before nginx binds it: then another.
  for _ in 1 2 3 4 5; do
    listen="$port"
    [ "$listen" = 0 ] && listen="$(free_port)"
    rm -rf "$work/nginx"
    /usr/bin/python3 tools/nginx/make-config.py --site "$build/site" --port "$listen" \
      --upstream "127.0.0.1:$info_port" --prefix "$work/nginx" >/dev/null
    "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
      2>>"$work/nginx/stderr.log" &
    nginx_pid=$!
    state="$(nginx_state "$nginx_pid")"
    if [ "$state" = up ]; then pids+=("$nginx_pid"); break; fi
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    [ "$state" = taken ] && [ "$port" != 0 ] && taken "$port"
    [ "$state" = taken ] || break
  done
  if [ "$state" != up ]; then
    echo "serve-site: nginx did not start:" >&2
    cat "$work/nginx/error.log" "$work/nginx/stderr.log" >&2 2>/dev/null || true
    exit 1
  fi
  echo "http://127.0.0.1:$listen/"
else
  echo "http://127.0.0.1:$info_port/"
fi
# Ends when either server ends (or at Ctrl-C); the trap stops the other.
wait -n "${pids[@]}"

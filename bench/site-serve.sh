#!/usr/bin/env bash
# Throughput of the two ways the site is served, on the same files, one run on loopback:
# the info server's own --site and nginx with tools/nginx/make-config.py. For index.html and
# the WebAssembly module, at 16 and 256 connections: requests per second and p99 latency
# (wrk, 5 s each, asking as a browser does: Accept-Encoding gzip, deflate, br).
#   bash bench/site-serve.sh [BUILD_DIR]      NGINX_WORKERS (default 1: one core, as the
#                                             info server's one thread), SECONDS_EACH (5)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-web}"
site="$build/site"
[ -f "$site/index.html" ] || bash tools/build-web.sh "$build"
[ -x build/info-server ] || cmake --build build --target info-server -j"${REVERSI_JOBS:-3}"
if ! command -v wrk >/dev/null; then
  echo "installing wrk for the bench"
  export DEBIAN_FRONTEND=noninteractive
  ${SUDO:-$( [ "$(id -u)" -eq 0 ] || echo sudo )} apt-get install -y -qq --no-install-recommends wrk >/dev/null
fi
workers="${NGINX_WORKERS:-1}"
each="${SECONDS_EACH:-5}"
wasm="$(cd "$site" && ls reversi*.wasm | head -1)"

work="$(mktemp -d "${TMPDIR:-/tmp}/site-bench.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

build/info-server --port 0 --port-file "$work/site.port" --site "$site" 2>/dev/null &
pids+=($!)
build/info-server --port 0 --port-file "$work/api.port" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/site.port" ] && [ -s "$work/api.port" ] && break; sleep 0.05; done
info_site_port="$(cat "$work/site.port")"
api_port="$(cat "$work/api.port")"
nginx_port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
/usr/bin/python3 tools/nginx/make-config.py --site "$site" --port "$nginx_port" \
  --upstream "127.0.0.1:$api_port" --prefix "$work/nginx" --workers "$workers" >/dev/null
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$nginx_port") 2>/dev/null && break; sleep 0.05; done

size() { if [ -f "$1" ]; then stat -c %s "$1"; else echo -; fi; }
for f in index.html "$wasm"; do
  echo "file: $site/$f: $(size "$site/$f") B, .br $(size "$site/$f.br") B, .gz $(size "$site/$f.gz") B"
done
echo "nginx: $workers worker process(es); info server: one thread; wrk: 4 threads, ${each} s each; $(nproc) cores"
printf '%-12s %-14s %6s %12s %10s\n' server file conns 'requests/s' 'p99'
for file in index.html "$wasm"; do
  for conns in 16 256; do
    for server in info-server nginx; do
      port=$info_site_port
      [ "$server" = nginx ] && port=$nginx_port
      out="$(wrk -t4 -c"$conns" -d"${each}s" --latency -H 'Accept-Encoding: gzip, deflate, br' \
        "http://127.0.0.1:$port/$file" 2>&1)"
      rps="$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")"
      p99="$(awk '$1 == "99%" {print $2}' <<<"$out")"
      errors="$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ' ' || true)"
      printf '%-12s %-14s %6s %12s %10s %s\n' "$server" "$file" "$conns" "$rps" "$p99" "$errors"
    done
  done
done

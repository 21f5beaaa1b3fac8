#!/usr/bin/env bash
# Makes a local certificate authority and a certificate for localhost / 127.0.0.1 signed by
# it, so the game can talk https to the local info server and really verify the peer (it
# trusts ca.pem through its caFile setting) instead of switching verification off.
#
#   tools/make-local-ca.sh OUTDIR
#
# Writes OUTDIR/ca.pem, ca.key, server.pem, server.key. Idempotent: an existing CA is kept,
# and the server certificate is only made again when it is missing, no longer verifies
# against the CA or expires within 30 days. Keys are readable by the owner only. Nothing
# here is ever committed: use a folder of your own, e.g. ~/.local/share/reversi-dev/ca.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
command -v openssl >/dev/null || { echo "$0: openssl is not installed" >&2; exit 1; }

out=$1
umask 077
mkdir -p -- "$out"
cd -- "$out"

# Two runs at once (parallel tests sharing a folder) must not interleave their writes.
if command -v flock >/dev/null; then
  exec 9>.lock
  flock 9
fi

tmp=$(mktemp -d .make-local-ca.XXXXXX)
trap 'rm -rf -- "$tmp"' EXIT

# P-256 keys: quick to make, which matters for tests that make a CA per run.
if [ ! -s ca.pem ] || [ ! -s ca.key ]; then
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tmp/ca.key" 2>/dev/null
  openssl req -x509 -new -key "$tmp/ca.key" -sha256 -days 3650 \
    -subj "/CN=Reversi local development CA" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" \
    -out "$tmp/ca.pem"
  mv -f -- "$tmp/ca.key" ca.key
  mv -f -- "$tmp/ca.pem" ca.pem
  rm -f -- server.pem server.key # signed by a CA that is gone
  echo "made CA: $PWD/ca.pem"
fi

server_ok() {
  [ -s server.pem ] && [ -s server.key ] &&
    openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1 &&
    openssl x509 -in server.pem -noout -checkend $((30 * 24 * 3600)) >/dev/null 2>&1
}

if ! server_ok; then
  cat >"$tmp/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tmp/server.key" 2>/dev/null
  openssl req -new -key "$tmp/server.key" -subj "/CN=localhost" -out "$tmp/server.csr"
  openssl x509 -req -in "$tmp/server.csr" -CA ca.pem -CAkey ca.key \
    -set_serial "0x$(openssl rand -hex 16)" -sha256 -days 397 \
    -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null
  mv -f -- "$tmp/server.key" server.key
  mv -f -- "$tmp/server.pem" server.pem
  echo "made server certificate: $PWD/server.pem (localhost, 127.0.0.1)"
fi
chmod 600 ca.key server.key
chmod 644 ca.pem server.pem

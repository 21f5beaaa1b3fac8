#!/usr/bin/env bash
# Deploys a built web site so that no player ever loads half of a build:
#
#   tools/deploy/deploy-site.sh SITE ROOT [--keep N]   put SITE (e.g. build-web/site) live
#   tools/deploy/deploy-site.sh --rollback ROOT        put the release before it back
#
# ROOT/current is the live build, the folder the web server serves
# (tools/nginx/make-config.py --site ROOT/current); ROOT/releases/ keeps the builds before it.
# A deploy
#   1. writes the build into a new folder ROOT/releases/<id>.partial, every other file first
#      and the page (index.html) and the service worker (sw.js) last, so whatever reads the
#      folder early (a copy to another machine) never finds a page whose files are not there;
#   2. adds the content-hashed files of the live build that the new one lacks: a page of the
#      old build that is still open (or kept by its service worker) goes on finding its files
#      after the swap; they stay one release;
#   3. flushes it to disk and swaps it with ROOT/current in one rename (renameat2 with
#      RENAME_EXCHANGE): a request finds the old folder or the new one, never neither and
#      never a mix. `current` stays a real folder, so a server that follows no links (nginx
#      here, with disable_symlinks on) serves it as it is. The old build becomes
#      ROOT/releases/<its id>;
#   4. removes all but the newest N builds (default 3) in ROOT/releases.
# The same on each machine of a site with several.
set -euo pipefail

die() { echo "deploy-site: $*" >&2; exit 2; }
umask 022

# Swaps two folders' names in one step (or renames the first to the second when that is not
# there yet).
swap() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import ctypes, ctypes.util, os, sys
a, b = sys.argv[1], sys.argv[2]
if not os.path.lexists(b):
    os.rename(a, b)
    sys.exit(0)
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) != 0:
    e = ctypes.get_errno()
    sys.exit(f"deploy-site: cannot swap {a} and {b}: {os.strerror(e)}")
PY
}
release_id() { cat "$1/.release-id" 2>/dev/null || echo "unnamed-$(date -u +%Y%m%dT%H%M%S.%NZ)"; }

if [ "${1:-}" = --rollback ]; then
  [ $# -eq 2 ] || die "usage: deploy-site.sh --rollback ROOT"
  root=$2
  [ -d "$root/current" ] || die "nothing is live in $root"
  live=$(release_id "$root/current")
  before=$(cd "$root/releases" 2>/dev/null && ls -1 | { grep -v '\.partial$' || true; } | sort |
    awk -v live="$live" '$0 < live' | tail -n 1)
  [ -n "$before" ] || die "no release before $live in $root/releases"
  swap "$root/releases/$before" "$root/current"
  mv -T "$root/releases/$before" "$root/releases/$live"
  echo "deploy-site: current is $before again (was $live)"
  exit 0
fi

[ $# -ge 2 ] || die "usage: deploy-site.sh SITE ROOT [--keep N] | --rollback ROOT"
site=$1 root=$2 keep=3
shift 2
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) [[ "${2:-}" =~ ^[0-9]+$ ]] || die "--keep needs a number"; keep=$2; shift ;;
    *) die "unknown flag $1" ;;
  esac
  shift
done
for f in index.html sw.js; do
  [ -f "$site/$f" ] || die "$site has no $f: not a built site (bash tools/build-web.sh makes one)"
done
[ -z "$(find "$site" -type l -print -quit)" ] || die "$site holds links; a site is plain files"
mkdir -p "$root/releases"
[ ! -e "$root/current" ] || [ -d "$root/current" ] && [ ! -L "$root/current" ] ||
  die "$root/current is there and is not a folder"

# A release's name: when (to the nanosecond, so names sort as deploys came), and its page.
id="$(date -u +%Y%m%dT%H%M%S.%NZ)-$(sha256sum "$site/index.html" | cut -c1-10)"
new="$root/releases/$id.partial"
rm -rf -- "$new"
mkdir -p "$new"

# 1. Everything but the page and the worker, then those two.
tar -C "$site" --exclude=./index.html --exclude=./sw.js -cf - . | tar -C "$new" -xf -
(cd "$site" && find . -type f ! -path ./index.html ! -path ./sw.js -printf '%P\n' | sort) \
  >"$new/.build-files"
echo "$id" >"$new/.release-id"
# 2. The live build's own hashed files the new one lacks, linked (or copied) in.
live=
carried=0
if [ -d "$root/current" ]; then
  live=$(release_id "$root/current")
  if [ -f "$root/current/.build-files" ]; then
    while IFS= read -r f; do
      [[ "$f" =~ \.[0-9a-f]{10}\.[A-Za-z0-9]+(\.br|\.gz)?$ ]] || continue
      [ -e "$new/$f" ] && continue
      mkdir -p "$new/$(dirname "$f")"
      ln "$root/current/$f" "$new/$f" 2>/dev/null || cp -p "$root/current/$f" "$new/$f"
      carried=$((carried + 1))
    done <"$root/current/.build-files"
  fi
fi
cp -p "$site/sw.js" "$new/sw.js.tmp" && mv "$new/sw.js.tmp" "$new/sw.js"
cp -p "$site/index.html" "$new/index.html.tmp" && mv "$new/index.html.tmp" "$new/index.html"

# 3. On disk, then live in one rename; the old build keeps its name under releases/.
sync -f "$new/index.html" 2>/dev/null || sync
swap "$new" "$root/current"
[ -z "$live" ] || mv -T "$new" "$root/releases/$live"
echo "deploy-site: current is $id (was ${live:-nothing}; $carried files of it kept)"

# 4. The newest N builds before it stay.
(cd "$root/releases" && ls -1 | { grep -v '\.partial$' || true; } | sort -r | tail -n +$((keep + 1)) |
  while IFS= read -r old; do rm -rf -- "$old"; done)

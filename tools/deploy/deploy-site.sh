#!/usr/bin/env bash
# Deploys a built web site so that no player ever loads half of a build:
#
#   tools/deploy/deploy-site.sh SITE ROOT [--keep N]   put SITE (e.g. build-web/site) live
#   tools/deploy/deploy-site.sh --rollback ROOT        put the release before it back
#
# ROOT holds releases/<id>/ folders and `current`, a link to the live one; the web server
# serves ROOT/current (tools/nginx/make-config.py --site ROOT/current; nginx follows that
# link anew at every request and no link inside it). A deploy
#   1. writes the build into a new folder releases/<id>.partial, every other file first and
#      the page (index.html) and the service worker (sw.js) last, so whatever reads the folder
#      early (a copy to another machine) never finds a page whose files are not there yet;
#   2. adds the content-hashed files of the live release that the new build does not have:
#      a page of the old build that is still open (or kept by its service worker) goes on
#      finding its files after the swap; they stay one release;
#   3. flushes it to disk, renames it to releases/<id>, then swaps `current` to it with one
#      rename, which a reader sees either before or after, never in between;
#   4. removes all but the newest N releases (default 3) besides the live one.
# The same on each machine of a site with several.
set -euo pipefail

die() { echo "deploy-site: $*" >&2; exit 2; }
umask 022

if [ "${1:-}" = --rollback ]; then
  [ $# -eq 2 ] || die "usage: deploy-site.sh --rollback ROOT"
  root=$2
  live=$(readlink "$root/current" 2>/dev/null) || die "$root/current is not a link"
  before=$(cd "$root/releases" && ls -1d -- */ 2>/dev/null | sed 's#/$##' | { grep -v '\.partial$' || true; } | sort |
    awk -v live="${live#releases/}" '$0 == live { print prev; exit } { prev = $0 }')
  [ -n "$before" ] || die "no release before ${live#releases/} in $root/releases"
  ln -sfn "releases/$before" "$root/current.new"
  mv -T "$root/current.new" "$root/current"
  echo "deploy-site: current -> releases/$before (was $live)"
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
mkdir -p "$root/releases"
[ ! -e "$root/current" ] || [ -L "$root/current" ] || die "$root/current is there and is not a link"

# A release's name: when (to the nanosecond, so names sort as deploys came), and its page.
id="$(date -u +%Y%m%dT%H%M%S.%NZ)-$(sha256sum "$site/index.html" | cut -c1-10)"
while [ -e "$root/releases/$id" ]; do id="$id-again"; done
new="$root/releases/$id.partial"
rm -rf -- "$new"
mkdir -p "$new"

# 1. Everything but the page and the worker, then those two.
tar -C "$site" --exclude=./index.html --exclude=./sw.js -cf - . | tar -C "$new" -xf -
(cd "$site" && find . -type f ! -path ./index.html ! -path ./sw.js -printf '%P\n' | sort) \
  >"$new/.build-files"
# 2. The live build's own hashed files the new one lacks, linked (or copied) in.
live=$(readlink "$root/current" 2>/dev/null || true)
carried=0
if [ -n "$live" ] && [ -f "$root/$live/.build-files" ]; then
  while IFS= read -r f; do
    [[ "$f" =~ \.[0-9a-f]{10}\.[A-Za-z0-9]+(\.br|\.gz)?$ ]] || continue
    [ -e "$new/$f" ] && continue
    mkdir -p "$new/$(dirname "$f")"
    ln "$root/$live/$f" "$new/$f" 2>/dev/null || cp -p "$root/$live/$f" "$new/$f"
    carried=$((carried + 1))
  done <"$root/$live/.build-files"
fi
cp -p "$site/sw.js" "$new/sw.js.tmp" && mv "$new/sw.js.tmp" "$new/sw.js"
cp -p "$site/index.html" "$new/index.html.tmp" && mv "$new/index.html.tmp" "$new/index.html"

# 3. On disk, named, then live in one rename.
sync -f "$new/index.html" 2>/dev/null || sync
mv -T "$new" "$root/releases/$id"
ln -sfn "releases/$id" "$root/current.new"
mv -T "$root/current.new" "$root/current"
echo "deploy-site: current -> releases/$id (was ${live:-nothing}; $carried files of it kept)"

# 4. The newest N releases besides the live one stay.
(cd "$root/releases" && ls -1d -- */ | sed 's#/$##' | { grep -vx "$id" || true; } | sort -r |
  tail -n +$((keep + 1)) | while IFS= read -r old; do rm -rf -- "$old"; done)

#!/usr/bin/python3
"""Turns a staged browser site into the one that is served:

- every file that changes from build to build (the scripts, the style sheet, the module, the
  pictures, the sounds and the resource table) is renamed STEM.HASH.EXT, HASH the first 10 hex
  digits of the SHA-256 of its content, so a server may let browsers keep it for a year; the
  resource table and index.html are rewritten to the new names;
- index.html gets the new names (its preload links start the module and the resource table
  as the page is read, side by side with the scripts), the module's size for the loading
  bar, and the whole SHA-256 of each script and the style sheet (integrity), so a browser
  runs none that is not the file its name promises;
- sw.js gets the build's version and the lists of files it keeps: the app, the pictures the
  title and its notices show (kept at install, so an offline start after a first visit cut
  short still shows the title and the no-network notice), and the rest;
- the page's own scripts (platform.js, boot.js, early.js, sw.js) are minified with Debian's
  terser (names inside their closures shortened, comments and blanks dropped); the sources
  in web/ stay as they are written;
- every compressible file gets a brotli (F.br) and a gzip (F.gz, zopfli) sibling.

usage: make-site.py SITE_DIR [CACHE_DIR]
"""
import base64
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

HASHED_TOP = ['reversi.js', 'reversi.wasm', 'platform.js', 'boot.js', 'early.js', 'app.css']
# What the title and its notices show (src/layout/TitleLayout.cpp, VelmoLayout.cpp, FocusRing.cpp,
# LayoutKit's plain picture), the page viewer its privacy and contact buttons open included.
TITLE_PICTURES = ['title', 'title_loading', 'btn_start', 'btn_privacy', 'btn_contact', 'plain',
                  'panel_frame', 'panel_btn', 'panel_bg', 'viewer_panel', 'viewer_titlebar',
                  'btn_close', 'focus_tl', 'focus_tr', 'focus_bl', 'focus_br']
COMPRESSIBLE = ('.html', '.css', '.js', '.wasm', '.json', '.svg', '.webmanifest')


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def integrity(path):
    """The file's Subresource Integrity value: its whole SHA-256, in base64."""
    with open(path, 'rb') as f:
        return 'sha256-' + base64.b64encode(hashlib.sha256(f.read()).digest()).decode('ascii')


def rename_hashed(site, rel):
    """Renames SITE/rel to its hashed name; returns the new relative path."""
    stem, ext = os.path.splitext(rel)
    new = '%s.%s%s' % (stem, digest(os.path.join(site, rel))[:10], ext)
    os.rename(os.path.join(site, rel), os.path.join(site, new))
    return new


MINIFIED = ['platform.js', 'boot.js', 'early.js']  # sw.js too, once its placeholders are filled


def minify(path, cache):
    """Minifies the script at `path` in place with terser, reusing an earlier result for the
    same content. The scripts are plain scripts, each one closure: its own names are
    shortened, what it sets on globalThis and every property keep theirs."""
    key = digest(path)
    kept = os.path.join(cache, key + '.min.js') if cache else None
    if kept and os.path.exists(kept):
        shutil.copyfile(kept, path)
        return
    env = dict(os.environ)
    env['NODE_PATH'] = '/usr/share/nodejs' + (':' + env['NODE_PATH'] if env.get('NODE_PATH') else '')
    out = subprocess.run(['terser', path, '--compress', '--mangle', '--comments', 'false'],
                         stdout=subprocess.PIPE, check=True, env=env).stdout
    if not out.strip():
        sys.exit('make-site: terser gave nothing for %s' % path)
    with open(path, 'wb') as f:
        f.write(out)
    if kept:
        shutil.copyfile(path, kept + '.tmp')
        os.replace(kept + '.tmp', kept)


def compress(path, cache):
    """Writes path.br and path.gz, reusing earlier results for the same content."""
    key = digest(path)
    for ext, argv in (('.br', ['brotli', '-q', '11', '-c', path]),
                      ('.gz', ['zopfli', '-c', path])):
        kept = os.path.join(cache, key + ext) if cache else None
        if kept and os.path.exists(kept):
            shutil.copyfile(kept, path + ext)
            continue
        with open(path + ext, 'wb') as out:
            subprocess.run(argv, stdout=out, check=True)
        if kept:
            shutil.copyfile(path + ext, kept + '.tmp')
            os.replace(kept + '.tmp', kept)


def main():
    site = sys.argv[1]
    cache = sys.argv[2] if len(sys.argv) > 2 else None
    if cache:
        os.makedirs(cache, exist_ok=True)
    names = {}  # old relative path -> new

    # Pictures and sounds first: the resource table names them.
    table_path = os.path.join(site, 'assets', 'index.json')
    for f in sorted(os.listdir(os.path.join(site, 'assets'))):
        if f != 'index.json':
            names['assets/' + f] = rename_hashed(site, 'assets/' + f)
    with open(table_path, encoding='utf-8') as f:
        table = json.load(f)
    table['files'] = {k: names[v] for k, v in table['files'].items()}
    for clip in table['clips'].values():
        clip['file'] = names['assets/' + clip['file']][len('assets/'):]
    with open(table_path, 'w', encoding='utf-8') as f:
        json.dump(table, f, separators=(',', ':'), sort_keys=True)
    names['assets/index.json'] = rename_hashed(site, 'assets/index.json')
    for f in MINIFIED:
        minify(os.path.join(site, f), cache)
    for f in HASHED_TOP:
        names[f] = rename_hashed(site, f)
    # The build's version: its hashed names and the few files that keep their names.
    plain = ['manifest.webmanifest', 'icon-32.png', 'icon-192.png']  # icon-192: the manifest's, fetched at each start
    version = hashlib.sha256(json.dumps(sorted(names.values()) + [digest(os.path.join(site, f)) for f in plain])
                             .encode()).hexdigest()[:10]

    # index.html: the new names, the module's size and the build's version.
    html_path = os.path.join(site, 'index.html')
    with open(html_path, encoding='utf-8') as f:
        html = f.read()
    html = re.sub(r'((?:src|href)=")([^"]+)(")',
                  lambda m: m.group(1) + names.get(m.group(2), m.group(2)) + m.group(3), html)
    # The scripts and the style sheet the page names carry their whole hash: the browser
    # refuses a copy that is not the file (a short one from a deploy still being copied), and
    # boot.js then fetches it anew.
    def with_integrity(m):
        name = m.group(2)
        if name not in names.values() or not name.endswith(('.js', '.css')):
            return m.group(0)
        return '%s integrity="%s"' % (m.group(0), integrity(os.path.join(site, name)))
    html = re.sub(r'<(?:script|link rel="stylesheet") (src|href)="([^"]+)"', with_integrity, html)
    html = html.replace('data-bytes="0"', 'data-bytes="%d"' % os.path.getsize(os.path.join(site, names['reversi.wasm'])))
    html = html.replace('content="dev"', 'content="%s"' % version)
    left = [n for n in names if '"%s"' % n in html]
    if left or version not in html:
        sys.exit('make-site: index.html still names %s or lacks the version' % left)
    with open(html_path, 'w', encoding='utf-8') as f:
        f.write(html)

    # sw.js: what the app needs before it can start (kept at install) and the rest (kept as
    # the page fetches it).
    # The manifest's large icon is no part of a start (the page links the manifest after
    # every picture): the worker keeps it with the rest, not at install, where it would be
    # fetched while the player opens the first screens.
    app = ['./'] + [f for f in plain if f != 'icon-192.png'] + [names[f] for f in HASHED_TOP] + \
        [names['assets/index.json']]
    pictures = {k: v for k, v in table['files'].items()}
    lost = [p for p in TITLE_PICTURES if p not in pictures]
    if lost:
        sys.exit('make-site: the title pictures %s are not in the resource table' % lost)
    first = [pictures[p] for p in TITLE_PICTURES]
    rest = sorted(v for k, v in names.items()
                  if k.startswith('assets/') and k != 'assets/index.json' and v not in first) + \
        ['icon-192.png']
    sw_path = os.path.join(site, 'sw.js')
    with open(sw_path, encoding='utf-8') as f:
        sw = f.read()
    sw = sw.replace("'@VERSION@'", json.dumps(version))
    sw = sw.replace('[/* @APP@ */]', json.dumps(app))
    sw = sw.replace('[/* @FIRST@ */]', json.dumps(first))
    sw = sw.replace('[/* @REST@ */]', json.dumps(rest))
    sw = sw.replace("'@EARLY@'", json.dumps(names['early.js']))
    if '@' in re.sub(r'//.*', '', sw):
        sys.exit('make-site: sw.js has a placeholder left')
    with open(sw_path, 'w', encoding='utf-8') as f:
        f.write(sw)
    minify(sw_path, cache)

    todo = []
    for folder, _, files in os.walk(site):
        todo += [os.path.join(folder, f) for f in files if f.endswith(COMPRESSIBLE)]
    with concurrent.futures.ThreadPoolExecutor(int(os.environ.get('REVERSI_JOBS', '3'))) as pool:
        for done in pool.map(lambda p: compress(p, cache), todo):
            pass
    print('site version %s: %d files hashed, %d compressed' % (version, len(names), len(todo)))


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Browser tests of the site as it is sent: kept by its service worker, started offline, its
pictures and its music as the build encodes them. Headless Chromium, the local info server,
and between the two a loopback relay whose network a test can cut.

    site_tests.py --site DIR --info-server BIN --scenarios DIR --out DIR TEST

Exit status: 0 passed, 1 failed, 77 skipped (no site built).
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_tests as bt  # noqa: E402
from browser_tests import Failure, require, wait_until  # noqa: E402
from devtools import Chromium  # noqa: E402

HASHED = re.compile(r"\.[0-9a-f]{10}\.[a-z0-9]+$")


class Relay:
    """A loopback TCP relay in front of the info server. `cut()` is the phone losing its
    network: open connections drop and new ones are closed at once; `restore()` brings it
    back. The page's origin is the relay's, so it stays the same throughout."""

    def __init__(self, target_port):
        self.target = target_port
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.online = True
        self.lock = threading.Lock()
        self.open = set()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return  # closed
            if not self.online:
                client.close()
                continue
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target), timeout=10)
                upstream.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.open.update((client, upstream))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        self.online = False
        with self.lock:
            for s in self.open:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
            self.open.clear()

    def restore(self):
        self.online = True

    def close(self):
        self.listener.close()
        self.cut()


class Front:
    """The info server as the page sees it: through the relay."""

    def __init__(self, server, relay):
        self.server = server
        self.relay = relay
        self.origin = relay.origin

    def switch(self, scenario_path):
        self.server.switch(scenario_path)

    def log(self):
        return self.server.log()

    def requests(self):
        """The paths the server was asked for so far, in order."""
        return [path for _, path, _ in self.asked()]

    def asked(self):
        """(method, path, form) of every request so far, in order (the form of the info
        server's POSTs, else empty)."""
        try:
            with open(self.server.log_path, encoding="utf-8", errors="replace") as f:
                return re.findall(r"^info-server: ([A-Z]+) (\S+) (?:\[(.*)\] )?->", f.read(), re.M)
        except OSError:
            return []


def site_files(site):
    """What the service worker should keep: the page and every file named by its content."""
    files = {"./"}
    for folder, _, names in os.walk(site):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), site)
            if HASHED.search(rel):
                files.add(rel)
    return files


def kept_files(ctx):
    """The files in the service worker's cache of the page's build (relative to the site)."""
    return set(ctx.page.evaluate("""(async () => {
      const version = document.querySelector('meta[name=reversi-build]').content;
      if (!(await caches.has('reversi-' + version))) return [];
      const cache = await caches.open('reversi-' + version);
      const base = new URL('./', location.href).href;
      return (await cache.keys()).map((r) => r.url === base ? './' : r.url.slice(base.length));
    })()""") or [])


def wait_kept(ctx):
    """Waits until the service worker controls the page and keeps the whole build."""
    wait_until("the service worker to take over", lambda: ctx.page.evaluate(
        "!!(navigator.serviceWorker && navigator.serviceWorker.controller)"), 60)
    want = site_files(ctx.args.site)
    try:
        wait_until("the service worker to keep every file", lambda: want <= kept_files(ctx), 90)
    except Failure:
        missing = sorted(want - kept_files(ctx))
        raise Failure(f"the service worker does not keep {len(missing)} files: {missing[:8]}")


def loading_gone(ctx):
    return ctx.page.evaluate("document.getElementById('loading').classList.contains('gone')")


def test_offline(ctx):
    """After one visit the game starts without a network: the title comes from the service
    worker with the game's own no-network notice, and Retry reaches the start button once the
    network is back. Also in normal mode, where the page shows the title, not an error page."""
    ctx.viewport(bt.PHONE)
    game = ctx.game
    ctx.open_game(seed=1, platform="android", store_key="offline")
    bt.wait_for_title(game)
    wait_kept(ctx)

    ctx.server.relay.cut()
    # With the page's early questions, as a start in normal play asks them: offline they
    # fail, and the game's own requests fail as they would without them.
    ctx.open_game(seed=1, platform="android", store_key="offline", early_checks=1)
    shown = game.wait_for("the no-network notice", lambda: bt.shown_panel(game), 60)
    require(shown == "AlertNetwork", f"offline, {shown} shows")
    require(not game.active("StartButton"), "the start button shows without a network")
    game.advance(0.5)
    ctx.shot("phone-offline-notice")
    # Retry while still offline: the notice stays. The new checks run to their end first (a
    # country line and three failed requests in the log), so that none of their failures
    # falls into the next Retry's checks.
    before = len(game.call({"cmd": "log"})["lines"])
    require(game.tap("Retry")["hit"] == "Retry", "Retry did not take the touch")
    game.wait_for("the offline checks to end",
                  lambda: len(game.call({"cmd": "log"})["lines"]) >= before + 4, 30)
    game.advance(1.0)
    require(bt.shown_panel(game) == "AlertNetwork" and not game.active("StartButton"),
            "Retry without a network left the notice")

    ctx.server.relay.restore()
    require(game.tap("Retry")["hit"] == "Retry", "Retry did not take the touch")
    bt.wait_for_title(game)
    ctx.shot("phone-offline-retried")

    # Normal mode, offline: the game itself starts and draws (the loading sign goes with its
    # first frame).
    ctx.server.relay.cut()
    ctx.page.navigate(ctx.url("/"))
    wait_until("the game to start offline", lambda: ctx.page.evaluate(
        "window.reversiStarted === true || !!window.reversiError"), 60)
    require(not ctx.page.evaluate("window.reversiError || ''"),
            f"offline start failed: {ctx.page.evaluate('window.reversiError')}")
    wait_until("the game's first frame", lambda: loading_gone(ctx), 60)
    ctx.shot("phone-offline-normal")
    ctx.server.relay.restore()


CHECKS = [("GET", "/appli/ipcheck_v2.php", ""),
          ("POST", "/appli/AppProperty/mysql_GetData.php", "Mode=CommonInfo"),
          ("POST", "/appli/AppProperty/mysql_GetData.php", "Mode=Property&Bundle=bramble_mini_duel"),
          ("POST", "/appli/AppProperty/mysql_GetData.php", "Mode=Nortification&OS=Android&Bundle=bramble_mini_duel")]


def test_revisit(ctx):
    """A second visit takes the app, its module and its pictures from the service worker:
    the server is asked for none of the files named by their content. The start-up checks'
    questions go out side by side before the game asks them, from the page on the first
    visit and from the worker on the second, and either way the server hears each once and
    the title becomes usable."""
    ctx.viewport(bt.PHONE)
    ctx.page.navigate(ctx.url("/"))
    wait_until("the game's first frame", lambda: loading_gone(ctx), 90)
    wait_kept(ctx)
    first = ctx.server.asked()
    require(any(HASHED.search(p) for _, p, _ in first), f"the first visit fetched no files? {first[:8]}")
    checks = [a for a in first if a[1].startswith("/appli/")]
    require(sorted(checks) == sorted(CHECKS), f"the first visit's checks asked {checks}")
    require(ctx.page.evaluate("reversiEarly.via") == "page", "the first visit's questions were not the page's")

    ctx.page.navigate(ctx.url("/"))
    wait_until("the game's first frame", lambda: loading_gone(ctx), 90)
    wait_until("the start button's element", lambda: ctx.page.evaluate(
        "document.querySelectorAll('#a11y button').length") >= 3, 30)
    time.sleep(1.0)  # whatever else the title asks for
    again = ctx.server.asked()[len(first):]
    fetched = [p for _, p, _ in again if HASHED.search(p)]
    require(not fetched, f"the second visit fetched {fetched}")
    checks = [a for a in again if a[1].startswith("/appli/")]
    require(sorted(checks) == sorted(CHECKS), f"the second visit's checks asked {checks}")
    require(ctx.page.evaluate("reversiEarly.via") == "worker", "the second visit's questions were not the worker's")
    print(f"second visit asked the server for: {[p for _, p, _ in again]}")


def build_version(ctx):
    return ctx.page.evaluate("document.querySelector('meta[name=reversi-build]').content")


def test_update(ctx):
    """A new build replaces the one the service worker keeps: the page comes from the kept
    build at once, the new build's worker takes over, the start after that shows the new
    build and the old build's cache is gone; offline, the new build starts. The new build here is the same files under another version, written over
    the served site as a deployment would."""
    ctx.viewport(bt.PHONE)
    ctx.open_game(seed=1, store_key="update")
    bt.wait_for_title(ctx.game)
    wait_kept(ctx)
    old = build_version(ctx)
    new = "0123456789" if old != "0123456789" else "9876543210"
    for name in ("index.html", "sw.js"):
        path = os.path.join(ctx.args.site, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        require(old in text, f"{name} does not name the build {old}")
        with open(path + ".new", "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))
        os.replace(path + ".new", path)
        # A deployment sends the compressed siblings of the new files too: a server that
        # answers from them would otherwise go on sending the old build.
        for suffix, argv in ((".br", ["brotli", "-f", "-q", "5", "-o"]), (".gz", None)):
            if not os.path.exists(path + suffix):
                continue
            if argv:
                subprocess.run(argv + [path + suffix + ".new", path], check=True)
            else:
                with open(path + suffix + ".new", "wb") as out:
                    subprocess.run(["gzip", "-9", "-n", "-c", path], stdout=out, check=True)
            os.replace(path + suffix + ".new", path + suffix)

    # The page comes from the kept build at once, so the first start after the deployment
    # may still be the old build: whole, with its own files, while the browser finds the new
    # sw.js and the new build's worker takes over once it keeps the new build.
    ctx.open_game(seed=1, store_key="update")
    require(build_version(ctx) in (old, new), f"the page after the update is of build {build_version(ctx)}")
    bt.wait_for_title(ctx.game)
    wait_until("the new build's worker to take over", lambda: ctx.page.evaluate("""(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return !!(r && r.active && !r.installing && !r.waiting && navigator.serviceWorker.controller &&
                await caches.has('reversi-%s'));
    })()""" % new), 90)
    # The next start is the new build, and the old build's cache goes.
    ctx.open_game(seed=1, store_key="update")
    require(build_version(ctx) == new, f"the start after the new worker took over is of build {build_version(ctx)}")
    bt.wait_for_title(ctx.game)
    caches = lambda: ctx.page.evaluate("caches.keys()")
    wait_until("the old build's cache to go", lambda: caches() == ["reversi-" + new] and
               ctx.page.evaluate("!!navigator.serviceWorker.controller"), 90)
    wait_kept(ctx)

    ctx.server.relay.cut()
    ctx.open_game(seed=1, store_key="update")
    require(build_version(ctx) == new, f"offline, the page is of build {build_version(ctx)}")
    shown = ctx.game.wait_for("the no-network notice", lambda: bt.shown_panel(ctx.game), 60)
    require(shown == "AlertNetwork", f"offline after the update, {shown} shows")
    ctx.server.relay.restore()


def test_pictures(ctx):
    """Every picture decodes (in the format the build sends) at the size the resource table
    gives, which the game lays out by."""
    ctx.viewport(bt.PHONE)
    ctx.page.navigate(ctx.url("/appli/privacy/en/"))
    table_url = [f for f in site_files(ctx.args.site) if f.startswith("assets/index.")]
    require(len(table_url) == 1, f"resource tables: {table_url}")
    wrong = ctx.page.evaluate("""(async () => {
      const table = await (await fetch('/%s')).json();
      const wrong = [];
      await Promise.all(Object.entries(table.files).map(([name, file]) => new Promise((done) => {
        const img = new Image();
        img.onload = () => {
          const [w, h] = table.pictures[name];
          if (img.naturalWidth !== w || img.naturalHeight !== h)
            wrong.push(name + ': ' + img.naturalWidth + 'x' + img.naturalHeight + ', table ' + w + 'x' + h);
          done();
        };
        img.onerror = () => { wrong.push(name + ': does not decode (' + file + ')'); done(); };
        img.src = '/' + file;
      })));
      return [Object.keys(table.files).length, Object.keys(table.pictures).length, wrong];
    })()""" % table_url[0])
    files, pictures, bad = wrong
    require(files == pictures and files > 100, f"{files} files for {pictures} pictures")
    require(not bad, f"pictures: {bad}")


MUSIC_CHECK = """(async () => {
  const table = await (await fetch('/%s')).json();
  const clip = table.clips.bgm_main;
  const data = await (await fetch('/assets/' + clip.file)).arrayBuffer();
  const rate = 44100;
  const buffer = await new OfflineAudioContext(1, rate, rate).decodeAudioData(data);
  const s = buffer.getChannelData(0);
  const [a, b] = clip.loop;
  const start = Math.round(a * rate), end = Math.round(b * rate);
  // How well the stretch around the wrap continues: the samples before and after loopEnd
  // against those before and after loopStart, at a lag of `lag` samples.
  const window = 4096;
  function mismatch(lag) {
    let diff = 0, power = 0;
    for (let i = -window; i < window; i++) {
      const x = s[start + i], y = s[end + i + lag];
      diff += (x - y) * (x - y);
      power += x * x;
    }
    return diff / Math.max(power, 1e-12);
  }
  let best = 0;
  for (let lag = -1200; lag <= 1200; lag++) if (mismatch(lag) < mismatch(best)) best = lag;
  return {seconds: buffer.duration, loop: clip.loop, length: clip.seconds, best,
          atZero: mismatch(0), atFrame: mismatch(1105), frames: end - start, total: s.length};
})()"""


def test_music(ctx):
    """The music decodes in the browser, and its loop points cut out exactly one period of
    it: the sound after the loop's end goes on as the sound after its start does, best
    aligned at no offset at all (a loop a few samples too long or short shows as an offset)."""
    ctx.page.navigate(ctx.url("/appli/privacy/en/"))
    table_url = [f for f in site_files(ctx.args.site) if f.startswith("assets/index.")][0]
    r = ctx.page.evaluate(MUSIC_CHECK % table_url)
    print(f"music: {json.dumps(r)}")
    require(abs((r["loop"][1] - r["loop"][0]) - r["length"]) < 1e-6 and r["frames"] == 32 * 44100,
            f"the loop is {r['loop']}, the clip {r['length']} s")
    require(r["loop"][0] > 0.2 and r["loop"][1] < r["seconds"] - 0.2,
            f"the loop {r['loop']} leaves no room for a decoder's delay in a {r['seconds']} s file")
    require(r["best"] == 0, f"the loop wraps {r['best']} samples off")
    # The coding noise of a 48 kbit/s MP3 leaves the wrap a little off even when it is exact
    # (0.005 to 0.015 here, with the encoder's dither); a wrap an MP3 frame off is over 4.
    require(r["atZero"] < 0.03 and r["atFrame"] > 20 * r["atZero"],
            f"the wrap does not continue the music: mismatch {r['atZero']:.5f}, "
            f"{r['atFrame']:.5f} an MP3 frame's delay off")


TESTS = {
    "offline": test_offline,
    "revisit": test_revisit,
    "update": test_update,
    "pictures": test_pictures,
    "music": test_music,
}


def main():
    args = bt.arguments(__doc__, TESTS).parse_args()

    def body(work, keep):
        if args.test == "update":
            # It deploys a new build over the served site: a copy of its own.
            copy = os.path.join(work, "site")
            shutil.copytree(args.site, copy)
            args.site = copy
        server = keep(bt.InfoServer(args.info_server, args.site, os.path.join(args.scenarios, "all-clear.json"), work),
                      "info-server")
        relay = keep(Relay(server.port))
        browser = keep(bt.started(Chromium(timeout=60, log_dir=work)), "chromium")
        ctx = bt.Context(args, Front(server, relay), browser)
        TESTS[args.test](ctx)
        bt.page_checked(ctx)

    return bt.guarded(args, args.test, f"site-{args.test}", body)


if __name__ == "__main__":
    sys.exit(main())

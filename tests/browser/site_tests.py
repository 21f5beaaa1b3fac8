"""Browser tests of the site as it is sent: kept by its service worker, started offline, its
pictures and its music as the build encodes them, and what it keeps when a file comes short,
a first visit is cut short or an install fails. Headless Chromium, the local info server, and
between the two a loopback relay whose network a test can cut (or, for the tests in FAULTY,
faultyfront.py's server, which also answers chosen requests short, refused or dropped).

    python3 -m pytest site_tests.py::test_offline --site DIR --info-server BIN --scenarios DIR
        --out DIR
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

import pytest  # noqa: E402
import browser_tests as bt  # noqa: E402
from browser_tests import Failure, require, wait_until  # noqa: E402
from conftest import checked, page_context  # noqa: E402
from devtools import DevToolsError  # noqa: E402
from faultyfront import SHORT_SECONDS, FaultyFront, during  # noqa: E402
from pngthumb import difference  # noqa: E402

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
    deploy(ctx, old, new)
    update_seen(ctx, old, new)


def deploy(ctx, old, new):
    """Writes the build `new` over the served site: the same files, its page and its worker
    naming another version."""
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


def update_seen(ctx, old, new):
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


# --- Copies that are not the file, first visits cut short, failed installs -------------------
# These run behind faultyfront.py's server, which answers chosen requests as a deploy or a
# network breaks them.

# Files named by their content that a start needs, each a pattern of its path.
SHORT_FILES = [("the resource table", r"^/assets/index\.[0-9a-f]{10}\.json$"),
               ("the module", r"^/reversi\.[0-9a-f]{10}\.wasm$"),
               ("the page script", r"^/platform\.[0-9a-f]{10}\.js$"),
               ("the start script", r"^/boot\.[0-9a-f]{10}\.js$"),
               ("the title picture", r"^/assets/title\.[0-9a-f]{10}\.webp$")]


def short_for_a_while(ctx, pattern):
    """Requests for a path matching `pattern` are answered short but looking whole, from the
    first for SHORT_SECONDS (the time a deploy takes to copy the file)."""
    rule = during(lambda path: re.search(pattern, path.split("?")[0]), "short", SHORT_SECONDS)
    ctx.server.relay.fault = rule
    return rule


def forget_site(ctx):
    """A browser that never saw the site: no service worker, no caches, nothing stored."""
    ctx.page.navigate("about:blank")
    ctx.page.send("Storage.clearDataForOrigin", {"origin": ctx.server.origin, "storageTypes": "all"})
    ctx.page.send("Network.clearBrowserCache")


def fate(ctx, seconds=40):
    """What a start in test mode came to: "started", the page's error line, or nothing at all
    (the page may load itself again meanwhile)."""
    def look():
        try:
            return ctx.page.evaluate("window.reversiReady === true ? 'started' : (window.reversiError || '')")
        except DevToolsError:
            return ""
    try:
        return wait_until("the game to start or fail", look, seconds)
    except Failure:
        return f"nothing after {seconds} s"


def starts(ctx, loads=3):
    """Loads the page in test mode until the game starts, at most `loads` times; what each
    load came to."""
    seen = []
    for _ in range(loads):
        ctx.page.navigate(ctx.url("/", automation=1, seed=1, store_key="short"))
        seen.append(fate(ctx))
        if seen[-1] == "started":
            break
    return seen


def test_short_first(ctx):
    """A first visit, before any service worker: one file named by its content comes short
    but looking whole (200 and a length that matches, as for a file a deploy is still
    copying: every request for it within two seconds), then whole. The page takes no short
    copy: the game starts on that very load (no error line, and so none that the browser's
    cache could make permanent)."""
    ctx.viewport(bt.PHONE)
    fates = []
    for what, pattern in SHORT_FILES:
        forget_site(ctx)
        rule = short_for_a_while(ctx, pattern)
        seen = starts(ctx)
        require(rule.hits >= 1, f"{what}: the short copy was never asked for")
        print(f"{what} short for a while on a first visit ({rule.hits} short answers): " + "; then ".join(seen))
        fates.append((what, seen))
    bad = [f"{what}: {seen}" for what, seen in fates if seen != ["started"]]
    require(not bad, "the game did not start on the load that met the short copy:\n" + "\n".join(bad))


def test_short_kept(ctx):
    """With a service worker keeping the build: a new build is deployed while one of its
    files is still being copied, and the new build's worker (which asks the network: the
    browser's cache is empty) gets that file short for two seconds. It keeps no short copy:
    the start after it took over starts the game."""
    ctx.viewport(bt.PHONE)
    ctx.open_game(seed=1, store_key="kept")
    bt.wait_for_title(ctx.game)
    wait_kept(ctx)
    old = build_version(ctx)
    bad = []
    for i, (what, pattern) in enumerate(SHORT_FILES[:2]):
        new = "%010d" % (i + 1)
        deploy(ctx, old, new)
        ctx.page.send("Network.clearBrowserCache")
        rule = short_for_a_while(ctx, pattern)
        # The kept build, while the new worker installs; an install that failed is tried
        # again at the next start.
        for _ in range(3):
            ctx.open_game(seed=1, store_key="kept")
            try:
                wait_until("the new build's worker to take over", lambda: ctx.page.evaluate("""(async () => {
                  const r = await navigator.serviceWorker.getRegistration();
                  return !!(r && r.active && !r.installing && !r.waiting && await caches.has('reversi-%s'));
                })()""" % new), 60)
                break
            except Failure:
                continue
        else:
            raise Failure(f"{what}: the new build's worker never took over")
        require(rule.hits >= 1, f"{what}: the new worker never asked for it")
        seen = starts(ctx)
        require(build_version(ctx) == new, f"the start after the new worker took over is of build {build_version(ctx)}")
        print(f"{what} short for a while for the new build's worker ({rule.hits} short answers): " + "; then ".join(seen))
        if seen != ["started"]:
            bad.append(f"{what}: {seen}")
        old = new
    require(not bad, "the game did not start after the new worker took over:\n" + "\n".join(bad))


# What the title and its notices show (the pictures the worker keeps first).
TITLE_AND_NOTICES = {"title", "title_loading", "btn_start", "btn_privacy", "btn_contact", "plain",
                     "panel_frame", "panel_btn", "panel_bg", "viewer_panel", "viewer_titlebar",
                     "btn_close", "focus_tl", "focus_tr", "focus_bl", "focus_br"}


def controlled(ctx):
    return ctx.page.evaluate("!!(navigator.serviceWorker && navigator.serviceWorker.controller)")


def test_interrupted(ctx):
    """A first visit cut short: the service worker took over, but no picture beyond the
    title's and its notices' ever came (the network went before the rest did). Offline, the
    next start shows the title with the no-network notice, not the title waiting for ever;
    and a page that lacks a file offline (here the module) says on its own plate that it
    needs the network, instead of waiting with no word."""
    ctx.viewport(bt.PHONE)
    front = ctx.server.relay
    picture = re.compile(r"^/assets/([a-z0-9_]+)\.[0-9a-f]{10}\.(?:webp|mp3)$")

    def rest_stalls(method, path):
        m = picture.match(path.split("?")[0])
        return "stall" if m and m.group(1) not in TITLE_AND_NOTICES else None
    front.fault = rest_stalls
    ctx.page.navigate(ctx.url("/"))
    wait_until("the service worker to take over", lambda: controlled(ctx), 90)
    version = build_version(ctx)
    front.cut()
    front.fault = lambda method, path: None
    ctx.page.navigate(ctx.url("/"))
    shots = []  # 20 s of what the player sees, to compare once the notice's looks are known
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        time.sleep(1.0)
        shots.append(bt.thumb(ctx.page))
    ctx.shot("phone-interrupted-offline")

    # What the title and the notice look like, from a whole visit and an offline one.
    front.restore()
    ctx.open_game(seed=1, store_key="interrupted.reference")
    bt.wait_for_title(ctx.game)
    ctx.game.advance(2.0)
    title = bt.thumb(ctx.page)
    wait_kept(ctx)
    front.cut()
    ctx.open_game(seed=1, store_key="interrupted.reference")
    shown = ctx.game.wait_for("the no-network notice", lambda: bt.shown_panel(ctx.game), 60)
    require(shown == "AlertNetwork", f"offline, {shown} shows")
    ctx.game.advance(2.0)
    notice = bt.thumb(ctx.page)
    apart = difference(title, notice)
    nearest = min(difference(s, notice) for s in shots)
    print(f"offline after the cut-short visit: nearest frame {nearest:.1f} from the notice "
          f"(the title is {apart:.1f} from it)")
    require(nearest < apart / 3, "offline after a first visit cut short, the no-network notice never showed")

    # The module gone from the worker's copy, offline: the page's own plate.
    ctx.page.send("Network.clearBrowserCache")
    ctx.page.evaluate("""(async () => {
      const cache = await caches.open('reversi-%s');
      for (const r of await cache.keys()) if (/reversi\.[0-9a-f]{10}\.wasm$/.test(r.url)) await cache.delete(r);
      return true;
    })()""" % version)
    ctx.page.navigate(ctx.url("/"))
    try:
        wait_until("the page's plate that it needs the network", lambda: ctx.page.evaluate(
            "!!document.querySelector('#loading-offline.shown') &&"
            " !document.querySelector('#loading-note.shown')"), 30)
    except Failure:
        raise Failure("offline without the module, the page said nothing for 30 s: note shown " +
                      str(ctx.page.evaluate("document.getElementById('loading-note').classList.contains('shown')")))
    ctx.shot("phone-offline-needs-network")
    front.restore()
    wait_until("the game to start once the network is back", lambda: ctx.page.evaluate(
        "window.reversiStarted === true"), 60)


def test_failed_install(ctx):
    """An install of the service worker that fails (a file of the build missing, the
    connection dropped, no room left) leaves no cache of the build behind."""
    ctx.viewport(bt.PHONE)
    front = ctx.server.relay
    bad = []
    for how in ("404", "drop", "quota"):
        forget_site(ctx)
        if how == "quota":
            front.fault = lambda method, path: None
            ctx.page.send("Storage.overrideQuotaForOrigin", {"origin": ctx.server.origin, "quotaSize": 200000})
        else:
            # The manifest: kept at install, and the page itself links it only once every
            # picture is in, so only the install asks for it here.
            front.fault = lambda method, path, how=how: how if path.split("?")[0] == "/manifest.webmanifest" else None
        asked = len(front.served)
        ctx.page.navigate(ctx.url("/", automation=1, seed=1, store_key="install"))
        ctx.wait_ready()
        wait_until("the worker's script to be asked for", lambda: any(
            path.startswith("/sw.js") for path, _ in front.served[asked:]), 30)
        # A failed first install takes its registration with it.
        wait_until("the install to end", lambda: ctx.page.evaluate("""(async () => {
          const r = await navigator.serviceWorker.getRegistration();
          return !r || !!r.active;
        })()"""), 60)
        time.sleep(1.0)
        state = ctx.page.evaluate("""(async () => {
          const r = await navigator.serviceWorker.getRegistration();
          return [!!(r && (r.active || r.waiting)), await caches.keys()];
        })()""")
        if how == "quota":
            ctx.page.send("Storage.overrideQuotaForOrigin", {"origin": ctx.server.origin})
        print(f"install with {how}: worker kept the build {state[0]}, caches left {state[1]}")
        require(not state[0], f"{how}: the install did not fail")
        if any(name.startswith("reversi-") for name in state[1]):
            bad.append(f"{how}: {state[1]}")
    require(not bad, "a failed install left caches behind: " + "; ".join(bad))


# The tests that need faultyfront.py's server in front, and those that deploy over the site.
FAULTY = {"short_first", "short_kept", "interrupted", "failed_install"}
DEPLOYS = {"update", "short_kept"}


def case_name(request):
    return request.node.name[len("test_"):]


@pytest.fixture
def site(site, args, work, request):
    if case_name(request) in DEPLOYS:
        # It deploys a new build over the served site: a copy of its own.
        copy = os.path.join(work, "site")
        shutil.copytree(site, copy)
        args.site = copy
        return copy
    return site


@pytest.fixture
def relay(request, info_server, report):
    return report.keep(FaultyFront(info_server.port) if case_name(request) in FAULTY else Relay(info_server.port))


@pytest.fixture
def ctx(request, args, info_server, relay, chromium, report):
    yield from checked(request, page_context(args, Front(info_server, relay), chromium, report))

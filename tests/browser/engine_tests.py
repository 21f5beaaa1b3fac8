"""Browser tests in three engines: Chromium, WebKitGTK (Safari's engine) and Firefox ESR.

    python3 -m pytest 'engine_tests.py::test_title[webkit]' --site DIR --info-server BIN
        --scenarios DIR --out DIR [--engine ENGINE]

The same cases run in each engine (engines.py drives them; conftest.py gives each test one
run per engine, an engine not installed skips); where an engine cannot do a case it says so
and the case is left out. After every case the page must have reported no script error and
no Content-Security-Policy violation.
"""

import json
import os
import re
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pytest  # noqa: E402
import browser_tests as bt  # noqa: E402
import shared_store_tests  # noqa: E402
from browser_tests import Failure, require, wait_for_title, wait_until  # noqa: E402
from conftest import check_page, page_context  # noqa: E402
from engines import DriverLost, EngineError  # noqa: E402
from faultyfront import SHORT_SECONDS, FaultyFront, during  # noqa: E402

PHONE = bt.PHONE


class Skipped(Exception):
    """This engine cannot do the case."""


# --- Looking at the page without touching it --------------------------------------------------

def css_centre(page, obj):
    """Where the middle of a scene object lies on the page, in CSS pixels, through the page's
    own mapping (the pixel ratio differs between engines: WebKitGTK's WebDriver has none)."""
    require(obj and obj.get("rect"), f"no on-screen rectangle for {obj and obj.get('name')}")
    x, y, w, h = obj["rect"]
    return page.evaluate(f"webPlatform.toCss({x + w / 2}, {y + h / 2})")


# A small grey picture of the game's canvas, read in the page (every engine can do this):
# enough to tell one screen from another.
GRID = """(() => {
  const c = document.getElementById('game'), t = document.createElement('canvas');
  t.width = 9; t.height = 16;
  const g = t.getContext('2d');
  g.drawImage(c, 0, 0, c.width, c.height, 0, 0, 9, 16);
  const d = g.getImageData(0, 0, 9, 16).data, out = [];
  for (let i = 0; i < d.length; i += 4) out.push(Math.round((d[i] + d[i + 1] + d[i + 2]) / 3));
  return out;
})()"""


def grid(page):
    return page.evaluate(GRID)


def apart(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, len(a))


def viewer_frames(page):
    return page.evaluate(
        "[...document.querySelectorAll('iframe')].map(f => ({src: f.src, shown: f.classList.contains('shown'),"
        " hidden: getComputedStyle(f).visibility === 'hidden',"
        " sandbox: f.getAttribute('sandbox') || ''}))")


def spinning(page):
    return page.evaluate("document.querySelectorAll('.viewer-loading.shown').length > 0")


def card(game):
    card = game.object("WebViewCard")
    note = game.object("WebViewCardNote")
    return bool(card and card["active"]), (note or {}).get("text", "")


# --- The cases ---------------------------------------------------------------------------------

def case_title(ctx):
    """The title shows its start button once the checks have handed over, and the start
    button opens the start menu."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, platform="android", store_key="title")
    game = ctx.game
    wait_for_title(game)
    game.advance(1.0)
    require(game.active("TitleScene"), "no title screen")
    ctx.shot(f"{ctx.engine}-title")
    require(game.tap("StartButton")["hit"] == "StartButton", "the start button took no touch")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    ctx.shot(f"{ctx.engine}-start-menu")


def case_touch(ctx):
    """Normal mode: a real pointer tap on the start button opens the start menu. The pictures
    to expect come from test mode in the same engine: the title and the start menu. Chromium
    and Firefox tap with a touch pointer; WebKitGTK's WebDriver delivers a touch pointer as
    mouse events, so there the page sees a mouse press and release, as from a finger."""
    ctx.viewport(PHONE)
    game = ctx.game
    ctx.open_game(seed=1, store_key="touch.reference")
    wait_for_title(game)
    game.advance(2.0)
    x, y = css_centre(ctx.page, game.object("StartButton"))
    title = grid(ctx.page)
    game.tap("StartButton")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    menu = grid(ctx.page)
    far = apart(title, menu)
    require(far > 4, f"the title and the start menu look alike ({far:.1f})")

    ctx.page.navigate(ctx.url("/"))
    require(ctx.page.evaluate("typeof window.reversiAutomation") == "undefined", "normal mode exposes the automation")
    wait_until("the title in normal mode", lambda: apart(grid(ctx.page), title) < far / 5, 90)
    # The start button comes after the checks, a moment after the title shows: a tap that
    # came too early is tried again, a few times.
    for _ in range(10):
        ctx.page.tap(x, y)
        try:
            wait_until("the start menu after the tap", lambda: apart(grid(ctx.page), title) > far / 3, 5)
            break
        except Failure:
            continue
    else:
        raise Failure("no start menu after ten taps on the start button")
    wait_until("the start menu as in test mode", lambda: apart(grid(ctx.page), menu) < far / 4, 60)
    ctx.shot(f"{ctx.engine}-normal-start-menu")


def open_viewer(ctx, game):
    require(game.tap("PrivacyButton")["hit"] == "PrivacyButton", "the privacy button took no touch")
    frames = game.wait_for("the viewer's frame", lambda: [f for f in viewer_frames(ctx.page) if f["shown"]], 10)
    require(len(frames) == 1, f"frames: {frames}")
    tokens = set(frames[0]["sandbox"].split())
    require("allow-scripts" in tokens and not tokens & {"allow-same-origin", "allow-top-navigation"},
            f"the frame's sandbox: {tokens}")
    return frames[0]


def close_viewer(ctx, game):
    require(game.tap("CloseButton")["hit"] == "CloseButton", "the viewer's close took no touch")
    game.wait_for("the frame to go", lambda: not viewer_frames(ctx.page), 10)
    game.advance(0.5)
    require(not game.object("VelmoCanvas")["canvas"], "the viewer stays open")


def case_viewer(ctx):
    """The viewer opens and closes, on a page that loads and on one that fails. The privacy
    page's host cannot be reached from a test machine: WebKit and Firefox send no load event
    for it, and after a while the spinner ends and the game's own "could not open" card shows
    (Chromium sends a load event for its own error page while this machine is online, and
    shows that). Offline (the game's own server gone), every engine ends in the card. A page
    of our own origin loads and ends the spinner without the card."""
    ctx.viewport(PHONE)
    game = ctx.game
    # A page that loads: the page's viewer directly, on a page of our own origin.
    ctx.open_game(seed=1, store_key="viewer")
    wait_for_title(game)
    page = ctx.page
    page.evaluate("(webPlatform.viewerCreate(900), webPlatform.viewerRect(900, 0, 0, 300, 300),"
                  " webPlatform.viewerIndicator(900, true), webPlatform.viewerShow(900, 0),"
                  f" webPlatform.viewerLoad(900, {json.dumps(ctx.url('/appli/privacy/en/'))}), true)")
    wait_until("a page of our own to load", lambda: page.evaluate("webPlatform.viewerState(900)") == 1, 30)
    require(not spinning(page), "the spinner goes on over a loaded page")
    page.evaluate("(webPlatform.viewerDestroy(900), true)")

    # The privacy page, whose host is out of reach.
    frame = open_viewer(ctx, game)
    require("/privacy/" in frame["src"], f"the frame shows {frame['src']}")
    game.advance(1.0)
    if ctx.engine == "chromium":
        wait_until("the spinner to end", lambda: not spinning(page), 20)
    else:
        shown = game.wait_for("the could-not-open card", lambda: card(game)[0], 40)
        require(shown and not spinning(page), "the spinner goes on over the card")
        require([f for f in viewer_frames(page) if f["hidden"]], "the failed frame is not hidden")
        require("could not be opened" in card(game)[1], f"the card says {card(game)[1]!r}")
        ctx.shot(f"{ctx.engine}-viewer-could-not-open")
    close_viewer(ctx, game)
    require(not card(game)[0], "the card stays after closing")

    # Offline: the server that served the page is gone.
    ctx.server.close()
    frame = open_viewer(ctx, game)
    game.advance(1.0)
    game.wait_for("the could-not-open card offline", lambda: card(game)[0], 40)
    require(not spinning(page), "the spinner goes on over the card offline")
    calls = [c.get("action") for c in game.call({"cmd": "calls"})["calls"] if c["type"] == "webView"]
    require("failed" in calls, f"no failure told to the game: {calls}")
    ctx.shot(f"{ctx.engine}-viewer-offline")
    close_viewer(ctx, game)
    # The page viewer can open again after a failure.
    open_viewer(ctx, game)
    close_viewer(ctx, game)


# Audio as the page makes it: the context is kept where the test can read its state, and
# what the page asks of it is counted.
AUDIO_PROBE = """(() => {
  window.audioCalls = [];
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Real = window[name];
    if (!Real || Real.__probed) continue;
    for (const method of ['suspend', 'resume']) {
      const real = Real.prototype[method];
      Real.prototype[method] = function () { audioCalls.push(method); return real.apply(this, arguments); };
    }
    const Probe = function (...args) { const c = new Real(...args); window.audioContextMade = c; return c; };
    Probe.prototype = Real.prototype;
    Probe.__probed = true;
    window[name] = Probe;
  }
  return true;
})()"""

# Hides or shows the page as a phone does when the player leaves for the home screen: the
# engines offer no common way to do that to a headless page, so the page's visibility is
# stated and its event sent.
SET_VISIBILITY = """((hidden) => {
  Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => hidden ? 'hidden' : 'visible'});
  Object.defineProperty(document, 'hidden', {configurable: true, get: () => hidden});
  document.dispatchEvent(new Event('visibilitychange'));
  return true;
})(%s)"""


# Counts the page's calls on the game to save now.
SAVES_PROBE = """(() => {
  window.gameSaves = 0;
  const save = Module._web_flush;
  Module._web_flush = function () { window.gameSaves++; return save.apply(this, arguments); };
  return true;
})()"""


def case_hidden(ctx):
    """Normal mode: once a touch has started the sound, hiding the page suspends the audio
    (the music stops with it) and saves the game, and showing the page again resumes it.
    Headless Firefox here has no audio output, so its context never runs: there the test
    sees the page suspend and resume it, not the state it reaches."""
    ctx.viewport(PHONE)
    game = ctx.game
    ctx.open_game(seed=1, store_key="hidden.reference")
    wait_for_title(game)
    x, y = css_centre(ctx.page, game.object("StartButton"))
    title = grid(ctx.page)
    ctx.page.navigate(ctx.url("/"))
    ctx.page.evaluate(AUDIO_PROBE)
    wait_until("the title in normal mode", lambda: apart(grid(ctx.page), title) < 3, 90)
    state = lambda: ctx.page.evaluate("window.audioContextMade ? audioContextMade.state : 'none'")
    calls = lambda: ctx.page.evaluate("audioCalls.join(' ')")
    runs = ctx.engine != "firefox"
    for _ in range(10):
        ctx.page.tap(x, y)
        try:
            wait_until("the sound to start", lambda: state() == "running" if runs else state() != "none", 5)
            break
        except Failure:
            continue
    else:
        raise Failure(f"the sound did not start after ten taps: {state()}")
    ctx.page.evaluate("(audioCalls.length = 0, true)")
    ctx.page.evaluate(SET_VISIBILITY % "true")
    if runs:
        wait_until("the sound to pause while hidden", lambda: state() == "suspended", 10)
        time.sleep(0.5)
        require(state() == "suspended", "the sound came back while hidden")
    else:
        wait_until("the page to suspend the sound while hidden", lambda: calls() == "suspend", 10)
    ctx.page.evaluate(SET_VISIBILITY % "false")
    if runs:
        wait_until("the sound to resume when shown", lambda: state() == "running", 10)
    else:
        wait_until("the page to resume the sound when shown", lambda: calls() == "suspend resume", 10)
    # A hidden page is the last moment a phone browser promises: the game saves what it holds
    # then, and not each time the page comes back.
    ctx.page.evaluate(SAVES_PROBE)
    ctx.page.evaluate(SET_VISIBILITY % "true")
    hidden = ctx.page.evaluate("window.gameSaves")
    ctx.page.evaluate(SET_VISIBILITY % "false")
    shown = ctx.page.evaluate("window.gameSaves") - hidden
    require((hidden, shown) == (1, 0),
            f"the game saved {hidden} times when the page was hidden and {shown} when shown again")


# Every buffer source the page starts, with the context's clock when it did and whether the
# source came to its end.
SOURCE_PROBE = """(() => {
  window.audioSources = [];
  const C = window.audioContextMade && window.audioContextMade.constructor;
  if (!C || C.prototype.__sources) return true;
  const make = C.prototype.createBufferSource;
  C.prototype.createBufferSource = function () {
    const node = make.call(this), start = node.start, ctx = this;
    node.start = function () {
      const seen = {at: ctx.currentTime, state: ctx.state, offset: arguments[1] || 0,
                    seconds: node.buffer ? node.buffer.duration : 0, ended: false};
      audioSources.push(seen);
      node.addEventListener('ended', () => { seen.ended = true; seen.endedAt = ctx.currentTime; });
      return start.apply(node, arguments);
    };
    return node;
  };
  C.prototype.__sources = true;
  return true;
})()"""


def case_silence(ctx):
    """Normal mode with the music switched off: once the first touch has started the sound
    and nothing plays, the page suspends the audio context; a sound asked for then resumes
    it and plays whole, from its first sample (the page starts it on the suspended context,
    whose clock stands still until it runs), and the context is suspended again after it.
    Headless Firefox here has no audio output, so its context never runs: there the test
    sees the page suspend and resume it."""
    ctx.viewport(PHONE)
    ctx.seed_store({"setBgmFlag": 1}, key="reversi.store")
    ctx.page.navigate(ctx.url("/"))
    ctx.page.evaluate(AUDIO_PROBE)
    wait_until("the game in normal mode", lambda: ctx.page.evaluate("!!window.reversiStarted"), 90)
    state = lambda: ctx.page.evaluate("window.audioContextMade ? audioContextMade.state : 'none'")
    calls = lambda: ctx.page.evaluate("audioCalls.join(' ')")
    runs = ctx.engine != "firefox"
    # A touch where nothing is (the top corner of the title) starts the sound.
    for _ in range(10):
        ctx.page.tap(4, 4)
        try:
            wait_until("the audio context", lambda: state() != "none", 5)
            break
        except Failure:
            continue
    else:
        raise Failure("no audio context after ten touches")
    if runs:
        wait_until("the silent context to be suspended", lambda: state() == "suspended", 10)
    else:
        wait_until("the page to suspend the silent context", lambda: calls().endswith("suspend"), 10)
    ctx.page.evaluate(SOURCE_PROBE)
    ctx.page.evaluate("(audioCalls.length = 0, true)")
    clip = ctx.page.evaluate("'assets/' + JSON.parse(webPlatform.text('index')).clips.se_turn.file")
    ctx.page.evaluate(f"(webPlatform.audioPlay(1e6, {json.dumps(clip)}, 1, false), true)")
    if runs:
        played = wait_until("the sound to play to its end", lambda: ctx.page.evaluate(
            "audioSources.length === 1 && audioSources[0].ended && audioSources[0]"), 10)
        require(played["offset"] == 0, f"the sound started {played['offset']} s into its clip")
        # Its whole length went through the context's clock after it was started.
        require(played["endedAt"] - played["at"] >= played["seconds"] - 0.05,
                f"the sound ended {played['endedAt'] - played['at']:.3f} s after it started, "
                f"its clip lasts {played['seconds']:.3f} s")
        wait_until("the context to be suspended again", lambda: state() == "suspended", 10)
    else:
        wait_until("the page to resume the context for the sound", lambda: "resume" in calls(), 10)
    ctx.page.evaluate("localStorage.clear(), true")


def frame_aspect(page):
    w, h = page.evaluate("webPlatform.frameSize()")
    return w / h


def case_reshape(ctx):
    """Loaded sideways and turned upright, the game takes the new shape on its title (no
    bands, the page's whole height) without losing what the store holds; on a later screen
    it takes the new shape in place, keeping the screen it shows rather than starting over."""
    game = ctx.game
    ctx.seed_store({"setStageLv": 2, "setBgmFlag": 1}, key="reshape")
    width, height, ratio = PHONE
    ctx.page.set_viewport(height, width, ratio, True)
    ctx.open_game(seed=1, store_key="reshape")
    wait_for_title(game)
    sideways = frame_aspect(ctx.page)
    require(abs(sideways - 640 / 1136) < 0.02, f"a landscape start chose a frame of aspect {sideways:.3f}")
    uuid = game.store()["texts"].get("setUUIDmock")

    # WebKitGTK's window is at least 447 CSS pixels wide: a taller one stands upright there.
    tall = (450, 1000, 1) if ctx.engine == "webkit" else PHONE
    ctx.page.set_viewport(tall[0], tall[1], tall[2], True)
    upright = lambda: ctx.page.evaluate("innerWidth / innerHeight")
    require(abs(upright() - sideways) > 0.05, f"the upright page ({upright():.3f}) is shaped as the sideways frame")
    game.wait_for("the upright shape", lambda: abs(frame_aspect(ctx.page) - upright()) < 0.02, 20)
    wait_for_title(game)
    store = game.store()
    require(store["ints"].get("setStageLv") == 2 and store["ints"].get("setBgmFlag") == 1,
            f"the settings after turning: {store['ints']}")
    require(store["texts"].get("setUUIDmock") == uuid, "the player identifier changed on turning")
    ctx.shot(f"{ctx.engine}-turned-upright-title")

    # On the start menu the game keeps what it shows and takes the shape in place. A wide
    # window (a phone held sideways shows its sign instead, and keeps the shape it had).
    ctx.page.set_viewport(height, width, ratio, False)
    game.wait_for("the sideways shape again", lambda: abs(frame_aspect(ctx.page) - 640 / 1136) < 0.02, 20)
    wait_for_title(game)
    game.tap("StartButton")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    ctx.page.set_viewport(tall[0], tall[1], tall[2], True)
    game.wait_for("the upright start menu", lambda: abs(frame_aspect(ctx.page) - upright()) < 0.02, 20)
    game.advance(0.5)
    require(game.active("StartScene"), "the start menu did not stay on turning")
    require(not game.active("StartButton"), "the title came back on turning (a new session)")
    ctx.shot(f"{ctx.engine}-turned-upright-start-menu")


SIGN_JS = """(() => {
  const s = document.getElementById('sideways');
  if (!s) return null;
  const r = s.getBoundingClientRect();
  return {shown: !s.hidden && getComputedStyle(s).display !== 'none', text: s.innerText,
          lang: s.lang, covers: r.left <= 0 && r.top <= 0 && r.right >= innerWidth && r.bottom >= innerHeight,
          top: (() => { const e = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
                        return e ? (e.closest('#sideways') ? 'sign' : e.id || e.tagName) : null; })(),
          layerHidden: document.getElementById('a11y').getAttribute('aria-hidden') === 'true'};
})()"""


def case_sideways(ctx):
    """A phone held sideways (844 x 390, touch) shows the game's sign asking to turn it
    upright, in the game's language, over the game, which keeps its screen and its shape;
    turned upright again, the game is there as it was and answers touches. A tablet held
    wide (1024 x 768, touch) and a desktop window of the phone's sideways size (no touch)
    keep showing the game."""
    if ctx.engine != "chromium":
        raise Skipped("only Chromium emulates a touch screen of another size")
    game = ctx.game
    width, height, ratio = PHONE
    for lang, words in (("en", "turn your phone upright"), ("ja", "たてにして")):
        ctx.page.set_viewport(width, height, ratio, True)
        ctx.open_game(seed=1, store_key=f"sideways.{lang}", language=lang)
        wait_for_title(game)
        game.tap("StartButton")
        game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
        game.advance(3.5)
        require(game.tap("SettingBtn")["hit"] == "SettingBtn", "the settings button took no touch")
        game.advance(0.5)
        require(game.tap("LvBtn2")["hit"] == "LvBtn2", "the level took no touch")
        upright = frame_aspect(ctx.page)
        sign = ctx.page.evaluate(SIGN_JS)
        require(sign and not sign["shown"], f"the sign shows on an upright phone: {sign}")

        ctx.page.set_viewport(height, width, ratio, True)
        sign = wait_until("the sideways sign", lambda: (lambda s: s if s["shown"] else None)(ctx.page.evaluate(SIGN_JS)), 10)
        require(sign["covers"] and sign["top"] == "sign", f"the sign does not lie over the game: {sign}")
        require(words in sign["text"].lower() and sign["lang"] == lang, f"the sign reads {sign['text']!r} ({sign['lang']})")
        require(sign["layerHidden"], "the game's accessible layer stays readable under the sign")
        time.sleep(1.0)  # longer than the page waits before it hands a new shape to the game
        game.advance(0.2)
        require(abs(frame_aspect(ctx.page) - upright) < 0.01, "the game took the sideways shape under the sign")
        ctx.shot(f"sideways-sign-{lang}")
        # A touch on the sign reaches nothing of the game.
        ctx.page.tap(width / 2, height * 0.3)
        game.advance(0.2)
        require(game.active("SettingScene"), "a touch through the sign reached the game")

        ctx.page.set_viewport(width, height, ratio, True)
        wait_until("the sign to go", lambda: not ctx.page.evaluate(SIGN_JS)["shown"], 10)
        time.sleep(1.0)
        game.advance(0.2)
        require(abs(frame_aspect(ctx.page) - upright) < 0.01, "the game changed its shape on turning back")
        require(game.active("SettingScene") and game.store()["ints"].get("setStageLv") == 2,
                "the game did not keep its screen and its settings")
        require(game.tap("LvBtn0")["hit"] == "LvBtn0", "the game does not answer touches after turning back")
        require(not ctx.page.evaluate(SIGN_JS)["layerHidden"], "the accessible layer stayed hidden")

    # A tablet held wide and a desktop window of a phone's sideways size show the game.
    for w, h, r, touch, what in ((1024, 768, 2, True, "a landscape tablet"), (844, 390, 1, False, "a wide desktop window")):
        ctx.page.set_viewport(w, h, r, touch)
        time.sleep(0.3)
        sign = ctx.page.evaluate(SIGN_JS)
        require(not sign["shown"] and sign["top"] != "sign", f"{what} shows the sign: {sign}")
        if touch:
            ctx.shot("sideways-tablet")


# A browser without Web Share (most desktop browsers): the page copies and downloads instead.
NO_SHARE = """
for (const k of ['share', 'canShare']) {
  try { Object.defineProperty(navigator, k, {configurable: true, value: undefined}); } catch (e) {}
}
"""


def case_shareword(ctx):
    """Without Web Share the completion view's share copies the text (and the result's also
    saves the picture): the game says what it did on its own plate, in the player's
    language, and a screen reader hears it; with Web Share nothing is said over the sheet."""
    if ctx.engine != "chromium":
        raise Skipped("the page's share falls back the same way in every engine")
    game = ctx.game
    ctx.page.devtools.send("Page.addScriptToEvaluateOnNewDocument", {"source": NO_SHARE})
    ctx.viewport(PHONE)
    for lang, words in (("ja", "テキストをコピーしました"), ("en", "Text copied")):
        ctx.open_game(seed=1, store_key=f"shareword.{lang}", language=lang, share="browser",
                      stage_select=1, dev_open="2:64")
        require(ctx.page.evaluate("navigator.share === undefined"), "Web Share is still there")
        game.advance(0.5)
        require(game.tap("CompBtn2")["hit"] == "CompBtn2", "the completion button took no touch")
        game.advance(1.5)
        require(game.tap("ShareBtn")["hit"] == "ShareBtn", "the share button took no touch")
        game.advance(0.7)
        text = (game.object("NoticeText") or {}).get("text")
        require(game.active("ShareNotice") and text == words, f"after the share the game says {text!r}")
        said = ctx.page.evaluate("[...document.querySelectorAll('#announce p')].map(p => p.textContent)")
        require(words in said, f"a reader hears {said}")
        ctx.shot(f"share-word-{lang}")
        game.advance(3.0)
        require(not game.active("ShareNotice"), "the word stays")


class Faulty:
    """The case's info server as the page sees it through faultyfront.py's server."""

    def __init__(self, server):
        self.server = server
        self.front = FaultyFront(server.port)
        self.origin = self.front.origin

    def close(self):
        self.front.close()


def short_first(ctx, what, pattern):
    """A first visit (a fresh browser profile, no service worker yet): `what` comes short but
    looking whole for two seconds (200 and a length that matches, as for a file a deploy is
    still copying), then whole. The game starts on that very load: the short copy is never
    taken, so no error line shows, let alone one the browser's cache makes permanent."""
    ctx.viewport(PHONE)
    real = ctx.server
    faulty = Faulty(real)
    ctx.server = faulty
    try:
        rule = during(lambda path: re.search(pattern, path.split("?")[0]), "short", SHORT_SECONDS)
        faulty.front.fault = rule
        seen = []
        for _ in range(3):
            ctx.page.navigate(ctx.url("/", automation=1, seed=1, store_key="short"))

            def look():
                try:
                    return ctx.page.evaluate("window.reversiReady === true ? 'started' : (window.reversiError || '')")
                except EngineError:
                    return ""
            try:
                seen.append(wait_until("the game to start or fail", look, 40))
            except Failure:
                seen.append("nothing after 40 s")
            if seen[-1] == "started":
                break
        print(f"{ctx.engine}: {what} short for a while on a first visit ({rule.hits} short answers): " + "; then ".join(seen))
        require(rule.hits >= 1, f"{what}: the short copy was never asked for")
        require(seen == ["started"], f"{what} short for a while: the game did not start on that load: {seen}")
    finally:
        ctx.server = real
        faulty.close()


def case_short_table(ctx):
    short_first(ctx, "the resource table", r"^/assets/index\.[0-9a-f]{10}\.json$")


def case_short_module(ctx):
    short_first(ctx, "the module", r"^/reversi\.[0-9a-f]{10}\.wasm$")


def case_back(ctx):
    bt.test_back(ctx)


def case_two_tabs(ctx):
    """Two tabs (windows, in WebKitGTK) of one origin play different stages at once: no cell
    is lost, and stage select in each shows what the other won."""
    engine = ctx.browser
    if not hasattr(engine, "new_tab"):
        raise Skipped("the harness opens no second tab here")

    class Tabs:
        new_page = staticmethod(engine.new_tab)
    shared_store_tests.two_tabs(ctx, Tabs(), locks=None)


class Context(bt.Context):
    """browser_tests' context over an engine's page, with the engine's name for screenshots."""

    def __init__(self, args, server, engine):
        super().__init__(args, server, engine)
        self.engine = engine.name



@pytest.fixture
def run_case(args, servers, work, report, engine):
    """Runs a case in `engine` on an info server of its own (a case may switch its scenario
    or stop it), then checks what the page reported."""
    # A folder per engine: the shared cases name their screenshots alike.
    args.out = os.path.join(args.out, engine.name)
    os.makedirs(args.out, exist_ok=True)

    def run(case):
        for again in (False, True):
            server = servers.start(folder=os.path.join(work, "again" if again else "case"))
            ctx = page_context(args, server, engine.browser, report, Context)
            began = time.monotonic()
            try:
                case(ctx)
                check_page(ctx.page)
                print(f"PASS {engine.name} ({time.monotonic() - began:.0f} s)")
                return
            except DriverLost as error:
                # The browser's automation broke down, not the page (WebKitWebDriver on a busy
                # machine): once more in a fresh browser; a second breakdown fails the case.
                traceback.print_exc()
                if again:
                    raise Failure(f"the driver broke down twice: {error}") from error
                print(f"RETRY {engine.name}: the driver broke down ({error}); once more in a fresh browser")
                report.pages.remove(ctx.page)
                engine.restart()
            except Skipped as why:
                pytest.skip(str(why))
            finally:
                server.close()
    return run


def test_title(run_case):
    run_case(case_title)


def test_match(run_case):
    run_case(bt.test_match)


def test_reload(run_case):
    run_case(bt.test_reload)


def test_touch(run_case):
    run_case(case_touch)


def test_notices(run_case):
    run_case(bt.test_notices)


def test_back(run_case):
    run_case(case_back)


def test_viewer(run_case):
    run_case(case_viewer)


def test_hidden(run_case):
    run_case(case_hidden)


def test_silence(run_case):
    run_case(case_silence)


def test_reshape(run_case):
    run_case(case_reshape)


@pytest.mark.engines("chromium")
def test_sideways(run_case):
    run_case(case_sideways)


@pytest.mark.engines("chromium")
def test_shareword(run_case):
    run_case(case_shareword)


def test_short_table(run_case):
    run_case(case_short_table)


def test_short_module(run_case):
    run_case(case_short_module)


def test_two_tabs(run_case):
    run_case(case_two_tabs)

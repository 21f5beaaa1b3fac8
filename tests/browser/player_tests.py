"""Browser tests of what a player sees or keeps, each the smallest that shows its fault:

    python3 -m pytest player_tests.py::test_setting_reload --site DIR --info-server BIN
        --scenarios DIR --out DIR

  setting_reload  a setting flipped between 0 and 1 (a save of the same length as the one
                  before) reaches localStorage and is back after a reload, on screen too
  touch_cancel    after a touch the browser cancels, the next real touch reaches the game
  slow_start      a start-up answer that takes 10 s still arrives (the time-out is 60 s)
  http_refusal    the page itself refuses plain http to other hosts, beneath its CSP
  answer_limit    an answer of exactly 1 MiB is taken, one byte more is refused
  label_pixels    centred texts are drawn over their box, and the drawing bridge puts left,
                  centred and right-aligned lines where their edge is: pixels, not the dump
  clean_start     after a good start there is no error state, in both modes; real Tab and
                  Shift+Tab keys move the focus forwards and back

The runner (server, browser, budget, exit status 0 / 1 / 77) is conftest.py's.
"""

import base64
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_tests as bt  # noqa: E402
from browser_tests import PHONE, centre, css_rect, require, wait_for_title, wait_until  # noqa: E402
from pngthumb import read_png  # noqa: E402


def open_start_menu(ctx):
    game = ctx.game
    wait_for_title(game)
    require(game.tap("StartButton")["hit"] == "StartButton", "the start button took no touch")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)  # the title fades out under the menu, taking touches meanwhile


def stored_document(ctx, key):
    text = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key)})")
    require(text, f"nothing under localStorage key {key}")
    return text


def test_setting_reload(ctx):
    """The music switch flips setBgmFlag 0 -> 1 -> 0: each save is exactly as long as the
    one before it. Each must reach localStorage, and after a reload the start menu shows the
    switch as it was left."""
    ctx.viewport(PHONE)
    key = "setting.reload"
    ctx.open_game(seed=1, store_key=key)
    game = ctx.game
    open_start_menu(ctx)
    game.advance(0.2)
    for flag in (1, 0, 1):
        before = stored_document(ctx, key)
        require(game.tap("SoundBtn")["hit"] == "SoundBtn", "the music switch took no touch")
        game.advance(0.1)  # saved at the end of the frame
        require(game.store()["ints"].get("setBgmFlag") == flag, f"the game holds {game.store()['ints']}")
        after = stored_document(ctx, key)
        require(len(after) == len(before), "the test needs saves of the same length")
        require(json.loads(after)["ints"].get("setBgmFlag") == flag,
                f"setBgmFlag {flag} did not reach localStorage: {after[:160]}")

        ctx.page.reload()
        ctx.wait_ready()
        require(game.store()["ints"].get("setBgmFlag") == flag, f"after the reload: {game.store()['ints']}")
        open_start_menu(ctx)
        mark = game.object("SoundOff")
        require(mark and mark["renderer"] is (flag == 1),
                f"the music switch shows {'off' if mark and mark['renderer'] else 'on'} after the reload, "
                f"it was left {'off' if flag else 'on'}")


def test_touch_cancel(ctx):
    """A finger on the start button that the browser cancels (a system gesture took it)
    presses nothing; the next real touch on the button opens the start menu."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="touch.cancel")
    game = ctx.game
    wait_for_title(game)
    game.advance(1.0)
    x, y = centre(css_rect(game.object("StartButton"), PHONE[2]))
    point = [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
    ctx.page.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
    ctx.page.send("Input.dispatchTouchEvent", {"type": "touchCancel", "touchPoints": []})
    game.advance(0.5)
    require(not game.active("StartScene"), "a cancelled touch pressed the start button")
    ctx.page.touch(x, y)
    game.wait_for("the start menu after the next touch", lambda: game.active("StartScene"), 10)


def test_slow_start(ctx):
    """Two start-up answers come 10 s late each, well inside the game's 60 s time-out: both
    still arrive (the country is known, the app's properties give no notice) and the title
    offers its start button."""
    ctx.viewport(PHONE)
    path = os.path.join(tempfile.mkdtemp(prefix="reversi-slow-"), "slow.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"comment": "two answers come 10 s late", "delays": {"country": 10, "property": 10}}, f)
    ctx.server.switch(path)
    started = time.monotonic()
    ctx.open_game(seed=1, store_key="slow.start")
    game = ctx.game
    game.wait_for("the title's start button or a notice", lambda: game.active("StartButton")
                  or bt.shown_panel(game), 90)
    waited = time.monotonic() - started
    require(not bt.shown_panel(game), f"{bt.shown_panel(game)} shows after {waited:.0f} s")
    require(game.state().get("DataMng.Area") == "JP",
            f"the late country answer did not arrive: Area {game.state().get('DataMng.Area')!r}")
    require(waited >= 19, f"the title came after {waited:.1f} s, before both answers could")
    wait_for_title(game)


def test_answer_limit(ctx):
    """An answer of exactly 1 MiB (the common information padded with JSON's blanks) is
    taken, and the start-up goes on to the title; one byte more is refused, as a failed
    answer, and the checks end in the network notice."""
    ctx.viewport(PHONE)
    work = tempfile.mkdtemp(prefix="reversi-limit-")
    game = ctx.game
    for n, (size, panel) in enumerate(((1 << 20, None), ((1 << 20) + 1, "AlertNetwork"))):
        path = os.path.join(work, f"common-{size}.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"comment": "the common information padded to a size", "bodyBytes": {"commonInfo": size}}, f)
        ctx.server.switch(path)
        ctx.open_game(seed=1, store_key=f"answer.limit.{n}")
        game.wait_for(f"the title or a notice after an answer of {size} bytes",
                      lambda: game.active("StartButton") or bt.shown_panel(game), 60)
        require(bt.shown_panel(game) == panel, f"an answer of {size} bytes: {bt.shown_panel(game)} shows, "
                f"{panel or 'the title'} expected")


# Records what the page asks fetch for, and what it hands back to the game by request id.
NETWORK_PROBE = """
window.fetched = [];
const realFetch = window.fetch;
window.fetch = function (input, init) {
  window.fetched.push(String(input && input.url || input));
  return realFetch.apply(this, arguments);
};
"""


def test_http_refusal(ctx):
    """The page's own rule, beneath the Content-Security-Policy (switched off here): plain
    http only to the page's own loopback origin, https anywhere, nothing else. A refused
    address is never fetched and its request fails; the own origin is fetched and answers."""
    ctx.viewport(PHONE)
    ctx.page.send("Page.setBypassCSP", {"enabled": True})
    ctx.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": NETWORK_PROBE})
    ctx.open_game(seed=1, store_key="http.refusal")
    wait_for_title(ctx.game)
    port = ctx.server.port
    cases = [
        (f"http://127.0.0.1:{port}/appli/ipcheck_v2.php", True),  # the page's own origin
        (f"http://localhost:{port}/appli/ipcheck_v2.php", False),  # loopback, another origin
        (f"http://127.0.0.2:{port}/appli/ipcheck_v2.php", False),
        ("http://example.com/appli/ipcheck_v2.php", False),
        (f"ftp://127.0.0.1:{port}/", False),
        ("javascript:alert(1)", False),
    ]
    ctx.page.evaluate("""(() => {
      window.answers = {};
      const done = Module._web_http_done;
      Module._web_http_done = function (id, status, ok, body, error) {
        if (id >= 90000) window.answers[id] = {status, ok};
        return done.apply(this, arguments);
      };
      return true; })()""")
    for n, (url, allowed) in enumerate(cases):
        ctx.page.evaluate(f"webPlatform.httpStart({90000 + n}, 'GET', {json.dumps(url)}, '', 10000), true")
    answers = wait_until("every request to end", lambda: (lambda a: a if len(a) == len(cases) else None)(
        ctx.page.evaluate("window.answers")), 30)
    fetched = ctx.page.evaluate("window.fetched")
    for n, (url, allowed) in enumerate(cases):
        answer = answers[str(90000 + n)]
        require(bool(answer["ok"]) == allowed, f"{url}: answered {answer}, {'allowed' if allowed else 'refused'} expected")
        require((url in fetched) == allowed, f"{url}: {'not ' if allowed else ''}fetched (fetched: {fetched})")
    # Statistics reports follow the same rule.
    ctx.page.evaluate(f"webPlatform.postJson('http://localhost:{port}/collect', '{{}}'), true")
    require(f"http://localhost:{port}/collect" not in ctx.page.evaluate("window.fetched"),
            "a statistics report went to another origin")


def ink_box(png, background=None, threshold=60):
    """The box (x0, y0, x1, y1) of pixels unlike `background` (a picture of the same size;
    else the first pixel's colour), or None."""
    width, height, rows = png
    box = None
    for y in range(height):
        for x in range(width):
            p = rows[y][x]
            q = background[2][y][x] if background else rows[0][0]
            if abs(p[0] - q[0]) + abs(p[1] - q[1]) + abs(p[2] - q[2]) > threshold:
                box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return box


def frame_rows(game, y, h):
    """Rows y .. y + h of the game's frame as the page draws it (the automation's
    screenshot, in the game's own pixels), the whole width: (width, h, rows)."""
    width, height, rows = read_png(base64.b64decode(game.call({"cmd": "screenshot"})["png"]))
    y0, y1 = max(0, int(y)), min(height, int(y + h))
    return width, y1 - y0, rows[y0:y1]


def test_label_pixels(ctx):
    """The title's version line is a centred text: the pixels where two versions of it
    differ lie over its box, centred on it. The page's drawing bridge puts a left-aligned
    line's ink from its x, a right-aligned one's up to it, a centred one's around it."""
    ctx.viewport(PHONE)
    shots = []
    for version in ("1.0", "10.20.30"):
        ctx.open_game(seed=1, store_key="label", app_version=version)
        game = ctx.game
        wait_for_title(game)
        game.advance(1.0)
        line = game.object("VersionText")
        require(line["text"] == "Ver " + version, f"the version line says {line['text']!r}")
        x, y, w, h = line["rect"]
        # The box's rows and half as much again above and below, across the whole frame, so
        # ink outside the box would show.
        top = y - h / 2
        shots.append(frame_rows(game, top, h * 2))
    ink = ink_box(shots[1], shots[0])
    require(ink, "the two version lines look the same")
    x0, y0, x1, y1 = ink[0], ink[1] + top, ink[2], ink[3] + top
    mid_x, mid_y = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    require(abs(mid_x - (x + w / 2)) < w * 0.03,
            f"the centred line's ink spans x {x0}..{x1}, its box {x:.0f}..{x + w:.0f}: not centred on it")
    require(abs(mid_y - (y + h / 2)) < h * 0.2,
            f"the line's ink spans y {y0:.0f}..{y1:.0f}, its box {y:.0f}..{y + h:.0f}: not in its middle")
    require(x <= x0 and x1 <= x + w and y - 1 <= y0 and y1 <= y + h + 1, f"ink {ink} outside the box")

    # The bridge: one line at a time on a black frame, at x = half the frame's width.
    spans = ctx.page.evaluate("""(() => {
      const w = webPlatform, c = document.getElementById('game'), g = c.getContext('2d');
      const out = {};
      for (const align of [0, 1, 2]) {
        w.begin(0, 0, 0, 255);
        const fw = c.width;
        w.drawTextLine('MMMM', 300, 200, 60, true, align, 255, 255, 255, 255);
        w.present();
        const [cx, cy] = w.toCss(300, 200).map((v) => v * devicePixelRatio);
        const y0 = Math.max(0, Math.round(cy - 60)), rows = 120;
        const px = g.getImageData(0, y0, fw, rows).data;
        let x0 = fw, x1 = -1;
        for (let y = 0; y < rows; y++)
          for (let x = 0; x < fw; x++)
            if (px[(y * fw + x) * 4] > 128) { x0 = Math.min(x0, x); x1 = Math.max(x1, x); }
        out[align] = {x0, x1, at: cx};
      }
      return out; })()""")
    tolerance = 12  # device pixels: a glyph's side bearing, a little anti-aliasing
    left, middle, right = spans["0"], spans["1"], spans["2"]
    require(abs(left["x0"] - left["at"]) < tolerance, f"left-aligned ink starts at {left['x0']}, its x is {left['at']:.0f}")
    require(abs(right["x1"] - right["at"]) < tolerance, f"right-aligned ink ends at {right['x1']}, its x is {right['at']:.0f}")
    require(abs((middle["x0"] + middle["x1"]) / 2 - middle["at"]) < tolerance,
            f"centred ink spans {middle['x0']}..{middle['x1']}, its x is {middle['at']:.0f}")


def no_error_state(ctx, mode):
    state = ctx.page.evaluate("""({error: window.reversiError === undefined ? null : String(window.reversiError),
      started: window.reversiStarted === true,
      status: (s => s ? {shown: s.classList.contains('shown'), text: s.textContent,
                         visible: s.offsetParent !== null && getComputedStyle(s).visibility !== 'hidden'}
                      : null)(document.getElementById('status'))})""")
    require(state["started"], f"{mode}: the game did not say it started: {state}")
    require(state["error"] is None, f"{mode}: reversiError is set after a good start: {state['error']!r}")
    status = state["status"]
    require(status and not status["shown"] and not status["visible"] and not status["text"],
            f"{mode}: the status line shows after a good start: {status}")


def press_key(page, key, shift=False):
    code = {"Tab": 9}[key]
    for kind in ("rawKeyDown", "keyUp"):
        page.send("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key,
                                             "windowsVirtualKeyCode": code, "modifiers": 8 if shift else 0})


def test_clean_start(ctx):
    """After a good start the page shows no error: reversiError unset, the status line
    hidden, in test mode and in normal mode. Real key events (Tab, Shift+Tab) reach the
    game's focus through the page and move it forwards and back."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="clean.start")
    game = ctx.game
    wait_for_title(game)
    game.advance(1.0)
    no_error_state(ctx, "test mode")

    def focused():
        return [o["name"] for o in game.scene() if o.get("focused")]

    seen = []
    for shift in (False, False, False, True, True):
        press_key(ctx.page, "Tab", shift)
        game.advance(0.05)
        seen.append(focused())
    names = [s[0] if s else None for s in seen]
    require(None not in names and len(set(names[:3])) == 3, f"Tab does not move the focus on: {names}")
    require(names[3] == names[1] and names[4] == names[0], f"Shift+Tab does not move the focus back: {names}")

    ctx.page.navigate(ctx.url("/"))
    wait_until("the game to start in normal mode",
               lambda: ctx.page.evaluate("window.reversiStarted === true || window.reversiError !== undefined"), 90)
    time.sleep(2.0)  # past the module's own end of start-up (its postRun)
    no_error_state(ctx, "normal mode")

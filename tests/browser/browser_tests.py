"""Browser tests: the built web site, served by the local info server, in headless Chromium.

    python3 -m pytest browser_tests.py::test_title --site DIR --info-server BIN --scenarios DIR
        --out DIR [--nginx BIN]

The page is shown as a phone shows it (390 x 844 CSS pixels, device pixel ratio 3, touch)
unless a test says otherwise. In test mode (`?automation=1`) the page runs on the simulated
clock and answers the automation protocol of the headless game through
`window.reversiAutomation(line)`; the normal-mode test touches the page as a finger does and
looks at what it shows. Screenshots land in --out. With --nginx the site is served by nginx
(tools/nginx/make-config.py) with the info server behind it for the maker's API, as the site
is served online. The servers, the browser and the time budget are conftest.py's fixtures.
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (DESKTOP, PHONE, TABLET, Context, Failure, Game, InfoServer,  # noqa: E402,F401
                     require, wait_until)
from pngthumb import difference, read_png  # noqa: E402


# --- Where things are, without touching them -------------------------------------------------

def css_rect(obj, scale):
    """Where a scene object lies on the page, in CSS pixels, from its `rect` in the scene
    dump (screen pixels of the game, which fills a portrait phone's page at its pixel ratio).
    Found without touching anything."""
    require(obj and obj.get("rect"), f"no on-screen rectangle for {obj and obj.get('name')}")
    x, y, w, h = obj["rect"]
    return {"x": x / scale, "y": y / scale, "width": w / scale, "height": h / scale}


def centre(rect):
    return rect["x"] + rect["width"] / 2.0, rect["y"] + rect["height"] / 2.0


def require_layer_at(ctx, what, rect):
    """The accessible layer has an element over `rect` (CSS pixels), edge for edge within a
    pixel and a half: a screen reader's finger finds the button where it is drawn."""
    found = []

    def look():
        boxes = ctx.page.evaluate("""[...document.querySelectorAll('.a11y-item')].map((e) => {
          const b = e.getBoundingClientRect(); return [b.x, b.y, b.width, b.height]; })""")
        want = (rect["x"], rect["y"], rect["width"], rect["height"])
        found[:] = sorted(boxes, key=lambda b: sum(abs(p - q) for p, q in zip(b, want)))[:1]
        return bool(found) and all(abs(p - q) <= 1.5 for p, q in zip(found[0], want))

    ctx.game.wait_for(f"the layer's element over {what}", look, 10)


def check_installable(ctx):
    """The page links its web app manifest and a home-screen icon for iOS, and every icon
    they name loads at its stated size."""
    answer = ctx.page.send("Page.getAppManifest")
    require(answer.get("url", "").endswith("manifest.webmanifest"), f"no manifest linked: {answer.get('url')!r}")
    require(not answer.get("errors"), f"manifest errors: {answer.get('errors')}")
    manifest = json.loads(answer["data"])
    require(manifest.get("display") == "fullscreen" and manifest.get("orientation") == "portrait",
            f"display {manifest.get('display')}, orientation {manifest.get('orientation')}")
    icons = [(icon["src"], icon["sizes"]) for icon in manifest["icons"]]
    apple = ctx.page.evaluate("(document.querySelector('link[rel=apple-touch-icon]') || {}).href || null")
    require(apple, "no apple-touch-icon link")
    icons.append((apple, "180x180"))
    purposes = {icon.get("purpose", "any") for icon in manifest["icons"]}
    require({"any", "maskable"} <= purposes, f"icon purposes {purposes}")
    base = answer["url"]
    for src, sizes in icons:
        size = ctx.page.evaluate(
            "new Promise(done => { const i = new Image(); i.onload = () => done(i.naturalWidth + 'x' + "
            "i.naturalHeight); i.onerror = () => done(null); i.src = new URL(%s, %s).href; })"
            % (json.dumps(src), json.dumps(base)))
        require(size == sizes, f"icon {src}: {size}, the manifest says {sizes}")
    errors = ctx.page.send("Page.getInstallabilityErrors").get("installabilityErrors")
    require(not errors, f"Chromium would not install the page: {errors}")


def check_privacy_viewer(ctx):
    """The privacy page opens in the viewer's frame (sandboxed: it may neither navigate the
    game's page nor share its origin) and the viewer closes again. The maker's site is not
    reachable from a test machine, so the frame's address is checked, not its content; the
    security policy must let the frame through (a blocked one fails the test at its end)."""
    game = ctx.game
    require(game.tap("PrivacyButton")["hit"] == "PrivacyButton", "the privacy button took no touch")
    loads = game.wait_for("the viewer's page", lambda: [
        c for c in game.call({"cmd": "calls"})["calls"]
        if c["type"] == "webView" and c.get("action") == "load"], 10)
    frame = ctx.page.evaluate(
        "(f => f && {src: f.src, sandbox: f.getAttribute('sandbox') || ''})"
        "(document.querySelector('iframe'))")
    require(frame and frame["src"] == loads[-1]["url"] and "/privacy/" in frame["src"],
            f"the frame shows {frame}, the game loads {loads[-1]['url']}")
    for grant in ("allow-top-navigation", "allow-same-origin"):
        require(grant not in frame["sandbox"], f"the frame's sandbox grants {grant}")
    game.advance(1.5)
    ctx.shot("phone-privacy")
    require(game.tap("CloseButton")["hit"] == "CloseButton", "the viewer's close took no touch")
    game.advance(1.5)
    require(not game.object("VelmoCanvas")["canvas"], "the viewer stays open")


# The store's copy in IndexedDB under a key ({"text", "generation"}, or null), read from the page.
IDB_COPY = r"""
new Promise((done) => {
  const req = indexedDB.open('reversi-store');
  req.onerror = () => done(null);
  req.onsuccess = () => {
    const db = req.result;
    if (!db.objectStoreNames.contains('documents')) return done(null);
    const get = db.transaction('documents').objectStore('documents').get(%s);
    get.onsuccess = () => done(get.result || null);
    get.onerror = () => done(null);
  };
})
"""


def wait_for_title(game):
    game.wait_for("the title's start button",
                  lambda: game.active("StartButton") and not game.active("LoadingText"))


# --- A whole match ---------------------------------------------------------------------------

DIRECTIONS = [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (-1, 1), (1, -1), (1, 1)]


def stones_of(objects):
    stones = [0] * 64
    for o in objects:
        fields = o.get("fields", {})
        if "Stone" in fields and "No" in fields:
            stones[fields["No"]] = fields["Stone"]
    return stones


def captures(stones, cell):
    """How many black stones a white stone on `cell` turns (0: not a legal move)."""
    if stones[cell] != 0:
        return 0
    total = 0
    for dr, dc in DIRECTIONS:
        r, c, run = cell // 8 + dr, cell % 8 + dc, 0
        while 0 <= r < 8 and 0 <= c < 8 and stones[r * 8 + c] == 2:
            run += 1
            r += dr
            c += dc
        if run and 0 <= r < 8 and 0 <= c < 8 and stones[r * 8 + c] == 1:
            total += run
    return total


def play_match(ctx, stage="Stage3", at_end=None):
    """From stage select to the result screen; the player takes the legal cell that turns
    most. Every cell the game offers must be a legal move, and only those. `at_end(game)`,
    when given, takes the game from the match's end to its result screen. Returns the final
    stones and the score."""
    game = ctx.game
    game.advance(0.1)
    require(game.tap(stage)["hit"] == stage, f"{stage} did not take the touch")
    game.advance(0.05)
    moves = 0
    ended = False
    deadline = time.monotonic() + 300
    while time.monotonic() < deadline:
        state = game.state()
        if state.get("ResultMng.GameScene") is not None:
            if at_end and not ended:
                at_end(game)
                ended = True
            else:
                game.advance(2.1)
        elif state.get("GmMng.turn") is not True:
            game.advance(0.25)
            continue
        objects = game.scene()
        if any(o["name"] == "ResultScene" for o in objects):
            break
        stones = stones_of(objects)
        offered = sorted(o["fields"]["No"] for o in objects
                         if o["name"].startswith("Box") and o["collider"] is True and o["active"])
        if not offered:
            game.advance(0.25)
            continue
        legal = [c for c in range(64) if captures(stones, c) > 0]
        require(offered == legal, f"move {moves}: the board offers {offered}, the rules allow {legal}")
        best = max(legal, key=lambda c: (captures(stones, c), -c))
        hit = game.tap(f"Box{best}")
        require(hit["hit"] == f"Box{best}", f"Box{best} did not take the touch: {hit}")
        if moves == 6:
            game.advance(0.8)
            ctx.shot("phone-match")
        else:
            game.advance(0.8)
        after = stones_of(game.scene())
        require(after[best] == 1, f"move {moves}: no white stone on cell {best}")
        moves += 1
    else:
        raise Failure(f"the match did not end within 300 s ({moves} moves)")
    game.advance(0.5)
    objects = game.scene()
    stones = stones_of(objects)
    score = game.state()["GmMng.score"]
    require(score == [stones.count(1), stones.count(2)],
            f"score {score} against the board {stones.count(1)}:{stones.count(2)}")
    require(moves >= 20, f"only {moves} moves")
    return stones, score, moves


def row_text(stones):
    return ",".join("1" if s == 1 else "0" for s in stones)


# --- The tests -------------------------------------------------------------------------------

def test_title(ctx):
    """The title appears: loading first, then the start button once the start-up checks
    against the info server have handed over; at a phone and at a desktop viewport."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, platform="android")
    game = ctx.game
    wait_for_title(game)
    game.advance(1.0)
    require(game.active("TitleScene"), "no title screen")
    ctx.shot("phone-title")
    check_installable(ctx)
    check_privacy_viewer(ctx)
    # The start button's place from the scene dump is the point the normal-mode test
    # touches: the page must take a touch there as the start button's.
    x, y = centre(css_rect(game.object("StartButton"), PHONE[2]))
    hit = game.tap("StartButton")
    require(hit["hit"] == "StartButton", f"start button: {hit}")
    require(abs(hit["x"] - x) < 1 and abs(hit["y"] - y) < 1,
            f"the start button is touched at ({hit['x']}, {hit['y']}) CSS px, the scene puts it at ({x:.1f}, {y:.1f})")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)  # the title fades out under the menu
    ctx.shot("phone-start-menu")

    ctx.viewport(DESKTOP)
    ctx.open_game(seed=1)
    wait_for_title(game)
    game.advance(1.0)
    ctx.shot("desktop-title")
    game.tap("StartButton")
    game.advance(3.5)
    ctx.shot("desktop-start-menu")


def result_arrives_unscaled(ctx):
    """The end of a match to its result screen, given the page the time between the two: the
    result's first frame draws its screen-sized pictures from copies made ahead, not scaled
    in that frame (on a slow phone a frame several times longer than the rest)."""
    def at_end(game):
        game.advance(1.0)  # the end notice, the capture for the share
        wait_until("the result's copies", lambda: ctx.page.evaluate("webPlatform.copiesUnderway() === 0"), 30)
        before = ctx.page.evaluate("webPlatform.scaledDrawPixels")
        game.advance(1.1)
        require(game.active("ResultScene"), "no result screen 2.1 s after the match's end")
        scaled = ctx.page.evaluate("webPlatform.scaledDrawPixels") - before
        frame = PHONE[0] * PHONE[1] * PHONE[2] ** 2
        require(scaled < frame / 4,
                f"the result's first frames drew {scaled} pixels scaled (the frame has {frame})")
    return at_end


def test_match(ctx):
    """A whole match through the automation protocol, every move legal, merged on a win."""
    ctx.viewport(PHONE)
    ctx.seed_store({"setStageLv": 0, "setSaveMode": 1})
    ctx.open_game(seed=1, stage_select=1)
    stones, score, moves = play_match(ctx, at_end=result_arrives_unscaled(ctx))
    ctx.shot("phone-result")
    store = ctx.game.store()
    if score[0] > score[1]:
        require(store["ints"].get("recOpenCnt3") == score[0], f"recOpenCnt3: {store['ints']}")
        require(store["texts"].get("recOpenPoint3") == row_text(stones), "recOpenPoint3")
    print(f"match: {moves} moves, {score[0]}:{score[1]}")
    ctx.game.tap("MenuBtn")
    ctx.game.advance(1.0)
    ctx.shot("phone-stage-select")


def test_reload(ctx):
    """The progress of a won match is in localStorage and comes back after a reload."""
    ctx.viewport(PHONE)
    ctx.seed_store({"setStageLv": 0, "setSaveMode": 1})
    ctx.open_game(seed=1, stage_select=1)
    stones, score, _ = play_match(ctx)
    require(score[0] > score[1], f"the greedy player did not win level 0: {score}")
    before = ctx.game.store()
    require(before["ints"].get("recOpenCnt3") == score[0], "the win was not merged")
    saved = ctx.page.evaluate("localStorage.getItem('reversi.store')")
    require(saved and json.loads(saved)["texts"].get("recOpenPoint3") == row_text(stones),
            f"localStorage does not hold the merged progress: {str(saved)[:200]}")

    ctx.page.reload()
    ctx.wait_ready()
    ctx.game.advance(0.2)
    after = ctx.game.store()
    for kind in ("ints", "texts"):
        for key, value in before[kind].items():
            if key.startswith("recOpen"):
                require(after[kind].get(key) == value,
                        f"{key}: {value!r} before the reload, {after[kind].get(key)!r} after")
    opened = ctx.game.state()["DataMng.openPoint"][3]
    require(opened == [1 if s == 1 else 0 for s in stones], f"stage 3 after the reload: {opened}")
    ctx.shot("phone-stage-select-after-reload")


def thumb(page, clip=None):
    return read_png(page.thumbnail(clip))


def test_touch(ctx):
    """Normal mode: a real touch on the start button opens the start menu. The page offers
    no automation there, so what it shows is compared with the same screens in test mode:
    the place of the start button while loading and once ready, the title, the start menu."""
    ctx.viewport(PHONE)
    game = ctx.game
    ctx.open_game(seed=1, store_key="touch.reference")
    game.advance(0.02)
    require(game.active("LoadingText") and not game.active("StartButton"), "not loading at first")
    button = css_rect(game.object("StartButton"), PHONE[2])
    loading = thumb(ctx.page, button)
    wait_for_title(game)
    require(css_rect(game.object("StartButton"), PHONE[2]) == button, "the start button moved")
    game.advance(2.0)
    ready = thumb(ctx.page, button)
    title = thumb(ctx.page)
    game.tap("StartButton")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    menu = thumb(ctx.page)
    shown = difference(loading, ready)
    apart = difference(title, menu)
    require(shown > 8, f"the start button and the loading text look alike ({shown:.1f})")
    require(apart > 8, f"the start menu and the title look alike ({apart:.1f})")

    ctx.page.navigate(ctx.url("/"))
    require(ctx.page.evaluate("typeof window.reversiAutomation") == "undefined",
            "normal mode exposes the automation")

    def button_shown():
        now = thumb(ctx.page, button)
        return difference(now, ready) < difference(now, loading) / 3

    wait_until("the start button in normal mode", button_shown, 90)
    ctx.shot("phone-normal-title")
    x, y = centre(button)
    ctx.page.touch(x, y)

    def menu_shown():
        now = thumb(ctx.page)
        return now if difference(now, menu) < difference(now, title) / 3 else None

    wait_until("the start menu after the touch", menu_shown, 60)
    # The title fades out under the menu on the page's own clock, which a slow machine runs
    # behind real time: wait for the faded picture instead of a fixed pause.
    settled = []

    def faded():
        settled[:] = [thumb(ctx.page)]
        return difference(settled[0], menu) < apart / 4

    try:
        wait_until("the title to fade out under the menu", faded, 60)
    except Failure:
        raise Failure("the start menu in normal mode differs from test mode "
                      f"({difference(settled[0], menu):.1f} of {apart:.1f})")
    ctx.shot("phone-normal-start-menu")


NOTICES = [
    ("maintenance.json", "AlertMaintenance"),
    ("new-version.json", "AlertUpdate"),
    ("news.json", "AlertNews"),
    ("server-down.json", "AlertNetwork"),
]
PANELS = ["AlertNetwork", "AlertUpdate", "AlertMaintenance", "AlertNews", "AlertAtt"]


def shown_panel(game):
    objects = {o["name"]: o for o in game.scene()}
    frame = objects.get("AlertObj")
    if not frame or not frame["active"]:
        return None
    for name in PANELS:
        if name in objects and objects[name]["active"]:
            return name
    return None


def test_notices(ctx):
    """Each start-up notice shows against its info-server scenario, switched at run time."""
    ctx.viewport(PHONE)
    game = ctx.game
    for n, (scenario, panel) in enumerate(NOTICES):
        ctx.server.switch(os.path.join(ctx.args.scenarios, scenario))
        # A fresh store each time: the checks run as on a first start. The panels speak
        # Japanese on a Japanese phone and English elsewhere: both are shown.
        ctx.open_game(seed=1, platform="android", store_key=f"notices.{n}",
                      language="ja" if n % 2 == 0 else "en")
        shown = game.wait_for(f"a notice for {scenario}", lambda: shown_panel(game), 30)
        game.advance(0.5)
        require(shown == panel, f"{scenario}: {shown} shows, {panel} expected")
        require(game.state().get("Velmo.handOverCount", 0) == 0, f"{scenario}: handed over")
        texts = [o["text"] for o in game.scene()
                 if o["active"] and o.get("text") and f"/{panel}/" in o["path"]]
        japanese = any(ord(ch) > 0x3000 for text in texts for ch in text)
        require(texts and japanese == (n % 2 == 0), f"{scenario}: the panel says {texts}")
        ctx.shot(f"phone-notice-{scenario[:-5]}")
    # The server comes back: Retry reaches the title.
    ctx.server.switch(os.path.join(ctx.args.scenarios, "all-clear.json"))
    require(game.tap("Retry")["hit"] == "Retry", "Retry did not take the touch")
    wait_for_title(game)


def test_store(ctx):
    """A store document that does not parse is kept under a second key and logged, and the
    game starts over with a fresh store that it saves under the first key."""
    ctx.viewport(PHONE)
    key = "store.damaged"
    damaged = '{"ints": {"recOpenCnt3": 64'
    ctx.page.navigate(ctx.url("/appli/privacy/en/"))
    ctx.page.evaluate(f"localStorage.setItem({json.dumps(key)}, {json.dumps(damaged)}), true")
    ctx.open_game(seed=1, store_key=key)
    game = ctx.game
    wait_for_title(game)
    kept = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key + '.unreadable')})")
    require(kept == damaged, f"the unreadable document was not kept: {kept!r}")
    fresh = json.loads(ctx.page.evaluate(f"localStorage.getItem({json.dumps(key)})"))
    require(set(fresh) == {"ints", "texts"} and fresh["ints"].get("recOpenCnt3") == 0,
            f"the new store document: {str(fresh)[:200]}")
    lines = game.call({"cmd": "log"})["lines"]
    require(any(key + ".unreadable" in line for line in lines), f"not logged: {lines[-8:]}")


def page_path(page):
    """The page's path, or None while it is between two documents."""
    try:
        return page.evaluate("location.pathname")
    except Exception:  # noqa: BLE001 - each engine says "no document now" its own way
        return None


def test_back(ctx):
    """The browser's back on the title leaves the game as an app's back leaves the app: the
    quit hooks run, the store is saved, and the page goes back to the one before it, on an
    Android phone (whose back key quits the app) and on an iPhone alike. Elsewhere it is the
    game's back key: on an Android start menu it quits, and since a page cannot quit, the
    session ends and the title starts over, on the same page."""
    ctx.viewport(PHONE)
    game = ctx.game
    before = "/appli/privacy/en/"
    for platform in ("android", "ios"):
        ctx.page.navigate(ctx.url(before))
        key = f"back.{platform}"
        ctx.open_game(seed=1, platform=platform, store_key=key)
        wait_for_title(game)
        if platform == "android":
            game.tap("StartButton")
            game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
            lines = len(game.call({"cmd": "log"})["lines"])
            ctx.page.evaluate("history.back(), true")
            # popstate comes in its own task; the key is seen in the next frame.
            game.wait_for("a new session", lambda: game.active("LoadingText") or
                          len(game.call({"cmd": "log"})["lines"]) < lines, 10)
            wait_for_title(game)
            require(page_path(ctx.page) == "/", "the page left from the start menu")
            ctx.shot("phone-title-after-back")
        require(game.tap("PrivacyButton")["hit"] == "PrivacyButton", "the privacy button took no touch")
        game.advance(1.0)
        ctx.page.evaluate("history.back(), true")
        wait_until(f"{platform}: the page before the game", lambda: page_path(ctx.page) == before, 20)
        saved = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key)})")
        require(saved and "setUUIDmock" in saved, f"{platform}: the store was not saved on leaving: {saved!r}")


def test_viewer(ctx):
    """The page viewer is a sandboxed frame over the viewer's rectangle: it may run the page's
    scripts but never navigate the game's page or reach its storage; the game's own close
    control stays uncovered and closing removes the frame."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="viewer")
    game = ctx.game
    wait_for_title(game)
    game.tap("PrivacyButton")
    frames_js = "[...document.querySelectorAll('iframe')].map(f => ({sandbox: f.getAttribute('sandbox'), " \
                "shown: f.classList.contains('shown'), src: f.src, rect: f.getBoundingClientRect().toJSON()}))"
    frames = game.wait_for("the viewer's frame", lambda: [f for f in ctx.page.evaluate(frames_js) if f["shown"]], 10)
    require(len(frames) == 1, f"frames: {frames}")
    frame = frames[0]
    tokens = set((frame["sandbox"] or "").split())
    require("allow-scripts" in tokens, f"sandbox: {tokens}")
    for forbidden in ("allow-top-navigation", "allow-top-navigation-by-user-activation", "allow-same-origin"):
        require(forbidden not in tokens, f"the frame is allowed {forbidden}")
    require("privacy" in frame["src"], f"src: {frame['src']}")
    shows = [c for c in game.call({"cmd": "calls"})["calls"] if c["type"] == "webView" and c["action"] == "show"]
    require(shows, "no webView show recorded")
    scale = PHONE[2]  # the game fills the phone's page: screen pixels / device pixel ratio
    rect, show = frame["rect"], shows[-1]
    for key, value in (("x", show["x"]), ("y", show["y"]), ("width", show["w"]), ("height", show["h"])):
        require(abs(rect[key] - value / scale) < 1.5, f"frame {key} {rect[key]} vs the viewer's {value / scale}")
    close = game.object("CloseButton")
    require(close and close["active"] and close.get("rect"), f"close control: {close}")
    cx = (close["rect"][0] + close["rect"][2] / 2) / scale
    cy = (close["rect"][1] + close["rect"][3] / 2) / scale
    on_top = ctx.page.evaluate(f"document.elementFromPoint({cx}, {cy}).id")
    require(on_top == "game", f"the close control is covered by {on_top!r}")
    ctx.shot("phone-viewer")
    game.tap("CloseButton")
    game.wait_for("the frame to go", lambda: ctx.page.evaluate("document.querySelectorAll('iframe').length") == 0, 10)


def test_viewer_place(ctx):
    """The open viewer's frame lies over the viewer's rectangle after every change of the
    window that keeps the game's shape (the game moves and scales between its bands, the frame
    with it); a window that gives the title a new shape starts a new session, which leaves no
    frame behind."""
    ctx.viewport(DESKTOP)
    ctx.open_game(seed=1, store_key="viewer.place")
    game = ctx.game
    page = ctx.page
    wait_for_title(game)
    require(game.tap("PrivacyButton")["hit"] == "PrivacyButton", "the privacy button took no touch")
    game.wait_for("the viewer's frame", lambda: page.evaluate(
        "[...document.querySelectorAll('iframe')].some(f => f.classList.contains('shown'))"), 10)
    shows = [c for c in game.call({"cmd": "calls"})["calls"]
             if c["type"] == "webView" and c["action"] == "show"]
    require(shows, "no webView show recorded")
    show = shows[-1]
    frame_size = page.evaluate("webPlatform.frameSize()")
    # Windows of other sizes, each wider than tall: the same portrait game between bands.
    for width, height, ratio in ((1280, 800, 1), (1000, 700, 1), (1600, 900, 1.5), (900, 880, 2),
                                 (1280, 800, 1)):
        where = f"{width}x{height} at {ratio}"
        page.set_viewport(width, height, ratio, False)
        # The game's frame, letterboxed in the window: scaled to fit and centred. The page
        # lays itself out on the resize event, which comes after the new size.
        fw, fh = frame_size
        scale = min(width / fw, height / fh)
        x0, y0 = (width - fw * scale) / 2, (height - fh * scale) / 2
        want = {"x": x0 + show["x"] * scale, "y": y0 + show["y"] * scale,
                "width": show["w"] * scale, "height": show["h"] * scale}
        got_js = ("(f => f.getBoundingClientRect().toJSON())"
                  "([...document.querySelectorAll('iframe')].find(f => f.classList.contains('shown')))")

        def placed():
            got = page.evaluate(got_js)
            return all(abs(got[k] - want[k]) < 1.5 for k in ("x", "y", "width", "height"))
        try:
            wait_until(f"{where}: the frame over the viewer's rectangle", placed, 5)
        except Failure:
            raise Failure(f"{where}: the frame lies at {page.evaluate(got_js)}, the viewer's rectangle at {want}")
        require(page.evaluate("webPlatform.frameSize()") == frame_size,
                f"{where}: the game took the shape {page.evaluate('webPlatform.frameSize()')}")
    # Upright, the title starts a new session: the old session's frame goes with it.
    page.set_viewport(PHONE[0], PHONE[1], PHONE[2], True)
    wait_until("the upright frame", lambda: page.evaluate("webPlatform.frameSize()") != frame_size, 20)
    ctx.wait_ready()
    wait_until("the old frame gone", lambda: page.evaluate(
        "document.querySelectorAll('iframe').length") == 0, 10)


def test_rotate(ctx):
    """Turned sideways, a tablet shows the portrait game centred between bands, and a real
    touch lands where the game now draws its buttons; turned back, the game fills the page
    again. (A phone turned sideways shows its sign instead: engine_tests' sideways case.)"""
    width, height, ratio = TABLET
    ctx.page.set_viewport(width, height, ratio, True)
    ctx.open_game(seed=1, store_key="rotate")
    game = ctx.game
    wait_for_title(game)
    game.advance(1.0)
    button = centre(css_rect(game.object("StartButton"), ratio))

    def bands(shot):
        w, h, rows = shot
        column = lambda x: sum(sum(rows[y][x]) for y in range(h)) / (3.0 * h)
        return column(0), column(w // 2), column(w - 1)

    # The page lays the game out again on its resize event: look until it has, rather than
    # after a fixed pause a busy machine may not keep.
    def wait_for_bands(what, shown):
        seen = []

        def look():
            seen[:] = [bands(thumb(ctx.page))]
            return shown(*seen[0])

        try:
            game.wait_for(what, look, 10)
        except Failure:
            raise Failure(f"{what}: " + " ".join(f"{v:.0f}" for v in seen[0]))

    ctx.page.set_viewport(height, width, ratio, True)
    wait_for_bands("bands beside the game",
                   lambda left, middle, right: left < 8 and right < 8 and middle > 40)
    # The game keeps its size in its own pixels and is scaled into the new page's height.
    scale = min(height / width, width / height)
    x0 = (height - width * scale) / 2
    drawn = css_rect(game.object("StartButton"), ratio)
    require_layer_at(ctx, "the start button between bands",
                     {"x": x0 + drawn["x"] * scale, "y": drawn["y"] * scale,
                      "width": drawn["width"] * scale, "height": drawn["height"] * scale})
    ctx.page.touch(x0 + button[0] * scale, button[1] * scale)
    game.wait_for("the start menu after a touch on the turned page", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    ctx.shot("tablet-landscape-start-menu")

    ctx.page.set_viewport(width, height, ratio, True)
    wait_for_bands("no bands after turning back", lambda left, middle, right: left > 8 and right > 8)



def test_reshape(ctx):
    """Loaded sideways, a match in progress takes the upright shape once the phone is turned:
    no bands (the frame is the whole new page), the same board and turn, and the match plays
    on at the new shape."""
    width, height, ratio = PHONE
    ctx.page.set_viewport(height, width, ratio, True)
    ctx.open_game(seed=1, stage_select=1)
    game = ctx.game
    game.advance(0.1)
    sideways = ctx.page.evaluate("webPlatform.frameSize()")
    require(sideways[0] / sideways[1] < 0.6, f"a sideways start chose the frame {sideways}")
    require(game.tap("Stage0")["hit"] == "Stage0", "Stage0 did not take the touch")
    game.advance(0.5)

    def play_one():
        for _ in range(40):
            if game.state().get("GmMng.turn") is True:
                break
            game.advance(0.25)
        objects = game.scene()
        stones = stones_of(objects)
        legal = [c for c in range(64) if captures(stones, c) > 0]
        require(legal, "no legal move for the player")
        hit = game.tap(f"Box{legal[0]}")
        require(hit["hit"] == f"Box{legal[0]}", f"Box{legal[0]} did not take the touch: {hit}")
        game.advance(0.8)
        require(stones_of(game.scene())[legal[0]] == 1, f"no white stone on cell {legal[0]}")

    play_one()
    # The computer answers; then the board waits for the player, whatever time passes.
    game.wait_for("the player's turn", lambda: game.state().get("GmMng.turn") is True, 30)
    before = stones_of(game.scene())
    turn = game.state().get("GmMng.turn")

    ctx.page.set_viewport(width, height, ratio, True)
    want = [width * ratio, height * ratio]
    game.wait_for("the upright frame", lambda: ctx.page.evaluate("webPlatform.frameSize()") == want, 20)
    game.advance(0.05)
    require(game.active("MatchScene"), "the match is gone after turning")
    require(stones_of(game.scene()) == before, "the board changed on turning")
    require(game.state().get("GmMng.turn") == turn, "the turn changed on turning")
    # The board lies inside the page, the menu button at its top right.
    for name in ("Box0", "Box63", "MenuBtn"):
        r = css_rect(game.object(name), ratio)
        require(r["x"] >= 0 and r["x"] + r["width"] <= width + 0.5 and r["y"] >= 0
                and r["y"] + r["height"] <= height + 0.5, f"{name} at {r} leaves the {width}x{height} page")
    require_layer_at(ctx, "the menu button, upright", css_rect(game.object("MenuBtn"), ratio))
    w, h, rows = thumb(ctx.page)
    column = lambda x: sum(sum(rows[y][x]) for y in range(h)) / (3.0 * h)
    require(column(0) > 8 and column(w - 1) > 8, "bands beside the upright game")
    ctx.shot("phone-reshaped-match")
    play_one()


# Web Share as a phone offers it: files accepted; what reaches it is kept for the test.
FAKE_SHARE = """
Object.defineProperty(navigator, 'canShare', {configurable: true, value: (d) => !!(d && d.files)});
Object.defineProperty(navigator, 'share', {configurable: true, value: (d) => {
  window.sharedData = {text: d.text, url: d.url,
                       files: (d.files || []).map((f) => ({name: f.name, type: f.type, size: f.size}))};
  return Promise.resolve();
}});
"""


# The browser takes its time over every PNG it encodes for a canvas: 15 s more.
SLOW_PNG = """
const realToBlob = HTMLCanvasElement.prototype.toBlob;
HTMLCanvasElement.prototype.toBlob = function (done, ...rest) {
  window.pngsEncoding = (window.pngsEncoding || 0) + 1;
  return realToBlob.call(this, (blob) => setTimeout(() => { window.pngsEncoding--; done(blob); }, 15000), ...rest);
};
"""


def test_share(ctx, slow_png=False):
    """The result's share reaches the browser's Web Share with the screenshot as a PNG file.
    The automation's tap is no user gesture, as a share that comes after the touch's
    activation has run out: the page then offers its own share button, whose click shares.
    With `slow_png` the screenshot is still being encoded when the share is asked for: the
    share waits for its file and sends it whole."""
    ctx.viewport(PHONE)
    ctx.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_SHARE + (SLOW_PNG if slow_png else "")})
    ctx.seed_store({"setStageLv": 0, "setSaveMode": 1}, key="share")
    ctx.open_game(seed=1, stage_select=1, store_key="share", share="browser")
    game = ctx.game
    play_match(ctx)
    game.wait_for("the share button", lambda: game.active("ShareBtn"), 10)
    if slow_png:
        require(ctx.page.evaluate("window.pngsEncoding") == 1, "the screenshot is not being encoded at the share")
    game.tap("ShareBtn")
    game.advance(1.0)
    require(ctx.page.evaluate("window.sharedData === undefined"), "shared without a gesture")
    if slow_png:
        require(not ctx.page.evaluate("document.querySelector('#notice.shown button')"),
                "a share offered before its picture was written")
        wait_until("the screenshot", lambda: ctx.page.evaluate("window.pngsEncoding") == 0, 30)
    box = wait_until("the page's share button", lambda: ctx.page.evaluate(
        "(b => b && b.getBoundingClientRect().toJSON())(document.querySelector('#notice.shown button'))"), 10)
    require(box, "no share button offered once the gesture had run out")
    ctx.shot("phone-share-button")
    x, y = box["x"] + box["width"] / 2, box["y"] + box["height"] / 2
    for kind in ("mousePressed", "mouseReleased"):
        ctx.page.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
    shared = wait_until("the share", lambda: ctx.page.evaluate("window.sharedData || null"), 30)
    require(shared["text"] and shared["url"].startswith("https://"), f"shared {shared}")
    files = shared["files"]
    require(len(files) == 1 and files[0]["type"] == "image/png" and files[0]["size"] > 10000
            and files[0]["name"].endswith(".png"), f"shared files {files}")
    require(not game.active("ShareNotice"), "a notice over the system's share sheet")


def test_fingers(ctx):
    """Only the first finger counts: a second one that comes down and lifts on another button
    while the first still rests does nothing, and the first finger's touch goes through."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="fingers")
    game = ctx.game
    wait_for_title(game)
    start = centre(css_rect(game.object("StartButton"), PHONE[2]))
    privacy = centre(css_rect(game.object("PrivacyButton"), PHONE[2]))
    one = {"x": start[0], "y": start[1], "id": 1}
    two = {"x": privacy[0], "y": privacy[1], "id": 2}
    # The protocol's touchEnd names the fingers that lift.
    for kind, points in (("touchStart", [one]), ("touchStart", [one, two]), ("touchEnd", [two])):
        ctx.page.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
    game.advance(0.5)
    views = [c for c in game.call({"cmd": "calls"})["calls"] if c["type"] == "webView" and c.get("action") == "load"]
    require(not views and game.active("StartButton"), f"the second finger was taken: {views}")
    ctx.page.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": [one]})
    game.wait_for("the start menu from the first finger", lambda: game.active("StartScene"), 10)


# Counts what the page asks of Web Audio.
AUDIO_PROBE = """
window.audioProbe = {contexts: 0, sources: [], decoded: 0};
for (const C of [window.AudioContext, window.webkitAudioContext].filter(Boolean)) {
  const make = C.prototype.createBufferSource, decode = C.prototype.decodeAudioData;
  C.prototype.createBufferSource = function () {
    const node = make.call(this);
    const start = node.start;
    node.start = function () {
      audioProbe.sources.push({loop: node.loop, seconds: node.buffer.duration, loopStart: node.loopStart,
                               loopEnd: node.loopEnd, offset: arguments[1] || 0});
      return start.apply(node, arguments);
    };
    return node;
  };
  C.prototype.decodeAudioData = function (data, ok, bad) {
    return decode.call(this, data, (b) => { audioProbe.decoded++; ok(b); }, bad);
  };
}
const Real = window.AudioContext;
window.AudioContext = function () { audioProbe.contexts++; window.audioContextMade = new Real(); return window.audioContextMade; };
window.AudioContext.prototype = Real.prototype;
"""


def test_audio(ctx):
    """Normal mode: no sound before a gesture; the first touch starts Web Audio, and the
    start menu's music loops over exactly the clip's length (the whole buffer, or the stretch
    between its loop points when the file has a lead-in and a lead-out), starting where the
    loop starts, so it wraps without a gap."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="audio.reference")
    game = ctx.game
    wait_for_title(game)
    x, y = centre(css_rect(game.object("StartButton"), PHONE[2]))
    ctx.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": AUDIO_PROBE})
    ctx.page.navigate(ctx.url("/"))
    probe = lambda: ctx.page.evaluate("window.audioProbe")
    time.sleep(2.0)
    require(probe()["contexts"] == 0, f"audio before any gesture: {probe()}")
    ctx.page.touch(x, y)
    music = wait_until("the music", lambda: [s for s in probe()["sources"] if s["loop"]], 15)
    require(ctx.page.evaluate("audioContextMade.state") == "running", "the audio did not start")
    m = music[0]
    span = m["loopEnd"] - m["loopStart"] if m["loopEnd"] > 0 else m["seconds"]
    require(abs(span - 32.0) < 0.001 and m["loopEnd"] <= m["seconds"] and m["offset"] == m["loopStart"],
            f"the music loops {m['loopStart']}..{m['loopEnd']} s of a {m['seconds']} s buffer from "
            f"{m['offset']} s; its loop is 32 s")


def test_share_late(ctx):
    """The share of test_share, with the picture it shares slow to come."""
    test_share(ctx, slow_png=True)

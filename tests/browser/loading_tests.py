"""Browser tests of pictures under a phone's network (slow, failing requests) and of frames
drawn again only where they changed.

    python3 -m pytest loading_tests.py::test_retry --site DIR --info-server BIN --scenarios DIR --out DIR

The network is Chromium's own emulation on loopback (Network.emulateNetworkConditions) and
its request interception (the Fetch domain), which fails chosen requests as a dropped
network would. What the player sees in normal mode is compared with the same screens in
test mode, as in browser_tests.py; the page also counts the pictures a shown frame had to
leave out (webPlatform.missedDraws), which must stay 0.
"""
import base64
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_tests as bt  # noqa: E402
from browser_tests import PHONE, centre, css_rect, require, thumb, wait_for_title, wait_until  # noqa: E402
from pngthumb import difference, read_png  # noqa: E402


class Paused:
    """Pauses the page's requests whose addresses match `patterns` (Chromium's Fetch domain)
    and answers each as `answer(params)` says: "pass" lets it through, "fail" fails it as a
    dropped connection, "404" (or any status as a number) answers it with an empty body.
    Paused requests are answered whenever `serve()` runs, so every wait of a test calls it."""

    def __init__(self, page, patterns):
        self.page = page
        page.send("Fetch.enable", {"patterns": [{"urlPattern": p, "requestStage": "Request"} for p in patterns]})

    def answer(self, params):
        return "pass"

    def serve(self):
        self.page.send("Runtime.evaluate", {"expression": "0"})  # collects the events meanwhile
        events, self.page._events = self.page._events, []
        rest = []
        for event in events:
            if event["method"] != "Fetch.requestPaused":
                rest.append(event)
                continue
            request = event["params"]["requestId"]
            how = self.answer(event["params"])
            if how == "fail":
                self.page.send("Fetch.failRequest", {"requestId": request, "errorReason": "ConnectionFailed"})
            elif how == "404" or isinstance(how, int):
                code = 404 if how == "404" else how
                self.page.send("Fetch.fulfillRequest", {"requestId": request, "responseCode": code, "body": ""})
            else:
                self.page.send("Fetch.continueRequest", {"requestId": request})
        self.page._events[:0] = rest
        return False


class FailFirst(Paused):
    """Fails the first `times` requests whose address matches `pattern` and lets every later
    one through."""

    def __init__(self, page, pattern, times):
        super().__init__(page, [pattern])
        self.times = times
        self.failed = 0
        self.passed = 0

    def answer(self, params):
        if self.failed < self.times:
            self.failed += 1
            return "fail"
        self.passed += 1
        return "pass"


def navigate_serving(page, url, gate, seconds=120):
    """Loads `url` while answering the gate's paused requests (page.navigate would leave a
    request paused before the load event waiting forever)."""
    page.drop_events()
    page.send("Page.navigate", {"url": url})
    wait_until(f"{url} to load", lambda: gate.serve() or page.evaluate("document.readyState") == "complete",
               seconds)


def references(ctx, store_key):
    """The title and the start menu in test mode: the start button's place and looks while
    loading and once ready, the whole title and the whole start menu, the character button's
    place and looks."""
    game = ctx.game
    ctx.open_game(seed=1, store_key=store_key)
    game.advance(0.02)
    ref = {"button": css_rect(game.object("StartButton"), PHONE[2])}
    ref["loading"] = thumb(ctx.page, ref["button"])
    wait_for_title(game)
    game.advance(2.0)
    ref["ready"] = thumb(ctx.page, ref["button"])
    ref["title"] = thumb(ctx.page)
    game.tap("StartButton")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)
    ref["menu"] = thumb(ctx.page)
    ref["bramble"] = css_rect(game.object("BrambleBtn"), PHONE[2])
    ref["character"] = thumb(ctx.page, ref["bramble"])
    return ref


def wait_start_button(ctx, ref, seconds, serve=lambda: False):
    def shown():
        serve()
        now = thumb(ctx.page, ref["button"])
        return difference(now, ref["ready"]) < difference(now, ref["loading"]) / 3
    wait_until("the start button in normal mode", shown, seconds)


def missed_draws(ctx):
    return ctx.page.evaluate("webPlatform.missedDraws")


def test_retry(ctx):
    """The first two requests for the character button's picture fail: the page asks again
    after a pause, the start menu shows with the button, and no frame shows without it."""
    ctx.viewport(PHONE)
    ref = references(ctx, "retry.reference")
    ctx.page.send("Network.enable")
    # Every picture asked of the network anew: neither the browser's cache nor the service
    # worker's copy (the reference page left one) answers.
    ctx.page.send("Network.setCacheDisabled", {"cacheDisabled": True})
    ctx.page.send("Network.setBypassServiceWorker", {"bypass": True})
    gate = FailFirst(ctx.page, "*btn_character*", 2)
    navigate_serving(ctx.page, ctx.url("/"), gate)
    wait_start_button(ctx, ref, 90, gate.serve)
    ctx.page.touch(*centre(ref["button"]))

    def character_shown():
        gate.serve()
        now = thumb(ctx.page, ref["bramble"])
        return difference(now, ref["character"]) < 3

    wait_until("the character button after its failed requests", character_shown, 60)
    require(gate.failed == 2 and gate.passed >= 1,
            f"{gate.failed} requests failed, {gate.passed} went through")
    require(missed_draws(ctx) == 0, f"{missed_draws(ctx)} pictures left out of shown frames")
    ctx.shot("phone-retried-start-menu")


def test_ready(ctx):
    """Test mode is ready only when the pictures are in, a failed one included: its first
    request fails and the page answers only after asking again."""
    ctx.viewport(PHONE)
    gate = FailFirst(ctx.page, "*btn_character*", 1)
    navigate_serving(ctx.page, ctx.url("/", automation=1, seed=1, store_key="ready.retry"), gate)

    def ready():
        gate.serve()
        return ctx.page.evaluate("window.reversiReady === true")

    wait_until("window.reversiReady", ready, 90)
    require(gate.failed == 1 and gate.passed == 1,
            f"ready after {gate.failed} failed and {gate.passed} answered requests")
    require(ctx.page.evaluate("webPlatform.picturesPending()") == 0, "ready with pictures still to come")


def test_slow(ctx):
    """On a slow network (1.6 Mbit/s, 300 ms) a touch on the start button leaves the title
    whole until the start menu can show whole: no shown frame leaves out a picture."""
    ctx.viewport(PHONE)
    ref = references(ctx, "slow.reference")
    page = ctx.page
    page.send("Network.enable")
    page.send("Network.setCacheDisabled", {"cacheDisabled": True})
    page.send("Network.setBypassServiceWorker", {"bypass": True})  # a first visit
    page.send("Network.emulateNetworkConditions", {
        "offline": False, "latency": 300, "downloadThroughput": 200000, "uploadThroughput": 100000})
    page.navigate(ctx.url("/"), timeout=180)
    wait_start_button(ctx, ref, 180)
    pending = page.evaluate("webPlatform.picturesPending()")
    require(pending > 0, "every picture was in before the touch: the network was not slow")
    tapped = time.monotonic()
    page.touch(*centre(ref["button"]))
    apart = difference(ref["title"], ref["menu"])
    shots = []

    def menu_whole():
        now = thumb(page)
        shots.append(now)
        return difference(now, ref["menu"]) < apart / 8

    wait_until("the whole start menu", menu_whole, 120)
    print(f"the start menu was whole {time.monotonic() - tapped:.1f} s after the touch "
          f"({pending} pictures still to come at the touch)")
    require(missed_draws(ctx) == 0, f"{missed_draws(ctx)} pictures left out of shown frames")
    # Every frame seen after the touch is the title, the menu, or the one fading into the
    # other: each is nearer to one of them than the two are to each other.
    for i, seen in enumerate(shots):
        near = min(difference(seen, ref["title"]), difference(seen, ref["menu"]))
        require(near < apart * 0.6, f"frame {i} after the touch is neither title nor menu ({near:.1f} of {apart:.1f})")
    ctx.shot("phone-slow-start-menu")


def largest_difference(a, b):
    """The largest difference of one channel of one pixel of two same-sized pictures."""
    (wa, ha, ra), (wb, hb, rb) = a, b
    require((wa, ha) == (wb, hb), f"pictures of different sizes: {wa}x{ha} and {wb}x{hb}")
    return max(abs(x - y) for row_a, row_b in zip(ra, rb) for pa, pb in zip(row_a, row_b)
               for x, y in zip(pa, pb))


def test_redraw(ctx):
    """A frame drawn only where it differs from the last one looks exactly like the same
    frame drawn whole: through a match's moves (cells offered and no longer offered, stones
    turning, the score, the computer's turn)."""
    ctx.viewport(PHONE)
    game = ctx.game
    page = ctx.page
    ctx.open_game(seed=3, stage_select=1, store_key="redraw")
    # A picture drawn at one size frame after frame is drawn from a copy kept at that size,
    # which a frame drawn whole makes at once for what moves: without the copies both ways
    # draw every picture alike, to the pixel.
    page.evaluate("webPlatform.scaledCopies = false")
    game.wait_for("stage select", lambda: game.active("Stage3"), 10)
    game.advance(0.1)
    require(game.tap("Stage3")["hit"] == "Stage3", "Stage3 did not take the touch")

    def compare(when):
        parts_png = page.thumbnail(long_side=400)
        # A resize has the page draw the next frame whole (the canvas may have lost it).
        page.evaluate("window.dispatchEvent(new Event('resize')), true")
        whole_png = page.thumbnail(long_side=400)
        worst = largest_difference(read_png(parts_png), read_png(whole_png))
        if worst > 8:
            for name, data in (("parts", parts_png), ("whole", whole_png)):
                with open(os.path.join(ctx.args.out, f"redraw-{name}.png"), "wb") as f:
                    f.write(data)
        require(worst <= 8, f"{when}: drawn in parts it differs from whole by {worst}")

    compared = 0
    deadline = time.monotonic() + 240
    while compared < 15 and time.monotonic() < deadline:
        if game.state().get("GmMng.turn") is not True:
            game.advance(0.25)
            continue
        objects = game.scene()
        stones = bt.stones_of(objects)
        legal = [c for c in range(64) if bt.captures(stones, c) > 0]
        if not legal:
            game.advance(0.25)
            continue
        best = max(legal, key=lambda c: (bt.captures(stones, c), -c))
        require(game.tap(f"Box{best}")["hit"] == f"Box{best}", f"Box{best} did not take the touch")
        # Frame by frame through the stones' turning and the computer's answer.
        for step in range(30):
            game.advance(0.05)
            if step % 10 == 9:
                compared += 1
                compare(f"frame {step + 1} after a move ({compared} compared)")
    require(compared >= 15, f"only {compared} frames compared")
    require(missed_draws(ctx) == 0, f"{missed_draws(ctx)} pictures left out of shown frames")


def test_parts(ctx):
    """Every frame the canvas draws only where it changed equals, pixel for pixel, the same
    frame drawn whole (the page's own check, webPlatform.checkParts): through a match with its
    hints and opened-cell tint, stones turning, the computer's answers, the in-match menu
    opened and closed, and the phone's shape changed mid-match."""
    ctx.viewport(PHONE)
    ctx.seed_store({"setPutMode": 0, "setOpenMode": 0}, key="parts")
    ctx.open_game(seed=3, stage_select=1, store_key="parts", dev_open="3:30")
    game = ctx.game
    page = ctx.page
    # Pictures drawn from a kept scaled copy differ from the same picture filtered anew by a
    # little; the check compares the frames' drawing, not the copies'. A resize has the page
    # draw the next frame whole, so nothing drawn from a copy stays on the canvas.
    page.evaluate("webPlatform.scaledCopies = false, webPlatform.checkParts = true,"
                  " window.dispatchEvent(new Event('resize')), true")
    game.wait_for("stage select", lambda: game.active("Stage3"), 10)
    game.advance(0.1)
    require(game.tap("Stage3")["hit"] == "Stage3", "Stage3 did not take the touch")

    def checked():
        return page.evaluate("({frames: webPlatform.partsChecked.frames,"
                             " differing: webPlatform.partsChecked.differing})")

    def require_alike(when):
        seen = checked()
        if seen["differing"]:
            first = page.evaluate("webPlatform.partsChecked.first")
            for name in ("parts", "whole"):
                data = first[name]
                with open(os.path.join(ctx.args.out, f"parts-{name}.png"), "wb") as f:
                    f.write(base64.b64decode(data[data.index(",") + 1:]))
            require(False, f"{when}: frame {first['frame']} drawn in parts differs from the whole "
                           f"frame by up to {first['worst']} inside {first['box']} "
                           f"({seen['differing']} of {seen['frames']} frames)")

    def play(moves):
        made = 0
        deadline = time.monotonic() + 60
        while made < moves and time.monotonic() < deadline:
            if not game.active("MatchScene"):
                return made
            if game.state().get("GmMng.turn") is not True:
                game.advance(0.05)
                continue
            stones = bt.stones_of(game.scene())
            legal = [c for c in range(64) if bt.captures(stones, c) > 0]
            if not legal:
                game.advance(0.05)
                continue
            # The fewest stones turned: the match goes on for the moves asked for.
            best = min(legal, key=lambda c: (bt.captures(stones, c), c))
            require(game.tap(f"Box{best}")["hit"] == f"Box{best}", f"Box{best} did not take the touch")
            made += 1
            # Frame by frame through the turning and the computer's answer.
            for _ in range(30):
                game.advance(0.05)
        require(made == moves, f"only {made} of {moves} moves made")

    play(3)
    require_alike("the first moves")
    # Another screen over the match and back.
    require(game.tap("MenuBtn")["hit"] == "MenuBtn", "the menu button did not take the touch")
    for _ in range(10):
        game.advance(0.05)
    require(game.tap("No")["hit"] == "No", "the menu's No did not take the touch")
    for _ in range(10):
        game.advance(0.05)
    require_alike("the in-match menu")
    # A new shape mid-match; the frames after it are drawn in parts again.
    width, height, ratio = PHONE
    page.set_viewport(width + 22, height + 71, ratio, True)
    want = [(width + 22) * ratio, (height + 71) * ratio]
    game.wait_for("the new shape", lambda: page.evaluate("webPlatform.frameSize()") == want, 20)
    before = checked()["frames"]
    play(3)
    require_alike("after the new shape")
    seen = checked()
    require(seen["frames"] - before >= 20 and seen["frames"] >= 60,
            f"only {seen['frames']} frames drawn in parts were checked ({seen['frames'] - before} "
            "after the new shape)")
    require(missed_draws(ctx) == 0, f"{missed_draws(ctx)} pictures left out of shown frames")



def test_covered(ctx):
    """The title's picture and the sky above it together hide the start menu laid under them
    at the touch on start: those frames leave the menu out (so its pictures need not be in
    for the fade's first half second), and each of them equals, pixel for pixel, the same
    frame drawn with everything in it (webPlatform.checkParts), through the whole fade."""
    ctx.viewport(PHONE)  # taller than the title's picture: its sky shows above it
    ctx.open_game(seed=1, store_key="covered")
    game = ctx.game
    page = ctx.page
    wait_for_title(game)
    game.advance(2.0)
    page.evaluate("webPlatform.scaledCopies = false, webPlatform.checkParts = true,"
                  " window.dispatchEvent(new Event('resize')), true")
    game.advance(0.1)
    require(game.tap("StartButton")["hit"] == "StartButton", "the start button did not take the touch")
    before = page.evaluate("webPlatform.partsChecked.pictures")
    drawn = []
    for _ in range(60):  # the 0.5 s delay, the 2 s fade and a little after
        game.advance(0.05)
        drawn.append(page.evaluate("webPlatform.partsChecked.pictures"))
    seen = page.evaluate("webPlatform.partsChecked")
    if seen["differing"]:
        first = seen["first"]
        for name in ("parts", "whole"):
            data = first[name]
            with open(os.path.join(ctx.args.out, f"covered-{name}.png"), "wb") as f:
                f.write(base64.b64decode(data[data.index(",") + 1:]))
        require(False, f"frame {first['frame']} with hidden layers left out differs from the whole "
                       f"frame by up to {first['worst']} inside {first['box']}")
    # The delay's frames (the first eight after the touch) leave the menu's pictures out; the
    # fade's show them.
    require(max(drawn[:8]) <= before and max(drawn) >= before + 5,
            f"pictures drawn by the title {before}, the delay {drawn[:8]}, the fade up to "
            f"{max(drawn)}: the start menu under the title was drawn during the delay")
    require(game.active("StartScene"), "no start menu after the fade")

# The page's retry pauses on a fake clock: a pause is a timer the boot script sets on a
# promise's own resolve function (native code); such a timer is recorded and fires at once,
# every other timer keeps its time. What the page waited for comes out as window.pauses.
FAKE_PAUSES = """
(() => {
  const real = window.setTimeout.bind(window);
  const native = (fn) => /\\[native code\\]/.test(Function.prototype.toString.call(fn));
  // Set by the boot script itself: the frame that called this one.
  const fromBoot = () => /\\/boot(\\.[0-9a-f]+)?\\.js/.test((new Error().stack || '').split('\\n')[3] || '');
  window.pauses = [];
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn === 'function' && ms >= 100 && native(fn) && fromBoot()) {
      window.pauses.push(ms);
      return real(fn, 0, ...rest);
    }
    return real(fn, ms, ...rest);
  };
})();
"""


class Answers(Paused):
    """Answers the first requests for an address as the list says, in turn: "fail" (the
    connection dropped) or an HTTP status; later ones go through."""

    def __init__(self, page, pattern, answers):
        super().__init__(page, [pattern])
        self.answers = list(answers)
        self.asked = 0

    def answer(self, params):
        how = self.answers[self.asked] if self.asked < len(self.answers) else "pass"
        self.asked += 1
        return how


def test_pauses(ctx):
    """The page's own downloads (the resource table, the module) are asked for again after a
    pause of 0.5 s that doubles with each failure up to 16 s, for a dropped connection, a
    server error, a time-out or "too many"; a refusal (404, 403) ends the tries at once with
    the error line. Driven on a fake clock, a table of failures and the pauses each gives."""
    page = ctx.page
    ctx.viewport(PHONE)
    page.send("Network.enable")
    page.send("Network.setCacheDisabled", {"cacheDisabled": True})
    page.send("Network.setBypassServiceWorker", {"bypass": True})
    page.send("Page.addScriptToEvaluateOnNewDocument", {"source": FAKE_PAUSES})
    doubling = [500, 1000, 2000, 4000, 8000, 16000, 16000, 16000]
    table = "*assets/index.*.json*"
    module = "*reversi.*.wasm*"
    cases = [
        ("the table, dropped 8 times", table, ["fail"] * 8, None),
        ("the table, 503 twice", table, [503, 503], None),
        ("the table, 408 then 429 then 500", table, [408, 429, 500], None),
        ("the table, refused 404", table, [404], "HTTP 404"),
        ("the table, refused 403 after a drop", table, ["fail", 403], "HTTP 403"),
        ("the module, dropped 3 times", module, ["fail"] * 3, None),
        # A module that cannot stream is asked for once more, as bytes.
        ("the module, refused 404", module, [404, 404], "HTTP 404"),
    ]
    for what, pattern, answers, final in cases:
        gate = Answers(page, pattern, answers)
        navigate_serving(page, ctx.url("/", automation=1, seed=1, store_key="pauses"), gate)
        if final:
            wait_until(f"{what}: the error line", lambda: gate.serve() or page.evaluate("window.reversiError || ''"), 30)
            error = page.evaluate("window.reversiError")
            require(final in error, f"{what}: the error line reads {error!r}")
        else:
            wait_until(f"{what}: the game", lambda: gate.serve() or page.evaluate("window.reversiReady === true"), 60)
            require(not page.evaluate("window.reversiError || ''"), f"{what}: {page.evaluate('window.reversiError')}")
        pauses = page.evaluate("window.pauses")
        require(pauses == doubling[:len(pauses)], f"{what}: the page paused {pauses} ms")
        failed = sum(1 for a in answers if a == "fail" or (isinstance(a, int) and a >= 500) or a in (408, 429))
        if pattern == table:
            # One request a try; the preload link's request may meet the first answer.
            require(len(pauses) in (failed, failed - 1), f"{what}: {len(pauses)} pauses for {failed} failures")
        else:
            # A try of the module that cannot stream asks once more for its bytes.
            require(1 <= len(pauses) <= failed if failed else not pauses,
                    f"{what}: {len(pauses)} pauses for {failed} failures")
        require(gate.asked >= len(answers), f"{what}: asked {gate.asked} times, not {len(answers)}")
        page.send("Fetch.disable")


class Gate(Paused):
    """Pauses every start-up check request and answers it as `rule(question, count)` says:
    True lets it through, False fails it as a dropped connection. `question` is "country" or
    the form's Mode ("CommonInfo", "Property", "Nortification"); `count` is how many
    requests for the same question came before. `asked[question]` counts them and `order`
    lists them as they came."""

    QUESTIONS = ("country", "CommonInfo", "Property", "Nortification")

    def __init__(self, page, rule):
        super().__init__(page, ("*/appli/ipcheck_v2.php*", "*/appli/AppProperty/*"))
        self.rule = rule
        self.reset()

    def reset(self):
        self.asked = {q: 0 for q in self.QUESTIONS}
        self.order = []

    def answer(self, params):
        request = params["request"]
        if "ipcheck" in request["url"]:
            question = "country"
        else:
            form = dict(kv.split("=", 1) for kv in request.get("postData", "").split("&") if "=" in kv)
            question = form.get("Mode", "?")
        count = self.asked.get(question, 0)
        self.asked[question] = count + 1
        self.order.append(question)
        return "pass" if self.rule(question, count) else "fail"


def country_lines(game):
    return [line for line in game.call({"cmd": "log"})["lines"]
            if line.startswith("country_code: ") or line.startswith("LanguageSetting: ")]


def test_early(ctx):
    """The page asks the start-up checks' four questions side by side while the module
    downloads, and the game's requests take those answers instead of asking again: each
    question reaches the server once. Only once (a Retry asks the network anew); a failed
    early answer is never taken: the game asks that question again itself, and takes the
    early answers of the questions after it."""
    ctx.viewport(PHONE)
    game = ctx.game
    # The page asks them itself here: a service worker (one would take over after the first
    # start) asks them on its own, which site_tests.py's revisit case covers.
    ctx.page.send("Network.enable")
    ctx.page.send("Network.setBypassServiceWorker", {"bypass": True})

    def start(store_key, rule):
        gate.rule = rule
        gate.reset()
        navigate_serving(ctx.page, ctx.url("/", automation=1, seed=1, store_key=store_key, early_checks=1), gate)
        wait_until("window.reversiReady", lambda: gate.serve() or ctx.page.evaluate(
            "window.reversiReady === true && typeof window.reversiAutomation === 'function'"), 90)

    def title():
        game.wait_for("the title", lambda: gate.serve() or (
            game.active("StartButton") and not game.active("LoadingText")), 60)

    def asked(**more):
        return {q: 1 + more.get(q, 0) for q in Gate.QUESTIONS}

    # All answered: the page's questions are the game's, so none is asked twice; all four
    # went out before the first answer could have come back.
    gate = Gate(ctx.page, lambda q, n: True)
    start("early.all", gate.rule)
    title()
    require(gate.asked == asked(), f"the server was asked {gate.order}")
    require(not ctx.page.evaluate("webPlatform.earlyPending()"), "an early answer is still there to take")
    lines = country_lines(game)
    require(len(lines) == 1 and lines[0].startswith("country_code: "), f"log {lines}")

    # The early common-info request is dropped: the game asks it again itself, after the
    # four early ones, and takes the early answers after it.
    start("early.dropped", lambda q, n: not (q == "CommonInfo" and n == 0))
    title()
    require(gate.asked == asked(CommonInfo=1) and gate.order[-1] == "CommonInfo",
            f"after a dropped early request the server was asked {gate.order}")

    # The game's own common-info request fails too, so the checks end on the no-network
    # notice; its Retry asks the network anew.
    start("early.once", lambda q, n: not (q == "CommonInfo" and n < 2))
    shown = game.wait_for("the no-network notice", lambda: gate.serve() or bt.shown_panel(game), 60)
    require(shown == "AlertNetwork", f"{shown} shows after a failed check")
    lines = country_lines(game)
    require(gate.asked["country"] == 1 and len(lines) == 1 and lines[0].startswith("country_code: "),
            f"{gate.asked['country']} country requests for the first checks, log {lines}")
    require(not ctx.page.evaluate("webPlatform.earlyPending()"), "an early answer is still there to take")
    require(game.tap("Retry")["hit"] == "Retry", "Retry did not take the touch")
    title()
    lines = country_lines(game)
    require(gate.asked["country"] == 2 and len(lines) == 2 and lines[1].startswith("country_code: "),
            f"Retry: {gate.asked['country']} country requests in all, log {lines}")
    # Everything after the Retry came from the network: each form question once more.
    require(gate.asked == asked(country=1, CommonInfo=2, Property=1, Nortification=1),
            f"after the Retry the server was asked {gate.order}")

    # The early country request fails: the game asks the network itself and gets the country,
    # then takes the three early form answers.
    start("early.failed", lambda q, n: not (q == "country" and n == 0))
    title()
    lines = country_lines(game)
    require(gate.asked == asked(country=1) and gate.order[-1] == "country"
            and len(lines) == 1 and lines[0].startswith("country_code: "),
            f"after a failed early request the server was asked {gate.order}, log {lines}")


def check_outcome(game):
    """What the start-up checks leave behind once they rest: the panel shown (or the
    title), the game's log lines of the checks (times left out) and its flags."""
    def rested():
        panel = bt.shown_panel(game)
        if panel:
            return panel
        return "title" if game.active("StartButton") and not game.active("LoadingText") else None
    def checks_lines():
        return [line for line in game.call({"cmd": "log"})["lines"]
                if not line.startswith("Resources") and "picture" not in line]
    shown = game.wait_for("the checks to rest", rested, 60)
    game.advance(0.5)
    # At rest the checks say nothing more: the log is read once it stays the same over a
    # while of game and real time (an answer on a busy machine may come late).
    lines = checks_lines()
    for _ in range(20):
        time.sleep(0.2)
        game.advance(0.3)
        again = checks_lines()
        if again == lines and rested() == shown:
            break
        lines = again
        shown = game.wait_for("the checks to rest", rested, 60)
    state = {k: v for k, v in game.state().items() if not k.endswith("Time") and "time" not in k.lower()}
    return shown, lines, state


def test_early_same(ctx):
    """For every scenario of the info server, the start-up checks end the same way whether
    the page asked their questions early or not: the same notice or title, the same log
    lines and the same flags."""
    ctx.viewport(PHONE)
    ctx.page.send("Network.enable")
    ctx.page.send("Network.setBypassServiceWorker", {"bypass": True})
    game = ctx.game
    scenarios = sorted(n for n in os.listdir(ctx.args.scenarios) if n.endswith(".json"))
    try:
        for n, scenario in enumerate(scenarios):
            ctx.server.switch(os.path.join(ctx.args.scenarios, scenario))
            outcomes = []
            for early in (0, 1):
                ctx.open_game(seed=1, platform="android", store_key=f"early-same.{n}.{early}", early_checks=early)
                outcome = check_outcome(game)
                # A notice's Retry asks the network again, early answers or not. The notice
                # rests on the screen until the Retry's checks have started, so they are
                # waited for before the checks' rest is: else how far the Retry's questions
                # had come would be taken for where they end.
                if game.active("Retry"):
                    said = len(game.call({"cmd": "log"})["lines"])
                    require(game.tap("Retry")["hit"] == "Retry", f"{scenario}: Retry did not take the touch")
                    game.wait_for(f"{scenario}: the Retry's checks", lambda: not bt.shown_panel(game) or len(
                        game.call({"cmd": "log"})["lines"]) > said, 30)
                    outcome += check_outcome(game)
                outcomes.append(outcome)
                if early:
                    require(not ctx.page.evaluate("webPlatform.earlyPending()"),
                            f"{scenario}: an early answer is still there to take")
            require(len(outcomes[0]) == len(outcomes[1]), f"{scenario}: a Retry only one way: {outcomes}")
            for what, a, b in zip(("the screen", "the log", "the flags") * 2, *outcomes):
                require(a == b, f"{scenario}: {what} differs without and with early answers:\n  {a}\n  {b}")
    finally:
        ctx.server.switch(os.path.join(ctx.args.scenarios, "all-clear.json"))


def test_download(ctx):
    """The module's download is asked for again when the network breaks it off: its first
    three requests fail (the page's preload among them), the loading sign says it waits for
    the network meanwhile, and the game starts once a request goes through. The resource
    table the same. A server's refusal (404) ends it at once with the page's error line,
    instead of asking for ever."""
    ctx.viewport(PHONE)
    ctx.page.send("Network.enable")
    ctx.page.send("Network.setCacheDisabled", {"cacheDisabled": True})
    ctx.page.send("Network.setBypassServiceWorker", {"bypass": True})
    for pattern, times in (("*reversi.*.wasm*", 3), ("*assets/index.*.json*", 2)):
        gate = FailFirst(ctx.page, pattern, times)
        navigate_serving(ctx.page, ctx.url("/", automation=1, seed=1, store_key="download.retry"), gate)
        noted = False

        def ready():
            nonlocal noted
            gate.serve()
            noted = noted or ctx.page.evaluate("document.getElementById('loading-note').classList.contains('shown')")
            return ctx.page.evaluate("window.reversiReady === true || !!window.reversiError")

        wait_until(f"the game after failed requests for {pattern}", ready, 90)
        require(not ctx.page.evaluate("window.reversiError || ''"),
                f"{pattern}: {ctx.page.evaluate('window.reversiError')}")
        require(gate.failed == times and gate.passed >= 1,
                f"{pattern}: {gate.failed} requests failed, {gate.passed} went through")
        require(noted, f"{pattern}: the loading sign never said it waits for the network")
        require(not ctx.page.evaluate("document.getElementById('loading-note').classList.contains('shown')"),
                f"{pattern}: the waiting line stays after the game started")
        ctx.game.wait_for("the title", lambda: gate.serve() or ctx.game.active("StartButton"), 60)

    class Refuse(Paused):
        refused = 0

        def answer(self, params):
            self.refused += 1
            return "404"

    refuse = Refuse(ctx.page, ["*reversi.*.wasm*"])
    navigate_serving(ctx.page, ctx.url("/", automation=1, seed=1, store_key="download.refused"), refuse)
    wait_until("the page's error line", lambda: refuse.serve() or ctx.page.evaluate("!!window.reversiError"), 30)
    time.sleep(2.0)
    refuse.serve()
    error = ctx.page.evaluate("window.reversiError")
    require("HTTP 404" in error, f"the error line reads {error!r}")
    require(refuse.refused <= 2, f"{refuse.refused} requests for a module the server refuses")

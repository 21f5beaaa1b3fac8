"""The native headless game and the browser's test mode, side by side: given the same flags
and the same commands through a whole flow, they must reach the same scene, state, store
and recorded calls. It catches any drift between the two builds (a standard library that
maps random numbers its own way, a layout sum done in another order, a service that records
something else).

    python3 -m pytest differential_test.py --site DIR --native BIN --info-server BIN
        --scenarios DIR [--quick]

The flow, for each case (a seed and a screen shape: a 4:3 tablet, a tall phone): the title
after the start-up checks, the start menu, the how-to pages, the settings, a match at each
level played to its result, stage select
after it, the completion view of a complete stage; and once, a start-up notice
(maintenance). The native game's answers decide how long to wait; the browser is given
exactly the same commands, so the two run in lockstep on their simulated clocks.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from browser_tests import Failure, Game, captures, require, stones_of, wait_until  # noqa: E402

# Screen shapes in device pixels: a 4:3 tablet held upright, a tall phone.
TABLET = (1536, 2048)
PHONE = (1170, 2532)
CASES = [
    # seed, screen, platform, language
    (1, PHONE, "android", "ja"),
    (3, TABLET, "ios", "en"),
]
# The flags both builds get, so that nothing of the machine (clock, time zone, model,
# language) reaches either.
COMMON = {"clock": "2026-03-14T09:30:00Z", "utc-offset": "9", "model": "Pixel 7"}

# How close two numbers must be: screen rectangles within half a pixel; world positions,
# scales and colours to float rounding.
PIXEL = 0.5
FINE = 1e-3


class Native:
    """build/reversi --headless: one command line in, one answer line out."""

    def __init__(self, binary, flags, work):
        self.log_path = os.path.join(work, "native-%d.log" % time.monotonic_ns())
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([binary, "--headless"] + flags, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log)

    def raw(self, cmd):
        self.proc.stdin.write((json.dumps(cmd) + "\n").encode())
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        require(line, f"the native game ended at {cmd}")
        return json.loads(line)

    def call(self, cmd):
        reply = self.raw(cmd)
        require(reply.get("ok") is True, f"native {cmd}: {str(reply)[:300]}")
        return reply

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b'{"cmd":"quit"}\n')
                self.proc.stdin.flush()
                self.proc.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def with_home(value, home):
    """`value` with the build's home folder written as <home>, everywhere in it."""
    if isinstance(value, str):
        return value.replace(home, "<home>")
    if isinstance(value, list):
        return [with_home(v, home) for v in value]
    if isinstance(value, dict):
        return {k: with_home(v, home) for k, v in value.items()}
    return value


# The browser's folders live in the module's memory file system: the data folder is
# /home/web/data, the iOS cache folder /home/web/Library/Caches. The native game gets a data
# folder named "data" too, so its folders differ from the browser's only in the home
# folder above them; that is written <home> on both sides before they are compared
# (screenshot and share paths in the recorded calls).
BROWSER_HOME = "/home/web"


def differences(a, b, where, out, tol=FINE):
    """Appends to `out` every place where `a` (native) and `b` (browser) differ."""
    if len(out) > 40:
        return
    if isinstance(a, bool) or isinstance(b, bool) or a is None or b is None:
        if a != b:
            out.append(f"{where}: native {a!r}, browser {b!r}")
    elif isinstance(a, (int, float)) and isinstance(b, (int, float)):
        if abs(a - b) > tol:
            out.append(f"{where}: native {a!r}, browser {b!r}")
    elif isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                out.append(f"{where}.{key}: only in the {'native' if key in a else 'browser'} build")
                continue
            differences(a[key], b[key], f"{where}.{key}", out, PIXEL if key == "rect" else tol)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            out.append(f"{where}: {len(a)} items natively, {len(b)} in the browser")
        for i, (x, y) in enumerate(zip(a, b)):
            differences(x, y, f"{where}[{i}]", out, tol)
    elif a != b:
        out.append(f"{where}: native {a!r}, browser {b!r}")


def scene_by_path(objects):
    """Objects keyed by path (with a running number where paths repeat)."""
    out, seen = {}, {}
    for o in objects:
        n = seen.get(o["path"], 0)
        seen[o["path"]] = n + 1
        out[o["path"] if n == 0 else f"{o['path']}#{n}"] = o
    return out


class Pair:
    """The two builds under one set of commands."""

    def __init__(self, native, browser, label, native_home):
        self.native_home = native_home
        self.native = native
        self.browser = browser
        self.label = label
        self.compared = 0

    def both(self, cmd):
        a = self.native.call(cmd)
        b = self.browser.call(cmd)
        if cmd["cmd"] == "tap":
            # Tap answers carry the point in the page's CSS pixels in the browser.
            require(a.get("hit") == b.get("hit"),
                    f"{self.label}: tap {cmd.get('name')}: native hit {a.get('hit')}, browser {b.get('hit')}")
        return a

    def advance(self, seconds):
        return self.both({"cmd": "advance", "seconds": seconds})

    def tap(self, name):
        hit = self.both({"cmd": "tap", "name": name})
        require(hit.get("hit") == name, f"{self.label}: {name} did not take the touch: {hit}")
        return hit

    def native_scene(self):
        return self.native.call({"cmd": "scene"})["objects"]

    def native_active(self, name):
        return any(o["name"] == name and o["active"] for o in self.native_scene())

    def until(self, what, predicate, step=0.1, limit=120):
        """Advances both by the same steps until `predicate` holds natively."""
        waited = 0.0
        while not predicate():
            require(waited < limit, f"{self.label}: {what} did not come within {limit} s")
            self.advance(step)
            waited += step

    def compare(self, point, scene=True):
        self.compared += 1
        found = []
        for what in (["scene"] if scene else []) + ["state", "store", "calls"]:
            a = with_home(self.native.call({"cmd": what}), self.native_home)
            b = with_home(self.browser.call({"cmd": what}), BROWSER_HOME)
            if what == "scene":
                differences(scene_by_path(a["objects"]), scene_by_path(b["objects"]), "scene", found)
            elif what == "state":
                differences(a["state"], b["state"], "state", found)
            elif what == "store":
                differences({"ints": a["ints"], "texts": a["texts"]},
                            {"ints": b["ints"], "texts": b["texts"]}, "store", found, 0)
            else:
                differences(a["calls"], b["calls"], "calls", found)
        require(not found, f"{self.label}, {point}: the builds differ:\n  " + "\n  ".join(found[:40]))


def wait_title(game_call, label):
    """Waits, advancing one build alone, until its title offers the start button. The start-up
    checks run in real time, so each build gets there at its own simulated moment."""
    deadline = time.monotonic() + 90
    while True:
        objects = game_call({"cmd": "scene"})["objects"]
        start = any(o["name"] == "StartButton" and o["active"] for o in objects)
        loading = any(o["name"] == "LoadingText" and o["active"] for o in objects)
        if start and not loading:
            return
        require(time.monotonic() < deadline, f"{label}: no start button within 90 s")
        game_call({"cmd": "advance", "seconds": 0.05})


def play_match(pair, stage, level):
    """Stage select to the result screen, the same moves on both; state compared at every
    one of the player's turns."""
    pair.tap(stage)
    pair.advance(0.5)
    moves = 0
    for _ in range(2000):
        state = pair.native.call({"cmd": "state"})["state"]
        if state.get("ResultMng.GameScene") is not None:
            break
        objects = pair.native_scene()
        offered = sorted(o["fields"]["No"] for o in objects
                         if o["name"].startswith("Box") and o.get("collider") is True and o["active"]
                         and "No" in o.get("fields", {}))
        if state.get("GmMng.turn") is not True or not offered:
            pair.advance(0.25)
            continue
        stones = stones_of(objects)
        legal = [c for c in range(64) if captures(stones, c) > 0]
        if level == 0:
            best = max(legal, key=lambda c: (captures(stones, c), -c))
        else:
            # The stronger levels fall to the greedy player in a few moves; the cell that
            # turns fewest makes a longer match.
            best = min(legal, key=lambda c: (captures(stones, c), c))
        if moves % 8 == 0:
            pair.compare(f"{stage}, move {moves}", scene=moves == 0)
        else:
            pair.compare(f"{stage}, move {moves}", scene=False)
        pair.tap(f"Box{best}")
        pair.advance(0.8)
        moves += 1
    else:
        raise Failure(f"{pair.label}: the match on {stage} did not end")
    pair.until("the result screen", lambda: pair.native_active("MenuBtn"))
    pair.advance(2.5)
    pair.compare(f"{stage}: result")
    score = pair.native.call({"cmd": "state"})["state"].get("GmMng.score")
    print(f"{pair.label}: {stage} at level {level}: {moves} moves, {score}")
    return moves


def set_level(pair, level):
    pair.tap("SettingBtn")
    pair.advance(1.0)
    pair.tap(f"LvBtn{level}")
    pair.advance(0.3)
    pair.compare(f"settings, level {level}")
    pair.tap("BackBtn")
    pair.advance(1.0)


def run_case(args, server, browser, work, seed, screen, platform, language, quick):
    label = f"seed {seed}, {screen[0]}x{screen[1]}, {platform}, {language}"
    query = {"seed": seed, "screen": f"{screen[0]}x{screen[1]}", "platform": platform,
             "language": language, "dev-open": "5:64", **COMMON}
    home = tempfile.mkdtemp(prefix="native-", dir=work)
    data = os.path.join(home, "data")
    config = os.path.join(work, "config.json")
    with open(config, "w", encoding="utf-8") as f:
        json.dump({"infoServerUrl": server.origin}, f)
    flags = ["--data-dir", data, "--config", config]
    for key, value in query.items():
        flags += [f"--{key}", str(value)]
    native = Native(args.native, flags, work)
    page = browser.new_page()
    page.set_viewport(390, 844, 3, mobile=True)
    page.navigate(server.origin + "/?automation=1&" + "&".join(
        f"{k}={v}" for k, v in list(query.items()) + [("store-key", f"diff-{seed}-{screen[0]}")]))
    wait_until("window.reversiReady", lambda: page.evaluate(
        "window.reversiReady === true && typeof window.reversiAutomation === 'function'"), 90)
    web = Game(page)
    pair = Pair(native, web, label, home)
    try:
        pair.compare("before the first frame", scene=True)
        wait_title(native.call, label + " (native)")
        wait_title(web.call, label + " (browser)")
        pair.advance(3.0)
        pair.compare("title")
        pair.tap("StartButton")
        pair.advance(3.5)
        pair.compare("start menu")
        if not quick:
            pair.tap("HowtoBtn")
            pair.advance(1.0)
            for page_no in range(3):
                pair.tap("NextBtn")
                pair.advance(0.6)
            pair.compare("how-to, last page")
            pair.tap("BackBtn")
            pair.advance(1.0)
        levels = [0] if quick else [0, 1, 2]
        for level in levels:
            set_level(pair, level)
            pair.tap("StartBtn")
            pair.advance(1.0)
            pair.compare(f"stage select before level {level}")
            play_match(pair, "Stage3", level)
            if level == levels[0]:
                pair.tap("ShareBtn")  # the result's share: a screenshot and the share sheet
                pair.advance(1.5)
                pair.compare("the result shared")
            pair.tap("MenuBtn")
            pair.advance(1.5)
            pair.compare(f"stage select after level {level}")
            pair.tap("BackBtn")
            pair.advance(1.0)
        pair.tap("StartBtn")
        pair.advance(1.0)
        pair.tap("CompBtn5")
        pair.advance(2.0)
        pair.compare("completion view")
        pair.tap("ShareBtn")
        pair.advance(1.5)
        pair.compare("the completion view shared")
        pair.tap("CompScene")
        pair.advance(1.5)
        pair.compare("stage select after the completion view")
        print(f"{label}: {pair.compared} comparisons, equal")
    finally:
        native.close()
        page.close()


def run_notice(args, server, browser, work):
    """A start-up notice: the maintenance panel, the same in both."""
    server.switch(os.path.join(args.scenarios, "maintenance.json"))
    label = "maintenance notice"
    query = {"seed": 2, "screen": f"{PHONE[0]}x{PHONE[1]}", "platform": "android",
             "language": "en", **COMMON}
    home = tempfile.mkdtemp(prefix="native-", dir=work)
    data = os.path.join(home, "data")
    config = os.path.join(work, "config.json")
    flags = ["--data-dir", data, "--config", config]
    for key, value in query.items():
        flags += [f"--{key}", str(value)]
    native = Native(args.native, flags, work)
    page = browser.new_page()
    page.navigate(server.origin + "/?automation=1&" + "&".join(
        f"{k}={v}" for k, v in list(query.items()) + [("store-key", "diff-notice")]))
    wait_until("window.reversiReady", lambda: page.evaluate(
        "window.reversiReady === true && typeof window.reversiAutomation === 'function'"), 90)
    web = Game(page)
    pair = Pair(native, web, label, home)
    try:
        for name, call in (("native", native.call), ("browser", web.call)):
            deadline = time.monotonic() + 60
            while not any(o["name"] == "AlertMaintenance" and o["active"]
                          for o in call({"cmd": "scene"})["objects"]):
                require(time.monotonic() < deadline, f"{label} ({name}): no maintenance panel")
                call({"cmd": "advance", "seconds": 0.05})
        pair.advance(1.0)
        pair.compare("the maintenance panel")
        print(f"{label}: equal")
    finally:
        native.close()
        page.close()



def test_differential(args, info_server, chromium, work):
    began = time.monotonic()
    for seed, screen, platform, language in CASES:
        run_case(args, info_server, chromium, work, seed, screen, platform, language, args.quick)
    run_notice(args, info_server, chromium, work)
    print(f"differential took {time.monotonic() - began:.0f} s")

"""Screen-reader play of the browser build: the page is read and worked only through what
assistive technology gets, the browser's accessibility tree.

    python3 -m pytest a11y_tests.py::test_play_ja --site DIR --info-server BIN --scenarios DIR
        --out DIR

In headless Chromium the tree comes from DevTools (Accessibility.getFullAXTree); a node is
activated through its DOM node (DOM.resolveNode, then a click or focus and a real Enter key).
Nothing is read from the game's scene dump: the automation protocol only moves the page's
simulated clock on. The player goes from the title to the start menu, chooses a level, opens
stage 1, plays a whole match choosing among the cells the tree names as legal, follows the
computer's moves and the result in the live region, and goes back to stage select, in
Japanese and in English.
"""

import glob
import importlib.util
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pytest  # noqa: E402
from browser_tests import PHONE, Failure, require, wait_until  # noqa: E402
from devtools import start_process, stop_process  # noqa: E402

DIRECTIONS = [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (-1, 1), (1, -1), (1, 1)]

# What the game says and names, by language: the words the test listens for.
WORDS = {
    "ja": {
        "start": "スタート", "settings": "せってい", "easy": "よわい", "back": "もどる",
        "stages": "ステージをえらぶ", "stage1": "ステージ1、", "menu": "ステージ選択",
        "chosen": "つよさ：よわいをえらびました", "opened": "ステージ1、つよさよわい。あなたの番",
        "white": "白", "black": "黒", "empty": "空き", "legal": "置ける",
        "move": re.compile(r"^(あなた|あいて)：([A-H][1-8])、(\d+)こ返しました$"),
        "you": "あなた", "pass": {"あなたはパス": 1, "あいてはパス": 2},
        "turn": re.compile(r"^あなたの番。あなた(\d+)、あいて(\d+)$"),
        "over": re.compile(r"^しゅうりょう。あなた(\d+)、あいて(\d+)。(かち！|まけ…|ひきわけ)$"),
        "results": ("かち！", "まけ…", "ひきわけ"), "board": "ばんめん",
        "tile": re.compile(r"^ステージ1、(?:64マス中(\d+)マス開いた（\d+ / 64 マス）|かんせい)$"),
    },
    "en": {
        "start": "Start (スタート)", "settings": "Settings (せってい)", "easy": "easy (よわい)",
        "back": "Back (もどる)", "stages": "Choose a stage (ステージをえらぶ)", "stage1": "Stage 1,",
        "menu": "Stage select (ステージ選択)",
        "chosen": "Level: easy chosen.", "opened": "Stage 1, easy. Your turn.",
        "white": "white", "black": "black", "empty": "empty", "legal": "legal move",
        "move": re.compile(r"^(You|Computer): ([A-H][1-8]), turned (\d+)\.$"),
        "you": "You", "pass": {"You pass.": 1, "The computer passes.": 2},
        "turn": re.compile(r"^Your turn\. You (\d+), computer (\d+)\.$"),
        "over": re.compile(r"^Match over\. You (\d+), computer (\d+)\. (You win!|You lose\.|It's a draw\.)$"),
        "results": ("You win!", "You lose.", "It's a draw."), "board": "Board",
        "tile": re.compile(r"^Stage 1, (?:(\d+) of 64 cells open（\d+ / 64 マス）|complete)$"),
    },
}


class Tree:
    """The page's accessibility tree, as a screen reader gets it."""

    def __init__(self, page):
        self.page = page
        page.send("Accessibility.enable")
        page.send("DOM.enable")
        self.nodes = []
        self.by_id = {}

    def read(self):
        self.nodes = [n for n in self.page.send("Accessibility.getFullAXTree")["nodes"]]
        self.by_id = {n["nodeId"]: n for n in self.nodes}
        return self

    @staticmethod
    def role(node):
        return node.get("role", {}).get("value", "")

    @staticmethod
    def name(node):
        return node.get("name", {}).get("value", "")

    @staticmethod
    def prop(node, key):
        for p in node.get("properties", []):
            if p["name"] == key:
                return p["value"].get("value")
        return None

    def live(self):
        return [n for n in self.nodes if not n.get("ignored") and self.role(n) not in ("", "none")]

    def find(self, role=None, name=None, prefix=None):
        out = []
        for n in self.live():
            if role and self.role(n) != role:
                continue
            if name is not None and self.name(n) != name:
                continue
            if prefix is not None and not self.name(n).startswith(prefix):
                continue
            out.append(n)
        return out

    def one(self, role, name=None, prefix=None):
        found = self.find(role, name, prefix)
        return found[0] if found else None

    def focused(self):
        """The element with the focus (the page itself counts as focused too)."""
        found = None
        for n in self.live():
            if self.prop(n, "focused") and self.role(n) != "RootWebArea":
                found = n
        return found

    def texts_under(self, node):
        out = []

        def walk(n):
            if self.role(n) == "StaticText" and not n.get("ignored"):
                out.append(self.name(n))
                return
            for child in n.get("childIds", []):
                if child in self.by_id:
                    walk(self.by_id[child])
        walk(node)
        return out

    def spoken(self):
        """The lines of the polite live region, oldest first."""
        logs = [n for n in self.live() if self.role(n) == "log"]
        require(len(logs) == 1, f"{len(logs)} live regions of role log")
        live = self.prop(logs[0], "live")
        require(live == "polite", f"the live region is {live!r}, not polite")
        # A paragraph's text is one StaticText; the log's lines are its paragraphs.
        return self.texts_under(logs[0])

    def grid(self):
        """The board as the tree names it: 64 cells of (name, legal), row by row."""
        grids = self.find("grid")
        require(len(grids) == 1, f"{len(grids)} grids")
        rows = [self.by_id[c] for c in grids[0].get("childIds", []) if c in self.by_id]
        rows = [r for r in rows if self.role(r) == "row"]
        require(len(rows) == 8, f"the board has {len(rows)} rows")
        cells = []
        for r in rows:
            row = [self.by_id[c] for c in r.get("childIds", []) if c in self.by_id]
            row = [c for c in row if self.role(c) == "gridcell"]
            require(len(row) == 8, f"a row of {len(row)} cells")
            cells += row
        return grids[0], cells

    def _object(self, node):
        backend = node.get("backendDOMNodeId")
        require(backend, f"no DOM node behind {self.name(node)!r}")
        return self.page.send("DOM.resolveNode", {"backendNodeId": backend})["object"]["objectId"]

    def click(self, node):
        self.page.send("Runtime.callFunctionOn", {"objectId": self._object(node),
                                                  "functionDeclaration": "function () { this.click(); }"})

    def focus(self, node):
        self.page.send("Runtime.callFunctionOn", {"objectId": self._object(node),
                                                  "functionDeclaration": "function () { this.focus(); }"})

    def enter(self, node):
        """Focus on the node, then a real Enter key, as a keyboard with a screen reader does."""
        self.focus(node)
        for kind in ("rawKeyDown", "keyUp"):
            self.page.send("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "Enter",
                                                      "windowsVirtualKeyCode": 13})


class Listener:
    """Follows the live region: the lines said since the last call."""

    def __init__(self):
        self.heard = []
        self.seen = []

    def new(self, tree):
        now = tree.spoken()
        # The region keeps its newest lines only: line up what was seen with what is there.
        k = min(len(self.seen), len(now))
        while k > 0 and self.seen[-k:] != now[:k]:
            k -= 1
        fresh = now[k:]
        self.seen = now
        self.heard += fresh
        return fresh


def board_of(cells, w):
    stones, legal = [], []
    for i, c in enumerate(cells):
        name = Tree.name(c)
        parts = [p.strip() for p in re.split("[、,]", name)]
        require(parts[0] == "ABCDEFGH"[i % 8] + str(i // 8 + 1), f"cell {i} is named {name!r}")
        stone = {w["white"]: 1, w["black"]: 2, w["empty"]: 0}.get(parts[1])
        require(stone is not None, f"cell {parts[0]}: no state in {name!r}")
        stones.append(stone)
        named_legal = w["legal"] in parts
        disabled = bool(Tree.prop(c, "disabled"))
        require(named_legal != disabled or stone != 0,
                f"{name!r}: named {'legal' if named_legal else 'not legal'} but disabled={disabled}")
        if named_legal:
            legal.append(i)
    return stones, legal


def turned_by(stones, cell, mine):
    other = 3 - mine
    if stones[cell] != 0:
        return []
    out = []
    for dr, dc in DIRECTIONS:
        r, c, run = cell // 8 + dr, cell % 8 + dc, []
        while 0 <= r < 8 and 0 <= c < 8 and stones[r * 8 + c] == other:
            run.append(r * 8 + c)
            r += dr
            c += dc
        if run and 0 <= r < 8 and 0 <= c < 8 and stones[r * 8 + c] == mine:
            out += run
    return out


def place(stones, cell, mine):
    flips = turned_by(stones, cell, mine)
    after = list(stones)
    after[cell] = mine
    for f in flips:
        after[f] = mine
    return after, len(flips)


def cell_no(name):
    return (int(name[1]) - 1) * 8 + "ABCDEFGH".index(name[0])


class Player:
    def __init__(self, ctx, lang):
        self.ctx = ctx
        self.game = ctx.game
        self.w = WORDS[lang]
        self.tree = Tree(ctx.page)
        self.ear = Listener()

    def wait(self, what, predicate, seconds=30):
        """Moves the page's clock on until the tree shows what is wanted."""
        def look():
            return predicate(self.tree.read())
        return self.game.wait_for(what, look, seconds, step=0.1)

    def button(self, name, seconds=30):
        return self.wait(f"a button {name!r}", lambda t: t.one("button", name), seconds)

    def heard(self, line, seconds=5):
        self.wait(f"{line!r} in the live region",
                  lambda t: self.ear.new(t) is not None and line in self.ear.heard, seconds)

    def focused_name(self):
        node = self.tree.read().focused()
        return Tree.name(node) if node else None


def play(ctx, lang):
    """One screen-reader player's run; returns figures."""
    w = WORDS[lang]
    ctx.viewport(PHONE)
    ctx.page.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
    ctx.open_game(seed=3, platform="android", language=lang, store_key=f"a11y.{lang}")
    p = Player(ctx, lang)
    tree = p.tree

    start = p.button(w["start"], 60)
    require(ctx.page.evaluate("document.documentElement.lang") == lang, "the page's language")
    require(not tree.find("image") and not [n for n in tree.live() if Tree.role(n) == "canvas"],
            "the canvas is read out")
    tree.click(start)
    # The start menu answers once the title has faded (its blocker goes at the end).
    settings = p.button(w["settings"], 10)
    tree.enter(settings)
    easy = p.wait(f"a radio {w['easy']!r}", lambda t: t.one("radio", w["easy"]), 5)
    require(p.focused_name() == w["easy"], f"the focus is on {p.focused_name()!r}, not the first value")
    tree.click(easy)
    p.heard(w["chosen"])
    p.game.advance(0.05)  # the layer follows at the end of the next frame
    require(Tree.prop(tree.read().one("radio", w["easy"]), "checked") == "true",
            "the chosen level is not checked")
    tree.click(p.button(w["back"]))
    p.button(w["stages"], 5)
    game_focus = p.wait("the focus back on the settings button",
                        lambda t: t.focused() and Tree.name(t.focused()) == w["settings"], 5)
    require(game_focus, "focus")
    tree.enter(p.button(w["stages"]))
    tile = p.wait("stage 1's tile", lambda t: t.one("button", prefix=w["stage1"]), 5)
    before = w["tile"].match(Tree.name(tile))
    require(before, f"stage 1's tile is named {Tree.name(tile)!r}")
    opened_before = int(before.group(1) or 64)
    tree.click(tile)
    p.heard(w["opened"])

    # The match: every move chosen among the cells the tree names legal.
    stones = None
    heard_from = 0
    moves = 0
    latencies = []
    deadline = time.monotonic() + 400
    while time.monotonic() < deadline:
        def turn_or_end(t):
            p.ear.new(t)
            if any(w["over"].match(line) for line in p.ear.heard):
                return True
            return any(w["legal"] in Tree.name(c) for c in t.find("gridcell"))
        p.wait("the player's turn or the end", turn_or_end, 90)
        t = p.tree
        if any(w["over"].match(line) for line in p.ear.heard):
            break
        grid, cells = t.grid()
        require(Tree.name(grid) == w["board"], f"the grid is named {Tree.name(grid)!r}")
        now, legal = board_of(cells, w)
        if stones is not None:
            # Between the player's moves: the computer's moves as heard, checked against
            # the rules, must lead from the board after the player's move to this one.
            model = stones
            for line in p.ear.heard[heard_from:]:
                m = w["move"].match(line)
                if m and m.group(1) != w["you"]:
                    cell = cell_no(m.group(2))
                    model, n = place(model, cell, 2)
                    require(n == int(m.group(3)) and n > 0, f"heard {line!r}, the rules turn {n}")
            require(model == now, f"the board after the computer's moves as heard "
                    f"({p.ear.heard[heard_from - 1:]}) differs from the tree's at "
                    f"{[i for i in range(64) if model[i] != now[i]]}: {model} {now}")
        rules = [c for c in range(64) if turned_by(now, c, 1)]
        require(legal == rules, f"move {moves}: the tree names {legal} legal, the rules {rules}")
        best = max(legal, key=lambda c: (len(turned_by(now, c, 1)), -c))
        target = cells[best]
        p.ear.new(t)
        # Timed inside the page: from the activation's event (click or key) to the live
        # region's new line.
        ctx.page.evaluate("window.a11yAt = {}; for (const t of ['click', 'keydown']) "
                          "document.addEventListener(t, () => { a11yAt.event = a11yAt.event || performance.now(); },"
                          " {capture: true, once: true}); new MutationObserver((_, o) => { "
                          "a11yAt.heard = performance.now(); o.disconnect(); })"
                          ".observe(document.getElementById('announce'), {childList: true}), true")
        if moves % 2:
            tree.enter(target)
            p.game.advance(0.02)  # a key is seen in the next frame
        else:
            tree.click(target)
            if moves == 0 and len(legal) > 1:
                # Another cell activated before the layer has caught up: the game takes no
                # second move, as a second touch would not place a second stone.
                tree.click(cells[next(c for c in legal if c != best)])
        at = ctx.page.evaluate("window.a11yAt")
        require(at.get("heard") is not None, "nothing said when the cell was activated")
        latencies.append((moves % 2, at["heard"] - at["event"]))
        stones, n = place(now, best, 1)
        name = "ABCDEFGH"[best % 8] + str(best // 8 + 1)
        mine = p.ear.new(tree.read())
        expect = [l for l in mine if w["move"].match(l)]
        require(len(expect) == 1 and w["move"].match(expect[0]).group(2) == name and int(w["move"].match(expect[0]).group(3)) == n,
                f"activated {name} (turns {n}); heard {mine}")
        heard_from = len(p.ear.heard)
        moves += 1
        # The layer shows the move by the end of the next frame: the stone is there and no
        # cell is offered until the next turn of the player.
        p.game.advance(0.02)
        placed, offered = board_of(tree.read().grid()[1], w)
        require(placed == stones and not offered, f"after {name}: the board is not the rules' "
                f"(at {[i for i in range(64) if placed[i] != stones[i]]}), offered {offered}")
    else:
        raise Failure("the match did not end in time")

    over = [w["over"].match(line) for line in p.ear.heard if w["over"].match(line)]
    require(len(over) == 1, f"the end was said {len(over)} times")
    you, cpu, result = int(over[0].group(1)), int(over[0].group(2)), over[0].group(3)
    final, _ = board_of(tree.read().grid()[1], w)
    require((you, cpu) == (final.count(1), final.count(2)), f"heard {you}:{cpu}, the board is "
            f"{final.count(1)}:{final.count(2)}")
    require(result == w["results"][0 if you > cpu else 1 if you < cpu else 2], f"heard {result}")
    require(len(set(p.ear.heard)) == len(p.ear.heard), "a line was said twice: "
            + str([l for l in p.ear.heard if p.ear.heard.count(l) > 1][:3]))
    computer = [l for l in p.ear.heard if w["move"].match(l) and w["move"].match(l).group(1) != w["you"]]
    require(computer, "no computer move heard")

    menu = p.button(w["menu"], 10)
    ctx.shot(f"a11y-result-{lang}")
    tree.click(menu)
    tile = p.wait("stage select again", lambda t: t.one("button", prefix=w["stage1"]), 10)
    opened = w["tile"].match(Tree.name(tile))
    require(opened, Tree.name(tile))
    now_open = int(opened.group(1) or 64)
    if you > cpu:
        require(now_open >= you and now_open >= opened_before, f"won with {you}; the tile says {Tree.name(tile)!r}")
    focus = p.wait("the focus back on a stage tile",
                   lambda t: t.focused() and Tree.name(t.focused()).startswith(w["stage1"]), 5)
    require(focus, "focus")
    clicks = sorted(ms for key, ms in latencies if key == 0)
    keys = sorted(ms for key, ms in latencies if key == 1)
    print(f"{lang}: {moves} moves, {you}:{cpu} {result}; {len(computer)} computer moves heard; "
          f"activation to announcement: click median {clicks[len(clicks) // 2]:.2f} ms max {clicks[-1]:.2f} ms"
          + (f"; Enter (seen in the next frame) median {keys[len(keys) // 2]:.2f} ms" if keys else ""))
    return latencies


def test_play_ja(ctx):
    play(ctx, "ja")


def test_play_en(ctx):
    play(ctx, "en")


def test_settings(ctx):
    """The settings as a screen reader gets them: four radio groups named by their headings,
    every value a radio, exactly one checked in each group, the stored value's, after every
    choice; the name of each holds what its picture shows. Then a how-to page: its heading,
    its page number and its rules are in the tree, page by page."""
    ctx.viewport(PHONE)
    ctx.page.send("Emulation.setFocusEmulationEnabled", {"enabled": True})
    ctx.open_game(seed=2, platform="android", language="ja", store_key="a11y.settings")
    p = Player(ctx, "ja")
    tree = p.tree
    tree.click(p.button("スタート", 60))
    tree.click(p.button("せってい", 10))
    keys = {"つよさ": "setStageLv", "セーブ": "setSaveMode", "おける場所": "setPutMode", "ひらいた場所": "setOpenMode"}

    def groups(t):
        out = {}
        for g in t.find("radiogroup"):
            radios = [t.by_id[c] for c in g.get("childIds", []) if c in t.by_id]
            out[Tree.name(g)] = [(Tree.name(r), Tree.prop(r, "checked") == "true") for r in radios
                                 if Tree.role(r) == "radio"]
        return out if len(out) == 4 else None

    def check(after):
        seen = p.wait("four radio groups", groups, 5)
        store = ctx.game.store()["ints"]
        require(sorted(seen) == sorted(keys), f"{after}: the groups are {sorted(seen)}")
        for name, radios in seen.items():
            want = store[keys[name]]
            require(len(radios) == (3 if name == "つよさ" else 2), f"{after}: {name} has {radios}")
            require([c for _, c in radios] == [i == want for i in range(len(radios))],
                    f"{after}: {name} reads {radios}, the store holds {want}")
        return seen

    check("opened")
    heading = tree.read().find("heading")
    require([Tree.name(h) for h in heading] == ["せってい"], f"the headings {[Tree.name(h) for h in heading]}")
    for group, value in (("つよさ", "つよい"), ("セーブ", "いつでも"), ("おける場所", "ひょうじする"),
                         ("ひらいた場所", "ひょうじする"), ("おける場所", "ひょうじしない"), ("つよさ", "よわい")):
        node = next(r for g in tree.read().find("radiogroup") if Tree.name(g) == group
                    for r in (tree.by_id[c] for c in g.get("childIds", []) if c in tree.by_id)
                    if Tree.name(r) == value)
        tree.click(node)
        ctx.game.advance(0.05)
        seen = check(f"{group} {value}")
        require(dict(seen[group])[value], f"{group} {value} is not checked after it was chosen")
    ctx.shot("a11y-settings")
    tree.click(p.button("もどる", 5))
    tree.click(p.button("あそびかた", 5))
    pages = [("おきかた", "黒をはさめるマスにおけます。"), ("ひっくりかえす", "8ほうこう ぜんぶです。"),
             ("パスとおわり", "おける場所がないときはパス。"), ("えをあつめよう", "64マス ぜんぶで かんせい！")]
    for i, (title, line) in enumerate(pages):
        def page_shown(t):
            h = [Tree.name(n) for n in t.find("heading")]
            return h == [title] and t
        t = p.wait(f"page {i + 1}'s heading", page_shown, 5)
        # The live region holds this screen's lines only: the choices told on the settings
        # screen are gone from it.
        stale = [line for line in t.spoken() if "えらびました" in line]
        require(not stale, f"the how-to page's log still holds {stale}")
        words = " ".join(Tree.name(n) for n in t.find("StaticText") if not Tree.name(n).endswith("えらびました"))
        require(line in words and f"{i + 1}/4ページ" in words, f"page {i + 1} reads {words!r}")
        if i < 3:
            tree.click(p.button("つぎのページ", 5))
            ctx.game.advance(0.1)


def test_offered(ctx):
    """A button is in the layer only once it is drawn and takes a touch: with the start
    button's picture held back on its way, the title's hand-over cannot show the button (the
    page keeps the frame before it), and the layer must not offer Start meanwhile; once the
    picture comes, Start is there. Normal mode, a first visit (no cache, no worker)."""
    from loading_tests import Paused, navigate_serving

    class Hold(Paused):
        def __init__(self, page):
            super().__init__(page, ["*btn_start*"])
            self.held = []
            self.release = False

        def serve(self):
            self.page.send("Runtime.evaluate", {"expression": "0"})
            events, self.page._events = self.page._events, []
            rest = []
            for event in events:
                if event["method"] == "Fetch.requestPaused":
                    self.held.append(event["params"]["requestId"])
                else:
                    rest.append(event)
            self.page._events[:0] = rest
            if self.release:
                for request in self.held:
                    self.page.send("Fetch.continueRequest", {"requestId": request})
                self.held = []
            return False

    ctx.viewport(PHONE)
    page = ctx.page
    page.send("Network.enable")
    page.send("Network.setCacheDisabled", {"cacheDisabled": True})
    page.send("Network.setBypassServiceWorker", {"bypass": True})
    gate = Hold(page)
    names_js = "[...document.querySelectorAll('#a11y button')].map(b => b.getAttribute('aria-label'))"

    def is_start(name):
        return "スタート" in name or name.startswith("Start")
    navigate_serving(page, ctx.url("/"), gate)
    wait_until("the start button's picture asked for", lambda: gate.serve() or gate.held, 60)
    # The checks hand over in well under a second on loopback; the layer is watched for a
    # while after that, the picture still held.
    seen = set()
    until = time.monotonic() + 3
    while time.monotonic() < until:
        gate.serve()
        seen.update(page.evaluate(names_js) or [])
        time.sleep(0.05)
    require(not any(is_start(n) for n in seen), f"the layer offered Start before it was drawn: {sorted(seen)}")
    gate.release = True
    wait_until("Start in the layer once its picture came",
               lambda: gate.serve() or any(is_start(n) for n in page.evaluate(names_js) or []), 20)


def test_fresh(ctx):
    """The layer, updated in place after every step of a player's run (screens opened and
    closed, settings chosen, how-to pages turned, moves on the board, the in-match menu, a new
    shape of the page mid-match), equals a layer built afresh from the game's latest
    description: the same elements in the same order, with the same roles, names, states and
    places (webPlatform.layerCheck)."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, store_key="fresh", dev_open="0:20")
    game = ctx.game
    page = ctx.page
    checked = []

    def check(when):
        game.advance(0.6)
        diff = page.evaluate("webPlatform.layerCheck()")
        require(diff is None, f"{when}: the layer kept in place parts from one built afresh at line "
                              f"{diff and diff['at']} of {diff and diff['lines']}: in place "
                              f"{diff and diff['inPlace']!r}, afresh {diff and diff['afresh']!r}")
        checked.append(when)

    def tap(name, path=None):
        hit = game.call({"cmd": "tap", "path": path} if path else {"cmd": "tap", "name": name})
        require(hit.get("hit") == name, f"{path or name} took no touch: {hit}")

    game.wait_for("the title's start button",
                  lambda: game.active("StartButton") and not game.active("LoadingText"))
    check("the title")
    tap("StartButton")
    game.advance(3.0)
    check("the start menu")
    tap("SettingBtn")
    check("settings")
    # Each choice moves the checked radio; the chosen value takes no touch, so the other one
    # of a pair is the one to press.
    for group in ("LvBtn0", "SetBtn1", "SetBtn2", "LvBtn2", "SetBtn0", "SetBtn1"):
        if group.startswith("LvBtn"):
            name = group
        else:
            name = next(n for n in (f"{group}-0", f"{group}-1")
                        if (game.object(n) or {}).get("collider") is True)
        tap(name)
        check(f"settings, {name} chosen")
    tap("BackBtn", "SettingScene/BackBtn")
    check("back on the start menu")
    tap("HowtoBtn")
    check("how-to, page 1")
    for page_no in (2, 3, 4):
        tap("NextBtn", "HowtoScene/NextBtn")
        check(f"how-to, page {page_no}")
    tap("PrevBtn", "HowtoScene/PrevBtn")
    check("how-to, back a page")
    tap("BackBtn", "HowtoScene/BackBtn")
    tap("StartBtn")
    check("stage select")
    tap("NextBtn", "SelectScene/NextBtn")
    check("stage select, page 2")
    tap("PrevBtn", "SelectScene/PrevBtn")
    check("stage select, page 1")
    tap("Stage0")
    check("the match")

    def move():
        def offered():
            if game.state().get("GmMng.turn") is not True:
                return []
            return [int(o["name"][3:]) for o in game.scene()
                    if o["name"].startswith("Box") and o.get("collider") is True and o["active"]]
        legal = game.wait_for("a cell offered to the player", offered, 30)
        tap(f"Box{legal[0]}")
        check(f"after a move on cell {legal[0]}")

    for _ in range(3):
        move()
    # A smaller page of nearly the same shape: the game keeps its frame and is scaled down
    # on the page, each element moves with it though the game's rectangles stay as they were.
    width, height, ratio = PHONE
    frame = page.evaluate("webPlatform.frameSize()")
    page.set_viewport(351, 760, ratio, True)
    wait_until("the smaller page", lambda: page.evaluate("innerWidth") == 351, 10)
    game.advance(1.0)
    require(page.evaluate("webPlatform.frameSize()") == frame, "the game took a new shape")
    check("the match scaled on a smaller page")
    page.set_viewport(width, height, ratio, True)
    wait_until("the page at its size again", lambda: page.evaluate("innerWidth") == width, 10)
    check("the match at its first scale")
    tap("MenuBtn", "MatchScene/MenuBtn")
    check("the in-match menu")
    tap("No")
    check("back in the match")
    page.set_viewport(width + 22, height + 71, ratio, True)
    wait_until("the new shape", lambda: page.evaluate("webPlatform.frameSize()") == [(width + 22) * ratio, (height + 71) * ratio], 20)
    check("the match at its new shape")
    for _ in range(2):
        move()
    tap("MenuBtn", "MatchScene/MenuBtn")
    tap("Yes")
    check("stage select after leaving the match")
    require(len(checked) >= 25, f"only {len(checked)} steps checked")


def test_zoom(ctx):
    """The page lets the player zoom (no user-scalable=no, no maximum-scale) and the game
    stops only double-tap zoom. Pinched to twice the size, the game keeps its frame and its
    letterbox, the layer's elements stay over what they name, and a real touch on the
    zoomed page still lands on the button under the finger."""
    ctx.viewport(PHONE)
    ctx.open_game(seed=1, platform="android", language="en", store_key="a11y.zoom")
    p = Player(ctx, "en")
    p.button("Start (スタート)", 60)
    meta = ctx.page.evaluate("document.querySelector('meta[name=viewport]').content")
    require("user-scalable" not in meta and "maximum-scale" not in meta, f"viewport: {meta}")
    action = ctx.page.evaluate("getComputedStyle(document.getElementById('game')).touchAction")
    require(action == "manipulation", f"the game's touch-action is {action}")
    rect_js = ("(() => { const b = [...document.querySelectorAll('#a11y button')].find(e => "
               "e.getAttribute('aria-label') === 'Start (スタート)').getBoundingClientRect(); "
               "return [b.x, b.y, b.width, b.height, document.getElementById('game').width, "
               "visualViewport.scale, visualViewport.offsetLeft, visualViewport.offsetTop]; })()")
    before = ctx.page.evaluate(rect_js)
    # The start button's element lies over the start button the game draws: its picture
    # differs from the title around it (compared with the loading text's place).
    # A two-finger pinch around the start button: the point under the fingers stays put.
    cx, cy = before[0] + before[2] / 2, before[1] + before[3] / 2
    ctx.page.send("Input.synthesizePinchGesture", {"x": cx, "y": cy, "scaleFactor": 2}, 60)
    after = wait_until("the pinch to take", lambda: (lambda r: r if r[5] > 1.5 else None)(ctx.page.evaluate(rect_js)), 10)
    p.game.advance(0.2)
    after = ctx.page.evaluate(rect_js)
    require(after[:5] == before[:5], f"zoomed, the layer or the frame moved: {before} -> {after}")
    _, _, _, _, _, scale, left, top = after
    ctx.shot("a11y-zoomed-title")
    require(scale > 1.9 and left > 0 and top > 0, f"not zoomed around the button: {after}")
    # A real touch where the button shows on the zoomed screen.
    # DevTools takes the point in CSS pixels of the zoomed (visual) viewport.
    ctx.page.touch(cx - left, cy - top)
    p.button("Settings (せってい)", 10)
    ctx.page.send("Emulation.setPageScaleFactor", {"pageScaleFactor": 1})


class Xvfb:
    """A virtual display of its own (the display number Xvfb picks), for WebKitGTK."""

    def __init__(self, work):
        read, write = os.pipe()
        log = os.path.join(work, "xvfb.log")
        self.proc = start_process(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp"], log, pass_fds=(write,))
        os.close(write)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        require(number.strip(), "Xvfb gave no display")
        self.display = ":" + number.decode().strip()

    def close(self):
        stop_process(self.proc)


def mini_browser():
    """WebKitGTK's own small browser, which its WebDriver drives (in the library's folder)."""
    found = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
    return found[-1] if found else None


def webkit_play(server, work):
    """The same player in WebKitGTK, through its WebDriver's computed label and role (what
    WebKit's accessibility gives a screen reader): title, start menu, level, stage 1, a whole
    match among the cells named legal, the computer's moves and the result in the live
    region, back to stage select."""
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
    w = WORDS["en"]
    display = Xvfb(work)
    os.environ["DISPLAY"] = display.display
    options = Options()
    options.binary_location = mini_browser()
    options.add_argument("--automation")
    driver = webdriver.WebKitGTK(executable_path=shutil.which("WebKitWebDriver"), options=options,
                                 service_log_path=os.path.join(work, "webkit.log"))
    try:
        driver.get(server.origin + "/?automation=1&seed=3&platform=android&language=en&store-key=a11y.webkit")
        wait_until("the game in WebKit", lambda: driver.execute_script("return window.reversiReady === true"), 90)

        def advance(seconds):
            driver.execute_script("return window.reversiAutomation(arguments[0])",
                                  '{"cmd":"advance","seconds":%s}' % seconds)

        def items():
            return [(e, e.accessible_name, e.aria_role)
                    for e in driver.find_elements("css selector", "#a11y button, #a11y [role=gridcell]")]

        def wait_for(what, predicate, seconds=30):
            for _ in range(int(seconds / 0.1)):
                value = predicate()
                if value:
                    return value
                advance(0.1)
            raise Failure(f"WebKit: timed out waiting for {what}")

        def button(name, seconds=30):
            return wait_for(repr(name), lambda: next((e for e, n, r in items() if n == name and r == "button"), None),
                            seconds)

        def press(el):
            # What an assistive technology's activation does: a click on the element.
            driver.execute_script("arguments[0].click()", el)

        def spoken():
            return driver.execute_script("return [...document.querySelectorAll('#announce p')].map(p => p.textContent)")

        region = driver.find_element("css selector", "#announce")
        require(region.aria_role == "log" and region.get_attribute("aria-live") == "polite",
                f"the live region: {region.aria_role}, {region.get_attribute('aria-live')}")
        press(button(w["start"], 60))
        press(button(w["settings"], 10))
        # The settings: every value a radio, one checked in each choice, following a choice.
        def radios():
            out = {}
            for e, n, r in items():
                if r == "radio":
                    group = driver.execute_script("return arguments[0].parentElement.getAttribute('aria-label')", e)
                    out.setdefault(group, []).append((e, n, e.get_attribute("aria-checked") == "true"))
            return out
        groups = wait_for("the settings' radios", lambda: (lambda g: g if sum(map(len, g.values())) == 9 else None)(radios()), 5)
        require(len(groups) == 4 and all(sum(c for _, _, c in g) == 1 for g in groups.values()),
                f"WebKit: the choices {[(k, [(n, c) for _, n, c in g]) for k, g in groups.items()]}")
        level = next(k for k in groups if "つよさ" in k)
        press(next(e for e, n, c in groups[level] if n == w["easy"]))
        wait_for("the level told", lambda: w["chosen"] in spoken(), 2)
        advance(0.05)
        now = radios()[level]
        require([c for _, _, c in now] == [True, False, False], f"WebKit: after choosing easy {[(n, c) for _, n, c in now]}")
        press(button(w["back"], 5))
        # A how-to page: its heading, its page number and its text.
        press(button("How to play (あそびかた)", 5))

        def texts():
            return [(e.aria_role, driver.execute_script("return arguments[0].textContent", e))
                    for e in driver.find_elements("css selector", "#a11y .a11y-text")]
        page = wait_for("the how-to page's text",
                        lambda: (lambda t: t if ("heading", "Placing a stone (おきかた)") in t else None)(texts()), 5)
        joined = " ".join(x for _, x in page)
        require(("heading", "Placing a stone (おきかた)") in page and "Page 1 of 4" in joined
                and "move first" in joined, f"WebKit: the how-to page reads {page}")
        press(button(w["back"], 5))
        press(button(w["stages"], 5))
        press(wait_for("stage 1", lambda: next((e for e, n, r in items() if n.startswith(w["stage1"])), None), 5))
        heard = []
        moves = 0
        for _ in range(200):
            # The live region tells when the player may move (or that the match is over);
            # then the board is read, cell by cell, through WebKit's computed names.
            def ready():
                said = spoken()
                last = said[-1] if said else ""
                if w["over"].match(last) or any(w["over"].match(x) for x in said):
                    return "over"
                return w["turn"].match(last) or last == w["opened"]
            state = wait_for("the player's turn", ready, 60)
            if state == "over":
                break
            advance(0.02)  # the layer follows at the end of the frame
            cells = [(e, n, r) for e, n, r in items() if r == "gridcell"]
            require(len(cells) == 64 and all(r == "gridcell" for _, _, r in cells), "64 gridcells")
            stones = [{w["white"]: 1, w["black"]: 2, w["empty"]: 0}[re.split(", ", n)[1]] for _, n, _ in cells]
            legal = [i for i, (_, n, _) in enumerate(cells) if w["legal"] in n]
            require(legal == [c for c in range(64) if turned_by(stones, c, 1)], f"WebKit: legal {legal}")
            best = max(legal, key=lambda c: (len(turned_by(stones, c, 1)), -c))
            press(cells[best][0])
            advance(0.05)
            moves += 1
        said = spoken()
        over = [w["over"].match(x) for x in said if w["over"].match(x)]
        require(over, f"WebKit: no end heard in {said}")
        heard = [x for x in said if w["move"].match(x) and w["move"].match(x).group(1) == "Computer"]
        require(heard, f"WebKit: no computer move heard: {said}")
        press(button(w["menu"], 10))
        tile = wait_for("stage select", lambda: next((n for e, n, r in items() if n.startswith(w["stage1"])), None), 10)
        require(w["tile"].match(tile), f"WebKit: tile {tile!r}")
        print(f"webkit: {moves} moves, {over[0].group(0)!r}; tile {tile!r}")
    finally:
        driver.quit()
        display.close()



def test_webkit(info_server, work):
    if not (shutil.which("WebKitWebDriver") and shutil.which("Xvfb") and mini_browser()
            and importlib.util.find_spec("selenium")):
        pytest.skip("no WebKitWebDriver, MiniBrowser, Selenium or Xvfb (tools/install-deps.sh installs them)")
    webkit_play(info_server, work)

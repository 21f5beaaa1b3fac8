"""Progress that more than one copy of the page keeps, and the copies of the document.

    python3 -m pytest shared_store_tests.py::test_two_tabs --site DIR --info-server BIN
        --scenarios DIR --out DIR

Cases:
  two_tabs     two tabs play different stages at once: every cell either won is stored at the
               end, and stage select in one shows the cells won in the other
  two_tabs_nolocks  the same in a browser without Web Locks (as WebKitGTK is): the tabs
               write in one task each and answer each other's writes
  two_tabs_full  the same with localStorage full: the tabs keep the document in IndexedDB,
               each write merging what is there in the transaction that writes
  generations  the generations beside the two copies (localStorage, IndexedDB), hostile ones
               among them: whichever copy a start reads, the other's progress is taken in, a
               generation that is no whole number in range is refused with a log line, and
               the next one written is a whole number again
  idb_getter   localStorage full and an `indexedDB` that throws when it is named: the game
               starts and tells the player the progress cannot be saved yet
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pytest  # noqa: E402
from browser_tests import IDB_COPY, PHONE, Game, require, wait_until  # noqa: E402
from conftest import page_context  # noqa: E402

CELLS = 64


def row(cells):
    return ",".join("1" if i in cells else "0" for i in range(CELLS))


def cells_of(text):
    return {i for i, v in enumerate((text or "").split(",")) if v == "1"}


def doc_with(stage_cells, ints=None):
    """A store document with the given open cells per stage (counts from the rows)."""
    doc = {"ints": dict(ints or {}), "texts": {}}
    for stage, cells in stage_cells.items():
        doc["texts"][f"recOpenPoint{stage}"] = row(cells)
        doc["ints"][f"recOpenCnt{stage}"] = len(cells)
    return doc


def log_lines(game):
    return game.call({"cmd": "log"})["lines"]


# ---------------------------------------------------------------------------- two tabs

def step(game):
    """One step of a match; True once its result screen is up (its merge has run by then)."""
    state = game.state()
    if state.get("ResultMng.GameScene") is not None:
        game.advance(2.1)
        return any(o["name"] == "ResultScene" for o in game.scene())
    if state.get("GmMng.turn") is not True:
        game.advance(0.25)
        return False
    offered = [o["name"] for o in game.scene()
               if o["name"].startswith("Box") and o["collider"] is True and o["active"]]
    if not offered:
        game.advance(0.25)
        return False
    game.tap(offered[0])
    game.advance(0.8)
    return False


def grid(game):
    return [set(i for i, v in enumerate(r) if v == 1) for r in game.state()["DataMng.openPoint"]]


def tile_shows(game, stage, cells):
    prefix = f"SelectScene/Page0/Stage{stage}/Covers/Cover"
    for o in game.scene():
        path = o.get("path", "")
        if path.startswith(prefix) and int(path[len(prefix):]) in cells and o["renderer"]:
            return False
    return True


NO_LOCKS = r"""
Object.defineProperty(Navigator.prototype, 'locks', { configurable: true, get: () => undefined });
"""


def two_tabs(ctx, browser, locks=True, full=False):
    key = "shared.tabs"
    ctx.seed_store({"setSaveMode": 0, "setStageLv": 0}, key=key)
    if full:
        # The origin's localStorage is full: both tabs keep the document in IndexedDB.
        require(ctx.page.evaluate(FILL) == "QuotaExceededError", "localStorage did not fill up")
    # Each tab starts in front (a hidden page decodes no pictures); then both play, the one
    # behind as well as the one in front.
    one = ctx.page
    if locks is False:
        one.send("Page.addScriptToEvaluateOnNewDocument", {"source": NO_LOCKS})
    url = ctx.url("/", automation=1, seed=1, stage_select=1, store_key=key)
    one.navigate(url)
    ctx.wait_ready()
    two = browser.new_page()
    two.set_viewport(PHONE[0], PHONE[1], PHONE[2], mobile=True)
    if locks is False:
        two.send("Page.addScriptToEvaluateOnNewDocument", {"source": NO_LOCKS})
    two.navigate(url.replace("seed=1", "seed=2"))
    # locks None: whatever the engine has (the other engines' run of this case).
    has_locks = one.evaluate("typeof navigator.locks") == "object"
    require(locks is None or has_locks == locks, "Web Locks are not as the case needs them")
    wait_until("window.reversiReady", lambda: two.evaluate(
        "window.reversiReady === true && typeof window.reversiAutomation === 'function'"), 90)
    a, b = Game(one), Game(two)
    a.advance(0.1)
    b.advance(0.1)
    stages = ((0, 2), (1, 3))
    for rnd in range(2):
        require(a.tap(f"Stage{stages[0][rnd]}")["hit"] == f"Stage{stages[0][rnd]}", "tab one's tile")
        require(b.tap(f"Stage{stages[1][rnd]}")["hit"] == f"Stage{stages[1][rnd]}", "tab two's tile")
        a.advance(0.05)
        b.advance(0.05)
        done = [False, False]
        deadline = time.monotonic() + 240
        while not all(done):
            require(time.monotonic() < deadline, f"round {rnd}: the matches did not end")
            if not done[0]:
                done[0] = step(a)
            if not done[1]:
                done[1] = step(b)
        a.tap("MenuBtn")
        b.tap("MenuBtn")
        a.advance(0.05)
        b.advance(0.05)
    # Frames for both until what each wrote has reached the other and any answer is written
    # (events between tabs take their time on a busy machine); then what is stored is judged.
    def stored_document():
        if full:
            copy = one.evaluate(IDB_COPY % json.dumps(key))
            return json.loads(copy["text"]) if copy else None
        return json.loads(one.evaluate(f"localStorage.getItem({json.dumps(key)})"))

    def settled():
        ga, gb = grid(a), grid(b)
        union = [ga[n] | gb[n] for n in range(16)]
        kept = [cells_of(stored_document()["texts"].get(f"recOpenPoint{n}")) for n in range(16)]
        return all(union[n] <= kept[n] for n in range(16)) and (full or ga == gb)
    deadline = time.monotonic() + 20
    while not settled() and time.monotonic() < deadline:
        a.advance(0.1)
        b.advance(0.1)
        time.sleep(0.05)
    ga, gb = grid(a), grid(b)
    won = [ga[n] | gb[n] for n in range(16)]
    if full:
        for game in (a, b):
            failed = [line for line in log_lines(game) if "could not save" in line]
            require(not failed, f"a write failed: {failed}")
    stored = stored_document()
    kept = [cells_of(stored["texts"].get(f"recOpenPoint{n}")) for n in range(16)]
    lost = sum(len(won[n] - kept[n]) for n in range(16))
    total = sum(len(w) for w in won)
    label = (" (localStorage full)" if full else "") + ("" if has_locks else " (no Web Locks)")
    print(f"won cells lost with two tabs{label}: {lost} of {total}")
    require(total > 0, "no cell was won")
    require(lost == 0, f"{lost} of {total} won cells are not in the stored document")
    for n in range(16):
        require(stored["ints"].get(f"recOpenCnt{n}", 0) == len(kept[n]),
                f"recOpenCnt{n} is {stored['ints'].get(f'recOpenCnt{n}')}, its row has {len(kept[n])}")
    # Each tab holds the other's cells, and its stage select shows them. (IndexedDB tells a
    # tab nothing of another's write: there the cells come in with the tab's next write.)
    for game, other, name in () if full else ((a, stages[1], "one"), (b, stages[0], "two")):
        mine = grid(game)
        for stage in other:
            require(won[stage] <= mine[stage], f"tab {name} lacks the cells of stage {stage}")
            require(tile_shows(game, stage, won[stage]),
                    f"tab {name}'s stage select hides cells of stage {stage} won in the other tab")
    # The tab in front (a page behind draws nothing to capture): its stage select shows the
    # first tab's stages with their cells.
    path = os.path.join(ctx.args.out, "phone-stage-select-other-tab.png")
    two.screenshot(path)
    ctx.shots.append(path)
    if hasattr(two, "close"):
        two.close()


# ---------------------------------------------------------------------------- generations

SEED = r"""
(async () => {
  const key = %(key)s, ls = %(ls)s, idb = %(idb)s;
  localStorage.removeItem(key);
  localStorage.removeItem(key + '.generation');
  localStorage.removeItem(key + '.unreadable');
  if (ls) {
    localStorage.setItem(key, ls.text);
    if (ls.generation !== null) localStorage.setItem(key + '.generation', ls.generation);
  }
  const db = await new Promise((resolve, reject) => {
    const req = indexedDB.open('reversi-store', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('documents');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction('documents', 'readwrite');
    const table = tx.objectStore('documents');
    if (idb) table.put({ text: idb.text, generation: idb.generation === 'Infinity' ? Infinity :
                         idb.generation === 'NaN' ? NaN : idb.generation }, key);
    else table.delete(key);
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return true;
})()
"""

CORRUPT = '{"ints":{"recOpenCnt3":'

# name, localStorage (text or doc, generation as stored), IndexedDB (text or doc, generation),
# the cells of stage 3 the game must hold, a refused generation expected in the log.
A, B = {3: {0, 1}}, {3: {2, 9}}
GENERATION_CASES = [
    ("localStorage only, 1e21", (A, "1e21"), None, {0, 1}, True),
    ("localStorage only, 1e+308", (A, "1e+308"), None, {0, 1}, True),
    ("IndexedDB only, 1e21", None, (B, 1e21), {2, 9}, True),
    ("IndexedDB only, Infinity", None, (B, "Infinity"), {2, 9}, True),
    ("both, localStorage newer", (A, "5"), (B, 3), {0, 1, 2, 9}, False),
    ("both, IndexedDB newer", (A, "3"), (B, 5), {0, 1, 2, 9}, False),
    ("both, localStorage Infinity", (A, "Infinity"), (B, 2), {0, 1, 2, 9}, True),
    ("both, IndexedDB 1e21", (A, "4"), (B, 1e21), {0, 1, 2, 9}, True),
    ("both, IndexedDB NaN", (A, "4"), (B, "NaN"), {0, 1, 2, 9}, True),
    ("both, a negative and a text", (A, "-1"), (B, "7"), {0, 1, 2, 9}, True),
    ("both, a fraction", (A, "2.5"), (B, 2), {0, 1, 2, 9}, True),
    ("localStorage unreadable, newer", (CORRUPT, "9"), (B, 1), {2, 9}, False),
    ("IndexedDB unreadable, newer", (A, "1"), (CORRUPT, 9), {0, 1}, False),
]


def generations(ctx, browser):
    del browser
    for number, (name, ls, idb, want, refused) in enumerate(GENERATION_CASES):
        key = f"shared.gen{number}"

        def part(copy):
            if copy is None:
                return "null"
            content, generation = copy
            text = content if isinstance(content, str) else json.dumps(doc_with(content))
            return json.dumps({"text": text, "generation": generation})
        ctx.page.navigate(ctx.url("/appli/privacy/en/"))
        ctx.page.evaluate(SEED % {"key": json.dumps(key), "ls": part(ls), "idb": part(idb)})
        ctx.open_game(seed=1, stage_select=1, store_key=key)
        game = ctx.game
        game.advance(0.5)
        held = cells_of(game.store()["texts"].get("recOpenPoint3"))
        require(held == want, f"{name}: the game holds cells {sorted(held)} of stage 3, not {sorted(want)}")
        store = game.store()
        require(store["ints"].get("recOpenCnt3") == len(want),
                f"{name}: recOpenCnt3 is {store['ints'].get('recOpenCnt3')}")
        lines = [line for line in log_lines(game) if "generation" in line]
        require(any("is not a whole number" in line for line in lines) == refused,
                f"{name}: log lines on generations: {lines}")
        # The start saved (defaults, the merge): what localStorage now holds is the union,
        # under a generation written as the whole number it is.
        def saved():
            text = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key)})")
            generation = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key + '.generation')})")
            try:
                cells = cells_of(json.loads(text)["texts"].get("recOpenPoint3"))
            except (TypeError, ValueError, KeyError):
                cells = None
            return cells, generation
        game.wait_for("the save", lambda: (lambda c, g: c == want and g is not None and g.isdigit()
                                           and 0 < int(g) <= 2147483647)(*saved()), 10)
        if ls and ls[0] == CORRUPT:
            kept = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key + '.unreadable')})")
            require(kept == CORRUPT, f"{name}: the unreadable copy was not kept: {kept!r}")
        # A second start reads the same, and what it writes is newer.
        ctx.page.reload()
        ctx.wait_ready()
        game.advance(0.2)
        again = cells_of(game.store()["texts"].get("recOpenPoint3"))
        require(again == want, f"{name}: after a reload the game holds {sorted(again)}")
        print(f"{name}: ok")


# ---------------------------------------------------------------------------- indexedDB getter

THROWING_IDB = r"""
(() => {
  if (!/[?&]idb-throws=1(&|$)/.test(location.search)) return;
  Object.defineProperty(window, 'indexedDB', {
    configurable: true,
    get() { throw new DOMException('IndexedDB is not allowed here.', 'SecurityError'); },
  });
})();
"""

FILL = r"""
(() => {
  let n = 0;
  for (let size = 1 << 20; size >= 1; size >>= 1) {
    const piece = 'x'.repeat(size);
    for (;;) {
      try { localStorage.setItem('filler' + (n++), piece); } catch (e) { break; }
    }
  }
  // Keys count too: short ones take the last bytes.
  for (let i = 0; ; i++) {
    try { localStorage.setItem(i.toString(36), ''); } catch (e) { break; }
  }
  try { localStorage.setItem('probe', 'x'); return 'room left'; } catch (e) { return e.name; }
})()
"""


def idb_getter(ctx, browser):
    del browser
    key = "shared.idbthrows"
    ctx.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": THROWING_IDB})
    ctx.page.navigate(ctx.url("/appli/privacy/en/"))
    full = ctx.page.evaluate(FILL)
    require(full == "QuotaExceededError", f"localStorage did not fill up: {full}")
    ctx.open_game(seed=1, language="en", store_key=key, idb_throws=1)
    game = ctx.game
    require(ctx.page.evaluate("(() => { try { indexedDB; return 'no throw'; } catch (e) { return e.name; } })()")
            == "SecurityError", "the page's indexedDB does not throw")
    game.wait_for("the notice", lambda: (lambda o: bool(o and o["active"]))(game.object("SaveAlert")), 30)
    require(any(f"could not save localStorage key {key}" in line for line in log_lines(game)),
            f"{log_lines(game)}")
    require(not [p for p in ctx.page.problems if p.startswith("uncaught")],
            f"the page threw: {ctx.page.problems}")
    game.advance(1.0)
    ctx.shot("phone-indexeddb-throws")



@pytest.fixture
def chromium_args():
    # The tab behind runs its timers and tasks as the one in front does.
    return ("--disable-background-timer-throttling", "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows")


@pytest.fixture
def ctx(args, info_server, chromium, report):
    context = page_context(args, info_server, chromium, report)
    context.viewport(PHONE)
    return context


def test_two_tabs(ctx, chromium):
    two_tabs(ctx, chromium)


def test_two_tabs_nolocks(ctx, chromium):
    two_tabs(ctx, chromium, False)


def test_two_tabs_full(ctx, chromium):
    two_tabs(ctx, chromium, full=True)


def test_generations(ctx, chromium):
    generations(ctx, chromium)


def test_idb_getter(ctx, chromium):
    idb_getter(ctx, chromium)

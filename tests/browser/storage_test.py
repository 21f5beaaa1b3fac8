"""Where the browser keeps progress when storage runs out, and what the player is told.

    python3 -m pytest storage_test.py --site DIR --info-server BIN --scenarios DIR --out DIR

In order, on one origin:
1. A stored document with one bad value loses that value alone; the log names the
   localStorage key, never a file of the module; the document is kept under the second key.
2. localStorage is filled to its quota (for real, with other data of the origin): the game
   saves its progress in IndexedDB instead, tells the player nothing (the progress is safe),
   and after a reload reads the newer copy from there.
3. IndexedDB refuses as well (its put throws the quota error): the player sees the notice
   that the progress cannot be saved yet, once; when IndexedDB has room again the game saves
   there, and a later failure shows the notice again. Screenshots in English and Japanese.
The page asks for persistent storage once a start.
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from browser_tests import IDB_COPY, PHONE, play_match, require, wait_for_title, wait_until  # noqa: E402
from conftest import page_context  # noqa: E402

# Put in every document before its own scripts: IndexedDB's put fails with the quota error
# while window.idbFull is true (from the start with idb-full=1 in the query, which the game
# itself ignores; the test sets it later), and persistent-storage requests are counted.
INJECTED = r"""
(() => {
  window.idbFull = /[?&]idb-full=1(&|$)/.test(location.search);
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    if (window.idbFull) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    return put.apply(this, args);
  };
  window.persistAsked = 0;
  if (navigator.storage && navigator.storage.persist) {
    const persist = navigator.storage.persist.bind(navigator.storage);
    navigator.storage.persist = () => { window.persistAsked++; return persist(); };
  }
})();
"""

FILL = r"""
(() => {
  // Fills localStorage to its quota with other data of the origin, in ever smaller pieces.
  let n = 0;
  for (let size = 1 << 20; size >= 1; size >>= 1) {
    const piece = 'x'.repeat(size);
    for (;;) {
      try { localStorage.setItem('filler' + (n++), piece); } catch (e) { break; }
    }
  }
  try { localStorage.setItem('probe', 'x'); return 'room left'; } catch (e) { return e.name; }
})()
"""


def log_lines(game):
    return game.call({"cmd": "log"})["lines"]


def store_lines(game):
    return [line for line in log_lines(game) if line.startswith("Store:")]


def notice_shown(game):
    alert = game.object("SaveAlert")
    return bool(alert and alert["active"])


def shot_when_settled(ctx, name):
    """A screenshot once the page's own loading sign has faded (in real time, which the
    simulated clock of the test mode does not wait for)."""
    wait_until("the loading sign to go", lambda: ctx.page.evaluate(
        "(e => !e || e.classList.contains('gone'))(document.getElementById('loading'))"), 10)
    time.sleep(0.2)
    ctx.shot(name)


def check_names_the_key(game, key):
    for line in store_lines(game):
        require("/home/web" not in line, f"the log names a file of the module: {line}")
    require(any(f"localStorage key {key}" in line for line in store_lines(game)),
            f"no store line names localStorage key {key}: {store_lines(game)}")


def bad_value(ctx):
    key = "storage.badvalue"
    doc = {"ints": {"recOpenCnt2": 2, "recOpenCnt3": "64", "setStageLv": 0},
           "texts": {"recOpenPoint2": ",".join("1" if i in (0, 5) else "0" for i in range(64))}}
    ctx.page.navigate(ctx.url("/appli/privacy/en/"))
    ctx.page.evaluate(f"localStorage.setItem({json.dumps(key)}, {json.dumps(json.dumps(doc))}), true")
    ctx.open_game(seed=1, stage_select=1, store_key=key)
    game = ctx.game
    game.advance(0.5)
    store = game.store()
    require(store["ints"].get("recOpenCnt2") == 2 and store["ints"].get("setStageLv") == 0,
            f"the good values did not load: {store['ints']}")
    require(store["ints"].get("recOpenCnt3") == 0, f"recOpenCnt3: {store['ints'].get('recOpenCnt3')}")
    named = [line for line in log_lines(game) if "recOpenCnt3" in line]
    require(len(named) == 1, f"lines naming recOpenCnt3: {named}")
    check_names_the_key(game, key)
    kept = ctx.page.evaluate(f"localStorage.getItem({json.dumps(key + '.unreadable')})")
    require(kept and json.loads(kept) == doc, f"the document was not kept as it was: {kept!r}")
    require(not notice_shown(game), "a notice for a bad value")


def quota_to_indexeddb(ctx):
    key = "storage.quota"
    # Level 0, so the greedy player's match is a long one; then the origin's storage fills.
    ctx.seed_store({"setStageLv": 0, "setSaveMode": 1}, key=key)
    full = ctx.page.evaluate(FILL)
    require(full == "QuotaExceededError", f"localStorage did not fill up: {full}")
    ctx.open_game(seed=1, stage_select=1, store_key=key)
    game = ctx.game
    game.wait_for("the save in IndexedDB", lambda: any(
        "saved it in IndexedDB" in line for line in store_lines(game)), 20)
    require(ctx.page.evaluate("window.persistAsked") == 1,
            f"persistent storage asked {ctx.page.evaluate('window.persistAsked')} times")
    stones, score, _ = play_match(ctx)
    require(score[0] > score[1], f"the greedy player did not win: {score}")
    merged = game.store()
    require(merged["ints"].get("recOpenCnt3") == score[0], "the win was not merged")
    game.wait_for("the merged progress in IndexedDB", lambda: (lambda copy: copy and json.loads(
        copy["text"])["ints"].get("recOpenCnt3") == score[0])(ctx.page.evaluate(IDB_COPY % json.dumps(key))), 20)
    require(not notice_shown(game), "the player was told of a save that went to IndexedDB")
    old = json.loads(ctx.page.evaluate(f"localStorage.getItem({json.dumps(key)})"))
    require("recOpenCnt3" not in old["ints"], "localStorage took the document after all")

    ctx.page.reload()
    ctx.wait_ready()
    game.advance(0.2)
    after = game.store()
    for name in ("recOpenCnt3",):
        require(after["ints"].get(name) == merged["ints"].get(name),
                f"{name}: {merged['ints'].get(name)} before the reload, {after['ints'].get(name)} after")
    require(after["texts"].get("recOpenPoint3") == merged["texts"].get("recOpenPoint3"),
            "recOpenPoint3 came back otherwise")
    require(any("from IndexedDB" in line for line in store_lines(game)), f"{store_lines(game)}")
    require(ctx.page.evaluate("window.persistAsked") == 1, "persistent storage asked again")
    ctx.shot("phone-stage-select-from-indexeddb")


def nowhere_to_save(ctx):
    key = "storage.nowhere"
    game = ctx.game
    ctx.open_game(seed=1, language="en", store_key=key, platform="android", idb_full=1)
    game.wait_for("the notice", lambda: notice_shown(game), 30)
    check_names_the_key(game, key)
    require(any(f"could not save localStorage key {key}" in line for line in store_lines(game)),
            f"{store_lines(game)}")
    game.advance(1.0)
    shot_when_settled(ctx, "phone-save-notice-en")
    require(game.tap("SaveClose")["hit"] == "SaveClose", "the notice's button took no touch")
    game.advance(0.5)
    require(not notice_shown(game), "the notice stays")
    told = lambda: sum("told the player" in line for line in log_lines(game))  # noqa: E731
    require(told() == 1, "told more than once")
    # Retries go on, and say nothing more while the spell lasts.
    wait_for_title(game)
    game.tap("StartButton")
    game.wait_for("the start menu", lambda: game.active("StartScene"), 10)
    game.advance(3.5)  # the title fades out under the menu
    require(game.tap("SoundBtn")["hit"] == "SoundBtn", "the sound button took no touch")
    end = time.monotonic() + 3
    while time.monotonic() < end:
        game.advance(0.1)
    require(told() == 1 and not notice_shown(game), "told again within one spell")
    # Room again: the next retry saves, without a word to the player.
    ctx.page.evaluate("window.idbFull = false")
    game.wait_for("the save again", lambda: any(
        f"saved localStorage key {key} again" in line for line in store_lines(game)), 30)
    require(not notice_shown(game), "a notice while saving works")
    # Full again: a new spell, told again.
    ctx.page.evaluate("window.idbFull = true")
    require(game.tap("SoundBtn")["hit"] == "SoundBtn", "the sound button took no touch")
    game.wait_for("the second notice", lambda: notice_shown(game), 30)
    require(told() == 2, f"told {told()} times")

    ctx.open_game(seed=1, language="ja", store_key=key + ".ja", stage_select=1, idb_full=1)
    game.wait_for("the notice", lambda: notice_shown(game), 30)
    game.advance(1.0)
    shot_when_settled(ctx, "phone-save-notice-ja")



def test_storage(args, info_server, chromium, report):
    ctx = page_context(args, info_server, chromium, report)
    ctx.viewport(PHONE)
    ctx.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": INJECTED})
    for step in (bad_value, quota_to_indexeddb, nowhere_to_save):
        step(ctx)
        print(f"{step.__name__}: ok")

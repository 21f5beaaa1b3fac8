#!/usr/bin/python3
"""Measures what comes after the first screen, for one or more builds of the site side by side
(headless Chromium with DevTools network and CPU emulation against a loopback info server; a
benchmark, not a test: it prints medians and judges nothing). The builds take turns run by
run, so a busy machine weighs on each alike.

- menu: from a touch on the start button until the start menu is whole (the title faded out
  under it, 2.5 s of the game's own time once the menu shows), and until the last picture the
  page asked for at a high priority came, on a first visit at 400 kbit/s, 400 ms, CPU x4;
- menu-read: the same with the touch 3 s after the start button showed;
- second: from the navigation until the start button is usable, on a second visit (the
  first visit's service worker in control and holding the whole build) at 1.6 Mbit/s,
  150 ms and at 400 kbit/s, 400 ms, both CPU x4;
- first: the first visit at 1.6 Mbit/s, 150 ms, CPU x4 (load-bench.py's figure);
- match: a whole match in normal mode (the player takes the first legal cell the accessible
  layer offers) at CPU x6 and unthrottled: the longest gap between two frames while the game
  animates, the gaps over 50 ms, and at CPU x6 frames a second and the 95th percentile;
  "match+result": the longest gap and the gaps over 50 ms between any two of the browser's
  animation frames (a loop of the bench's own asks for every one) from the first move until
  the result screen has come and rested, so a frame after which the game asked for no other
  (the result screen's arrival, drawn and then still) counts too; "result arrival": the
  longest of those gaps around the result screen's arrival (the second before the accessible
  layer offers its share button, and half a second after);
- audio: the browser's CPU time a second (all its processes, and the audio service alone)
  on an idle match board with the music switched off, after a touch has started the sound.

usage: flow-bench.py INFO_SERVER SITE_DIR [SITE_DIR ...] [--runs N] [--only menu,menu-read,second,first,match,audio]
"""
import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'browser'))
sys.path.insert(0, HERE)
import devtools  # noqa: E402
from pngthumb import difference, read_png  # noqa: E402
bench = __import__('bench')
load = __import__('load-bench')

PHONE = bench.PHONE


def cpu_throttle(page, rate):
    page.send('Emulation.setCPUThrottlingRate', {'rate': rate})


def menu_after_start(chrome, server, cpu=4, kbit=400, latency=400, reading=0.0):
    """bench.py's slow start menu, with the CPU slowed too: seconds from the touch to the
    whole start menu on a first visit, the touch `reading` seconds after the start button
    showed (a player reads the title first; the bench's own touch comes at once)."""
    scale = PHONE[2]
    ref = chrome.new_page()
    ref.set_viewport(*PHONE)
    ref.navigate(server.url + '?automation=1&seed=1&store-key=flow-menu')
    bench.wait_ready(ref)
    bench.automation(ref, {'cmd': 'advance', 'seconds': 0.02})
    button = [o for o in bench.automation(ref, {'cmd': 'scene'})['objects'] if o['name'] == 'StartButton'][0]
    x, y, w, h = button['rect']
    clip = {'x': x / scale, 'y': y / scale, 'width': w / scale, 'height': h / scale}
    loading = read_png(ref.thumbnail(clip))
    bench.wait_active(ref, 'StartButton')
    bench.automation(ref, {'cmd': 'advance', 'seconds': 2})
    ready = read_png(ref.thumbnail(clip))
    title = read_png(ref.thumbnail())
    bench.automation(ref, {'cmd': 'tap', 'name': 'StartButton'})
    bench.automation(ref, {'cmd': 'advance', 'seconds': 4})
    menu = read_png(ref.thumbnail())
    ref.evaluate('localStorage.removeItem("flow-menu")')
    ref.close()
    apart = difference(title, menu)

    page = bench.first_visit_page(chrome, kbit, latency)
    cpu_throttle(page, cpu)
    page.navigate(server.url, timeout=180)
    deadline = time.monotonic() + 240
    while True:
        now = read_png(page.thumbnail(clip))
        if difference(now, ready) < difference(now, loading) / 3:
            break
        if time.monotonic() > deadline:
            raise RuntimeError('the start button did not show on the slow network')
        time.sleep(0.1)
    time.sleep(reading)
    page.send('Runtime.evaluate', {'expression': '1'})  # collects the events so far
    page.drop_events()
    touched = time.monotonic()
    page.touch(clip['x'] + clip['width'] / 2, clip['y'] + clip['height'] / 2)
    while difference(read_png(page.thumbnail()), menu) > apart / 8:
        if time.monotonic() > touched + 180:
            raise RuntimeError('the start menu did not come on the slow network')
        time.sleep(0.05)
    whole = time.monotonic() - touched
    # When the last picture the page asked for with a high priority came (a screen's).
    page.send('Runtime.evaluate', {'expression': '1'})
    first, high, last = None, set(), None
    for e in page._events:
        m, p = e['method'], e['params']
        if m == 'Network.requestWillBeSent':
            first = p['timestamp'] if first is None else first
            if p['request'].get('initialPriority') in ('High', 'VeryHigh') and '/assets/' in p['request']['url']:
                high.add(p['requestId'])
        elif m == 'Network.loadingFinished' and p['requestId'] in high:
            last = max(last or 0, p['timestamp'])
    pictures = (last - first) if first is not None and last is not None else None
    cpu_throttle(page, 1)
    page.send('Network.emulateNetworkConditions', {
        'offline': False, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
    page.evaluate('localStorage.clear()')
    page.close()
    return whole, pictures


def second_visit(server, key, point, colour, want):
    """Milliseconds to a usable start button on a second visit over network `key`: the first
    visit runs unthrottled (its worker keeps the whole build), the second throttled."""
    network = load.NETWORKS[key]
    origin = server.url.rstrip('/')
    with devtools.Chromium() as chrome:
        page = chrome.new_page()
        page.set_viewport(*PHONE)
        page.send('Network.enable')
        page.send('Page.addScriptToEvaluateOnNewDocument',
                  {'source': bench.PROBE + 'globalThis.benchPoint=%s;' % json.dumps(point)})
        ready, _ = load.visit(page, server.url, point, colour)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if page.evaluate('!!(navigator.serviceWorker && navigator.serviceWorker.controller)') and \
                    page.evaluate(load.KEPT) >= want:
                break
            time.sleep(0.5)
        else:
            raise RuntimeError('the worker did not keep the build')
        time.sleep(1)
        load.throttle(page, network)
        worker = load.worker_target(chrome, origin)
        extra = []
        if worker:
            worker.send('Network.enable')
            load.throttle(worker, network)
            extra = [worker]
        ready2, _ = load.visit(page, server.url, point, colour, extra)
        page.evaluate('localStorage.clear(), true')
    return ready2


def first_visit(server, point, colour):
    return load.measure(server, 'phone', point, colour, second=False)['first'][0]


def legal_cell(page):
    """The centre (CSS pixels) of a cell the accessible layer offers as a legal move."""
    return page.evaluate("""(() => {
      for (const el of document.querySelectorAll('.a11y-item')) {
        const name = el.getAttribute('aria-label') || '';
        if (!/legal move|置ける/.test(name)) continue;
        const b = el.getBoundingClientRect();
        return [b.x + b.width / 2, b.y + b.height / 2];
      }
      return null;
    })()""")


def whole_match(chrome, server, points, rate, quiet=8.0, limit=400, tracer=None):
    """A whole match in normal mode with the CPU slowed `rate` times; the frames' log. A
    `tracer` (frame-trace.py) records the browser's trace meanwhile and keeps the log."""
    page = bench.open_match(chrome, server, points)
    if rate > 1:
        cpu_throttle(page, rate)
    if tracer:
        tracer.start(page)
    page.evaluate('webPlatform.frameLog = []')
    # Every animation frame the browser runs, whether the game asked for it or not, and the
    # first in which the accessible layer offers the result's share button.
    page.evaluate("""(() => {
      const log = globalThis.benchFrames = [];
      log.shareAt = 0;
      const share = () => [...document.querySelectorAll('.a11y-item')].some(
        (el) => /シェア|Share/.test((el.getAttribute('aria-label') || '') + ' ' + el.textContent));
      const tick = (ms) => {
        if (globalThis.benchFrames !== log) return;
        log.push(ms);
        if (!log.shareAt && share()) log.shareAt = ms;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      return true;
    })()""")
    last_move = time.monotonic()
    moves = 0
    end = time.monotonic() + limit
    while time.monotonic() < end:
        cell = legal_cell(page)
        if cell:
            page.touch(*cell, hold=0.05)
            moves += 1
            if tracer:
                tracer.mark(page, 'move %d' % moves)
            last_move = time.monotonic()
            time.sleep(0.3)
            continue
        if moves and time.monotonic() - last_move > quiet:
            break
        time.sleep(0.15)
    frames = page.evaluate('(l => (webPlatform.frameLog = null, l))(webPlatform.frameLog)')
    every, share_at = page.evaluate(
        '(l => (globalThis.benchFrames = null, [l, l.shareAt]))(globalThis.benchFrames)')
    if tracer:
        tracer.stop(page, frames)
    cpu_throttle(page, 1)
    page.send('Storage.clearDataForOrigin', {'origin': server.url.rstrip('/'), 'storageTypes': 'local_storage'})
    page.close()
    gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:]) if a[2]]
    # From the first move's frame on (the board's opening frames came before).
    first = frames[0][0] if frames else 0
    every = [ms for ms in every if ms >= first]
    all_gaps = [b - a for a, b in zip(every, every[1:])]
    # The result screen's arrival: the gaps ending in the second before its share button was
    # offered, or just after.
    arrival = [b - a for a, b in zip(every, every[1:]) if share_at and share_at - 1000 <= b <= share_at + 500]
    return gaps, all_gaps, arrival, moves


def process_times(root_pid):
    """CPU seconds of every process in the browser's process group, and of its audio service."""
    tick = os.sysconf('SC_CLK_TCK')
    total = audio = 0.0
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            if int(fields[2]) != root_pid:  # the process group
                continue
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmd = f.read()
        except OSError:
            continue
        t = (int(fields[11]) + int(fields[12])) / tick
        total += t
        if b'audio.mojom.AudioService' in cmd:
            audio += t
    return total, audio


def idle_audio(chrome, server, points, seconds=10.0):
    """CPU milliseconds a second on an idle match board with the music off."""
    page = bench.open_match(chrome, server, points, store={'ints': {'setBgmFlag': 1}, 'texts': {}},
                            board_wait=4.0)
    origin = server.url.rstrip('/')
    time.sleep(3.0)  # the board at rest, its sounds over
    state = page.evaluate('webPlatform.audioState()')
    t0, a0 = process_times(chrome.proc.pid)
    time.sleep(seconds)
    t1, a1 = process_times(chrome.proc.pid)
    page.send('Storage.clearDataForOrigin', {'origin': origin, 'storageTypes': 'local_storage'})
    page.close()
    return 1000 * (t1 - t0) / seconds, 1000 * (a1 - a0) / seconds, state


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float('nan')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('server')
    ap.add_argument('sites', nargs='+')
    ap.add_argument('--runs', type=int, default=5)
    ap.add_argument('--only', default='menu,second,first,match,audio')
    args = ap.parse_args()
    only = set(args.only.split(','))
    servers = [bench.Server(args.server, s) for s in args.sites]
    results = [dict() for _ in servers]

    def add(i, key, value):
        results[i].setdefault(key, []).append(value)
        print('  %s %s: %s' % (args.sites[i], key, value), flush=True)

    try:
        refs = []
        for server in servers:
            with devtools.Chromium() as chrome:
                point, colour = load.reference(chrome, server)
                points = bench.match_points(chrome, server)
            refs.append((point, colour, points, load.site_files(args.sites[len(refs)])))
        for run in range(args.runs):
            for i, server in enumerate(servers):
                point, colour, points, want = refs[i]
                if 'menu' in only:
                    with devtools.Chromium() as chrome:
                        whole, pictures = menu_after_start(chrome, server)
                        add(i, 'menu whole s', round(whole, 2))
                        add(i, 'menu pictures in s', round(pictures, 2) if pictures else None)
                if 'menu-read' in only:
                    with devtools.Chromium() as chrome:
                        whole, _ = menu_after_start(chrome, server, reading=3.0)
                        add(i, 'menu whole, read 3 s', round(whole, 2))
                if 'second' in only:
                    add(i, 'second phone', second_visit(server, 'phone', point, colour, want))
                    add(i, 'second slow', second_visit(server, 'slow', point, colour, want))
                if 'first' in only:
                    add(i, 'first phone', first_visit(server, point, colour))
                if 'match' in only:
                    for rate in (6, 1):
                        with devtools.Chromium() as chrome:
                            gaps, all_gaps, arrival, moves = whole_match(chrome, server, points, rate)
                            slow = sorted(gaps)
                            add(i, 'match x%d longest' % rate, round(max(gaps), 1) if gaps else None)
                            add(i, 'match x%d over 50' % rate, sum(1 for g in gaps if g > 50))
                            if rate == 6 and gaps:
                                add(i, 'match x6 fps', round(1000 * len(gaps) / sum(gaps), 1))
                                add(i, 'match x6 p95', round(slow[int(len(slow) * 0.95)], 1))
                            add(i, 'match+result x%d longest' % rate,
                                round(max(all_gaps), 1) if all_gaps else None)
                            add(i, 'match+result x%d over 50' % rate, sum(1 for g in all_gaps if g > 50))
                            add(i, 'result arrival x%d longest' % rate, round(max(arrival), 1) if arrival else None)
                            add(i, 'match x%d moves' % rate, moves)
                if 'audio' in only:
                    with devtools.Chromium() as chrome:
                        total, audio, state = idle_audio(chrome, server, points)
                        add(i, 'idle CPU ms/s', round(total, 1))
                        add(i, 'idle audio service ms/s', round(audio, 1))
                        add(i, 'audio state', state)
    finally:
        for s in servers:
            s.close()
    print('medians of %d runs:' % args.runs)
    keys = []
    for r in results:
        keys += [k for k in r if k not in keys]
    print('%-26s %s' % ('', ' | '.join('%-22s' % os.path.abspath(s).split('/')[-3]
                                        for s in args.sites)))
    for k in keys:
        cells = []
        for r in results:
            v = r.get(k, [])
            if v and isinstance(v[0], str):
                cells.append(','.join(sorted(set(v))))
            else:
                cells.append('%.2f' % med(v) if v else '-')
        print('%-26s %s' % (k, ' | '.join('%-22s' % c for c in cells)))


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Measures the browser build in headless Chromium on a loopback server (a benchmark, not a
test: it prints figures and judges nothing).

- first load: bytes transferred until the title's start button shows, and the raw size of
  the .wasm + .js;
- navigation to the start button: from the navigation's start until the first presented
  frame in which the start button's pixels look as they finally do;
- script time of a frame of the match screen (test mode: one 1/60 s step, drawing and
  presenting, timed inside the page), median and 95th percentile; also with the canvas
  made to rasterise inside the timing (a pixel read back), and on a GPU canvas;
- animation frames the idle title requests in 3 s after it came to rest;
- a match in normal mode with the CPU slowed six times (a slow phone): frames a second and
  the 95th percentile of the gaps between frames while the game animates;
- on a 400 kbit/s network (400 ms latency): the time from a touch on the start button until
  the start menu is whole, and whether any shown frame left out a picture.

usage: bench.py SITE_DIR INFO_SERVER [--runs N]
"""
import argparse
import glob
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'browser'))
import devtools  # noqa: E402
from pngthumb import difference, read_png  # noqa: E402

PHONE = (390, 844, 3, True)
GPU_CANVAS = ('--enable-gpu-rasterization', '--ignore-gpu-blocklist', '--use-angle=swiftshader',
              '--enable-unsafe-swiftshader')

# Watches every frame the page presents: the time (since the navigation started) and the
# colour of one pixel of the visible canvas at the point the bench names.
PROBE = r"""
(function () {
  const samples = [];
  globalThis.benchSamples = samples;
  globalThis.benchPoint = null;
  // A pixel read back makes the browser draw the canvas there and then, on a slow phone tens
  // of milliseconds a frame, so it is read only once the page's accessible layer has an
  // element at the point (the layer follows the game's touchable things, the start button's
  // among them): the frames before that cost what they cost without the bench. The layer may
  // change just after a frame is presented, so both are watched.
  function look() {
    const p = globalThis.benchPoint;
    if (!p) return;
    const layer = document.getElementById('a11y');
    let over = false;
    for (const el of layer ? layer.children : []) {
      const x = parseFloat(el.style.left), y = parseFloat(el.style.top);
      if (p[0] >= x && p[0] <= x + parseFloat(el.style.width) &&
          p[1] >= y && p[1] <= y + parseFloat(el.style.height)) {
        over = true;
        break;
      }
    }
    if (!over) return;
    const c = document.getElementById('game');
    const d = c.getContext('2d').getImageData(Math.round(p[0] * devicePixelRatio),
                                              Math.round(p[1] * devicePixelRatio), 1, 1).data;
    samples.push([performance.now(), d[0], d[1], d[2]]);
  }
  function watch(v, name) {
    let kept;
    Object.defineProperty(v, name, {
      configurable: true,
      get() { return kept; },
      set(f) {
        kept = function () {
          const r = f.apply(this, arguments);
          look();
          return r;
        };
      },
    });
  }
  let web;
  Object.defineProperty(globalThis, 'webPlatform', {
    configurable: true,
    get() { return web; },
    set(v) {
      web = v;
      watch(v, 'present');
      watch(v, 'layerUpdate');
    },
  });
})();
"""


class Server:
    def __init__(self, binary, site):
        self.dir = tempfile.mkdtemp(prefix='reversi-bench-')
        port_file = os.path.join(self.dir, 'port')
        self.proc = devtools.start_process([binary, '--site', site, '--port', '0', '--port-file', port_file],
                                           os.path.join(self.dir, 'server.log'))
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                with open(port_file) as f:
                    text = f.read().strip()
                if text:
                    self.url = 'http://127.0.0.1:%s/' % text
                    return
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError('the info server did not start')

    def close(self):
        devtools.stop_process(self.proc)


def automation(page, line):
    return json.loads(page.evaluate('window.reversiAutomation(%s)' % json.dumps(json.dumps(line))))


def wait_ready(page, timeout=30):
    deadline = time.monotonic() + timeout
    while not page.evaluate('window.reversiReady === true'):
        if time.monotonic() > deadline:
            raise RuntimeError('the page did not become ready: %s' % page.evaluate('window.reversiError || ""'))
        time.sleep(0.02)


def wait_active(page, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        automation(page, {'cmd': 'advance', 'seconds': 0.1})
        for o in automation(page, {'cmd': 'scene'})['objects']:
            if o['name'] == name and o['active'] and o.get('collider'):
                return o
        time.sleep(0.01)
    raise RuntimeError('%s did not show' % name)


def start_button_point(chrome, server):
    """Where the start button is, in CSS pixels (test mode knows the scene)."""
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    page.navigate(server.url + '?automation=1&store-key=bench-probe')
    wait_ready(page)
    wait_active(page, 'StartButton')
    # The tap answers the point it touched; this page is left afterwards.
    answer = automation(page, {'cmd': 'tap', 'name': 'StartButton'})
    return answer['x'], answer['y']


def first_load(chrome, server, point):
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    page.send('Network.enable')
    page.send('Network.setCacheDisabled', {'cacheDisabled': True})
    page.send('Page.addScriptToEvaluateOnNewDocument', {'source': PROBE + 'globalThis.benchPoint=%s;' % json.dumps(point)})
    origin = server.url.rstrip('/')
    page.send('Storage.clearDataForOrigin', {'origin': origin, 'storageTypes': 'local_storage'})
    # Not page.navigate(): it drops the events before the load event, the network's among them.
    page.drop_events()
    page.send('Page.navigate', {'url': server.url})
    time.sleep(3.0)  # the title has come to rest long before this
    page.send('Runtime.evaluate', {'expression': '1'})  # collects the events that came meanwhile
    samples = page.evaluate('benchSamples')
    final = samples[-1][1:]
    ready_ms = None
    for t, r, g, b in samples:
        if abs(r - final[0]) + abs(g - final[1]) + abs(b - final[2]) <= 6:
            ready_ms = t
            break
    # Bytes of every response that finished before the start button showed.
    starts, sizes = {}, {}
    nav_ts = None
    for e in page._events:
        m, p = e['method'], e['params']
        if m == 'Network.requestWillBeSent':
            starts[p['requestId']] = (p['timestamp'], p['request']['url'])
            if nav_ts is None:
                nav_ts = p['timestamp']
        elif m == 'Network.loadingFinished':
            sizes[p['requestId']] = (p['timestamp'], p['encodedDataLength'])
    total = 0
    files = []
    for rid, (ts, size) in sizes.items():
        if nav_ts is not None and ready_ms is not None and (ts - nav_ts) * 1000 <= ready_ms + 50:
            total += size
            files.append((starts.get(rid, (0, '?'))[1].replace(server.url, '/'), size))
    # Idle title: animation frames requested over 3 s once it rests.
    before = page.evaluate('webPlatform.framesRequested')
    time.sleep(3.0)
    after = page.evaluate('webPlatform.framesRequested')
    page.send('Storage.clearDataForOrigin', {'origin': origin, 'storageTypes': 'local_storage'})
    return ready_ms, total, sorted(files, key=lambda f: -f[1]), after - before


def match_frames(chrome, server, frames=240, raster=False):
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    page.navigate(server.url + '?automation=1&seed=3&stage-select=1&store-key=bench-match')
    wait_ready(page)
    # Stage select is open; the first stage tile starts a match.
    wait_active(page, 'Stage0')
    automation(page, {'cmd': 'tap', 'name': 'Stage0'})
    automation(page, {'cmd': 'advance', 'seconds': 2})
    times = page.evaluate("""(() => {
      const line = JSON.stringify({cmd: 'advance', seconds: 1 / 60});
      const out = [];
      const c = document.getElementById('game').getContext('2d');
      for (let i = 0; i < %d; i++) {
        const t = performance.now();
        window.reversiAutomation(line);
        // Reading a pixel makes the canvas rasterise now, inside the timing.
        if (%s) c.getImageData(0, 0, 1, 1);
        out.push(performance.now() - t);
      }
      return out;
    })()""" % (frames, 'true' if raster else 'false'))
    names = [o['name'] for o in automation(page, {'cmd': 'scene'})['objects'] if o['active']]
    page.evaluate('localStorage.removeItem("bench-match")')
    return times, 'Box27' in names


def site_file(site, stem, ext):
    """A site file by its stem: STEM.EXT, or STEM.HASH.EXT as the site build names it."""
    names = glob.glob(os.path.join(site, stem + ext)) + glob.glob(os.path.join(site, stem + '.' + '?' * 10 + ext))
    if not names:
        raise SystemExit('no %s%s in %s' % (stem, ext, site))
    return names[0]


def css_centre(rect, scale):
    x, y, w, h = rect
    return (x + w / 2) / scale, (y + h / 2) / scale


def match_points(chrome, server):
    """Where to touch (CSS pixels) on the way from the title to a match, and the board's
    cells, from the scene of a test-mode page."""
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    page.navigate(server.url + '?automation=1&seed=3&store-key=bench-points')
    wait_ready(page)
    scale = PHONE[2]
    points = {}
    wait_active(page, 'StartButton')
    for name, then in (('StartButton', 3.5), ('StartBtn', 2.0), ('Stage0', 2.5)):
        obj = wait_active(page, name)
        points[name] = css_centre(obj['rect'], scale)
        automation(page, {'cmd': 'tap', 'name': name})
        automation(page, {'cmd': 'advance', 'seconds': then})
    cells = {o['name']: o for o in automation(page, {'cmd': 'scene'})['objects'] if o['name'].startswith('Box')}
    points['cells'] = [css_centre(cells['Box%d' % i]['rect'], scale) for i in range(64) if 'Box%d' % i in cells]
    page.evaluate('localStorage.removeItem("bench-points")')
    return points


def first_visit_page(chrome, kbit, latency):
    """A new phone-sized page as on a first visit (no cache, no worker) over a network of
    `kbit` kbit/s both ways and `latency` ms."""
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    page.send('Network.enable')
    page.send('Network.setCacheDisabled', {'cacheDisabled': True})
    page.send('Network.setBypassServiceWorker', {'bypass': True})
    page.send('Network.emulateNetworkConditions', {
        'offline': False, 'latency': latency, 'downloadThroughput': kbit * 125, 'uploadThroughput': kbit * 125})
    return page


def open_match(chrome, server, points, store=None, board_wait=2.5):
    """A new phone-sized page in normal mode, its store cleared (or holding the document
    `store`), touched through the title and the start menu onto the first stage's board,
    `board_wait` seconds after the touch on the stage."""
    page = chrome.new_page()
    page.set_viewport(*PHONE)
    origin = server.url.rstrip('/')
    page.send('Storage.clearDataForOrigin', {'origin': origin, 'storageTypes': 'local_storage'})
    if store is not None:
        # Written from another page of the site, before the game first reads its store.
        page.navigate(server.url + 'appli/privacy/en/')
        page.evaluate('localStorage.setItem("reversi.store", %s), true' % json.dumps(json.dumps(store)))
    page.navigate(server.url)
    deadline = time.monotonic() + 30
    while not page.evaluate('!!globalThis.reversiStarted') and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(3.0)
    for name, then in (('StartButton', 3.5), ('StartBtn', 2.0), ('Stage0', board_wait)):
        page.touch(*points[name])
        time.sleep(then)
    return page


def match_cpu(chrome, server, points, rate=6, seconds=12):
    """A match in normal mode on a phone-sized page with the CPU slowed `rate` times: the
    player touches cells (the illegal ones do nothing), the computer answers. Returns the
    gaps between presented frames while the game animates (ms) and the seconds measured."""
    page = open_match(chrome, server, points)
    page.send('Emulation.setCPUThrottlingRate', {'rate': rate})
    page.evaluate('webPlatform.frameLog = []')
    # The centre cells first: they are where the first legal moves are.
    cells = sorted(points['cells'], key=lambda p: (p[0] - points['cells'][27][0]) ** 2 + (p[1] - points['cells'][27][1]) ** 2)
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        page.touch(*cells[i % len(cells)], hold=0.05)
        i += 1
        time.sleep(0.35)
    frames = page.evaluate('(l => (webPlatform.frameLog = null, l))(webPlatform.frameLog)')
    page.send('Emulation.setCPUThrottlingRate', {'rate': 1})
    page.send('Storage.clearDataForOrigin', {'origin': server.url.rstrip('/'), 'storageTypes': 'local_storage'})
    # A gap counts where the game asked for the next frame: it had something moving.
    gaps = [b[0] - a[0] for a, b in zip(frames, frames[1:]) if a[2]]
    return gaps, [f[1] for f in frames]


def slow_start_menu(chrome, server, kbit=400, latency=400):
    """Seconds from a touch on the start button to the whole start menu on a slow network,
    and the pictures shown frames left out meanwhile (the page counts them)."""
    scale = PHONE[2]
    ref = chrome.new_page()
    ref.set_viewport(*PHONE)
    ref.navigate(server.url + '?automation=1&seed=1&store-key=bench-slow')
    wait_ready(ref)
    automation(ref, {'cmd': 'advance', 'seconds': 0.02})
    button = [o for o in automation(ref, {'cmd': 'scene'})['objects'] if o['name'] == 'StartButton'][0]
    x, y, w, h = button['rect']
    clip = {'x': x / scale, 'y': y / scale, 'width': w / scale, 'height': h / scale}
    loading = read_png(ref.thumbnail(clip))
    wait_active(ref, 'StartButton')
    automation(ref, {'cmd': 'advance', 'seconds': 2})
    ready = read_png(ref.thumbnail(clip))
    title = read_png(ref.thumbnail())
    automation(ref, {'cmd': 'tap', 'name': 'StartButton'})
    automation(ref, {'cmd': 'advance', 'seconds': 4})
    menu = read_png(ref.thumbnail())
    ref.evaluate('localStorage.removeItem("bench-slow")')
    apart = difference(title, menu)

    page = first_visit_page(chrome, kbit, latency)
    page.navigate(server.url, timeout=180)
    deadline = time.monotonic() + 240

    def button_shown():
        now = read_png(page.thumbnail(clip))
        return difference(now, ready) < difference(now, loading) / 3

    while not button_shown():
        if time.monotonic() > deadline:
            raise RuntimeError('the start button did not show on the slow network')
        time.sleep(0.1)
    touched = time.monotonic()
    page.touch(clip['x'] + clip['width'] / 2, clip['y'] + clip['height'] / 2)
    while difference(read_png(page.thumbnail()), menu) > apart / 8:
        if time.monotonic() > touched + 180:
            raise RuntimeError('the start menu did not come on the slow network')
        time.sleep(0.05)
    whole = time.monotonic() - touched
    missed = page.evaluate('webPlatform.missedDraws')  # None: a page that does not count them
    page.send('Network.emulateNetworkConditions', {
        'offline': False, 'latency': 0, 'downloadThroughput': -1, 'uploadThroughput': -1})
    page.evaluate('localStorage.clear()')
    return whole, missed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('site')
    ap.add_argument('server')
    ap.add_argument('--runs', type=int, default=5)
    args = ap.parse_args()
    wasm = os.path.getsize(site_file(args.site, 'reversi', '.wasm'))
    js = sum(os.path.getsize(site_file(args.site, f, '.js')) for f in ('reversi', 'platform', 'boot'))
    server = Server(args.server, args.site)
    try:
        with devtools.Chromium() as chrome:
            point = start_button_point(chrome, server)
            loads = [first_load(chrome, server, point) for _ in range(args.runs)]
            times, in_match = match_frames(chrome, server)
            raster_times, _ = match_frames(chrome, server, raster=True)
            points = match_points(chrome, server)
            slow_gaps, _ = match_cpu(chrome, server, points)
            menu_seconds, menu_missed = slow_start_menu(chrome, server)
        # A phone's canvas draws on its GPU; the same frames with Chromium's GPU rasterisation
        # switched on (SwiftShader stands in for the GPU):
        with devtools.Chromium(extra_args=GPU_CANVAS) as chrome:
            gpu_times, _ = match_frames(chrome, server)
    finally:
        server.close()
    ready = [l[0] for l in loads if l[0] is not None]
    print('wasm + js before compression: %d + %d = %d bytes (%.2f MB)' % (wasm, js, wasm + js, (wasm + js) / 1e6))
    print('first load transferred until the start button shows: %d bytes (%.2f MB)' % (loads[0][1], loads[0][1] / 1e6))
    for name, size in loads[0][2]:
        print('    %8d  %s' % (size, name))
    print('navigation to start button (ms, %d runs): median %.0f, min %.0f, max %.0f' % (
        len(ready), statistics.median(ready), min(ready), max(ready)))
    for label, ts in (('headless default', times), ('headless default, raster forced inside', raster_times),
                      ('GPU rasterisation on (SwiftShader)', gpu_times)):
        ts.sort()
        print('match screen frame script time, %s (ms, %d frames%s): median %.2f, p95 %.2f, max %.2f' % (
            label, len(ts), '' if in_match else ', NOT IN A MATCH', statistics.median(ts),
            ts[int(len(ts) * 0.95)], ts[-1]))
    print('animation frames requested by the idle title in 3 s: %s' % ', '.join(str(l[3]) for l in loads))
    slow_gaps.sort()
    print('match in normal mode, CPU x6, 390x844 at 3x: %.1f frames a second, gap median %.1f ms, '
          'p95 %.1f ms, max %.1f ms (%d gaps)' % (
              1000 * len(slow_gaps) / max(1e-9, sum(slow_gaps)), statistics.median(slow_gaps),
              slow_gaps[int(len(slow_gaps) * 0.95)], slow_gaps[-1], len(slow_gaps)))
    print('touch on start at 400 kbit/s, 400 ms: the start menu whole after %.1f s; '
          'pictures left out of shown frames: %s' % (menu_seconds, 'not counted' if menu_missed is None else menu_missed))


if __name__ == '__main__':
    main()

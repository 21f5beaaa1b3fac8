#!/usr/bin/python3
"""Measures how the browser build starts over a phone's network: headless Chromium with
DevTools network and CPU emulation against a loopback server (a benchmark, not a test: it
prints figures and judges nothing; one run each).

For each network it opens a fresh browser profile and measures, from the navigation's start,
until the first presented frame in which the title's start button looks as it does once it
can be touched:
- the first visit: time, and the bytes over the network until then (largest files listed);
- on the phone network also the second visit (the same profile, reloaded once the first
  visit's service worker, if any, has taken over and kept the whole build): time, bytes over the network, and which
  files still came over it.

The server is either started here (the info server binary, serving SITE_DIR) or given with
--url (any server of the site, e.g. nginx).

usage: load-bench.py SITE_DIR INFO_SERVER [--url URL] [--networks fast,phone,slow] [--timeline]
"""
import argparse
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'browser'))
import devtools  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
bench = __import__('bench')  # the site bench: its server, probe and start-button helpers

# name: (label, download bit/s, upload bit/s, latency ms, CPU slow-down)
NETWORKS = {
    'fast': ('unthrottled', 0, 0, 0, 1),
    'phone': ('1.6 Mbit/s, 150 ms, CPU x4', 1.6e6, 750e3, 150, 4),
    'slow': ('400 kbit/s, 400 ms, CPU x4', 400e3, 400e3, 400, 4),
}
TOLERANCE = 10  # summed RGB difference that still counts as the start button's look


def reference(chrome, server):
    """Where the start button is (CSS pixels) and its colour there once it is shown."""
    page = chrome.new_page()
    page.set_viewport(*bench.PHONE)
    page.navigate(server.url + '?automation=1&store-key=load-bench-probe')
    bench.wait_ready(page)
    bench.wait_active(page, 'StartButton')
    bench.automation(page, {'cmd': 'advance', 'seconds': 2})
    answer = bench.automation(page, {'cmd': 'tap', 'name': 'StartButton'})
    x, y = answer['x'], answer['y']
    page.navigate(server.url + '?automation=1&store-key=load-bench-probe')
    bench.wait_ready(page)
    bench.wait_active(page, 'StartButton')
    bench.automation(page, {'cmd': 'advance', 'seconds': 2})
    colour = page.evaluate("""(() => {
      const c = document.getElementById('game');
      return Array.from(c.getContext('2d').getImageData(Math.round(%f * devicePixelRatio),
                                                       Math.round(%f * devicePixelRatio), 1, 1).data).slice(0, 3);
    })()""" % (x, y))
    page.evaluate('localStorage.clear(), true')
    return (x, y), colour


def throttle(target, network):
    _, down, up, latency, cpu = network
    if down:
        target.send('Network.emulateNetworkConditions', {
            'offline': False, 'latency': latency, 'downloadThroughput': down / 8, 'uploadThroughput': up / 8})
    if cpu > 1:
        try:
            target.send('Emulation.setCPUThrottlingRate', {'rate': cpu})
        except devtools.DevToolsError:
            pass  # a worker target has no CPU emulation of its own


def worker_target(chrome, url):
    """The page's service worker as a DevTools target, if it has one."""
    for t in chrome._json('/json/list'):
        if t.get('type') == 'service_worker' and t.get('url', '').startswith(url):
            worker = devtools.Page(t['webSocketDebuggerUrl'], chrome.timeout)
            chrome.pages.append(worker)
            return worker
    return None


def network_bytes(targets, since, until_ms, origin):
    """Bytes that came over the network (not from a cache or the service worker) in the
    events of `targets`, for requests that finished by `until_ms` after `since`."""
    total, files = 0, []
    for target in targets:
        served, urls = {}, {}
        for e in target._events:
            m, p = e['method'], e['params']
            if m == 'Network.requestWillBeSent':
                urls[p['requestId']] = p['request']['url']
            elif m == 'Network.responseReceived':
                r = p['response']
                served[p['requestId']] = r.get('fromServiceWorker') or r.get('fromDiskCache') or \
                    r.get('fromPrefetchCache') or r.get('status') == 304 and 'revalidated'
            elif m == 'Network.loadingFinished':
                rid = p['requestId']
                if (p['timestamp'] - since) * 1000 > until_ms + 50:
                    continue
                if served.get(rid) is True:
                    continue
                size = p['encodedDataLength']
                total += size
                files.append((urls.get(rid, '?').replace(origin, ''), size,
                              '304' if served.get(rid) == 'revalidated' else ''))
    return total, sorted(files, key=lambda f: -f[1])


def timeline(targets, since, origin):
    """Each request's start and end (ms after `since`), for --timeline."""
    rows = []
    for target in targets:
        began, urls = {}, {}
        for e in target._events:
            m, p = e['method'], e['params']
            if m == 'Network.requestWillBeSent':
                began[p['requestId']] = p['timestamp']
                urls[p['requestId']] = p['request']['method'] + ' ' + p['request']['url'].replace(origin, '')
            elif m == 'Network.loadingFinished' and p['requestId'] in began:
                rid = p['requestId']
                rows.append(((began[rid] - since) * 1000, (p['timestamp'] - since) * 1000, urls[rid]))
    return sorted(rows)


def visit(page, url, point, colour, extra_targets=(), timeout=120):
    for t in (page, *extra_targets):
        t.drop_events()
    page.send('Page.navigate', {'url': url})
    deadline = time.monotonic() + timeout
    ready = None
    while time.monotonic() < deadline and ready is None:
        time.sleep(0.25)
        try:
            samples = page.evaluate('globalThis.benchSamples || []')
        except devtools.DevToolsError:
            continue
        for t, r, g, b in samples:
            if abs(r - colour[0]) + abs(g - colour[1]) + abs(b - colour[2]) <= TOLERANCE:
                ready = t
                break
    # Any call collects the events that came meanwhile.
    page.send('Runtime.evaluate', {'expression': '1'})
    for t in extra_targets:
        t.send('Network.enable')
    starts = [e['params']['timestamp'] for e in page._events if e['method'] == 'Network.requestWillBeSent']
    since = min(starts) if starts else 0
    return ready, since


# How many files the service worker keeps for the page's build.
KEPT = """(async () => {
  const version = document.querySelector('meta[name=reversi-build]').content;
  if (!(await caches.has('reversi-' + version))) return 0;
  return (await (await caches.open('reversi-' + version)).keys()).length;
})()"""


def site_files(site):
    """The page and every file of the site named by its content (the least the worker keeps)."""
    hashed = re.compile(r'\.[0-9a-f]{10}\.[a-z0-9]+$')
    return 1 + sum(1 for folder, _, names in os.walk(site) for n in names if hashed.search(n))


def measure(server, key, point, colour, second, want=0):
    network = NETWORKS[key]
    origin = server.url.rstrip('/')
    out = {'label': network[0]}
    with devtools.Chromium() as chrome:
        page = chrome.new_page()
        page.set_viewport(*bench.PHONE)
        page.send('Network.enable')
        page.send('Page.addScriptToEvaluateOnNewDocument',
                  {'source': bench.PROBE + 'globalThis.benchPoint=%s;' % json.dumps(point)})
        throttle(page, network)
        ready, since = visit(page, server.url, point, colour)
        out['first'] = (ready,) + network_bytes([page], since, ready or 1e9, origin)
        out['first timeline'] = timeline([page], since, origin)
        if not second:
            return out
        # Leave the first visit time to finish and its service worker (if any) to take over.
        deadline = time.monotonic() + 90
        controlled = False
        while time.monotonic() < deadline:
            controlled = page.evaluate('!!(navigator.serviceWorker && navigator.serviceWorker.controller)')
            if controlled:
                break
            time.sleep(0.5)
        # A second start comes later than this: the first visit's worker has kept the whole
        # build by then (it fetches the rest after the title), so none of that traffic falls
        # into the second visit's figures.
        deadline = time.monotonic() + 120
        while controlled and time.monotonic() < deadline and page.evaluate(KEPT) < want:
            time.sleep(0.5)
        time.sleep(1)
        worker = worker_target(chrome, origin)
        extra = []
        if worker:
            worker.send('Network.enable')
            throttle(worker, network)
            extra = [worker]
        ready2, since2 = visit(page, server.url, point, colour, extra)
        out['second'] = (ready2,) + network_bytes([page] + extra, since2, ready2 or 1e9, origin)
        out['second timeline'] = timeline([page] + extra, since2, origin)
        out['controlled'] = controlled
    return out


def show(label, result):
    ready, total, files = result
    when = '%.2f s' % (ready / 1000) if ready is not None else 'NOT SHOWN'
    print('  %-14s start button after %s, %d bytes (%.3f MB) over the network' % (label, when, total, total / 1e6))
    for name, size, how in files[:8]:
        print('      %8d  %s %s' % (size, name, how))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('site')
    ap.add_argument('server')
    ap.add_argument('--url', help='measure this running server instead of starting one')
    ap.add_argument('--networks', default='fast,phone,slow')
    ap.add_argument('--timeline', action='store_true', help="list each visit's requests")
    args = ap.parse_args()
    if args.url:
        server = type('Given', (), {'url': args.url.rstrip('/') + '/', 'close': lambda self: None})()
    else:
        server = bench.Server(args.server, args.site)
    try:
        with devtools.Chromium() as chrome:
            point, colour = reference(chrome, server)
        for key in args.networks.split(','):
            result = measure(server, key, point, colour, second=(key == 'phone'), want=site_files(args.site))
            print('%s:' % result['label'])
            show('first visit', result['first'])
            if args.timeline:
                print('      requests of the first visit (ms after its first request):')
                for start, end, name in result['first timeline']:
                    print('      %7.0f %7.0f  %s' % (start, end, name))
            if 'second' in result:
                show('second visit', result['second'])
                print('      (service worker in control: %s)' % result['controlled'])
                if args.timeline:
                    print('      requests of the second visit (ms after its first request):')
                    for start, end, name in result['second timeline']:
                        print('      %7.0f %7.0f  %s' % (start, end, name))
    finally:
        server.close()


if __name__ == '__main__':
    main()

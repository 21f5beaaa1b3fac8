#!/usr/bin/python3
"""Records a DevTools trace of a whole match in normal mode (headless Chromium, a phone of
390 x 844 at DPR 3, the CPU slowed `--rate` times) and tells what each long frame was: for
every gap over `--over` ms between two animation frames while the game animates, the work
of the page's main thread inside it (the game's frame callback, style and layout, paint,
the canvas's raster, garbage collection, picture decoding ...) and of the compositor and
raster threads. A tool for finding causes, not a test: it prints and judges nothing.

usage: frame-trace.py INFO_SERVER SITE_DIR [--rate N] [--over MS] [--save TRACE.json]
"""
import argparse
import base64
import collections
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'browser'))
sys.path.insert(0, HERE)
import devtools  # noqa: E402
bench = __import__('bench')
flow = __import__('flow-bench')

CATEGORIES = ','.join([
    'devtools.timeline', 'disabled-by-default-devtools.timeline',
    'disabled-by-default-devtools.timeline.frame', 'toplevel', 'v8', 'v8.execute',
    'disabled-by-default-v8.gc', 'cc', 'gpu', 'viz', 'benchmark', 'latencyInfo',
    'blink.user_timing',
])


class Tracer:
    """Tracing of the browser around the match, its events read back through a stream."""

    def __init__(self):
        self.events = []
        self.frames = []
        self.mark_ms = None

    def start(self, page):
        page.send('Tracing.start', {'traceConfig': {'includedCategories': CATEGORIES.split(','),
                                                    'recordMode': 'recordContinuously'},
                                    'transferMode': 'ReturnAsStream'})
        # A mark ties the page's clock (the frame log's) to the trace's.
        self.mark_ms = page.evaluate(
            "(performance.mark('frame-trace-sync'), performance.getEntriesByName('frame-trace-sync')[0].startTime)")

    def mark(self, page, name):
        page.evaluate('performance.mark(%s), true' % json.dumps(name))

    def stop(self, page, frames):
        self.frames = frames
        page.send('Tracing.end')
        done = page.wait_event('Tracing.tracingComplete', 120)
        handle, chunks = done['stream'], []
        while True:
            part = page.send('IO.read', {'handle': handle, 'size': 1 << 20}, 60)
            data = part.get('data', '')
            chunks.append(base64.b64decode(data) if part.get('base64Encoded') else data.encode())
            if part.get('eof'):
                break
        page.send('IO.close', {'handle': handle})
        text = b''.join(chunks).decode('utf-8', 'replace')
        doc = json.loads(text)
        self.events = doc['traceEvents'] if isinstance(doc, dict) else doc


def threads_of(events):
    names = {}
    for e in events:
        if e.get('ph') == 'M' and e.get('name') == 'thread_name':
            names[(e['pid'], e['tid'])] = e['args']['name']
    return names


def page_pid(events):
    """The renderer process that ran the game (the one with the animation frames)."""
    count = collections.Counter(e['pid'] for e in events if e.get('name') == 'FireAnimationFrame')
    return count.most_common(1)[0][0] if count else None


def complete(events):
    """Complete events (ph X) and begin/end pairs (B/E) as (pid, tid, name, ts, dur, args)."""
    out, open_ = [], collections.defaultdict(list)
    for e in events:
        ph = e.get('ph')
        if ph == 'X':
            out.append((e['pid'], e['tid'], e['name'], e['ts'], e.get('dur', 0), e.get('args', {})))
        elif ph == 'B':
            open_[(e['pid'], e['tid'])].append(e)
        elif ph == 'E':
            stack = open_[(e['pid'], e['tid'])]
            if stack:
                b = stack.pop()
                out.append((b['pid'], b['tid'], b['name'], b['ts'], e['ts'] - b['ts'], b.get('args', {})))
    return out


def self_times(spans):
    """Each span's time not covered by the spans nested in it (one thread's, sorted)."""
    spans = sorted(spans, key=lambda s: (s[3], -s[4]))
    selfs = [s[4] for s in spans]
    stack = []
    for i, s in enumerate(spans):
        while stack and spans[stack[-1]][3] + spans[stack[-1]][4] <= s[3]:
            stack.pop()
        if stack:
            selfs[stack[-1]] -= s[4]
        stack.append(i)
    return [(s, max(0, t)) for s, t in zip(spans, selfs)]


def marks(events):
    """The page's performance marks: name -> trace times (us)."""
    out = collections.defaultdict(list)
    for e in events:
        if e.get('cat') == 'blink.user_timing' and e.get('ph') in ('R', 'I', 'i', 'n', 'b'):
            out[e['name']].append(e['ts'])
    return out


def long_gaps(events, frames, mark_ms, over):
    """The gaps over `over` ms of the page's frame log (where the game asked for the next
    frame) as windows of trace time, with the script time of the frame that ended each."""
    sync = marks(events).get('frame-trace-sync')
    if not sync or mark_ms is None:
        raise SystemExit('no clock mark in the trace')
    to_trace = lambda ms: sync[0] + (ms - mark_ms) * 1000  # noqa: E731
    out = []
    for a, b in zip(frames, frames[1:]):
        if a[2] and b[0] - a[0] > over:
            out.append((to_trace(a[0]), to_trace(b[0]), a[1], b[1]))
    return out


def explain(events, frames, mark_ms, over):
    pid = page_pid(events)
    names = threads_of(events)
    spans = complete(events)
    by_thread = collections.defaultdict(list)
    for s in spans:
        by_thread[(s[0], s[1])].append(s)
    selfs = {k: self_times(v) for k, v in by_thread.items()}
    gaps = long_gaps(events, frames, mark_ms, over)
    moves = sorted((ts, name) for name, tss in marks(events).items() if name.startswith('move')
                   for ts in tss)
    print('%d frames in the log, %d gaps over %g ms' % (len(frames), len(gaps), over))
    totals = collections.Counter()
    main = main_tid(names, pid)
    for a, b, script_a, script_b in gaps:
        last = [m for m in moves if m[0] <= b]
        since = ' (%s %.0f ms before)' % (last[-1][1], (a - last[-1][0]) / 1000) if last else ''
        print('\n== gap of %.1f ms%s; the game\'s frame script %.1f ms, the next %.1f ms' % (
            (b - a) / 1000, since, script_a, script_b))
        for key, items in selfs.items():
            thread = names.get(key, str(key))
            if key[0] != pid and not thread.startswith(('VizCompositor', 'CrGpuMain')):
                continue
            tally = collections.Counter()
            for s, t in items:
                lo, hi = max(a, s[3]), min(b, s[3] + s[4])
                if hi <= lo or not t:
                    continue
                tally[s[2]] += t * (hi - lo) / max(1, s[4])
            busy = sum(tally.values())
            if busy < 2000:
                continue
            top = ', '.join('%s %.1f' % (n, v / 1000) for n, v in tally.most_common(8))
            print('  %-26s %6.1f ms: %s' % (thread[:26], busy / 1000, top))
            if key == (pid, main):
                totals.update(tally)
        for s in by_thread.get((pid, main), []):
            if s[2] == 'ThreadControllerImpl::RunTask' and s[3] < b and s[3] + s[4] > a and s[4] > 16000:
                print('  main task %.1f ms at +%.1f ms' % (s[4] / 1000, (s[3] - a) / 1000))
    print('\nmain thread inside all the gaps, ms:')
    for n, v in totals.most_common(25):
        print('  %-50s %8.1f' % (n, v / 1000))


def main_tid(names, pid):
    for (p, t), n in names.items():
        if p == pid and n == 'CrRendererMain':
            return t
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('server')
    ap.add_argument('site')
    ap.add_argument('--rate', type=float, default=6)
    ap.add_argument('--over', type=float, default=50)
    ap.add_argument('--save')
    ap.add_argument('--load', help='explain a saved trace instead of recording one')
    args = ap.parse_args()
    if args.load:
        with open(args.load) as f:
            doc = json.load(f)
        explain(doc['traceEvents'], doc['frames'], doc['mark_ms'], args.over)
        return
    server = bench.Server(args.server, args.site)
    try:
        with devtools.Chromium() as chrome:
            points = bench.match_points(chrome, server)
        with devtools.Chromium() as chrome:
            tracer = Tracer()
            gaps, all_gaps, arrival, moves = flow.whole_match(chrome, server, points, args.rate, tracer=tracer)
    finally:
        server.close()
    print('match: %d moves, longest gap %.1f ms, %d over 50 ms (the page\'s own frame log)' % (
        moves, max(gaps) if gaps else 0, sum(1 for g in gaps if g > 50)))
    print('match+result: longest gap %.1f ms, %d over 50 ms (every animation frame); '
          'around the result\'s arrival %.1f ms' % (
              max(all_gaps) if all_gaps else 0, sum(1 for g in all_gaps if g > 50),
              max(arrival) if arrival else 0))
    if args.save:
        with open(args.save, 'w') as f:
            json.dump({'traceEvents': tracer.events, 'frames': tracer.frames, 'mark_ms': tracer.mark_ms}, f)
    explain(tracer.events, tracer.frames, tracer.mark_ms, args.over)


if __name__ == '__main__':
    t0 = time.monotonic()
    main()
    print('(%.0f s)' % (time.monotonic() - t0))

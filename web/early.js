// The start-up checks' four questions, asked as soon as the page starts, all at once (none
// of them depends on an earlier answer), while the module still downloads and starts: a
// second start then waits for one round trip instead of four. The game asks the same
// questions when it starts, one after another; each of its requests takes the answer asked
// here instead of asking again (webPlatform's network part decides: once each, in the game's
// order, only a successful and fresh answer; a failed one is asked again by the game, as
// are every Retry and every question it asks out of that order).
//
// Where the service worker serves the page, it asks them itself from the moment it hands
// out the page (sw.js loads this file too), on its own thread: a slow phone's page is busy
// starting the game then. The page gets the answers from the worker; a page the worker did
// not see start asks them itself.
//
// The questions are the game's: its info server is the page's own origin, its bundle and
// platform word those the game sends. Were the game to ask anything else, its request would
// simply go to the network and no early answer would be taken after it.
'use strict';

(function (scope) {
  const kMaxBody = 1 << 20;

  function questions(origin) {
    const getData = origin + '/appli/AppProperty/mysql_GetData.php';
    return [
      { method: 'GET', url: origin + '/appli/ipcheck_v2.php', body: '' },
      { method: 'POST', url: getData, body: 'Mode=CommonInfo' },
      { method: 'POST', url: getData, body: 'Mode=Property&Bundle=bramble_mini_duel' },
      { method: 'POST', url: getData, body: 'Mode=Nortification&OS=Android&Bundle=bramble_mini_duel' },
    ];
  }

  // Whether a start with this address asks early: always in play; in test mode only when
  // told to (early-checks=1), so that a test sees the game's own requests unless it wants
  // these.
  function wanted(search) {
    const query = new URLSearchParams(search);
    return query.get('automation') !== '1' || query.get('early-checks') === '1';
  }

  async function read(res) {
    const text = await res.text();
    if (text.length > kMaxBody) throw new Error('answer over 1 MiB');
    return text;
  }

  // Asks the questions, side by side; `report` hears { asked: [every question] } first, then
  // for each answer { index, answer } or { index, failed }, in the order they come. Once
  // `stopped()` is true the answers still to come are not reported.
  function askAll(origin, report, stopped) {
    const all = questions(origin);
    report({ asked: all });
    return Promise.all(all.map((q, index) => {
      const init = { method: q.method, credentials: 'omit', cache: 'no-store', redirect: 'follow' };
      if (q.method === 'POST') {
        init.body = q.body;
        init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
      }
      return fetch(q.url, init)
        .then(async (res) => ({ status: res.status, url: res.url, body: await read(res) }))
        .then((answer) => { if (!stopped()) report({ index, answer }); },
              (e) => { if (!stopped()) report({ index, failed: String((e && e.message) || e) }); });
    }));
  }
  scope.reversiEarlyChecks = { wanted, askAll };

  if (typeof document === 'undefined') return; // the service worker: it calls askAll itself
  if (!wanted(location.search)) return;

  // What the page's network part takes the answers from: the questions in the order they
  // were asked, each with its answer to come.
  let port = null;
  const early = {
    asked: [],
    stopped: false,
    via: 'page',
    // The game asked something else: no early answer is taken after it.
    stop() {
      early.stopped = true;
      if (port) port.postMessage('stop');
    },
  };
  scope.reversiEarly = early;
  const stopped = () => early.stopped;
  function hear(m) {
    if (m.asked) {
      const at = performance.now();
      for (const q of m.asked) {
        const entry = { method: q.method, url: q.url, body: q.body, at };
        entry.answer = new Promise((resolve, reject) => { entry.resolve = resolve; entry.reject = reject; });
        entry.answer.catch(() => {}); // an unused failure is nobody's error
        early.asked.push(entry);
      }
    }
    const entry = typeof m.index === 'number' ? early.asked[m.index] : null;
    if (entry && m.answer) entry.resolve(m.answer);
    if (entry && m.failed) entry.reject(new Error(m.failed));
  }

  const worker = navigator.serviceWorker && navigator.serviceWorker.controller;
  if (!worker || typeof MessageChannel !== 'function') {
    askAll(location.origin, hear, stopped);
    return;
  }
  early.via = 'worker';
  const channel = new MessageChannel();
  port = channel.port1;
  channel.port1.onmessage = (event) => {
    const m = event.data || {};
    if (m.none) {
      // The worker did not see this page start (or holds nothing for it any more).
      early.via = 'page';
      port = null;
      askAll(location.origin, hear, stopped);
      return;
    }
    hear(m);
  };
  worker.postMessage('early', [channel.port2]);
})(self);

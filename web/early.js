// The start-up checks' four questions, asked as soon as the page starts, one after another
// in the game's own order (each once the answer before it is in), while the module still
// downloads and starts. The game asks the same questions when it starts; each of its
// requests takes the answer asked here instead of asking again (webPlatform's network part
// decides: once each, in order, only a successful and fresh answer). A failed answer ends
// the questions here, so the game asks that one and the rest itself, still in order.
//
// Where the service worker serves the page, it asks them itself from the moment it hands
// out the page (sw.js loads this file too), on its own thread: a slow phone's page is busy
// starting the game then, and an answer would wait for it before the next question could
// go. The page gets the answers from the worker; a page the worker did not see start asks
// them itself.
//
// The questions are the game's: its info server is the page's own origin, its bundle and
// platform word those the game sends. Were the game to ask anything else, its request would
// simply go to the network and nothing more would be asked here.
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

  // Asks the questions; `report` hears, in order: { asked } for the first question, then for
  // each answer { answer } or { failed }, with the next question in the same report
  // ({ answer, asked }) when one follows, so a listener knows of it before the game can
  // have asked it. Once `stopped()` is true nothing more is asked.
  function askAll(origin, report, stopped) {
    const all = questions(origin);
    function ask(i) {
      const q = all[i];
      const init = { method: q.method, credentials: 'omit', cache: 'no-store', redirect: 'follow' };
      if (q.method === 'POST') {
        init.body = q.body;
        init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
      }
      return fetch(q.url, init)
        .then(async (res) => ({ status: res.status, url: res.url, body: await read(res) }))
        .then((answer) => {
          if (answer.status < 400 && i + 1 < all.length && !stopped()) {
            const next = ask(i + 1);
            report({ answer, asked: all[i + 1] });
            return next;
          }
          report({ answer });
          return null;
        }, (e) => report({ failed: String((e && e.message) || e) }));
    }
    report({ asked: all[0] });
    return ask(0);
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
    // The game asked something else: nothing more is asked for it.
    stop() {
      early.stopped = true;
      if (port) port.postMessage('stop');
    },
  };
  scope.reversiEarly = early;
  const stopped = () => early.stopped;
  function hear(m) {
    const current = early.asked[early.asked.length - 1];
    if (m.asked) {
      const entry = { method: m.asked.method, url: m.asked.url, body: m.asked.body, at: performance.now() };
      entry.answer = new Promise((resolve, reject) => { entry.resolve = resolve; entry.reject = reject; });
      entry.answer.catch(() => {}); // an unused failure is nobody's error
      early.asked.push(entry);
    }
    if (m.answer && current) current.resolve(m.answer);
    if (m.failed && current) current.reject(new Error(m.failed));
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

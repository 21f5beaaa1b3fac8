import { web, game } from './page.js';
import { drawSoon, kOutside } from './canvas.js';
  // ---------------------------------------------------------------- network
  // fetch under the game's rules: https anywhere, plain http only to the page's own origin
  // when that is this machine; the caller's time-out (AbortController); answers over 1 MiB
  // fail. The page's Content-Security-Policy keeps connections to its own origin as well.
  const kMaxBody = 1 << 20;
  const requests = new Map();

  function loopbackHost(h) {
    return h === 'localhost' || h === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
  }
  function refusal(url) {
    let u;
    try { u = new URL(url); } catch (e) { return 'not a valid address'; }
    if (u.protocol === 'https:') return null;
    if (u.protocol === 'http:') {
      if (u.origin === location.origin && loopbackHost(location.hostname)) return null;
      return 'plain http only to the page\'s own loopback origin';
    }
    return 'only http and https';
  }
  web.httpRefusal = refusal;

  async function readCapped(res) {
    if (!res.body || !res.body.getReader) {
      const text = await res.text();
      if (text.length > kMaxBody) throw new Error('answer over 1 MiB');
      return text;
    }
    const reader = res.body.getReader();
    const parts = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > kMaxBody) {
        reader.cancel();
        throw new Error('answer over 1 MiB');
      }
      parts.push(value);
    }
    const all = new Uint8Array(total);
    let at = 0;
    for (const p of parts) { all.set(p, at); at += p.length; }
    return new TextDecoder().decode(all);
  }

  function heapText(text) {
    const n = game.module.lengthBytesUTF8(text) + 1;
    const p = game.module._malloc(n);
    game.module.stringToUTF8(text, p, n);
    return p;
  }

  function finish(id, status, ok, body, error) {
    const r = requests.get(id);
    if (!r) return;
    requests.delete(id);
    clearTimeout(r.timer);
    if (game.module) {
      // Through the heap, not the stack: an answer may be up to 1 MiB.
      const b = heapText(body || ''), e = heapText(error || '');
      game.module._web_http_done(id, status, ok ? 1 : 0, b, e);
      game.module._free(b);
      game.module._free(e);
    }
    drawSoon(kOutside, true);
  }

  // Statistics reports: sent and forgotten (keepalive lets one leave as the page closes).
  web.postJson = function (url, body) {
    if (refusal(url)) return;
    fetch(url, { method: 'POST', body, keepalive: true, credentials: 'omit',
                 headers: { 'Content-Type': 'application/json' } }).catch(() => {});
  };

  // The start-up checks' questions the page asked before the module ran (early.js, so that
  // their round trips overlap the download). The game's requests take those answers in
  // order, each once, only a successful one and only while it is fresh; a request that is
  // not the next question asked there ends them, and it and every later one go to the
  // network as before.
  const kEarlyFreshMs = 15000;
  let earlyTaken = 0;

  function absolute(url) {
    try { return new URL(url, location.href).href; } catch (e) { return null; }
  }
  function viaNetwork(url, init) {
    return fetch(url, init).then(async (res) => {
      const hop = res.url && refusal(res.url);
      if (hop) throw new Error('redirected to a refused address: ' + hop);
      return { status: res.status, body: await readCapped(res) };
    });
  }
  function takeEarly(method, url, body) {
    const e = globalThis.reversiEarly;
    if (!e || e.stopped) return null;
    const q = e.asked[earlyTaken];
    if (!q || q.method !== method || q.url !== absolute(url) || q.body !== body) {
      if (e.stop) e.stop();
      else e.stopped = true;
      return null;
    }
    earlyTaken++;
    if (performance.now() - q.at > kEarlyFreshMs) return null;
    return q.answer.then((a) => {
      const hop = a.url && refusal(a.url);
      if (hop) throw new Error('redirected to a refused address: ' + hop);
      if (a.status >= 400) throw new Error('HTTP ' + a.status);
      return a;
    });
  }
  web.earlyPending = () => {
    const e = globalThis.reversiEarly;
    return !!e && !e.stopped && earlyTaken < e.asked.length;
  };

  web.httpStart = function (id, method, url, form, timeoutMs) {
    const why = refusal(url);
    if (why) {
      requests.set(id, { timer: 0 });
      setTimeout(() => finish(id, 0, false, '', 'refused ' + url + ': ' + why), 0);
      return;
    }
    const ctl = new AbortController();
    const r = { ctl, timer: setTimeout(() => { r.timedOut = true; ctl.abort(); }, timeoutMs), timedOut: false };
    requests.set(id, r);
    const init = { method, signal: ctl.signal, credentials: 'omit', cache: 'no-store', redirect: 'follow' };
    if (method === 'POST') {
      init.body = form;
      init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    }
    const head = takeEarly(method, url, method === 'POST' ? form : '');
    let answer;
    if (head) {
      // Still under this request's own time-out, and a failed early answer asks again.
      const aborted = new Promise((_, reject) => ctl.signal.addEventListener('abort',
        () => reject(new Error('aborted')), { once: true }));
      answer = Promise.race([head, aborted]).catch((e) => {
        if (ctl.signal.aborted) throw e;
        return viaNetwork(url, init);
      });
    } else {
      answer = viaNetwork(url, init);
    }
    answer
      .then(({ status, body }) => finish(id, status, status < 400, body, status < 400 ? '' : 'HTTP ' + status))
      .catch((e) => {
        const text = r.timedOut ? 'timed out after ' + Math.round(timeoutMs / 1000) + ' s' :
          String(e && e.message || e);
        finish(id, 0, false, '', text);
      });
  };
  web.httpCancel = function (id) {
    const r = requests.get(id);
    if (!r) return;
    requests.delete(id);
    clearTimeout(r.timer);
    if (r.ctl) r.ctl.abort();
  };
  web.httpBusy = () => requests.size > 0;


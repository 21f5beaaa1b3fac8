import { web } from './page.js';
import { drawSoon, kOutside } from './canvas.js';
  // ---------------------------------------------------------------- page viewer
  // A sandboxed frame over the viewer's rectangle: scripts and forms run inside it, but it
  // can neither navigate the game's page nor reach its storage (no same-origin grant).
  //
  // A framed page that fails is told to the game, which shows its own "could not open" card
  // under the (then hidden) frame. Engines differ: Chromium fires the frame's load event for
  // its own error page too, WebKit and Firefox fire none for a failed frame, and a framed
  // page of another origin cannot be looked into at all (nor fetched: connect-src is our own
  // origin). So the page's own reachability decides: after every load event, and when no
  // load came within kViewerPatienceMs, a no-store HEAD request to our own origin (a service
  // worker caches no HEAD answers) tells whether this device is offline; a frame that is
  // still without its load event after kViewerGiveUpMs is taken as failed too. A load event
  // that comes later shows the page after all.
  const kViewerPatienceMs = 6000;
  const kViewerGiveUpMs = 15000;
  const kProbeTimeoutMs = 5000;
  const viewers = new Map();
  const layer = document.getElementById('viewers');

  export function placeViewers() {
    for (const v of viewers.values()) placeViewer(v);
  }
  function placeViewer(v) {
    const [x0, y0] = web.toCss(v.x, v.y);
    const [x1, y1] = web.toCss(v.x + v.w, v.y + v.h);
    for (const el of [v.frame, v.spinner]) {
      el.style.left = x0 + 'px';
      el.style.top = y0 + 'px';
      el.style.width = Math.max(0, x1 - x0) + 'px';
      el.style.height = Math.max(0, y1 - y0) + 'px';
    }
  }

  // Resolves true when our own origin answers (any HTTP status), false when it cannot be
  // reached at all.
  function originReachable() {
    if (navigator.onLine === false) return Promise.resolve(false);
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), kProbeTimeoutMs);
    return fetch(location.pathname, { method: 'HEAD', cache: 'no-store', credentials: 'omit', signal: ctl.signal })
      .then(() => true, () => false)
      .finally(() => clearTimeout(timer));
  }

  // 0 loading, 1 loaded, 2 failed: what the game's view reads (viewerState).
  function setViewerState(id, v, state) {
    if (!viewers.has(id) || v.state === state) return;
    v.state = state;
    v.loading = state === 0;
    if (state !== 0) {
      v.spinner.classList.remove('shown');
      clearTimeout(v.timer);
      v.timer = 0;
    }
    // A failed frame is hidden, so the game's own card under it shows instead of the
    // browser's error page (or an empty frame).
    v.frame.style.visibility = state === 2 ? 'hidden' : '';
    if (state === 2) web.log('The page viewer could not open ' + v.url);
    drawSoon(kOutside);
  }

  function checkViewer(id, v, token, loaded) {
    originReachable().then((up) => {
      if (v.token !== token) return; // another page was loaded since
      if (!up) setViewerState(id, v, 2);
      else if (loaded) setViewerState(id, v, 1);
      else {
        clearTimeout(v.timer);
        v.timer = setTimeout(() => { if (v.token === token && v.state === 0) setViewerState(id, v, 2); },
          Math.max(0, kViewerGiveUpMs - kViewerPatienceMs));
      }
    });
  }

  web.viewerCreate = function (id) {
    const f = document.createElement('iframe');
    f.className = 'viewer';
    f.setAttribute('sandbox', 'allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox');
    f.setAttribute('referrerpolicy', 'no-referrer');
    const s = document.createElement('div');
    s.className = 'viewer-loading';
    const v = { frame: f, spinner: s, x: 0, y: 0, w: 0, h: 0, indicator: true, loading: false,
                state: 1, url: '', token: 0, timer: 0 };
    f.addEventListener('load', () => {
      if (!v.url) return; // the empty frame's own load, before any page was asked for
      s.classList.remove('shown');
      v.loading = false;
      checkViewer(id, v, v.token, true);
    });
    viewers.set(id, v);
    layer.appendChild(f);
    layer.appendChild(s);
  };
  web.viewerRect = function (id, x, y, w, h) {
    const v = viewers.get(id);
    if (!v) return;
    Object.assign(v, { x, y, w, h });
    placeViewer(v);
  };
  web.viewerIndicator = function (id, on) {
    const v = viewers.get(id);
    if (v) v.indicator = on;
  };
  web.viewerLoad = function (id, url) {
    const v = viewers.get(id);
    if (!v) return;
    // Pages only: the page's policy (frame-src) decides which hosts may be framed.
    if (!/^https?:\/\//i.test(url)) {
      web.log('The page viewer does not open ' + url);
      return;
    }
    const token = ++v.token;
    clearTimeout(v.timer);
    v.url = url;
    v.state = -1;
    setViewerState(id, v, 0);
    if (v.indicator && v.frame.classList.contains('shown')) v.spinner.classList.add('shown');
    v.frame.src = url;
    v.timer = setTimeout(() => { if (v.token === token && v.state === 0) checkViewer(id, v, token, false); },
      kViewerPatienceMs);
  };
  web.viewerShow = function (id, seconds) {
    const v = viewers.get(id);
    if (!v) return;
    v.frame.style.transitionDuration = Math.max(0, seconds) + 's';
    v.frame.classList.add('shown');
    if (v.loading && v.indicator) v.spinner.classList.add('shown');
  };
  web.viewerState = function (id) {
    const v = viewers.get(id);
    return v ? v.state : -1;
  };
  web.viewerDestroy = function (id) {
    const v = viewers.get(id);
    if (!v) return;
    viewers.delete(id);
    v.token++;
    clearTimeout(v.timer);
    v.frame.remove();
    v.spinner.remove();
  };
  // Going offline while a page loads need not wait for the patience to run out.
  window.addEventListener('offline', () => {
    for (const [id, v] of viewers) if (v.state === 0) checkViewer(id, v, v.token, false);
  });


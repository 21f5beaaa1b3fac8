// The site's service worker: it keeps one build of the game (its page, scripts, module,
// pictures and sounds) in a cache of that build's own, so a second start needs no network
// and an offline start still shows the title, where the game tells the player that the
// network is missing. Every file but the page carries its content's hash in its name, so a
// page can only ever get the files of its own build. The page itself comes from the cache
// of the worker's build at once; the browser checks sw.js at every start, and a new build's
// worker (a new sw.js) takes over as soon as it has its files, so the start after that shows
// the new build. Older builds' caches go once no page of theirs may still be running. The
// info server's answers are never kept: they go to the network as if there were no worker,
// but for a start's four check questions, which the worker asks as it hands out the page
// and passes to that page alone, once (early.js).
//
// A file named by its content is kept and handed out only as the bytes its name promises: a
// server may answer a file that a deploy is still copying, short but looking whole (200, a
// length that matches), and the browser's cache keeps such an answer for as long as the
// right one. A copy that is not the file is asked for again past that cache.
'use strict';

const kVersion = '@VERSION@'; // filled in by the site build
const kApp = [/* @APP@ */]; // kept at install: what the title needs to start
// The pictures the title and its notices show: kept at install too, so that an offline start
// after a first visit cut short shows the title and the no-network notice.
const kFirst = [/* @FIRST@ */];
const kRest = [/* @REST@ */]; // the other pictures and sounds: kept as the page fetches them
const kPrefix = 'reversi-';
const kCache = kPrefix + kVersion;
const kHashed = /\.([0-9a-f]{10})\.[a-z0-9]+$/; // a file named by its content: the start of its SHA-256
const kEarly = '@EARLY@'; // the page's early start-up questions, which this worker asks too
const scope = new URL(self.registration.scope);
const pageUrl = new URL('./', scope).href;
const known = new Set([...kApp, ...kFirst, ...kRest].map((u) => new URL(u, scope).href));
importScripts(kEarly);

// Whether the answer's bytes are the file its name promises (the decoded bytes: the browser
// has undone the brotli or gzip the server sent). A name without a hash promises nothing.
async function provesName(url, response) {
  const m = kHashed.exec(new URL(url, scope).pathname);
  if (!m || !self.crypto || !crypto.subtle) return true;
  const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
  return Array.from(sum.subarray(0, 5), (b) => b.toString(16).padStart(2, '0')).join('') === m[1];
}

// Fetches a file, the way `fetch(request, init)` would, but a copy that is not the file its
// name promises is asked for again past the browser's cache (which may hold that copy), after
// a pause that grows as the page's does (0.5 s doubling, 15.5 s in all); after kProofTries
// copies it fails as a dropped network would, and whoever asked tries again in its own time
// (an install at the next start). Answers other than 200 are returned as they are.
const kProofTries = 6, kFirstRetryMs = 500;
async function proven(request, init) {
  const url = typeof request === 'string' ? request : request.url;
  for (let tries = 0; ; tries++) {
    const answer = await fetch(request, tries ? Object.assign({}, init, { cache: 'reload' }) : init);
    if (answer.status !== 200 || await provesName(url, answer)) return answer;
    if (tries + 1 >= kProofTries) {
      const e = new TypeError(url + ' is not the file its name promises');
      e.unproven = true;
      throw e;
    }
    await new Promise((resolve) => setTimeout(resolve, kFirstRetryMs * 2 ** tries));
  }
}

// Keeps one file of the build, proven; anything but the file fails the install.
async function keep(cache, url) {
  const answer = await proven(url);
  if (answer.status !== 200) throw new Error(url + ': HTTP ' + answer.status);
  await cache.put(url, answer);
}

// The start-up checks' questions of a page this worker hands out, asked from that moment on
// (early.js says why), until that page takes the answers: by the page's client id.
const earlyStarts = new Map();
const kEarlyKeptMs = 20000;

function startEarly(event, search) {
  const id = event.resultingClientId;
  const checks = self.reversiEarlyChecks;
  if (!id || !checks || !checks.wanted(search)) return;
  const start = { reports: [], port: null, stopped: false };
  earlyStarts.set(id, start);
  setTimeout(() => earlyStarts.delete(id), kEarlyKeptMs);
  const asked = checks.askAll(scope.origin, (m) => {
    start.reports.push(m);
    if (start.port) start.port.postMessage(m);
  }, () => start.stopped);
  event.waitUntil(Promise.resolve(asked).catch(() => {}));
}

function giveEarly(event) {
  const port = event.ports && event.ports[0];
  if (!port) return;
  const start = event.source && earlyStarts.get(event.source.id);
  if (!start) {
    port.postMessage({ none: true });
    return;
  }
  earlyStarts.delete(event.source.id);
  start.port = port;
  port.onmessage = (m) => { if (m.data === 'stop') start.stopped = true; };
  for (const m of start.reports) port.postMessage(m);
}

self.addEventListener('install', (event) => {
  // The info server's answers go straight to the network, without waking this worker: a
  // start-up check then never waits behind the files the worker is handing out. (Where the
  // browser has no such routes, the fetch handler below lets them through.)
  if (event.addRoutes && typeof URLPattern === 'function') {
    event.addRoutes([{ condition: { urlPattern: new URLPattern({ pathname: '/appli/*' }) }, source: 'network' }])
      .catch(() => {});
  }
  event.waitUntil(installBuild());
});

// A failed install (no room, a file missing, the network gone) leaves no cache of its build
// behind: the next start's install begins afresh, and nothing holds room for nothing. A
// cache of this build that was there before is another worker's, unless no worker is active.
async function installBuild() {
  const had = await caches.has(kCache);
  try {
    await fillInstall();
  } catch (e) {
    if (!had || !self.registration.active) await caches.delete(kCache).catch(() => {});
    throw e;
  }
}

async function fillInstall() {
  const cache = await caches.open(kCache);
  // Mostly from the browser's cache, where the page has just put them; the notices'
  // pictures, which the page asks for only once it shows one, from the network.
  await Promise.all([...kApp.filter((u) => u !== './'), ...kFirst].map((u) => keep(cache, u)));
  // The page is kept only if it is this build's: a page of a newer build served meanwhile
  // would name files this worker does not keep.
  const page = await fetch(pageUrl, { cache: 'no-cache' });
  const text = await page.clone().text();
  if (!page.ok || text.indexOf('content="' + kVersion + '"') < 0)
    throw new Error('the page is not of build ' + kVersion);
  await cache.put(pageUrl, page);
  // Pictures and sounds the page already has: from the browser's cache, never the network.
  await Promise.all(kRest.map(async (u) => {
    try {
      const r = await fetch(u, { cache: 'only-if-cached', mode: 'same-origin' });
      if (r.ok && await provesName(u, r)) await cache.put(u, r);
    } catch (e) { /* not in the browser's cache: kept when the page asks for it */ }
  }));
  await self.skipWaiting();
}

// A page of an older build may still be running when this worker takes over (it came from
// that build's cache just before); it goes on asking for files of its own build, which stay
// in their cache until no other page is open.
async function dropOlderBuilds(except) {
  const pages = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  if (pages.some((c) => c.id !== except)) return;
  for (const name of await caches.keys())
    if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
}

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    await dropOlderBuilds(null);
    await self.clients.claim();
  })());
});

// The rest of the build, once the page has the pictures it wanted: one file at a time, mostly
// from the browser's cache where the page has just put them. Offline, it stops and the next
// page's word starts it again.
async function fill() {
  const cache = await caches.open(kCache);
  for (const u of [...kFirst, ...kRest]) {
    if (await cache.match(u)) continue;
    try {
      const r = await proven(u);
      if (r.status === 200) await cache.put(u, r);
    } catch (e) {
      if (e && e.unproven) continue; // the server's copy is not the file yet: the next fill
      return;
    }
  }
}
self.addEventListener('message', (event) => {
  if (event.data === 'early') {
    giveEarly(event);
    return;
  }
  const word = /^fill(?: (\w+))?$/.exec(String(event.data));
  if (!word) return;
  // From a page of this build, the pages of older builds may all have gone.
  const drop = word[1] === kVersion ? dropOlderBuilds(event.source && event.source.id) : Promise.resolve();
  event.waitUntil(drop.then(fill));
});

// The page: this build's copy, at once (the start needs no round trip). Without one (the
// worker keeps it at install, so hardly ever), the network.
async function startPage(request) {
  const cache = await caches.open(kCache);
  const kept = await cache.match(pageUrl);
  return kept || fetch(request);
}

async function keptFile(request, url) {
  const cache = await caches.open(kCache);
  const kept = await cache.match(url);
  if (kept) return kept;
  // A file of an older build, for a page of that build still running: its cache has it.
  if (!known.has(url)) {
    const old = await caches.match(url);
    if (old && await provesName(url, old)) return old;
    return proven(request);
  }
  const answer = await proven(request);
  if (answer.status === 200) await cache.put(url, answer.clone());
  return answer;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.hash = '';
  if (request.mode === 'navigate') {
    const search = url.search;
    url.search = '';
    if (url.href === pageUrl || url.href === pageUrl + 'index.html') {
      event.respondWith(startPage(request));
      startEarly(event, search);
    }
    return;
  }
  if (url.search === '' && (known.has(url.href) || kHashed.test(url.pathname)))
    event.respondWith(keptFile(request, url.href));
});

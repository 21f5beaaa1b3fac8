// The site's service worker: it keeps one build of the game (its page, scripts, module,
// pictures and sounds) in a cache of that build's own, so a second start needs no network
// and an offline start still shows the title, where the game tells the player that the
// network is missing. Every file but the page carries its content's hash in its name, so a
// page can only ever get the files of its own build. A new build's worker takes over as
// soon as it has its files and deletes the caches of older builds. The info server's
// answers are never kept: they go to the network as if there were no worker.
'use strict';

const kVersion = '@VERSION@'; // filled in by the site build
const kApp = [/* @APP@ */]; // kept at install: what the title needs to start
const kRest = [/* @REST@ */]; // pictures and sounds: kept as the page fetches them
const kPrefix = 'reversi-';
const kCache = kPrefix + kVersion;
// An answer for the page itself that takes longer than this comes from the cache instead
// (a network that connects but moves nothing).
const kPageWaitMs = 4000;

const scope = new URL(self.registration.scope);
const pageUrl = new URL('./', scope).href;
const known = new Set([...kApp, ...kRest].map((u) => new URL(u, scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Mostly from the browser's cache, where the page has just put them.
    await cache.addAll(kApp.filter((u) => u !== './'));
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
        if (r.ok) await cache.put(u, r);
      } catch (e) { /* not in the browser's cache: kept when the page asks for it */ }
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The rest of the build, once the page has the pictures it wanted: one file at a time, mostly
// from the browser's cache where the page has just put them. Offline, it stops and the next
// page's word starts it again.
async function fill() {
  const cache = await caches.open(kCache);
  for (const u of kRest) {
    if (await cache.match(u)) continue;
    try {
      const r = await fetch(u);
      if (r.status === 200) await cache.put(u, r);
    } catch (e) {
      return;
    }
  }
}
self.addEventListener('message', (event) => {
  if (event.data === 'fill') event.waitUntil(fill());
});

// The page: from the network while it answers (so a new build is seen at once), else this
// build's copy.
async function startPage(request) {
  const cache = await caches.open(kCache);
  let timer = 0;
  const late = new Promise((resolve) => { timer = setTimeout(resolve, kPageWaitMs, null); });
  const network = fetch(request).catch(() => null);
  const answer = await Promise.race([network, late]);
  clearTimeout(timer);
  if (answer && answer.ok) return answer;
  const kept = await cache.match(pageUrl);
  if (kept) return kept;
  return (await network) || Response.error();
}

async function keptFile(request, url) {
  const cache = await caches.open(kCache);
  const kept = await cache.match(url);
  if (kept) return kept;
  const answer = await fetch(request);
  if (answer.status === 200) await cache.put(url, answer.clone());
  return answer;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.hash = '';
  if (request.mode === 'navigate') {
    url.search = '';
    if (url.href === pageUrl || url.href === pageUrl + 'index.html')
      event.respondWith(startPage(request));
    return;
  }
  if (url.search === '' && known.has(url.href)) event.respondWith(keptFile(request, url.href));
});

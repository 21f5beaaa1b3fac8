// Starts the game's WebAssembly module in the page. In test mode (?automation=1) the
// query's keys become the game's flags, the game runs on its simulated clock, and
// window.reversiAutomation(line) answers lines of the automation protocol; without it
// none of that exists and the query is ignored.
'use strict';

(function () {
  // Every file but the page is named by its content (STEM.HASH.EXT, HASH the start of the
  // SHA-256 of its bytes), so the page can tell a copy that is not the file: a server may
  // answer one that a deploy is still copying, short but looking whole (200, a length that
  // matches), and the browser then keeps it for as long as the right one. The module and the
  // resource table are checked here as they come; the scripts and the style sheet carry their
  // whole hash (integrity), so the browser refuses such a copy, and the page fetches it anew.
  const kFirstRetryMs = 500, kLongestRetryMs = 16000;
  const pauseAfter = (tries) => Math.min(kLongestRetryMs, kFirstRetryMs * 2 ** (tries - 1));
  const kHashedName = /\.([0-9a-f]{10})\.[a-z0-9]+$/;
  async function proven(url, bytes) {
    const m = kHashedName.exec(new URL(url, location.href).pathname);
    const subtle = globalThis.crypto && crypto.subtle; // only in a secure context
    if (!m || !subtle) return bytes;
    const sum = new Uint8Array(await subtle.digest('SHA-256', bytes));
    if (Array.from(sum.subarray(0, 5), (b) => b.toString(16).padStart(2, '0')).join('') !== m[1])
      throw new Error(url + ' is not the file its name promises (' + bytes.byteLength + ' bytes)');
    return bytes;
  }

  // A script or the style sheet that the browser refused would be refused again at every
  // start, from the browser's cache: it is fetched anew past that cache, and once that copy is
  // the file the page loads again (it was asked for again after a growing pause until then).
  // Reloads in a row without a start wait as long as tries do, should a browser not keep it.
  const renewing = new Set();
  const kRenewedKey = 'reversi.renewed';
  function renew(url) {
    if (!url || renewing.has(url)) return;
    renewing.add(url);
    console.log('The page\'s ' + url + ' is not the file its name promises: fetching it anew');
    const note = document.getElementById('loading-note');
    if (note) note.classList.add('shown');
    let tries = 0;
    const again = () => fetch(url, { cache: 'reload', credentials: 'same-origin' })
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error('HTTP ' + r.status))))
      .then((b) => proven(url, b))
      .then(() => {
        let reloads = 0;
        try {
          reloads = Number(sessionStorage.getItem(kRenewedKey)) || 0;
          sessionStorage.setItem(kRenewedKey, String(reloads + 1));
        } catch (e) { reloads = 1; /* no session storage: always the pause */ }
        setTimeout(() => location.reload(), reloads ? pauseAfter(reloads) : 0);
      }, (e) => {
        tries++;
        console.log('Cannot renew ' + url + ' (try ' + tries + '): ' + ((e && e.message) || e));
        setTimeout(again, pauseAfter(tries));
      });
    again();
  }
  const source = (el) => el && (el.getAttribute('src') || el.getAttribute('href'));
  const named = (stem) => source(document.querySelector('script[src^="' + stem + '."][integrity]'));
  // Refused scripts and style sheets tell the window (in its capture phase); one that came
  // before this script ran shows by what it left undone.
  window.addEventListener('error', (e) => {
    const el = e.target;
    if (el && el !== window && el.hasAttribute && el.hasAttribute('integrity')) renew(source(el));
  }, true);
  const sheet = document.querySelector('link[rel=stylesheet][integrity]');
  if (sheet && !sheet.sheet) renew(source(sheet));
  window.addEventListener('load', () => {
    if (!globalThis.reversiEarlyChecks) renew(named('early'));
  }, { once: true });
  const web = globalThis.webPlatform;
  if (!web) {
    // The game's runtime, the next script, waits for a start that never comes instead of
    // fetching a module by itself.
    globalThis.Module = { instantiateWasm: () => ({}) };
    renew(named('platform'));
    return;
  }

  const query = new URLSearchParams(location.search);
  const automation = query.get('automation') === '1';

  const flags = [];
  let storeKey = 'reversi.store';
  if (automation) {
    flags.push('--headless');
    // The query's words that name flags become those flags: the module's flag table says
    // which words it takes and how (Options::queryFlags).
    web.setText('query', JSON.stringify([...query]));
    if (query.get('store-key')) storeKey = query.get('store-key');
    // share=browser: the page's own share sheet instead of the recording one, so a test can
    // watch what reaches the browser's Web Share (or the clipboard and the download).
    if (query.get('share') === 'browser') web.setText('share', 'browser');
  }
  web.setText('storeKey', storeKey);

  const status = document.getElementById('status');
  function fail(text) {
    globalThis.reversiError = text;
    if (status) {
      status.textContent = text;
      status.classList.add('shown');
    }
    console.error(text);
  }
  web.onFail = fail;

  // A download the network broke off is asked for again, after a pause that grows with each
  // failure (0.5 s doubling up to 16 s), for as long as the page is open: a phone that
  // loses its network for a while starts the game once it is back. Bytes that are not a
  // module (a broken build) and a server's refusal (a 4xx other than a time-out or "too
  // many") end it: trying again would get the same.
  const note = document.getElementById('loading-note');
  function refused(r) {
    const e = new Error('HTTP ' + r.status);
    e.final = r.status >= 400 && r.status < 500 && r.status !== 408 && r.status !== 429;
    return Promise.reject(e);
  }
  // Every try after a failed one goes past the browser's cache, which may hold the copy that
  // failed (`get(tries)` says how many failed).
  function retried(what, get) {
    let tries = 0;
    const attempt = () => get(tries).then((value) => {
      if (note) note.classList.remove('shown');
      offline(false);
      return value;
    }, (e) => {
      if (e instanceof WebAssembly.CompileError || e instanceof WebAssembly.LinkError || (e && e.final)) throw e;
      tries++;
      if (e instanceof TypeError && (tries >= kOfflineTries || navigator.onLine === false)) offline(true);
      const pause = pauseAfter(tries);
      web.log('Cannot load ' + what + ' (try ' + tries + '): ' + ((e && e.message) || e) +
              '; trying again in ' + pause / 1000 + ' s');
      if (note && !(offlinePlate && offlinePlate.classList.contains('shown'))) note.classList.add('shown');
      return new Promise((resolve) => setTimeout(resolve, pause)).then(attempt);
    });
    return attempt();
  }
  const fresh = (tries) => (tries ? { credentials: 'same-origin', cache: 'reload' } : { credentials: 'same-origin' });

  // Whatever the page lacks offline (a first visit cut short before the service worker kept
  // the whole app): after a few tries without any answer, its own plate says that the game
  // needs the network once, instead of waiting with no word; it goes on trying, and starts
  // once the network is back.
  const kOfflineTries = 3;
  const offlinePlate = document.getElementById('loading-offline');
  function offline(shown) {
    if (!offlinePlate) return;
    offlinePlate.classList.toggle('shown', shown);
    if (shown && note) note.classList.remove('shown');
  }

  // The files the build named by their content: the module and the resource table come from
  // the page's preload links (they start loading as the page is read), the pictures and the
  // music's loop from the table.
  const moduleLink = document.getElementById('module');
  const tableLink = document.getElementById('resource-table');
  const moduleUrl = moduleLink ? moduleLink.getAttribute('href') : 'reversi.wasm';
  const moduleBytes = moduleLink ? Number(moduleLink.dataset.bytes) || 0 : 0;
  const tableUrl = tableLink ? tableLink.getAttribute('href') : 'assets/index.json';
  const table = retried('the resource table', (tries) => fetch(tableUrl, fresh(tries))
    .then((r) => (r.ok ? r.arrayBuffer() : refused(r)))
    .then((bytes) => proven(tableUrl, bytes))
    .then((bytes) => new TextDecoder().decode(bytes)));
  let files = {};
  // The game asks for "assets/NAME.png"; the table says which file that is.
  const register = web.imageRegister;
  web.imageRegister = function (id, url) {
    const m = /^assets\/(.+)\.png$/.exec(url);
    register(id, (m && files[m[1]]) || url);
  };
  function useTable(text) {
    const doc = JSON.parse(text);
    files = doc.files || {};
    for (const clip of Object.values(doc.clips || {}))
      if (clip.loop) web.loopSpans.set('assets/' + clip.file, clip.loop);
    web.setText('index', text);
  }

  // The loading sign: the bar follows the module's bytes; the sign goes with the first frame.
  const loading = document.getElementById('loading');
  const fill = document.getElementById('loading-fill');
  function progress(share) {
    const p = Math.max(0.04, Math.min(1, share));
    if (fill) fill.style.transform = 'scaleX(' + p + ')';
    if (loading) loading.setAttribute('aria-valuenow', String(Math.round(p * 100)));
  }
  web.onFirstFrame = function () {
    if (!loading) return;
    loading.classList.add('done');
    setTimeout(() => loading.classList.add('gone'), 400);
  };

  // The title's pictures (the game's first screen) are asked for once three quarters of the
  // module's bytes are in, so that they come while it compiles and starts instead of after,
  // their first round trip overlapping its tail (on a 1.6 Mbit/s, 150 ms network the title
  // shows a tenth of a second sooner than when asked once all of it is in); until then the
  // module has the network to itself. The game asks for the same files, which the browser
  // then has or is already fetching.
  const kFirstPictures = ['title', 'title_loading', 'btn_start', 'btn_privacy', 'btn_contact'];
  const kPicturesAt = 0.75;
  const early = [];
  function firstPictures() {
    if (early.length) return;
    for (const name of kFirstPictures) {
      if (!files[name]) continue;
      const img = new Image();
      if ('fetchPriority' in img) img.fetchPriority = 'high';
      img.src = files[name];
      early.push(img);
    }
  }
  // The game takes over the request under way for its own load of the same picture: the
  // browser's cache need not join the two (a page with caching off would fetch it twice).
  web.takeEarlyPicture = function (url) {
    const href = new URL(url, document.baseURI).href;
    const at = early.findIndex((img) => img && img.src === href);
    if (at < 0) return null;
    const img = early[at];
    early[at] = null;
    return img;
  };
  table.then((text) => { files = JSON.parse(text).files || files; }).catch(() => {});

  // The module compiles while it streams in; its bytes are counted on the way for the bar,
  // and kept to be proven once all are in: a copy that is not the file ends the stream with
  // `check.failed`, so that it is never started.
  function counted(response, check) {
    if (!response.body || typeof ReadableStream !== 'function') return response;
    const reader = response.body.getReader();
    let got = 0;
    const chunks = [];
    const stream = new ReadableStream({
      async pull(ctl) {
        const { done, value } = await reader.read();
        if (done) {
          try {
            await proven(moduleUrl, await new Blob(chunks).arrayBuffer());
          } catch (e) {
            check.failed = e;
            ctl.error(e);
            return;
          }
          ctl.close();
          firstPictures();
          return;
        }
        got += value.length;
        chunks.push(value);
        if (moduleBytes) progress(got / moduleBytes);
        if (moduleBytes && got >= kPicturesAt * moduleBytes) firstPictures();
        ctl.enqueue(value);
      },
      cancel(why) { reader.cancel(why); },
    });
    return new Response(stream, { headers: { 'Content-Type': 'application/wasm' } });
  }
  function instantiate(imports, done) {
    const get = (tries) => fetch(moduleUrl, fresh(tries))
      .then((r) => (r.ok ? r : refused(r)));
    const fromBytes = (tries) => get(tries).then((r) => r.arrayBuffer())
      .then((b) => proven(moduleUrl, b))
      .then((b) => WebAssembly.instantiate(b, imports));
    // Compiled as it streams in; where that fails, from its bytes once they are all in:
    // bytes that do not compile are asked for again past the browser's cache and proven
    // first, so only the file its name promises ends the tries as a broken build.
    const load = (tries) => {
      if (!WebAssembly.instantiateStreaming) return fromBytes(tries);
      const check = { failed: null };
      return get(tries).then((r) => WebAssembly.instantiateStreaming(counted(r, check), imports))
        .catch((e) => {
          if (check.failed) throw check.failed;
          return fromBytes(e instanceof WebAssembly.CompileError ? tries + 1 : tries);
        });
    };
    retried('the game', load)
      .then((result) => {
        progress(1);
        firstPictures();
        done(result.instance, result.module);
      })
      .catch((e) => fail('Cannot load the game: ' + (e && e.message || e)));
    return {};
  }

  const Module = {
    arguments: flags,
    locateFile: (path) => path,
    instantiateWasm: instantiate,
    print: (line) => console.log(line),
    printErr: (line) => console.log(line),
    onAbort: (what) => fail('The game stopped: ' + what),
    // The resource table comes before the game starts; the module's download runs meanwhile.
    preRun: [function () {
      // The store's copy in IndexedDB (where localStorage had no room) is read first.
      Module.addRunDependency('store');
      web.storePrepare(storeKey).finally(() => Module.removeRunDependency('store'));
      Module.addRunDependency('resource-table');
      table.then(useTable)
        .catch((e) => fail('Cannot load the resource table: ' + e.message))
        .finally(() => Module.removeRunDependency('resource-table'));
    }],
    // The game's start ends in the task after its main function (BrowserDriver::start).
    postRun: [function () {
      setTimeout(() => {
        if (!globalThis.reversiStarted && !globalThis.reversiError)
          fail('The game did not start (see the console).');
      }, 0);
    }],
  };
  globalThis.Module = Module;
  web.attach(Module, automation);

  // Once the page has loaded, the service worker keeps this build for the next start and
  // for an offline one. A page from file or an old browser goes on without.
  // Runs `f` once the page has every picture it fetches (no screen then waits for the
  // network any more) and the screen in front is whole; looked at every 2 s, for 5 minutes.
  function afterEveryPicture(f) {
    let polls = 0;
    const poll = () => {
      if (web.picturesPending() > 0 && ++polls < 150) setTimeout(poll, 2000);
      else web.whenScreenWhole(f);
    };
    poll();
  }

  function keepBuild() {
    const meta = document.querySelector('meta[name=reversi-build]');
    const build = meta ? meta.content : '';
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('sw.js')
      .then(() => navigator.serviceWorker.ready)
      .then((registration) => {
        // Once the page has every picture, the worker fetches the rest of the build, so
        // that all of it is there offline.
        afterEveryPicture(() => {
          if (registration.active) registration.active.postMessage('fill ' + build);
        });
      })
      .catch((e) => web.log('No offline copy: ' + (e && e.message || e)));
  }
  // In normal play the worker is started once the title rests (see onStarted), so that its
  // start and its first requests leave the network to the title; in test mode soon after load.
  if (automation) {
    if (document.readyState === 'complete') setTimeout(keepBuild, 1000);
    else window.addEventListener('load', () => setTimeout(keepBuild, 1000), { once: true });
  }

  // The web app manifest is linked once the page has every picture (in test mode at once):
  // Chromium fetches its icons as soon as it sees it, or at the player's first touch, and
  // they would take the network from the module or from a screen's pictures.
  function linkManifest() {
    if (document.querySelector('link[rel=manifest]')) return;
    const link = document.createElement('link');
    link.rel = 'manifest';
    link.href = 'manifest.webmanifest';
    document.head.appendChild(link);
  }

  web.onStarted = function () {
    globalThis.reversiStarted = true;
    try { sessionStorage.removeItem(kRenewedKey); } catch (e) { /* none to clear */ }
    if (automation) {
      linkManifest();
      // Every picture is in before the first command, so no screen of a test, and no
      // screenshot, ever waits for one.
      web.prefetch(null).then(() => {
        globalThis.reversiAutomation = function (line) {
          return Module.ccall('web_automation', 'string', ['string'], [String(line)]);
        };
        globalThis.reversiReady = true;
      });
    } else {
      // The rest of the pictures come in the background, the start menu's first, from the
      // moment the title has shown: the start-up checks it waits for are a few small
      // answers, so the menu the player opens next is mostly in by the time they tap.
      const afterTitle = () => setTimeout(() => web.startBackground(), 300);
      const shown = web.onFirstFrame;
      if (!shown) afterTitle(); // it has shown already
      else web.onFirstFrame = () => { shown(); afterTitle(); };
      // The worker's fill of the whole build and the manifest wait for the title to rest.
      web.onIdle = function () {
        // Not while the title's first frame waits for its pictures: only once it has shown.
        if (web.onFirstFrame) return;
        web.onIdle = null;
        // The worker's start waits for a screen the player opened meanwhile; the manifest,
        // whose icon Chromium fetches whenever it likes once it is linked, comes after
        // every picture.
        web.whenScreenWhole(keepBuild);
        afterEveryPicture(linkManifest);
      };
      // A title that never rests: tried after 5 s, and again every 2 s until it has shown.
      const nudge = () => {
        if (web.onIdle) web.onIdle();
        if (web.onIdle) setTimeout(nudge, 2000);
      };
      setTimeout(nudge, 5000);

    }
  };
})();

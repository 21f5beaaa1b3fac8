// Starts the game's WebAssembly module in the page. In test mode (?automation=1) the
// query's keys become the game's flags, the game runs on its simulated clock, and
// window.reversiAutomation(line) answers lines of the automation protocol; without it
// none of that exists and the query is ignored.
'use strict';

(function () {
  const web = globalThis.webPlatform;
  const query = new URLSearchParams(location.search);
  const automation = query.get('automation') === '1';

  // Query keys that mirror the headless flags (dev-open may list several STAGE:COUNT).
  const kValueFlags = ['seed', 'platform', 'language', 'screen', 'utc-offset', 'clock', 'model',
    'app-version', 'app-id', 'review', 'tracking', 'dev-open'];
  const flags = [];
  let storeKey = 'reversi.store';
  if (automation) {
    flags.push('--headless');
    for (const name of kValueFlags) {
      if (!query.has(name)) continue;
      const values = name === 'dev-open' ? query.get(name).split(',') : [query.get(name)];
      for (const v of values) flags.push('--' + name, v);
    }
    const sel = query.get('stage-select');
    if (sel !== null && sel !== '0' && sel !== 'false') flags.push('--stage-select');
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

  const Module = {
    arguments: flags,
    locateFile: (path) => path,
    print: (line) => console.log(line),
    printErr: (line) => console.log(line),
    onAbort: (what) => fail('The game stopped: ' + what),
    // The resource table comes before the game starts; the module's download runs meanwhile.
    preRun: [function () {
      // The store's copy in IndexedDB (where localStorage had no room) is read first.
      Module.addRunDependency('store');
      web.storePrepare(storeKey).finally(() => Module.removeRunDependency('store'));
      Module.addRunDependency('resource-table');
      fetch('assets/index.json', { cache: 'no-cache' })
        .then((r) => (r.ok ? r.text() : Promise.reject(new Error('HTTP ' + r.status))))
        .then((text) => web.setText('index', text))
        .catch((e) => fail('Cannot load the resource table: ' + e.message))
        .finally(() => Module.removeRunDependency('resource-table'));
    }],
    postRun: [function () {
      if (!globalThis.reversiStarted && !globalThis.reversiError)
        fail('The game did not start (see the console).');
    }],
  };
  globalThis.Module = Module;
  web.attach(Module, automation);

  web.onStarted = function () {
    globalThis.reversiStarted = true;
    if (automation) {
      // Every picture is in before the first command, so screenshots never miss one.
      web.prefetch(null).then(() => {
        globalThis.reversiAutomation = function (line) {
          return Module.ccall('web_automation', 'string', ['string'], [String(line)]);
        };
        globalThis.reversiReady = true;
      });
    } else {
      // The rest of the pictures come in the background once the title waits for the
      // player, so they do not hold up its start-up.
      web.onIdle = function () {
        web.onIdle = null;
        setTimeout(() => web.prefetch(null), 300);
      };
      setTimeout(() => { if (web.onIdle) web.onIdle(); }, 5000); // a title that never rests

    }
  };
})();

  // ---------------------------------------------------------------- log and life cycle
  web.log = (line) => console.log(line);
  // The game cannot start (a bad query in test mode): boot.js shows and publishes why.
  web.fail = (line) => (web.onFail ? web.onFail(line) : console.error(line));

  // pagehide and a hidden page are the last moments a phone browser promises us.
  function flush() { if (Module) Module._web_flush(); }
  window.addEventListener('pagehide', () => {
    flush();
    if (actx) actx.suspend().catch(() => {});
  });
  window.addEventListener('pageshow', followVisibility);
  document.addEventListener('visibilitychange', () => {
    followVisibility();
    if (document.visibilityState === 'hidden') flush();
    else requestFrame();
  });

  // Texts the module asks for at start.
  const texts = {};
  web.setText = (what, value) => { texts[what] = value; };
  web.text = function (what) {
    if (what === 'device') return web.device();
    if (what === 'origin') return location.origin;
    return texts[what] !== undefined ? String(texts[what]) : '';
  };

  web.attach = function (module, isAutomation) {
    Module = module;
    automation = isAutomation;
  };

  // The module has built its first scene.
  web.started = function () {
    moduleStarted = true;
    armBack();
    if (!automation) {
      running = true;
      requestFrame();
    } else {
      Module._web_present();
    }
    if (web.onStarted) web.onStarted();
  };

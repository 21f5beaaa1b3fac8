import { web, game, retryPause, kPastCache, httpOk } from './page.js';
import { drawSoon, runFrames } from './canvas.js';
import { armBack } from './input.js';
import { followVisibility, suspendAudio } from './audio.js';
  // ---------------------------------------------------------------- log and life cycle
  web.log = (line) => console.log(line);
  // The game cannot start (a bad query in test mode): boot.js shows and publishes why.
  web.fail = (line) => (web.onFail ? web.onFail(line) : console.error(line));

  // boot.js, which starts the game, fetches anew any other file of the page that the browser
  // refused (its bytes not the file its name promises); a refused boot.js is fetched anew here,
  // past the browser's cache that would hand out the same copy again, and the page loaded
  // again once that copy is the file (before that, tried again after a growing pause).
  window.addEventListener('error', (e) => {
    const el = e.target;
    const url = el && el.tagName === 'SCRIPT' && el.integrity ? el.getAttribute('src') || '' : '';
    if (!/^boot\./.test(url)) return;
    // The game's runtime, the next script, then waits for a start that never comes instead
    // of fetching a module by itself.
    globalThis.Module = { instantiateWasm: () => ({}) };
    let tries = 0;
    const again = () => fetch(url, { ...kPastCache, integrity: el.integrity })
      .then(httpOk).then(() => location.reload())
      .catch((why) => {
        tries++;
        console.log('Cannot renew ' + url + ' (try ' + tries + '): ' + ((why && why.message) || why));
        setTimeout(again, retryPause(tries));
      });
    again();
  }, true);

  // pagehide and a hidden page are the last moments a phone browser promises us.
  function flush() { if (game.module) game.module._web_flush(); }
  window.addEventListener('pagehide', () => {
    flush();
    suspendAudio();
  });
  window.addEventListener('pageshow', followVisibility);
  document.addEventListener('visibilitychange', () => {
    followVisibility();
    if (document.visibilityState === 'hidden') flush();
    else if (!game.automation) drawSoon(); // the driver steps a test's game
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
    game.module = module;
    game.automation = isAutomation;
  };

  // The module has built its first scene.
  web.started = function () {
    game.started = true;
    armBack();
    if (!game.automation) runFrames();
    drawSoon();
    if (web.onStarted) web.onStarted();
  };

import { web, game } from './page.js';
import { canvas, layout, offerShape } from './layout.js';
import { drawSoon, kCanvas } from './canvas.js';
import { unlockAudio } from './audio.js';
  // ---------------------------------------------------------------- touch and keys
  // Only the first pointer counts; a second finger is ignored until the first lifts.
  let activePointer = null;

  function pointer(phase, ev) {
    if (!game.module) return;
    const [x, y] = web.fromCss(ev.clientX, ev.clientY);
    game.module._web_pointer(phase, x, y);
    drawSoon();
  }

  canvas.addEventListener('pointerdown', (ev) => {
    if (activePointer !== null || (ev.pointerType === 'mouse' && ev.button !== 0)) return;
    activePointer = ev.pointerId;
    unlockAudio();
    try { canvas.setPointerCapture(ev.pointerId); } catch (e) { /* not capturable */ }
    ev.preventDefault();
    pointer(0, ev);
  });
  canvas.addEventListener('pointerup', (ev) => {
    if (ev.pointerId !== activePointer) return;
    activePointer = null;
    unlockAudio();
    ev.preventDefault();
    // The game handles the release at once, inside this handler, so whatever it starts
    // (a share sheet, a new tab) still has the touch's user activation.
    pointer(1, ev);
  });
  canvas.addEventListener('pointercancel', (ev) => {
    if (ev.pointerId !== activePointer) return;
    activePointer = null;
    pointer(2, ev);
  });
  canvas.addEventListener('contextmenu', (ev) => ev.preventDefault());
  // Keys the game plays with (a keyboard on a desktop or tablet), in the order of the
  // engine's Key: Escape, Up, Down, Left, Right, Tab, Shift+Tab, Enter, Space.
  function keyOf(ev) {
    switch (ev.key) {
      case 'Escape': return 0;
      case 'ArrowUp': return 1;
      case 'ArrowDown': return 2;
      case 'ArrowLeft': return 3;
      case 'ArrowRight': return 4;
      case 'Tab': return ev.shiftKey ? 6 : 5;
      case 'Enter': return 7;
      case ' ': return 8;
      default: return -1;
    }
  }
  window.addEventListener('keydown', (ev) => {
    if (!game.module || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const key = keyOf(ev);
    if (key < 0 || (ev.repeat && key === 0)) return;
    ev.preventDefault(); // no scrolling, no focus moving off the canvas
    unlockAudio();
    game.module._web_key(key);
    drawSoon();
  });

  // The browser's back (button or gesture) is the game's back key: one history entry of our
  // own is kept on top, and each back that pops it is handed to the game and re-armed. On
  // the title, where an app's back leaves the app, the game ends its session (quit hooks,
  // store saved) and the page goes back one more step, to the page the visitor came from.
  // Where there is none (a tab opened on the game), the page stays and starts a new session.
  const kLeaveGraceMs = 1500;
  let leaving = 0;
  export function armBack() {
    if (!(history.state && history.state.reversiBack)) history.pushState({ reversiBack: true }, '');
  }
  function stay() {
    if (!leaving) return;
    clearTimeout(leaving);
    leaving = 0;
    armBack();
    game.module._web_restart();
    drawSoon();
  }
  window.addEventListener('popstate', () => {
    if (!game.module || leaving) return;
    if (game.module._web_back()) {
      leaving = setTimeout(stay, kLeaveGraceMs);
      history.back();
      return;
    }
    armBack();
    drawSoon();
  });
  // Back from the page the visitor went to: the browser's page cache brings this page back
  // as it was left, with its session ended.
  window.addEventListener('pageshow', (ev) => { if (ev.persisted) stay(); });

  window.addEventListener('resize', () => {
    web.present(); // a frame left open keeps its old transform otherwise
    layout();
    drawSoon(kCanvas);
    offerShape();
  });


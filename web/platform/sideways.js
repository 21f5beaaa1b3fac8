import { web } from './page.js';
import { a11y } from './accessibility.js';
  // ---------------------------------------------------------------- held sideways
  // The game is drawn upright. A phone held sideways would show it as a narrow strip between
  // black bands with text too small to read, so there the page lays its own sign over the
  // game asking for the phone to be turned upright; the game stays as it is underneath and
  // goes on when the phone is turned back. A tablet or a desktop window held wide keeps
  // showing the game (between bands, at a size that reads). An installed page also asks the
  // system to keep the screen upright, where the system allows it.
  //
  // A phone: the primary pointer is a finger and the viewport's short side is below that of
  // any tablet (phones lie under about 480 CSS px across, tablets from about 600).
  const kPhoneShortSide = 520;
  const kWideEnough = 1.15; // width / height beyond which the page counts as sideways
  const coarse = window.matchMedia ? window.matchMedia('(pointer: coarse)') : null;
  const sign = document.createElement('div');
  sign.id = 'sideways';
  sign.setAttribute('role', 'dialog');
  sign.setAttribute('aria-modal', 'true');
  sign.hidden = true;
  const plate = document.createElement('div');
  plate.className = 'plate';
  const phone = document.createElement('div');
  phone.className = 'phone';
  phone.setAttribute('aria-hidden', 'true');
  const title = document.createElement('p');
  title.className = 'title';
  title.id = 'sideways-title';
  const note = document.createElement('p');
  note.className = 'note';
  plate.append(phone, title, note);
  sign.appendChild(plate);
  sign.setAttribute('aria-labelledby', 'sideways-title');
  sign.tabIndex = -1;
  document.body.appendChild(sign);

  // The game's words: Japanese, English on a device in another language, as the maker's
  // panels choose (the accessible layer tells the game's language once it runs).
  const kWords = {
    ja: ['スマホを たてにしてね', 'たてむきで あそべます'],
    en: ['Please turn your phone upright', 'The game is played held upright'],
  };
  function language() {
    if (web.gameLanguage) return web.gameLanguage;
    return /^ja\b/i.test(navigator.language || '') ? 'ja' : 'en';
  }

  function heldSideways() {
    const w = window.innerWidth, h = window.innerHeight;
    if (!(w > h * kWideEnough)) return false;
    if (Math.min(w, h) >= kPhoneShortSide) return false;
    return !!(coarse && coarse.matches);
  }

  let shown = false;
  web.sidewaysShown = () => shown;
  function followShape() {
    const now = heldSideways();
    if (now) {
      const lang = language();
      const [t, n] = kWords[lang] || kWords.en;
      if (title.textContent !== t) title.textContent = t;
      if (note.textContent !== n) note.textContent = n;
      sign.lang = lang;
    }
    if (now === shown) return;
    shown = now;
    sign.hidden = !now;
    // While the sign stands, the game underneath is out of reach for touches (the sign
    // takes them) and for a screen reader.
    // A reader on one of the game's buttons is taken to the sign, and back.
    const wasInLayer = a11y.contains(document.activeElement);
    if (now) a11y.setAttribute('aria-hidden', 'true');
    else a11y.removeAttribute('aria-hidden');
    if (now && wasInLayer) sign.focus({ preventScroll: true });
  }
  window.addEventListener('resize', followShape);
  if (coarse && coarse.addEventListener) coarse.addEventListener('change', followShape);
  // Keys go to the game only while it is in view.
  window.addEventListener('keydown', (ev) => { if (shown) ev.stopImmediatePropagation(); }, true);
  followShape();

  // An installed page (standalone or full screen) may hold the screen upright; a page in a
  // browser tab may not, and says so by refusing, which is fine.
  function lockUpright() {
    const o = screen.orientation;
    if (!o || !o.lock || !window.matchMedia) return;
    if (!window.matchMedia('(display-mode: standalone), (display-mode: fullscreen)').matches) return;
    o.lock('portrait').catch(() => {});
  }
  lockUpright();
  document.addEventListener('fullscreenchange', lockUpright);

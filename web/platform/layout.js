import { web, game } from './page.js';
import { drawSoon } from './canvas.js';
import { placeViewers } from './viewer.js';
  // ---------------------------------------------------------------- page layout
  // The game's frame has a logical size fixed at start (like the desktop window's logical
  // size); it is drawn straight onto the visible canvas through a transform that centres and
  // letterboxes it inside the safe area, whatever the viewport has become since.
  export const canvas = document.getElementById('game');
  export const shownCtx = canvas.getContext('2d', { alpha: false });
  // Where frames are drawn: the page's canvas, but for a test that draws a frame a second way.
  let ctx = shownCtx;
  export const frame = { width: 1, height: 1 }; // the game's screen in its own pixels
  let frameOpen = false;
  const probe = document.getElementById('safe-probe');
  export const view = { x: 0, y: 0, w: 1, h: 1, scale: 1 };
  let dpr = 1;
  // The portrait shape a landscape (or nearly square) viewport shows, between bands: the
  // desktop window's 640 x 1136.
  const kPortraitAspect = 640 / 1136;
  const kWidestPortrait = 2 / 3;

  function safeInsets() {
    if (!probe) return { t: 0, r: 0, b: 0, l: 0 };
    const s = getComputedStyle(probe);
    const px = (v) => parseFloat(v) || 0;
    return { t: px(s.paddingTop), r: px(s.paddingRight), b: px(s.paddingBottom), l: px(s.paddingLeft) };
  }

  function viewportRect() {
    const vw = Math.max(1, window.innerWidth), vh = Math.max(1, window.innerHeight);
    const ins = safeInsets();
    return {
      vw, vh,
      x: ins.l, y: ins.t,
      w: Math.max(1, vw - ins.l - ins.r), h: Math.max(1, vh - ins.t - ins.b),
    };
  }

  // The game's screen in device pixels for the viewport as it is now.
  function screenForViewport() {
    dpr = window.devicePixelRatio || 1;
    const r = viewportRect();
    let w = r.w, h = r.h;
    if (w / h > kWidestPortrait) w = h * kPortraitAspect;
    return [Math.round(w * dpr), Math.round(h * dpr)];
  }

  // The game's screen, chosen when a session starts.
  web.chooseScreen = function (forced) {
    const [gw, gh] = forced || screenForViewport();
    frame.width = gw;
    frame.height = gh;
    layout();
    return [gw, gh];
  };
  web.frameSize = () => [frame.width, frame.height];

  // A viewport that keeps another shape for a while (a phone turned upright after a
  // landscape start, a window resized) is handed to the game, which lays out whatever
  // screen is on show for it (see web_reshape); until then the frame is scaled between bands.
  const kReshapeSettleMs = 700;
  let reshapeTimer = 0;
  export function offerShape() {
    clearTimeout(reshapeTimer);
    reshapeTimer = setTimeout(() => {
      // A phone held sideways shows its sign over the game, which keeps its shape for when
      // the phone is turned back.
      if (!game.module || (web.sidewaysShown && web.sidewaysShown())) return;
      const [w, h] = screenForViewport();
      if (Math.abs(w / h - frame.width / frame.height) < 0.01 * (frame.width / frame.height)) return;
      if (!game.module._web_reshape(w, h)) return;
      web.chooseScreen([w, h]);
      drawSoon();
    }, kReshapeSettleMs);
  }

  export function layout() {
    dpr = window.devicePixelRatio || 1;
    const r = viewportRect();
    const cw = Math.round(r.vw * dpr), ch = Math.round(r.vh * dpr);
    if (canvas.width !== cw || canvas.height !== ch) {
      canvas.width = cw;
      canvas.height = ch;
    }
    const sx = r.x * dpr, sy = r.y * dpr, sw = r.w * dpr, sh = r.h * dpr;
    const scale = Math.min(sw / frame.width, sh / frame.height);
    view.scale = scale;
    view.w = frame.width * scale;
    view.h = frame.height * scale;
    // Whole device pixels, so an unscaled frame stays sharp.
    view.x = Math.round(sx + (sw - view.w) / 2);
    view.y = Math.round(sy + (sh - view.h) / 2);
    placeViewers();
    if (web.placeLayer) web.placeLayer();
  }

  // Game pixels <-> CSS pixels of the page.
  web.toCss = (x, y) => [(view.x + x * view.scale) / dpr, (view.y + y * view.scale) / dpr];
  web.fromCss = (x, y) => [(x * dpr - view.x) / view.scale, (y * dpr - view.y) / view.scale];

  // Opens a frame: the game's transform and a clip to its rectangle. Returns where the frame
  // is drawn.
  export function openFrame(bands) {
    if (frameOpen) ctx.restore();
    ctx.save();
    frameOpen = true;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    // The bands beside a frame that fills the canvas are nothing: a whole-canvas fill the
    // less, on a slow phone milliseconds a frame.
    const filled = view.x <= 0 && view.y <= 0 && view.x + view.w >= canvas.width && view.y + view.h >= canvas.height;
    if (bands && !filled) {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    }
    ctx.setTransform(view.scale, 0, 0, view.scale, view.x, view.y);
    ctx.beginPath();
    ctx.rect(0, 0, frame.width, frame.height);
    ctx.clip();
    ctx.imageSmoothingEnabled = true;
    return ctx;
  }

  // The check a test may switch on (webPlatform.checkParts = true): after each frame drawn
  // only where it changed, or with what opaque layers hide left out, the same frame is drawn
  // whole, everything in it, on a canvas of the same size and the two are compared pixel for
  // pixel inside the game's frame. A difference means a changed area drawn too small (a
  // smear of the last frame), a frame taken for unchanged, or a layer taken for covering
  // what still shows.
  web.checkParts = false;
  web.partsChecked = { frames: 0, pictures: 0, differing: 0, worst: 0, first: null };
  let checkCanvas = null;
  web.checkBegin = function (pictures) {
    web.partsChecked.pictures = pictures; // the last frame's, drawn (not hidden under others)
    if (frameOpen) ctx.restore();
    frameOpen = false;
    if (!checkCanvas) checkCanvas = document.createElement('canvas');
    if (checkCanvas.width !== canvas.width || checkCanvas.height !== canvas.height) {
      checkCanvas.width = canvas.width;
      checkCanvas.height = canvas.height;
    }
    ctx = checkCanvas.getContext('2d', { alpha: false });
    // What a whole frame does not cover is black, as the bands of the page's canvas.
    openFrame(true);
  };
  web.checkEnd = function () {
    if (frameOpen) ctx.restore();
    frameOpen = false;
    const whole = ctx;
    ctx = shownCtx;
    // The rows and columns wholly inside the frame: one the frame's edge cuts through blends
    // with what lies under the frame, which the two ways of drawing may start from apart.
    const x = Math.ceil(view.x), y = Math.ceil(view.y);
    const w = Math.floor(view.x + view.w) - x, h = Math.floor(view.y + view.h) - y;
    const a = shownCtx.getImageData(x, y, w, h).data, b = whole.getImageData(x, y, w, h).data;
    const wa = new Uint32Array(a.buffer), wb = new Uint32Array(b.buffer);
    let worst = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let p = 0; p < wa.length; p++) {
      if (wa[p] === wb[p]) continue;
      const i = p << 2;
      const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
      if (d <= 2) continue; // the rounding of a scaled picture's filtering
      if (d > worst) worst = d;
      const px = (i >> 2) % w, py = ((i >> 2) / w) | 0;
      if (px < x0) x0 = px;
      if (py < y0) y0 = py;
      if (px > x1) x1 = px;
      if (py > y1) y1 = py;
    }
    const seen = web.partsChecked;
    seen.frames++;
    if (worst > 0) {
      seen.differing++;
      seen.worst = Math.max(seen.worst, worst);
      if (!seen.first) {
        seen.first = { frame: seen.frames, worst, box: [x0, y0, x1 - x0 + 1, y1 - y0 + 1],
                       parts: canvas.toDataURL('image/png'), whole: whole.canvas.toDataURL('image/png') };
      }
    }
  };

  web.present = function () {
    if (frameOpen) ctx.restore();
    frameOpen = false;
    if (web.onFirstFrame) {
      const first = web.onFirstFrame;
      web.onFirstFrame = null;
      first();
    }
  };


// The browser side of the game's platform: the page layout, drawing on a 2D canvas, touch,
// sound, storage, network, links, sharing, the page viewer and the back key. The
// WebAssembly module reaches these through the global `webPlatform`; they call back into it
// through its exported web_* functions. Nothing here knows the game; boot.js starts it.
'use strict';

(function () {
  const web = {};
  globalThis.webPlatform = web;
  let Module = null;
  let automation = false;

  // ---------------------------------------------------------------- page layout
  // The game's frame has a logical size fixed at start (like the desktop window's logical
  // size); it is drawn straight onto the visible canvas through a transform that centres and
  // letterboxes it inside the safe area, whatever the viewport has become since.
  const canvas = document.getElementById('game');
  const ctx = canvas.getContext('2d', { alpha: false });
  const fctx = ctx;
  const frame = { width: 1, height: 1 }; // the game's screen in its own pixels
  let frameOpen = false;
  const probe = document.getElementById('safe-probe');
  const view = { x: 0, y: 0, w: 1, h: 1, scale: 1 };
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
  // landscape start, a window resized) is offered to the game, which takes it where that
  // loses nothing (see web_reshape); until then the frame is scaled between bands.
  const kReshapeSettleMs = 700;
  let reshapeTimer = 0;
  function offerShape() {
    clearTimeout(reshapeTimer);
    reshapeTimer = setTimeout(() => {
      if (!Module) return;
      const [w, h] = screenForViewport();
      if (Math.abs(w / h - frame.width / frame.height) < 0.01 * (frame.width / frame.height)) return;
      if (!Module._web_reshape()) return;
      if (automation) Module._web_present();
      else requestFrame();
    }, kReshapeSettleMs);
  }

  function layout() {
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

  // Opens a frame: the game's transform and a clip to its rectangle.
  function openFrame(bands) {
    if (frameOpen) ctx.restore();
    ctx.save();
    frameOpen = true;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    if (bands) {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    }
    ctx.setTransform(view.scale, 0, 0, view.scale, view.x, view.y);
    ctx.beginPath();
    ctx.rect(0, 0, frame.width, frame.height);
    ctx.clip();
    ctx.imageSmoothingEnabled = true;
  }

  web.present = function () {
    if (frameOpen) ctx.restore();
    frameOpen = false;
    if (web.onFirstFrame) {
      const first = web.onFirstFrame;
      web.onFirstFrame = null;
      first();
    }
  };

  // ---------------------------------------------------------------- pictures
  // Pictures are fetched by the page, a few at a time: first those a frame waits for (the
  // game does not show a frame before its pictures are decoded), then, once the page is told
  // to, the rest in the game's order, so the next screens' pictures are in before they are
  // needed. A failed fetch is tried again after a pause that grows with each failure, for as
  // long as the page lives: the screen that waits for it shows when it comes.
  const images = []; // by id: the entry of its file
  const imagesByUrl = new Map(); // a new session of the game keeps the decoded pictures
  const urgent = []; // entries a frame waits for, first asked first
  const background = []; // the rest, in the game's order
  let backgroundOn = false;
  let loadsUrgent = 0, loadsBackground = 0;
  const kUrgentAtOnce = 4, kBackgroundAtOnce = 2;
  const kFirstRetryMs = 500, kLongestRetryMs = 16000;
  let pendingImages = 0;
  web.missedDraws = 0; // pictures a presented frame had to leave out (none, when all is well)

  web.imageRegister = function (id, url) {
    let e = imagesByUrl.get(url);
    if (!e) {
      e = { url, img: null, ready: false, loading: false, urgent: false, queued: false,
            tries: 0, retryTimer: 0, waiters: [], tints: new Map() };
      imagesByUrl.set(url, e);
      pendingImages++;
    }
    images[id] = e;
  };

  function want(e) {
    if (e.ready || e.urgent) return;
    e.urgent = true;
    urgent.push(e);
    pump();
  }
  web.prefetchIds = function (ids) {
    for (const id of ids) if (images[id]) want(images[id]);
  };
  web.backgroundIds = function (ids) {
    for (const id of ids) {
      const e = images[id];
      if (!e || e.ready || e.queued) continue;
      e.queued = true;
      background.push(e);
    }
    pump();
  };
  // Whether the picture is decoded; if not, it is fetched before anything in the background.
  web.imageReady = function (id) {
    const e = images[id];
    if (!e) return true; // nothing to wait for
    if (!e.ready) want(e);
    return e.ready;
  };
  web.startBackground = function () {
    backgroundOn = true;
    pump();
  };

  function nextOf(list) {
    while (list.length && list[0].ready) list.shift();
    for (const e of list) if (!e.ready && !e.loading && !e.retryTimer) return e;
    return null;
  }
  function pump() {
    for (;;) {
      let e = loadsUrgent < kUrgentAtOnce ? nextOf(urgent) : null;
      if (e) {
        loadsUrgent++;
        start(e, true);
        continue;
      }
      // The background waits while a frame waits, so that one gets the whole network.
      if (!backgroundOn || loadsBackground >= kBackgroundAtOnce || nextOf(urgent)) return;
      e = nextOf(background);
      if (!e) return;
      loadsBackground++;
      start(e, false);
    }
  }

  function start(e, isUrgent) {
    e.loading = true;
    const img = new Image();
    img.decoding = 'async';
    if ('fetchPriority' in img) img.fetchPriority = isUrgent ? 'high' : 'low';
    let settled = false;
    const settle = (ok) => {
      if (settled) return;
      settled = true;
      e.loading = false;
      if (isUrgent) loadsUrgent--; else loadsBackground--;
      if (ok) {
        e.img = img;
        e.ready = true;
        pendingImages--;
        for (const w of e.waiters.splice(0)) w();
        redraw();
      } else {
        e.tries++;
        const pause = Math.min(kLongestRetryMs, kFirstRetryMs * 2 ** (e.tries - 1));
        web.log('Cannot load picture ' + e.url + ' (try ' + e.tries + '), trying again in ' +
                (pause / 1000) + ' s');
        e.retryTimer = setTimeout(() => { e.retryTimer = 0; pump(); }, pause);
      }
      pump();
    };
    img.onerror = () => settle(false);
    img.src = e.url;
    // Decoded before it counts as in, so its first draw does not stall the frame.
    const decoded = img.decode ? img.decode() : new Promise((res, rej) => {
      img.onload = res;
      img.addEventListener('error', rej);
    });
    decoded.then(() => settle(true),
                 () => settle(img.complete && img.naturalWidth > 0));
  }

  // Resolves when the given pictures (all registered ones without a list) are decoded; the
  // background fetching starts for them.
  web.prefetch = function (urls) {
    const wanted = urls ? new Set(urls) : null;
    const waits = [];
    for (const e of imagesByUrl.values()) {
      if (wanted && !wanted.has(e.url)) continue;
      if (e.ready) continue;
      if (!e.queued) {
        e.queued = true;
        background.push(e);
      }
      waits.push(new Promise((res) => e.waiters.push(res)));
    }
    web.startBackground();
    return Promise.all(waits);
  };
  web.picturesPending = () => pendingImages;

  // The picture multiplied by a colour, made once per colour and kept (a few per picture).
  function tinted(e, r, g, b) {
    const key = (r << 16) | (g << 8) | b;
    let c = e.tints.get(key);
    if (c) return c;
    const w = e.img.naturalWidth, h = e.img.naturalHeight;
    c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const t = c.getContext('2d');
    t.drawImage(e.img, 0, 0);
    t.globalCompositeOperation = 'multiply';
    t.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')';
    t.fillRect(0, 0, w, h);
    t.globalCompositeOperation = 'destination-in';
    t.drawImage(e.img, 0, 0);
    if (e.tints.size >= 8) e.tints.delete(e.tints.keys().next().value);
    e.tints.set(key, c);
    return c;
  }

  // Pictures drawn at one size frame after frame are kept scaled to it: an unscaled copy
  // costs a fifth of a scaled one where the canvas has no GPU, and looks better (scaled once
  // with the best filter). A size must repeat from the picture's last frame to this one (a
  // frame drawn only where it changed may leave the picture out), so a picture whose size is
  // being animated is not copied every frame; the copies share a pixel budget.
  const kScaledBudget = 12e6; // pixels
  const kScaledMinimum = 160 * 160;
  const scaledCopies = new Map(); // key -> {canvas, pixels, used}
  let scaledPixels = 0;
  let frameNo = 0;

  web.scaledCopies = true; // a test comparing frames drawn along different paths turns it off

  function scaledCopy(e, src, tintKey, w, h) {
    if (!web.scaledCopies) return null;
    if (e.drawnIn !== frameNo) {
      e.drawnBefore = e.drawnIn;
      e.drawnIn = frameNo;
    }
    const iw = Math.round(w), ih = Math.round(h);
    if (iw * ih < kScaledMinimum || iw * ih > kScaledBudget / 3) return null;
    if (iw === e.img.naturalWidth && ih === e.img.naturalHeight) return null;
    const key = e.url + '|' + tintKey + '|' + iw + 'x' + ih;
    const have = scaledCopies.get(key);
    if (have) {
      have.used = frameNo;
      return have.canvas;
    }
    const seen = e.sizes || (e.sizes = new Map());
    const last = seen.get(key);
    seen.set(key, frameNo);
    if (seen.size > 16) seen.delete(seen.keys().next().value);
    if (last === undefined || (last !== frameNo && last !== e.drawnBefore)) return null;
    while (scaledPixels + iw * ih > kScaledBudget && scaledCopies.size) {
      let oldest = null;
      for (const [k, v] of scaledCopies) if (!oldest || v.used < oldest[1].used) oldest = [k, v];
      scaledCopies.delete(oldest[0]);
      scaledPixels -= oldest[1].pixels;
    }
    const c = document.createElement('canvas');
    c.width = iw;
    c.height = ih;
    const t = c.getContext('2d');
    t.imageSmoothingEnabled = true;
    t.imageSmoothingQuality = 'high';
    t.drawImage(src, 0, 0, iw, ih);
    scaledCopies.set(key, { canvas: c, pixels: iw * ih, used: frameNo });
    scaledPixels += iw * ih;
    return c;
  }

  web.begin = function (r, g, b, a) {
    frameNo++;
    openFrame(true);
    fctx.fillStyle = 'rgb(' + r + ',' + g + ',' + b + ')'; // the page behind is black anyway
    if (a > 0) fctx.fillRect(0, 0, frame.width, frame.height);
  };

  web.beginCovered = function () {
    frameNo++;
    openFrame(false);
  };

  // A frame drawn again only inside some rectangles (x, y, w, h of the game's pixels, in a
  // row): the rest of the canvas keeps the last frame.
  web.beginInside = function (rects) {
    frameNo++;
    openFrame(false);
    fctx.beginPath();
    for (let i = 0; i + 3 < rects.length; i += 4) fctx.rect(rects[i], rects[i + 1], rects[i + 2], rects[i + 3]);
    fctx.clip();
  };

  // Colours arrive as bytes 0..255.
  web.drawImage = function (id, x, y, w, h, r, g, b, a) {
    const e = images[id];
    if (!e) return;
    if (!e.ready) {
      web.missedDraws++;
      want(e);
      return;
    }
    const plain = r === 255 && g === 255 && b === 255;
    const src = plain ? e.img : tinted(e, r, g, b);
    fctx.globalAlpha = a / 255;
    const copy = w > 0 && h > 0 ? scaledCopy(e, src, plain ? '' : (r << 16) | (g << 8) | b, w, h) : null;
    if (copy) {
      // Whole pixels: an unscaled copy at a fraction of a pixel would be filtered again.
      fctx.drawImage(copy, Math.round(x), Math.round(y));
      fctx.globalAlpha = 1;
      return;
    }
    if (w < 0 || h < 0) {
      fctx.save();
      fctx.translate(x + (w < 0 ? w : 0) + Math.abs(w) / 2, y + (h < 0 ? h : 0) + Math.abs(h) / 2);
      fctx.scale(w < 0 ? -1 : 1, h < 0 ? -1 : 1);
      fctx.drawImage(src, -Math.abs(w) / 2, -Math.abs(h) / 2, Math.abs(w), Math.abs(h));
      fctx.restore();
    } else {
      fctx.drawImage(src, x, y, w, h);
    }
    fctx.globalAlpha = 1;
  };

  web.fillRect = function (x, y, w, h, r, g, b, a) {
    fctx.fillStyle = 'rgba(' + r + ',' + g + ',' + b + ',' + a / 255 + ')';
    fctx.fillRect(x, y, w, h);
  };

  // ---------------------------------------------------------------- texts
  // The page's own fonts (the system's CJK faces on a phone); nothing is downloaded.
  const kFamily = '"Noto Sans CJK JP","Noto Sans JP","Hiragino Sans","Hiragino Kaku Gothic ProN",' +
    '"Yu Gothic UI","Yu Gothic",Meiryo,"Droid Sans Japanese",sans-serif';
  const measureCtx = document.createElement('canvas').getContext('2d');
  const widths = new Map();
  const fontOf = (px, bold) => (bold ? 'bold ' : '') + px + 'px ' + kFamily;

  web.textWidth = function (text, px, bold) {
    const key = px + (bold ? 'b' : 'r') + text;
    let w = widths.get(key);
    if (w === undefined) {
      measureCtx.font = fontOf(px, bold);
      w = measureCtx.measureText(text).width;
      if (widths.size > 4096) widths.clear();
      widths.set(key, w);
    }
    return w;
  };

  web.textClip = function (x, y, w, h) {
    fctx.save();
    fctx.beginPath();
    fctx.rect(Math.floor(x), Math.floor(y), Math.ceil(x + w) - Math.floor(x), Math.ceil(y + h) - Math.floor(y));
    fctx.clip();
  };
  web.textUnclip = () => fctx.restore();

  // One line, x at its alignment edge (left, centre or right), y at the middle of its box.
  web.drawTextLine = function (text, x, y, px, bold, align, r, g, b, a) {
    fctx.font = fontOf(px, bold);
    fctx.textAlign = align === 0 ? 'left' : align === 2 ? 'right' : 'center';
    fctx.textBaseline = 'middle';
    fctx.fillStyle = 'rgba(' + r + ',' + g + ',' + b + ',' + a / 255 + ')';
    fctx.fillText(text, x, y);
  };

  // The frame as PNG bytes (for screenshots written to the module's file system).
  web.framePng = function () {
    const shot = document.createElement('canvas');
    shot.width = frame.width;
    shot.height = frame.height;
    shot.getContext('2d').drawImage(canvas, view.x, view.y, view.w, view.h, 0, 0, frame.width, frame.height);
    const url = shot.toDataURL('image/png');
    const bin = atob(url.slice(url.indexOf(',') + 1));
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  };

  // ---------------------------------------------------------------- frames and idling
  // Frames are requested only while the game has something moving; input, a finished
  // request, a decoded picture or a resize asks for the next one.
  let frameRequested = false;
  let lastFrameMs = 0;
  let running = false;

  function onAnimationFrame(ms) {
    frameRequested = false;
    runFrame(ms);
  }

  function runFrame(ms) {
    if (!running) return;
    const dt = lastFrameMs ? Math.min(0.1, Math.max(0, (ms - lastFrameMs) / 1000)) : 1 / 60;
    lastFrameMs = ms;
    const began = web.frameLog ? performance.now() : 0;
    const more = Module._web_frame(dt);
    // A measurement may ask for every frame's start, its script time and whether it wanted
    // the next one (tools/web/bench.py).
    if (web.frameLog && web.frameLog.length < 10000) web.frameLog.push([ms, performance.now() - began, more]);
    if (more) {
      requestFrame();
    } else {
      lastFrameMs = 0; // the next frame after an idle spell is a normal step, not a jump
      if (web.onIdle) web.onIdle();
    }
  }

  function requestFrame() {
    if (frameRequested || !running) return;
    frameRequested = true;
    web.framesRequested++;
    requestAnimationFrame(onAnimationFrame);
  }
  web.framesRequested = 0; // read by the idle measurement
  web.wake = requestFrame;
  // A frame now, outside the animation-frame callback: for an answer the game waits for, so
  // that its next step (the next start-up check) goes out at once instead of after the frame
  // the browser may be busy with. A frame already asked for still comes.
  // A hidden page waits for its animation frames, as before.
  function frameNow() {
    if (running && document.visibilityState !== 'hidden') runFrame(performance.now());
    else requestFrame();
  }

  function redraw() {
    if (!Module) return;
    Module._web_redraw();
    if (automation) Module._web_present();
    else requestFrame();
  }

  // ---------------------------------------------------------------- touch and keys
  // Only the first pointer counts; a second finger is ignored until the first lifts.
  let activePointer = null;

  function pointer(phase, ev) {
    if (!Module) return;
    const [x, y] = web.fromCss(ev.clientX, ev.clientY);
    Module._web_pointer(phase, x, y);
    if (automation) Module._web_present();
    else requestFrame();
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
    if (!Module || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const key = keyOf(ev);
    if (key < 0 || (ev.repeat && key === 0)) return;
    ev.preventDefault(); // no scrolling, no focus moving off the canvas
    unlockAudio();
    Module._web_key(key);
    if (automation) Module._web_present();
    else requestFrame();
  });

  // The browser's back (button or gesture) is the game's back key: one history entry of our
  // own is kept on top, and each back that pops it is handed to the game and re-armed. On
  // the title, where an app's back leaves the app, the game ends its session (quit hooks,
  // store saved) and the page goes back one more step, to the page the visitor came from.
  // Where there is none (a tab opened on the game), the page stays and starts a new session.
  const kLeaveGraceMs = 1500;
  let leaving = 0;
  function armBack() {
    if (!(history.state && history.state.reversiBack)) history.pushState({ reversiBack: true }, '');
  }
  function stay() {
    if (!leaving) return;
    clearTimeout(leaving);
    leaving = 0;
    armBack();
    Module._web_restart();
    if (automation) Module._web_present();
    else requestFrame();
  }
  window.addEventListener('popstate', () => {
    if (!Module || leaving) return;
    if (Module._web_back()) {
      leaving = setTimeout(stay, kLeaveGraceMs);
      history.back();
      return;
    }
    armBack();
    if (automation) Module._web_present();
    else requestFrame();
  });
  // Back from the page the visitor went to: the browser's page cache brings this page back
  // as it was left, with its session ended.
  window.addEventListener('pageshow', (ev) => { if (ev.persisted) stay(); });

  window.addEventListener('resize', () => {
    web.present(); // a frame left open keeps its old transform otherwise
    layout();
    redraw();
    offerShape();
  });

  // ---------------------------------------------------------------- sound
  // Web Audio starts on the first touch (browsers keep it silent before a gesture); clips
  // are fetched and decoded then, and a voice started before that plays once they are in.
  let actx = null;
  const clips = new Map(); // url -> {buffer, promise}
  const voices = new Map(); // voice -> {url, volume, loop, node, gain, startedMs, ended}
  // url -> [start, end] in seconds: the stretch of a clip that loops, where the file has a
  // lead-in and a lead-out around it (an MP3 decoder's added silence falls outside).
  web.loopSpans = new Map();

  function unlockAudio() {
    if (automation) return;
    if (!actx) {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      try { actx = new Ctx(); } catch (e) { return; }
      for (const [id, v] of voices) startVoice(id, v);
    }
    if (actx.state === 'suspended' && !pageHidden()) actx.resume();
  }

  // A phone app goes quiet in the background: the whole audio graph is suspended while the
  // page is hidden (another tab, the home screen, the screen locked) and resumed, where
  // the player's first touch had started it, when the page shows again. The music loops on
  // from where it stood.
  const pageHidden = () => document.visibilityState === 'hidden';
  function followVisibility() {
    if (!actx) return;
    const p = pageHidden() ? actx.suspend() : actx.state === 'suspended' ? actx.resume() : null;
    if (p && p.catch) p.catch(() => {});
  }
  web.audioState = () => (actx ? actx.state : 'none');

  function clip(url) {
    let c = clips.get(url);
    if (c) return c;
    c = { buffer: null, promise: null };
    clips.set(url, c);
    // A failed fetch is tried again after a growing pause (as pictures are), so a sound or
    // the music lost to a dropped network plays once the network is back.
    const attempt = (tries) => fetch(url)
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error('HTTP ' + r.status))))
      .then((data) => new Promise((res, rej) => actx.decodeAudioData(data, res, rej)))
      .then((buf) => { c.buffer = buf; return buf; })
      .catch((e) => {
        const pause = Math.min(kLongestRetryMs, kFirstRetryMs * 2 ** tries);
        web.log('Cannot play sound ' + url + ': ' + (e && e.message || e) + '; trying again in ' +
                (pause / 1000) + ' s');
        return new Promise((res) => setTimeout(res, pause)).then(() => attempt(tries + 1));
      });
    c.promise = attempt(0);
    return c;
  }

  function startVoice(id, v) {
    if (!actx || v.node || v.ended) return;
    const c = clip(v.url);
    const go = (buf) => {
      if (!buf || v.node || v.ended || !voices.has(id)) return;
      // A short sound that missed its moment while loading is dropped, not played late.
      if (!v.loop && performance.now() - v.requestedMs > 300) {
        v.ended = true;
        return;
      }
      const node = actx.createBufferSource();
      node.buffer = buf;
      node.loop = v.loop;
      const span = v.loop ? web.loopSpans.get(v.url) : null;
      if (span) {
        node.loopStart = span[0];
        node.loopEnd = span[1];
      }
      const gain = actx.createGain();
      gain.gain.value = v.volume;
      node.connect(gain).connect(actx.destination);
      node.onended = () => { if (!v.loop) v.ended = true; };
      node.start(0, span ? span[0] : 0);
      v.node = node;
      v.gain = gain;
    };
    if (c.buffer) go(c.buffer);
    else c.promise.then(go);
  }

  web.audioPlay = function (id, url, volume, loop) {
    const v = { url, volume, loop, node: null, gain: null, ended: false, requestedMs: performance.now() };
    voices.set(id, v);
    startVoice(id, v);
  };
  web.audioStop = function (id) {
    const v = voices.get(id);
    if (!v) return;
    voices.delete(id);
    v.ended = true;
    if (v.node) try { v.node.stop(); } catch (e) { /* already stopped */ }
  };
  web.audioVolume = function (id, volume) {
    const v = voices.get(id);
    if (!v) return;
    v.volume = volume;
    if (v.gain) v.gain.gain.value = volume;
  };
  // A voice that waits for the audio to start counts as playing, as the game expects.
  web.audioPlaying = function (id) {
    const v = voices.get(id);
    if (!v) return false;
    if (v.ended) {
      voices.delete(id);
      return false;
    }
    return true;
  };

  // ---------------------------------------------------------------- storage
  // The store is one JSON document under a localStorage key. localStorage's quota is small
  // (a few megabytes for everything of the origin); when it refuses the document, the
  // document goes to IndexedDB instead, which has a quota of its own. Each copy carries a
  // generation (beside the document in localStorage, in the record in IndexedDB), and at
  // start the newer copy is the one read. The page also asks once for persistent storage:
  // Safari may otherwise clear a site's storage after days without a visit.
  const kStoreDb = 'reversi-store';
  const kStoreTable = 'documents';
  const storeGenerations = new Map(); // key -> the generation last read or written
  const storeCopies = new Map(); // key -> {text, generation}: IndexedDB's copy at start
  let storeDb = null;
  let storeWrites = 0;
  let persistAsked = false;
  web.storeSource = ''; // where the last storeRead found its document

  function openStoreDb() {
    if (!storeDb) {
      storeDb = new Promise((resolve) => {
        let req;
        try {
          req = indexedDB.open(kStoreDb, 1);
        } catch (e) {
          resolve(null); // no IndexedDB here (some private modes)
          return;
        }
        req.onupgradeneeded = () => req.result.createObjectStore(kStoreTable);
        req.onsuccess = () => resolve(req.result);
        req.onerror = () => resolve(null);
        req.onblocked = () => resolve(null);
      });
    }
    return storeDb;
  }

  function localGeneration(key) {
    try {
      return parseInt(window.localStorage.getItem(key + '.generation'), 10) || 0;
    } catch (e) {
      return 0;
    }
  }

  function askPersistence() {
    if (persistAsked) return;
    persistAsked = true;
    try {
      if (navigator.storage && navigator.storage.persist) {
        navigator.storage.persist().then((granted) => {
          web.storePersisted = !!granted;
        }, () => {});
      }
    } catch (e) { /* not offered */ }
  }

  // Before the module starts: IndexedDB's copy of the document, waited for at most a few
  // seconds (a storage that never answers must not hold up the game).
  web.storePrepare = function (key) {
    askPersistence();
    const read = openStoreDb().then((db) => db && new Promise((resolve) => {
      try {
        const req = db.transaction(kStoreTable, 'readonly').objectStore(kStoreTable).get(key);
        req.onsuccess = () => {
          const v = req.result;
          if (v && typeof v.text === 'string')
            storeCopies.set(key, { text: v.text, generation: Number(v.generation) || 0 });
          resolve();
        };
        req.onerror = () => resolve();
      } catch (e) {
        resolve();
      }
    }));
    return Promise.race([read, new Promise((resolve) => setTimeout(resolve, 3000))]).catch(() => {});
  };

  web.storeRead = function (key) {
    let text = null;
    try {
      text = window.localStorage.getItem(key);
    } catch (e) {
      text = null;
    }
    let generation = text === null ? -1 : localGeneration(key);
    web.storeSource = text === null ? '' : 'localStorage';
    const copy = storeCopies.get(key);
    if (copy && copy.generation > generation) {
      text = copy.text;
      generation = copy.generation;
      web.storeSource = 'IndexedDB';
    }
    storeGenerations.set(key, Math.max(generation, 0));
    return text;
  };

  // Writes a document: '' when localStorage took it, the refusal's name when it did not.
  // With `fallback` (the store's own document, not a copy kept aside), it carries a
  // generation, and a refused document goes to IndexedDB: the answer is then
  // 'pending ID REFUSAL', and the module hears how that went through web_store_done(ID, ...).
  web.storeWrite = function (key, text, fallback) {
    if (!fallback) {
      try {
        window.localStorage.setItem(key, text);
        return '';
      } catch (e) {
        return String((e && e.name) || e);
      }
    }
    const generation = (storeGenerations.get(key) || 0) + 1;
    storeGenerations.set(key, generation);
    try {
      window.localStorage.setItem(key, text);
      window.localStorage.setItem(key + '.generation', String(generation));
      return '';
    } catch (e) {
      const why = String((e && e.name) || e);
      if (typeof indexedDB === 'undefined') return why;
      const id = ++storeWrites;
      const answer = (ok, error) => {
        if (Module) Module.ccall('web_store_done', null, ['number', 'number', 'string'], [id, ok ? 1 : 0, error]);
        redraw();
      };
      openStoreDb().then((db) => {
        if (!db) throw new Error('IndexedDB cannot be opened');
        return new Promise((resolve, reject) => {
          const tx = db.transaction(kStoreTable, 'readwrite');
          tx.objectStore(kStoreTable).put({ text, generation }, key);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
          tx.onabort = () => reject(tx.error || new Error('the write was aborted'));
        });
      }).then(() => {
        storeCopies.set(key, { text, generation }); // a new session of this page reads it
        answer(true, '');
      }, (err) => answer(false, String((err && (err.name || err.message)) || err)));
      return 'pending ' + id + ' ' + why;
    }
  };

  // ---------------------------------------------------------------- network
  // fetch under the game's rules: https anywhere, plain http only to the page's own origin
  // when that is this machine; the caller's time-out (AbortController); answers over 1 MiB
  // fail. The page's Content-Security-Policy keeps connections to its own origin as well.
  const kMaxBody = 1 << 20;
  const requests = new Map();

  function loopbackHost(h) {
    return h === 'localhost' || h === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h);
  }
  function refusal(url) {
    let u;
    try { u = new URL(url); } catch (e) { return 'not a valid address'; }
    if (u.protocol === 'https:') return null;
    if (u.protocol === 'http:') {
      if (u.origin === location.origin && loopbackHost(location.hostname)) return null;
      return 'plain http only to the page\'s own loopback origin';
    }
    return 'only http and https';
  }
  web.httpRefusal = refusal;

  async function readCapped(res) {
    if (!res.body || !res.body.getReader) {
      const text = await res.text();
      if (text.length > kMaxBody) throw new Error('answer over 1 MiB');
      return text;
    }
    const reader = res.body.getReader();
    const parts = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.length;
      if (total > kMaxBody) {
        reader.cancel();
        throw new Error('answer over 1 MiB');
      }
      parts.push(value);
    }
    const all = new Uint8Array(total);
    let at = 0;
    for (const p of parts) { all.set(p, at); at += p.length; }
    return new TextDecoder().decode(all);
  }

  function heapText(text) {
    const n = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(n);
    Module.stringToUTF8(text, p, n);
    return p;
  }

  function finish(id, status, ok, body, error) {
    const r = requests.get(id);
    if (!r) return;
    requests.delete(id);
    clearTimeout(r.timer);
    if (Module) {
      // Through the heap, not the stack: an answer may be up to 1 MiB.
      const b = heapText(body || ''), e = heapText(error || '');
      Module._web_http_done(id, status, ok ? 1 : 0, b, e);
      Module._free(b);
      Module._free(e);
    }
    if (Module && !automation && running) {
      Module._web_redraw();
      frameNow();
    } else {
      redraw();
    }
  }

  // Statistics reports: sent and forgotten (keepalive lets one leave as the page closes).
  web.postJson = function (url, body) {
    if (refusal(url)) return;
    fetch(url, { method: 'POST', body, keepalive: true, credentials: 'omit',
                 headers: { 'Content-Type': 'application/json' } }).catch(() => {});
  };

  // A GET the page starts before the module runs (boot.js asks the start-up checks' first
  // question while the module downloads, so that its round trip overlaps the download). The
  // game's first request for the same address takes its answer instead of asking again:
  // once, only a successful answer, and only while it is fresh. Whatever else comes of it
  // (a failure, a later request, a request after the window) goes to the network as before.
  const kEarlyFreshMs = 15000;
  let early = null; // { url, at, answer: Promise of { status, body } }

  function absolute(url) {
    try { return new URL(url, location.href).href; } catch (e) { return null; }
  }
  function viaNetwork(url, init) {
    return fetch(url, init).then(async (res) => {
      const hop = res.url && refusal(res.url);
      if (hop) throw new Error('redirected to a refused address: ' + hop);
      return { status: res.status, body: await readCapped(res) };
    });
  }
  web.fetchEarly = function (url) {
    if (refusal(url)) return;
    const answer = viaNetwork(url, { method: 'GET', credentials: 'omit', cache: 'no-store', redirect: 'follow' })
      .then((a) => (a.status < 400 ? a : Promise.reject(new Error('HTTP ' + a.status))));
    answer.catch(() => {}); // an unused failure is nobody's error
    early = { url: absolute(url), at: performance.now(), answer };
  };
  // The early answer for this request, if it may have it; taking it ends it either way.
  function takeEarly(method, url) {
    const e = early;
    if (!e || method !== 'GET' || absolute(url) !== e.url) return null;
    early = null;
    return performance.now() - e.at <= kEarlyFreshMs ? e.answer : null;
  }
  web.earlyPending = () => !!early;

  web.httpStart = function (id, method, url, form, timeoutMs) {
    const why = refusal(url);
    if (why) {
      requests.set(id, { timer: 0 });
      setTimeout(() => finish(id, 0, false, '', 'refused ' + url + ': ' + why), 0);
      return;
    }
    const ctl = new AbortController();
    const r = { ctl, timer: setTimeout(() => { r.timedOut = true; ctl.abort(); }, timeoutMs), timedOut: false };
    requests.set(id, r);
    const init = { method, signal: ctl.signal, credentials: 'omit', cache: 'no-store', redirect: 'follow' };
    if (method === 'POST') {
      init.body = form;
      init.headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    }
    const head = takeEarly(method, url);
    let answer;
    if (head) {
      // Still under this request's own time-out, and a failed early answer asks again.
      const aborted = new Promise((_, reject) => ctl.signal.addEventListener('abort',
        () => reject(new Error('aborted')), { once: true }));
      answer = Promise.race([head, aborted]).catch((e) => {
        if (ctl.signal.aborted) throw e;
        return viaNetwork(url, init);
      });
    } else {
      answer = viaNetwork(url, init);
    }
    answer
      .then(({ status, body }) => finish(id, status, status < 400, body, status < 400 ? '' : 'HTTP ' + status))
      .catch((e) => {
        const text = r.timedOut ? 'timed out after ' + Math.round(timeoutMs / 1000) + ' s' :
          String(e && e.message || e);
        finish(id, 0, false, '', text);
      });
  };
  web.httpCancel = function (id) {
    const r = requests.get(id);
    if (!r) return;
    requests.delete(id);
    clearTimeout(r.timer);
    if (r.ctl) r.ctl.abort();
  };
  web.httpBusy = () => requests.size > 0;

  // ---------------------------------------------------------------- links and sharing
  // With "noopener" window.open gives no handle back, so there is nothing to check after.
  web.openUrl = function (url) {
    window.open(url, '_blank', 'noopener');
  };

  const notice = document.getElementById('notice');
  let noticeTimer = 0;
  function showNotice(text, button) {
    if (!notice) return;
    notice.textContent = '';
    if (text) {
      const line = document.createElement('span');
      line.textContent = text;
      notice.appendChild(line);
    }
    if (button) notice.appendChild(button);
    notice.classList.add('shown');
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => notice.classList.remove('shown'), button ? 8000 : 2500);
  }

  function hasActivation() {
    const ua = navigator.userActivation;
    return ua ? ua.isActive : performance.now() - lastGestureMs < 1000;
  }
  let lastGestureMs = -1e9;
  for (const t of ['pointerup', 'keydown', 'click'])
    window.addEventListener(t, () => { lastGestureMs = performance.now(); }, true);

  function download(file) {
    const a = document.createElement('a');
    const href = URL.createObjectURL(file);
    a.href = href;
    a.download = file.name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(href), 30000);
  }

  // Returns the short notice the game shows, or '' when the system's share sheet took over.
  web.share = function (text, url, name, png) {
    const file = png && png.length ? new File([png], name || 'screenshot.png', { type: 'image/png' }) : null;
    const data = { text, url };
    if (file) data.files = [file];
    const sheet = navigator.share && navigator.canShare && file && navigator.canShare({ files: [file] });
    if (sheet) {
      const go = () => navigator.share(data).catch((e) => {
        if (e && e.name !== 'AbortError') web.log('Share failed: ' + e.name);
      });
      if (hasActivation()) {
        go();
      } else {
        // The touch's activation has run out: one more tap on our own button starts the
        // sheet inside its own click, which browsers accept.
        const b = document.createElement('button');
        b.textContent = '共有する / Share';
        b.addEventListener('click', () => { notice.classList.remove('shown'); go(); });
        showNotice('', b);
      }
      return '';
    }
    const line = [text, url].filter(Boolean).join(' ');
    let said = '';
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(line).catch(() => {});
      said = 'コピーしました';
    }
    if (file) {
      download(file);
      said = said ? said + ' / 画像を保存しました' : '画像を保存しました';
    }
    return said;
  };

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

  function placeViewers() {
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
    redraw();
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

  // ---------------------------------------------------------------- accessible layer
  // The game is drawn on a canvas, which a screen reader cannot read. Over it lies a layer
  // of real elements, one for each thing the game's focus model says a touch could press on
  // the topmost screen, each over its rectangle, transparent, named in the game's language;
  // a board is a grid of rows and cells. The game publishes the list whenever it changes
  // (web.layerUpdate); activating an element presses the same thing through the game's own
  // focus press (a touch at its centre, so the same handler and the same blockers), and the
  // element a screen reader focuses is where the game's focus ring goes. Touches still land
  // on the canvas: the layer takes no pointer events. What the game says (whose turn, a
  // move, a notice) goes to a polite live region.
  const a11y = document.createElement('div');
  a11y.id = 'a11y';
  const spoken = document.createElement('div');
  spoken.id = 'announce';
  spoken.setAttribute('role', 'log');
  spoken.setAttribute('aria-live', 'polite');
  document.body.appendChild(a11y);
  document.body.appendChild(spoken);
  canvas.setAttribute('aria-hidden', 'true');
  const layerItems = new Map(); // game object id -> {el, item}
  const layerGrids = new Map(); // grid name -> {el, rows}
  let layerFocusId = null; // where the game's focus is
  let inLayer = false; // the player is using the layer (a screen reader or keys on it)
  const kSpokenKept = 12;

  function layerPlace(el, r) {
    const [x0, y0] = web.toCss(r[0], r[1]);
    const [x1, y1] = web.toCss(r[0] + r[2], r[1] + r[3]);
    el.style.left = x0 + 'px';
    el.style.top = y0 + 'px';
    el.style.width = Math.max(0, x1 - x0) + 'px';
    el.style.height = Math.max(0, y1 - y0) + 'px';
  }
  web.placeLayer = function () {
    for (const e of layerItems.values()) layerPlace(e.el, e.item.r);
  };

  function layerElement(item) {
    let el;
    if (item.grid !== undefined) {
      el = document.createElement('div');
      el.setAttribute('role', 'gridcell');
      el.tabIndex = -1;
    } else {
      el = document.createElement('button');
      el.type = 'button';
      if (item.role === 'switch') el.setAttribute('role', 'switch');
    }
    el.className = 'a11y-item';
    el.dataset.id = String(item.id);
    return el;
  }

  function layerGrid(name) {
    let g = layerGrids.get(name);
    if (g) return g;
    const el = document.createElement('div');
    el.setAttribute('role', 'grid');
    el.className = 'a11y-grid';
    const rows = [];
    for (let i = 0; i < 8; i++) {
      const row = document.createElement('div');
      row.setAttribute('role', 'row');
      el.appendChild(row);
      rows.push(row);
    }
    g = { el, rows };
    layerGrids.set(name, g);
    return g;
  }

  function setAttr(el, name, value) {
    if (value === null) {
      if (el.hasAttribute(name)) el.removeAttribute(name);
    } else if (el.getAttribute(name) !== value) {
      el.setAttribute(name, value);
    }
  }

  // Puts `node` at place `index` among `parent`'s children, moving it only when it is not
  // there already (moving a focused element would drop its focus).
  function keepAt(parent, node, index) {
    if (parent.children[index] !== node) parent.insertBefore(node, parent.children[index] || null);
  }

  web.layerUpdate = function (text) {
    let doc;
    try { doc = JSON.parse(text); } catch (e) { web.log('The accessible layer got a list that does not parse'); return; }
    if (doc.lang && document.documentElement.lang !== doc.lang) document.documentElement.lang = doc.lang;
    const seen = new Set();
    const gridsSeen = new Set();
    let at = 0;
    const gridNames = [];
    for (const item of doc.items || []) {
      const isGrid = item.grid !== undefined;
      let e = layerItems.get(item.id);
      if (e && (e.item.grid !== undefined) !== isGrid) {
        e.el.remove();
        e = null;
      }
      if (!e) {
        e = { el: layerElement(item), item };
        layerItems.set(item.id, e);
      }
      e.item = item;
      seen.add(item.id);
      const el = e.el;
      setAttr(el, 'aria-label', item.name);
      if (item.role === 'switch') setAttr(el, 'aria-checked', item.on ? 'true' : 'false');
      setAttr(el, 'aria-disabled', item.reach ? null : 'true');
      layerPlace(el, item.r);
      if (isGrid) {
        const g = layerGrid(item.grid);
        if (item.gname) setAttr(g.el, 'aria-label', item.gname);
        if (!gridsSeen.has(item.grid)) {
          gridsSeen.add(item.grid);
          gridNames.push(item.grid);
          keepAt(a11y, g.el, at++);
        }
        const row = g.rows[Math.max(0, Math.min(7, item.row | 0))];
        keepAt(row, el, Math.min(item.col | 0, row.children.length));
      } else {
        keepAt(a11y, el, at++);
      }
    }
    for (const [id, e] of layerItems) {
      if (seen.has(id)) continue;
      e.el.remove();
      layerItems.delete(id);
    }
    for (const [name, g] of layerGrids) {
      if (gridsSeen.has(name)) continue;
      g.el.remove();
      layerGrids.delete(name);
    }
    // A grid's cells in column order within each row.
    for (const name of gridNames) {
      for (const row of layerGrids.get(name).rows) {
        const cells = [...row.children].sort((a, b) =>
          layerItems.get(+a.dataset.id).item.col - layerItems.get(+b.dataset.id).item.col);
        cells.forEach((c, i) => keepAt(row, c, i));
      }
    }
    layerFocusId = doc.focus;
    followGameFocus();
  };

  // Where the game moved its focus (a new screen opened, one closed, a key moved it), the
  // element follows, while the player is using the layer.
  function followGameFocus() {
    if (!inLayer || layerFocusId === null) return;
    const e = layerItems.get(layerFocusId);
    if (e && document.activeElement !== e.el) e.el.focus({ preventScroll: true });
  }

  function layerTarget(ev) {
    const el = ev.target && ev.target.closest ? ev.target.closest('.a11y-item') : null;
    return el && a11y.contains(el) ? el : null;
  }
  a11y.addEventListener('focusin', (ev) => {
    const el = layerTarget(ev);
    if (!el || !Module) return;
    inLayer = true;
    const id = +el.dataset.id;
    if (id === layerFocusId) return;
    layerFocusId = id;
    Module._web_layer_focus(id);
    if (automation) Module._web_present();
    else requestFrame();
  });
  a11y.addEventListener('click', (ev) => {
    const el = layerTarget(ev);
    if (!el || !Module) return;
    ev.preventDefault();
    inLayer = true;
    unlockAudio();
    // At once, inside the click, so what the press starts (a share sheet, a new tab) still
    // has the activation.
    Module._web_layer_press(+el.dataset.id);
    if (automation) Module._web_present();
    else requestFrame();
  });
  // Space on a button would click it on its release as well as press the game's focus.
  a11y.addEventListener('keyup', (ev) => { if (ev.key === ' ' || ev.key === 'Enter') ev.preventDefault(); });
  document.addEventListener('focusout', (ev) => {
    if (ev.relatedTarget && !a11y.contains(ev.relatedTarget)) inLayer = false;
  });
  canvas.addEventListener('pointerdown', () => { inLayer = false; });

  web.say = function (line) {
    const p = document.createElement('p');
    p.textContent = line;
    spoken.appendChild(p);
    while (spoken.children.length > kSpokenKept) spoken.firstElementChild.remove();
  };

  // ---------------------------------------------------------------- device facts
  web.device = function () {
    const ua = navigator.userAgent || '';
    const ios = /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
    const android = /Android/i.test(ua);
    let model = 'Browser';
    if (android) {
      const m = /Android[^;)]*;\s*([^;)]+?)(?:\s+Build\/[^;)]*)?[;)]/.exec(ua);
      model = m && m[1] && m[1] !== 'K' ? m[1].trim() : 'Android';
    } else if (ios) {
      model = /iPad/.test(ua) || /Macintosh/.test(ua) ? 'iPad' : /iPod/.test(ua) ? 'iPod' : 'iPhone';
    }
    const lang = (navigator.language || 'en').toLowerCase().split('-')[0];
    return JSON.stringify({ platform: ios ? 'ios' : android ? 'android' : 'other', model, language: lang });
  };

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
    armBack();
    if (!automation) {
      running = true;
      requestFrame();
    } else {
      Module._web_present();
    }
    if (web.onStarted) web.onStarted();
  };
})();

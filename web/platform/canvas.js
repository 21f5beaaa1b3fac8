import { web, game, retryPause, kPastCache, httpOk, pageHidden } from './page.js';
import { canvas, shownCtx, frame, view, openFrame } from './layout.js';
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
  // A screen's pictures all at once (a browser keeps six connections to a server): on a
  // slow network each round trip more is a long wait.
  const kUrgentAtOnce = 6, kBackgroundAtOnce = 2;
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

  // A picture some frame waits for: asked for before anything in the background, and the
  // background's pictures under way give their share of the network back (asked for again
  // once no frame waits).
  const inBackground = new Set();
  function want(e) {
    if (e.ready || e.urgent) return;
    e.urgent = true;
    urgent.push(e);
    for (const b of [...inBackground]) if (b !== e) b.cancel();
    pumpSoon();
  }
  // Pictures the game asks for from its own code (its start, a frame) begin loading in a
  // task of their own, just after: starting a load costs the page some milliseconds a
  // picture, which would otherwise lengthen the game's start or that frame.
  let pumpTimer = 0;
  function pumpSoon() {
    if (!pumpTimer) pumpTimer = setTimeout(() => { pumpTimer = 0; pump(); }, 0);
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
    pumpSoon();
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

  // What can wait for the screen in front (the music, the manifest's icon, the worker's copy
  // of the build) waits while a frame waits for a picture, and starts the moment none does.
  // It is looked at once the frame under way has run, as the touch that asks for the music
  // also opens the next screen, whose pictures that frame asks for; where nothing is
  // missing then it starts, so a fast network loses nothing. (A hidden page draws no
  // frames: there the second look comes from a timer.)
  const afterScreen = [];
  const screenWaiting = () => urgent.some((e) => !e.ready);
  let screenLook = 0;
  web.whenScreenWhole = function (f) {
    afterScreen.push(f);
    if (screenLook) return;
    const look = () => {
      if (!screenLook) return;
      clearTimeout(screenLook);
      screenLook = 0;
      screenWhole();
    };
    screenLook = setTimeout(look, 1000);
    requestAnimationFrame(() => setTimeout(look, 0));
  };
  function screenWhole() {
    if (!afterScreen.length || screenWaiting() || screenLook) return;
    for (const f of afterScreen.splice(0)) f();
  }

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
      // The background waits while a frame waits (its pictures asked for or still coming),
      // so that one gets the whole network.
      if (!backgroundOn || loadsBackground >= kBackgroundAtOnce || screenWaiting()) return;
      e = nextOf(background);
      if (!e) return;
      loadsBackground++;
      start(e, false);
    }
  }

  function start(e, isUrgent) {
    e.loading = true;
    const early = e.tries === 0 && web.takeEarlyPicture ? web.takeEarlyPicture(e.url) : null;
    const img = early || new Image();
    img.decoding = 'async';
    if ('fetchPriority' in img) img.fetchPriority = isUrgent ? 'high' : 'low';
    let settled = false;
    const done = () => {
      settled = true;
      e.loading = false;
      if (isUrgent) loadsUrgent--; else loadsBackground--;
      inBackground.delete(e);
    };
    if (!isUrgent) {
      inBackground.add(e);
      e.cancel = () => {
        if (settled) return;
        done();
        img.onerror = null;
        img.removeAttribute('src'); // the browser drops the request
      };
    }
    const settle = (ok) => {
      if (settled) return;
      done();
      if (ok) {
        e.img = img;
        e.ready = true;
        pendingImages--;
        for (const w of e.waiters.splice(0)) w();
        // Only a picture some frame waited for or left out changes what is on screen; one
        // fetched ahead in the background is drawn when a screen first asks for it, so it
        // costs no frame (a whole-canvas copy to the screen, on a slow phone 50 ms) now.
        if (e.urgent) drawSoon(kCanvas);
        screenWhole();
      } else {
        e.tries++;
        const pause = retryPause(e.tries);
        web.log('Cannot load picture ' + e.url + ' (try ' + e.tries + '), trying again in ' +
                (pause / 1000) + ' s');
        e.retryTimer = setTimeout(() => { e.retryTimer = 0; pump(); }, pause);
      }
      pump();
    };
    img.onerror = () => settle(false);
    const load = (src) => {
      if (!early) img.src = src;
      // Decoded before it counts as in, so its first draw does not stall the frame.
      const decoded = img.decode ? img.decode() : new Promise((res, rej) => {
        img.onload = res;
        img.addEventListener('error', rej);
      });
      decoded.then(() => settle(true),
                   () => settle(img.complete && img.naturalWidth > 0));
    };
    if (e.tries === 0) {
      load(e.url);
      return;
    }
    // A try after a failed one takes a copy fetched past the browser's cache, which may hold
    // the one that failed (one cut short, handed out again at every try from there).
    fetch(e.url, kPastCache)
      .then(httpOk).then((r) => r.blob())
      .then((blob) => load(URL.createObjectURL(blob)), () => settle(false));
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
  // A copy is made a band of rows at a time, each band in a task of its own between frames
  // (the canvas draws what it was given at the end of that task): scaling a whole screen's
  // background with the best filter costs a slow phone more than a frame, and a screen that
  // comes with several pictures at new sizes (the board's first move) would stand out as a
  // frame several times longer than the rest. Until its copy is whole a picture is drawn
  // scaled, as before.
  const kCopyBandPixels = 120e3;
  const kCopyBandGapMs = 16; // about a frame between two bands
  const copyJobs = new Map(); // key -> {canvas, ctx, src, iw, ih, row}
  let copyTimer = 0;
  const scaledCopies = new Map(); // key -> {canvas, pixels, used}
  let scaledPixels = 0; // of the copies and the copies being made
  let frameNo = 0;

  web.scaledCopies = true; // a test comparing frames drawn along different paths turns it off
  // Pixels drawn scaled from a picture at a size a copy could have been kept for, and the
  // copies under way: a test sees from them whether a screen's first frame found its copies.
  web.scaledDrawPixels = 0;
  web.copiesUnderway = () => copyJobs.size;

  // One band of the oldest copy under way; the copy counts once its last band is drawn.
  function copyBand() {
    copyTimer = 0;
    const [key, job] = copyJobs.entries().next().value || [];
    if (!job) return;
    const nw = job.src.naturalWidth || job.src.width, nh = job.src.naturalHeight || job.src.height;
    const rows = Math.max(8, Math.floor(kCopyBandPixels / job.iw));
    const y = job.row, h = Math.min(rows, job.ih - y), sy = job.ih / nh;
    // The band's source rows and a few beyond, which the filter reads at its edges: the
    // band comes out as the same rows of a copy made in one go.
    const sy0 = Math.max(0, Math.floor(y / sy) - 4), sy1 = Math.min(nh, Math.ceil((y + h) / sy) + 4);
    const t = job.ctx;
    t.save();
    t.beginPath();
    t.rect(0, y, job.iw, h);
    t.clip();
    t.drawImage(job.src, 0, sy0, nw, sy1 - sy0, 0, sy0 * sy, job.iw, (sy1 - sy0) * sy);
    t.restore();
    job.row += h;
    if (job.row >= job.ih) {
      copyJobs.delete(key);
      scaledCopies.set(key, { canvas: job.canvas, pixels: job.iw * job.ih, used: frameNo });
    }
    if (copyJobs.size) copyTimer = setTimeout(copyBand, kCopyBandGapMs);
  }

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
    web.scaledDrawPixels += iw * ih;
    if (copyJobs.has(key)) return null;
    const seen = e.sizes || (e.sizes = new Map());
    const last = seen.get(key);
    seen.set(key, frameNo);
    if (seen.size > 16) seen.delete(seen.keys().next().value);
    if (last === undefined || (last !== frameNo && last !== e.drawnBefore)) return null;
    // Seen in this frame, the size counts as repeated in the picture's next one.
    startCopy(key, src, iw, ih);
    return null;
  }

  function startCopy(key, src, iw, ih) {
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
    copyJobs.set(key, { canvas: c, ctx: t, src, iw, ih, row: 0 });
    scaledPixels += iw * ih;
    if (!copyTimer) copyTimer = setTimeout(copyBand, 0);
  }

  // A picture the game will draw at this size soon, on a screen that comes whole at once (the
  // result after a match): its copy is made now, in bands between frames, so the screen's
  // first frame draws it unscaled instead of scaling a whole screen's pictures in one go. A
  // picture not in yet is asked for and copied once decoded.
  web.prepareCopy = function (id, w, h) {
    const e = images[id];
    if (!e || !web.scaledCopies) return;
    const iw = Math.round(w), ih = Math.round(h);
    if (iw * ih < kScaledMinimum || iw * ih > kScaledBudget / 3) return;
    if (!e.ready) {
      e.waiters.push(() => web.prepareCopy(id, w, h));
      want(e);
      return;
    }
    if (iw === e.img.naturalWidth && ih === e.img.naturalHeight) return;
    const key = e.url + '||' + iw + 'x' + ih;
    if (scaledCopies.has(key) || copyJobs.has(key)) return;
    startCopy(key, e.img, iw, ih);
  };

  let fctx = shownCtx; // where the frame under way is drawn (openFrame says)

  web.begin = function (r, g, b, a) {
    frameNo++;
    fctx = openFrame(true);
    // A clear colour with no alpha shows the page behind, which is black.
    fctx.fillStyle = a > 0 ? 'rgb(' + r + ',' + g + ',' + b + ')' : '#000';
    fctx.fillRect(0, 0, frame.width, frame.height);
  };

  web.beginCovered = function () {
    frameNo++;
    fctx = openFrame(false);
  };

  // A frame drawn again only inside some rectangles, one after another (insideArea): the
  // rest of the canvas keeps the last frame.
  web.beginInside = function () {
    frameNo++;
    fctx = openFrame(false);
  };
  // What comes next is drawn inside this one rectangle (x, y, w, h of the game's pixels):
  // a clip of a single rectangle is the one the canvas fills fast.
  web.insideArea = function (x, y, w, h) {
    fctx = openFrame(false);
    fctx.beginPath();
    fctx.rect(x, y, w, h);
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

  // The frame as a PNG file written later (the screenshot the result screen shares): the
  // canvas is taken as it stands, at once, and encoded off the frame (toBlob encodes on
  // another thread, or in idle time), so the frame that takes it costs no more than the rest.
  // `write(bytes)` puts the file in the module's file system once its bytes are in; until
  // then a share of that file waits for it (captureDone).
  const captures = new Map(); // path -> the promise of its file
  function frameCanvas() {
    // The canvas itself where it holds the frame and nothing else (a phone's page).
    if (view.x === 0 && view.y === 0 && view.scale === 1 &&
        canvas.width === frame.width && canvas.height === frame.height) return canvas;
    const shot = document.createElement('canvas');
    shot.width = frame.width;
    shot.height = frame.height;
    shot.getContext('2d').drawImage(canvas, view.x, view.y, view.w, view.h, 0, 0, frame.width, frame.height);
    return shot;
  }
  web.captureFrame = function (path, write) {
    if (typeof HTMLCanvasElement.prototype.toBlob !== 'function') return false;
    const shot = frameCanvas();
    const done = new Promise((resolve) => shot.toBlob(resolve, 'image/png'))
      .then((blob) => {
        if (!blob) throw new Error('the browser made no PNG');
        return blob.arrayBuffer();
      })
      .then((data) => write(new Uint8Array(data)))
      .catch((e) => web.log('Screen capture failed: ' + path + ': ' + ((e && e.message) || e)))
      .finally(() => { if (captures.get(path) === done) captures.delete(path); });
    captures.set(path, done);
    return true;
  };
  web.capturePending = (path) => captures.has(path);
  web.captureDone = (path) => captures.get(path) || Promise.resolve();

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
    const more = game.module._web_frame(dt);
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
  // The game runs its own frames from here on (its first scene is built, and no automation
  // driver steps it).
  export function runFrames() {
    running = true;
  }

  // What drawSoon is told has changed, when the game's own state is not all of it.
  export const kOutside = 1; // something outside the game (an answer, a stored document)
  export const kCanvas = 2; // what the canvas holds (a resize, a picture decoded)
  // The one way a piece asks for the next frame, after whatever it handed the game.
  // kOutside: the canvas still holds the last frame, so only what changed is drawn again (a
  // whole frame costs a slow phone a full canvas copy to the screen); kCanvas: the next frame
  // is drawn whole. `now`: a frame now, outside the animation-frame callback, for an answer
  // the game waits for, so that its next step (the next start-up check) goes out at once
  // instead of after the frame the browser may be busy with; a frame already asked for still
  // comes, and a hidden page waits for its animation frames, as before. In test mode, where
  // the driver steps the game, what changed is drawn at once instead.
  export function drawSoon(what, now) {
    const m = game.module;
    if (what) {
      if (!m || !game.started) return;
      if (what === kCanvas) m._web_redraw();
      else m._web_wake();
    }
    if (game.automation) m._web_present();
    else if (now && running && !pageHidden()) runFrame(performance.now());
    else requestFrame();
  }

import { web, game, retryPause, kPastCache, httpOk, pageHidden } from './page.js';
  // ---------------------------------------------------------------- sound
  // Web Audio starts on the first touch (browsers keep it silent before a gesture); clips
  // are fetched and decoded then, and a voice started before that plays once they are in.
  let actx = null;
  const clips = new Map(); // url -> {buffer, promise}
  const voices = new Map(); // voice -> {url, volume, loop, node, gain, startedMs, ended}
  // url -> [start, end] in seconds: the stretch of a clip that loops, where the file has a
  // lead-in and a lead-out around it (an MP3 decoder's added silence falls outside).
  web.loopSpans = new Map();

  export function unlockAudio() {
    if (game.automation) return;
    if (!actx) {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      if (!Ctx) return;
      try { actx = new Ctx(); } catch (e) { return; }
      for (const [id, v] of voices) startVoice(id, v);
    }
    // Inside the touch, where every browser lets a context start: the sound the touch asks
    // for plays at once. The quiet spell below suspends it again if nothing comes.
    if (actx.state === 'suspended' && !pageHidden()) resumeAudio();
    followSound();
  }

  // Silence costs nothing: while no voice sounds (none under way, the music at volume 0 when
  // it is switched off) the context is suspended, which stops the browser's audio rendering
  // altogether, and it is resumed for the next sound. A sound started meanwhile is scheduled
  // on the suspended context and plays from its first sample once it runs (its clock stands
  // still while suspended); the music keeps its place in the loop. The quiet spell keeps a
  // rapid run of sounds from suspending and resuming between them.
  const kQuietMs = 1000;
  let quietTimer = 0;
  // Whether the page last asked the context to run: a resume may still be under way (or, in
  // a browser without an output, never end), and the quiet spell suspends it all the same.
  let asked = false;
  function sounding() {
    for (const v of voices.values()) if (!v.ended && v.volume > 0) return true;
    return false;
  }
  function resumeAudio() {
    asked = true;
    const p = actx.resume();
    if (p && p.catch) p.catch(() => {});
  }
  function followSound() {
    if (!actx || pageHidden()) return;
    if (sounding()) {
      clearTimeout(quietTimer);
      quietTimer = 0;
      if (actx.state === 'suspended') resumeAudio();
    } else if (!quietTimer && actx.state !== 'closed') {
      quietTimer = setTimeout(() => {
        quietTimer = 0;
        if (!actx || sounding() || actx.state === 'closed' || (actx.state === 'suspended' && !asked)) return;
        asked = false;
        const p = actx.suspend();
        if (p && p.catch) p.catch(() => {});
      }, kQuietMs);
    }
  }

  // A phone app goes quiet in the background: the whole audio graph is suspended while the
  // page is hidden (another tab, the home screen, the screen locked) and resumed, where
  // the player's first touch had started it, when the page shows again. The music loops on
  // from where it stood.
  export function followVisibility() {
    if (!actx) return;
    if (pageHidden()) {
      const p = actx.suspend();
      if (p && p.catch) p.catch(() => {});
    } else {
      followSound();
    }
  }
  // The page is going away (pagehide): the last moment a phone browser promises us.
  export function suspendAudio() {
    if (actx) actx.suspend().catch(() => {});
  }
  web.audioState = () => (actx ? actx.state : 'none');

  // The music (a loop, and the largest file the game fetches) waits until the screen in
  // front is whole and then asks with a low priority, so a screen's pictures never share the
  // network with it; a short sound is wanted now and asks at once.
  function clip(url, canWait) {
    let c = clips.get(url);
    if (c) return c;
    c = { buffer: null, promise: null };
    clips.set(url, c);
    const init = canWait ? { priority: 'low' } : {};
    // A failed fetch is tried again after a growing pause (as pictures are), so a sound or
    // the music lost to a dropped network plays once the network is back; past the browser's
    // cache, which may hold the copy that failed (one cut short).
    const attempt = (tries) => fetch(url, tries ? { ...init, ...kPastCache } : init)
      .then(httpOk).then((r) => r.arrayBuffer())
      .then((data) => new Promise((res, rej) => actx.decodeAudioData(data, res, rej)))
      .then((buf) => { c.buffer = buf; return buf; })
      .catch((e) => {
        const pause = retryPause(tries + 1);
        web.log('Cannot play sound ' + url + ': ' + (e && e.message || e) + '; trying again in ' +
                (pause / 1000) + ' s');
        return new Promise((res) => setTimeout(res, pause)).then(() => attempt(tries + 1));
      });
    c.promise = canWait ? new Promise((res) => web.whenScreenWhole(res)).then(() => attempt(0)) : attempt(0);
    return c;
  }

  function startVoice(id, v) {
    if (!actx || v.node || v.ended) return;
    const c = clip(v.url, v.loop);
    const go = (buf) => {
      if (!buf || v.node || v.ended || !voices.has(id)) return;
      // A short sound that missed its moment while loading is dropped, not played late.
      if (!v.loop && performance.now() - v.requestedMs > 300) {
        v.ended = true;
        followSound();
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
      node.onended = () => {
        if (v.loop) return;
        v.ended = true;
        followSound();
      };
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
    followSound();
  };
  web.audioStop = function (id) {
    const v = voices.get(id);
    if (!v) return;
    voices.delete(id);
    v.ended = true;
    if (v.node) try { v.node.stop(); } catch (e) { /* already stopped */ }
    followSound();
  };
  web.audioVolume = function (id, volume) {
    const v = voices.get(id);
    if (!v) return;
    v.volume = volume;
    if (v.gain) v.gain.gain.value = volume;
    followSound();
  };
  // A voice that waits for the audio to start counts as playing, as the game expects.
  web.audioPlaying = function (id) {
    const v = voices.get(id);
    if (!v) return false;
    if (v.ended) {
      voices.delete(id);
      followSound();
      return false;
    }
    return true;
  };


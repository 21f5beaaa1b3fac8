// ---------------------------------------------------------------- what the pieces share
// The browser side of the game's platform: the pieces in this folder, each the page's half of
// one service and an ES module that imports what it uses from the others. The site build
// (tools/web/join-platform.js) joins them, in the order ORDER gives, into the one platform.js
// the page loads. The WebAssembly module reaches them through the global `webPlatform` (the
// functions it calls are listed in CALLS); they call back into it through its exported web_*
// functions (listed in web/EXPORTS). Nothing here knows the game; boot.js starts it. This
// piece holds what every other one shares.

// The global the module and boot.js see; each piece puts its functions for them on it.
export const web = {};
globalThis.webPlatform = web;

// The running module, once boot.js has attached it (lifecycle.js).
export const game = {
  module: null,
  // Test mode: the automation driver steps the game; the page draws each change at once.
  automation: false,
  // Set once the module has built its first scene: before that a resize or a picture that
  // arrives must not call into a runtime that is still starting.
  started: false,
};

// A failed fetch (a picture, a sound, a script of the page) is tried again, for as long as
// the page lives, after a pause that doubles with each failure: the pause after the
// `tries`-th failure in a row.
const kFirstRetryMs = 500, kLongestRetryMs = 16000;
export const retryPause = (tries) => Math.min(kLongestRetryMs, kFirstRetryMs * 2 ** (tries - 1));
// How a try after a failed one fetches: past the browser's cache, which may hold the copy
// that failed (one cut short, handed out again at every try from there).
export const kPastCache = { cache: 'reload', credentials: 'same-origin' };
// A fetch's answer when it is a success; else a failure that names its status.
export const httpOk = (r) => (r.ok ? r : Promise.reject(new Error('HTTP ' + r.status)));

export const pageHidden = () => document.visibilityState === 'hidden';

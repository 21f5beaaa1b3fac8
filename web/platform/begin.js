// The browser side of the game's platform, the first of the pieces tools/build-web.sh joins into
// platform.js (web/platform/ORDER): each piece is the page's half of one service, and they all
// share this one closure. The WebAssembly module reaches them through the global `webPlatform`;
// they call back into it through its exported web_* functions. Nothing here knows the game;
// boot.js starts it.
'use strict';

(function () {
  const web = {};
  globalThis.webPlatform = web;
  let Module = null;
  let automation = false;
  // Set once the module has built its first scene: before that a resize or a picture that
  // arrives must not call into a runtime that is still starting.
  let moduleStarted = false;


import { web, game } from './page.js';
import { canvas } from './layout.js';
import { drawSoon } from './canvas.js';
import { unlockAudio } from './audio.js';
  // ---------------------------------------------------------------- accessible layer
  // The game is drawn on a canvas, which a screen reader cannot read. Over it lies a layer
  // of real elements, one for each thing the game's focus model says a touch could press on
  // the topmost screen, each over its rectangle, transparent, named in the game's language;
  // a board is a grid of rows and cells. The game publishes the list whenever it changes
  // (web.layerUpdate); activating an element presses the same thing through the game's own
  // focus press (a touch at its centre, so the same handler and the same blockers), and the
  // element a screen reader focuses is where the game's focus ring goes. Touches still land
  // on the canvas: the layer takes no pointer events. What the game says (whose turn, a
  // move, a notice) goes to a polite live region, which keeps only the lines of the screen
  // in front. Each screen brings its heading and what it shows besides buttons (a page of
  // rules, the score and whose turn it is); the values of a setting are radios, the chosen
  // one checked. The layer holds only what is drawn and takes a touch now: the game sends
  // its description once the frame it describes is on the screen, and an empty, busy layer
  // while a new screen waits for its pictures.
  export const a11y = document.createElement('div');
  a11y.id = 'a11y';
  const spoken = document.createElement('div');
  spoken.id = 'announce';
  spoken.setAttribute('role', 'log');
  spoken.setAttribute('aria-live', 'polite');
  document.body.appendChild(a11y);
  document.body.appendChild(spoken);
  canvas.setAttribute('aria-hidden', 'true');
  // The elements of a layer, built and updated from the game's descriptions. The page's own
  // layer is one; a test builds another afresh from the latest description alone and
  // compares the two (webPlatform.layerCheck), so an update in place that leaves a stale or
  // misplaced element behind shows.
  function makeLayer(root) {
    const items = new Map(); // game object id -> {el, item}
    const grids = new Map(); // grid name -> {el, rows}
    const radios = new Map(); // choice name -> its radiogroup element
    // The screen's heading and texts, first in the layer.
    const texts = document.createElement('div');
    texts.className = 'a11y-texts';
    root.appendChild(texts);
    let textsShown = '';

    function element(item) {
      let el;
      if (item.grid !== undefined) {
        el = document.createElement('div');
        el.setAttribute('role', 'gridcell');
        el.tabIndex = -1;
      } else {
        el = document.createElement('button');
        el.type = 'button';
        if (item.role === 'switch' || item.role === 'radio') el.setAttribute('role', item.role);
      }
      el.className = 'a11y-item';
      el.dataset.id = String(item.id);
      return el;
    }

    function grid(name) {
      let g = grids.get(name);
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
      grids.set(name, g);
      return g;
    }

    function radio(name) {
      let el = radios.get(name);
      if (el) return el;
      el = document.createElement('div');
      el.setAttribute('role', 'radiogroup');
      el.className = 'a11y-group';
      radios.set(name, el);
      return el;
    }

    // The heading and texts, rebuilt when they change (the score after a move, a page turned).
    function showTexts(list) {
      const key = JSON.stringify(list);
      if (key === textsShown) return;
      textsShown = key;
      texts.textContent = '';
      for (const t of list) {
        const el = document.createElement(t.role === 'heading' ? 'h1' : 'p');
        el.className = 'a11y-item a11y-text';
        el.textContent = t.name;
        const entry = { el, item: { r: t.r || [0, 0, 1, 1] }, placed: null, placement: 0 };
        el.entry = entry;
        layerPlace(entry, entry.item.r);
        texts.appendChild(el);
      }
    }

    function update(doc) {
      setAttr(root, 'aria-busy', doc.busy ? 'true' : null);
      showTexts(doc.texts || []);
      const seen = new Set();
      const gridsSeen = new Set();
      const radiosSeen = new Set();
      let at = 1; // after the texts
      const gridNames = [];
      const gridsMoved = new Set(); // grids with a cell that is new or changed its place
      for (const item of doc.items || []) {
        const isGrid = item.grid !== undefined;
        let e = items.get(item.id);
        if (e && (e.item.grid !== undefined) !== isGrid) {
          e.el.remove();
          e = null;
        }
        if (!e) {
          e = { el: element(item), item, placed: null, placement: 0 };
          items.set(item.id, e);
        }
        if (isGrid && (e.item === item || e.item.row !== item.row || e.item.col !== item.col ||
                       e.item.grid !== item.grid || !e.el.parentNode)) gridsMoved.add(item.grid);
        e.item = item;
        seen.add(item.id);
        const el = e.el;
        setAttr(el, 'aria-label', item.name);
        if (item.role === 'switch' || item.role === 'radio') setAttr(el, 'aria-checked', item.on ? 'true' : 'false');
        // The chosen value of a setting takes no touch, yet it is not disabled: it is checked.
        setAttr(el, 'aria-disabled', item.reach || item.role === 'radio' ? null : 'true');
        layerPlace(e, item.r);
        if (item.radio !== undefined) {
          const g = radio(item.radio);
          if (item.gname) setAttr(g, 'aria-label', item.gname);
          if (!radiosSeen.has(item.radio)) {
            radiosSeen.add(item.radio);
            g.count = 0;
            keepAt(root, g, at++);
          }
          keepAt(g, el, g.count++);
        } else if (isGrid) {
          const g = grid(item.grid);
          if (item.gname) setAttr(g.el, 'aria-label', item.gname);
          if (!gridsSeen.has(item.grid)) {
            gridsSeen.add(item.grid);
            gridNames.push(item.grid);
            keepAt(root, g.el, at++);
          }
          const row = g.rows[Math.max(0, Math.min(7, item.row | 0))];
          keepAt(row, el, Math.min(item.col | 0, row.children.length));
        } else {
          keepAt(root, el, at++);
        }
      }
      for (const [id, e] of items) {
        if (seen.has(id)) continue;
        e.el.remove();
        items.delete(id);
      }
      for (const [name, g] of grids) {
        if (gridsSeen.has(name)) continue;
        g.el.remove();
        grids.delete(name);
      }
      for (const [name, g] of radios) {
        if (radiosSeen.has(name)) continue;
        g.remove();
        radios.delete(name);
      }
      // A grid's cells in column order within each row, where one came or moved.
      for (const name of gridNames) {
        if (!gridsMoved.has(name)) continue;
        for (const row of grids.get(name).rows) {
          const cells = [...row.children].sort((a, b) =>
            items.get(+a.dataset.id).item.col - items.get(+b.dataset.id).item.col);
          cells.forEach((c, i) => keepAt(row, c, i));
        }
      }
    }

    function place() {
      for (const e of items.values()) layerPlace(e, e.item.r);
      for (const el of texts.children) layerPlace(el.entry, el.entry.item.r);
    }

    return { root, items, update, place };
  }

  // Where an element was last put, in game pixels, and for which placement of the frame on
  // the page: the layer is described again after most of the player's moves, and writing
  // every element's style again each time made the page lay them all out again too.
  let placement = 0; // counts the frame's moves on the page (web.placeLayer)
  function layerPlace(e, r) {
    if (e.placed && e.placement === placement && e.placed[0] === r[0] && e.placed[1] === r[1] &&
        e.placed[2] === r[2] && e.placed[3] === r[3]) return;
    e.placed = r;
    e.placement = placement;
    const el = e.el;
    const [x0, y0] = web.toCss(r[0], r[1]);
    const [x1, y1] = web.toCss(r[0] + r[2], r[1] + r[3]);
    el.style.left = x0 + 'px';
    el.style.top = y0 + 'px';
    el.style.width = Math.max(0, x1 - x0) + 'px';
    el.style.height = Math.max(0, y1 - y0) + 'px';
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

  const pageLayer = makeLayer(a11y);
  const layerItems = pageLayer.items;
  let screenShown = null; // the screen the layer describes (its root object's id)
  let spokenAge = 0; // counts the layer's updates; a line said since the last one is new
  let layerFocusId = null; // where the game's focus is
  let inLayer = false; // the player is using the layer (a screen reader or keys on it)
  const kSpokenKept = 12;
  let lastDoc = null; // the latest description, for a test's fresh build

  web.placeLayer = function () {
    placement++;
    pageLayer.place();
  };

  web.layerUpdate = function (text) {
    let doc;
    try { doc = JSON.parse(text); } catch (e) { web.log('The accessible layer got a list that does not parse'); return; }
    if (doc.lang && document.documentElement.lang !== doc.lang) document.documentElement.lang = doc.lang;
    if (doc.lang) web.gameLanguage = doc.lang;
    if (doc.screen !== undefined && doc.screen !== null && doc.screen !== screenShown) {
      // Another screen: the live region keeps only what was said since the layer last
      // changed, which is what this screen said as it opened.
      if (screenShown !== null) {
        for (const p of [...spoken.children]) if (p.age < spokenAge) p.remove();
      }
      screenShown = doc.screen;
    }
    if (!doc.busy) spokenAge++;
    lastDoc = doc;
    pageLayer.update(doc);
    layerFocusId = doc.focus;
    followGameFocus();
  };

  // The layer as a screen reader gets it, in document order: each element's tag, role,
  // name, states and place on the page (CSS pixels, to a tenth).
  function describeLayer(root) {
    const out = [];
    const walk = (node, depth) => {
      for (const el of node.children) {
        const r = el.classList.contains('a11y-item')
          ? [el.style.left, el.style.top, el.style.width, el.style.height].map((v) => Math.round(parseFloat(v) * 10) / 10)
          : null;
        out.push([depth, el.tagName, el.getAttribute('role'), el.getAttribute('aria-label'), el.textContent && !el.children.length ? el.textContent : null,
                  el.getAttribute('aria-checked'), el.getAttribute('aria-disabled'), el.getAttribute('aria-busy'), r].join('|'));
        walk(el, depth + 1);
      }
    };
    walk(root, 0);
    return out;
  }
  // For tests: null when the page's layer, after all its updates in place, equals a layer
  // built afresh from the latest description; else the first line where they part.
  web.layerCheck = function () {
    if (!lastDoc) return null;
    const fresh = makeLayer(document.createElement('div'));
    fresh.update(lastDoc);
    const a = describeLayer(a11y), b = describeLayer(fresh.root);
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
      if (a[i] !== b[i]) return { at: i, inPlace: a[i] || null, afresh: b[i] || null, lines: a.length };
    }
    return null;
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
    if (!el || !game.module) return;
    inLayer = true;
    const id = +el.dataset.id;
    if (id === layerFocusId) return;
    layerFocusId = id;
    game.module._web_layer_focus(id);
    drawSoon();
  });
  a11y.addEventListener('click', (ev) => {
    const el = layerTarget(ev);
    if (!el || !game.module) return;
    ev.preventDefault();
    inLayer = true;
    unlockAudio();
    // At once, inside the click, so what the press starts (a share sheet, a new tab) still
    // has the activation.
    game.module._web_layer_press(+el.dataset.id);
    drawSoon();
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
    p.age = spokenAge;
    spoken.appendChild(p);
    while (spoken.children.length > kSpokenKept) spoken.firstElementChild.remove();
  };


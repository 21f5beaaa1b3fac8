import { web, game } from './page.js';
import { drawSoon, kOutside } from './canvas.js';
  // ---------------------------------------------------------------- storage
  // The store is one JSON document under a localStorage key. localStorage's quota is small
  // (a few megabytes for everything of the origin); when it refuses the document, the
  // document goes to IndexedDB instead, which has a quota of its own. Each copy carries a
  // generation (beside the document in localStorage, in the record in IndexedDB), and at
  // start the newer copy is the one read. The page also asks once for persistent storage:
  // Safari may otherwise clear a site's storage after days without a visit.
  const kStoreDb = 'reversi-store';
  const kStoreTable = 'documents';
  // A generation is a whole number from 0 to this, kept as its decimal digits. Anything else
  // found in storage (1e21, "1e+308", Infinity, NaN, a fraction, a negative, a text) is
  // refused like any bad value: treated as 0, with a line in the game's log. Counting one
  // up never leaves the range, so what is written is always read back as written.
  const kMaxGeneration = 2147483647;
  const storeGenerations = new Map(); // key -> the newest good generation read or written
  const storeCopies = new Map(); // key -> {text, generation}: IndexedDB's copy at start
  const storeOthers = new Map(); // key -> the text of the copy start did not read, if any
  const storeSeen = new Map(); // key -> the localStorage text this tab last read or wrote
  const storeNotes = []; // lines for the game's log
  let storeDb = null;
  let storeWrites = 0;
  let storeInFlight = null; // the IndexedDB write the lock waits for
  let persistAsked = false;
  web.storeSource = ''; // where the last storeRead found its document

  // Some browsers throw on the mere mention of indexedDB (a storage policy, a private
  // mode): that is no IndexedDB, never an error of the page.
  function indexedDbFactory() {
    try {
      return window.indexedDB || null;
    } catch (e) {
      return null;
    }
  }

  // localStorage holds texts, so there a generation is its digits; IndexedDB keeps the number.
  function generationOf(value, asText) {
    if (!asText)
      return typeof value === 'number' && Number.isInteger(value) && value >= 0 &&
        value <= kMaxGeneration ? value : null;
    if (typeof value !== 'string' || !/^[0-9]{1,10}$/.test(value)) return null;
    const n = Number(value);
    return n <= kMaxGeneration ? n : null;
  }

  function shownValue(value) {
    let text;
    try {
      text = typeof value === 'string' ? JSON.stringify(value) : String(value);
    } catch (e) {
      text = typeof value;
    }
    return text.length > 40 ? text.slice(0, 37) + '...' : text;
  }

  function goodGeneration(value, asText, where) {
    const g = generationOf(value, asText);
    if (g !== null) return g;
    storeNotes.push('Store: the generation of ' + where + ' (' + shownValue(value) +
                    ') is not a whole number from 0 to ' + kMaxGeneration + '; treated as 0');
    return 0;
  }

  function openStoreDb() {
    if (!storeDb) {
      storeDb = new Promise((resolve) => {
        const factory = indexedDbFactory();
        let req;
        try {
          req = factory && factory.open(kStoreDb, 1);
        } catch (e) {
          req = null;
        }
        if (!req) {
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

  function localText(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  function localGeneration(key) {
    let raw = null;
    try {
      raw = window.localStorage.getItem(key + '.generation');
    } catch (e) {
      return 0;
    }
    return raw === null ? 0 : goodGeneration(raw, true, 'localStorage key ' + key);
  }

  function noteGeneration(key, generation) {
    storeGenerations.set(key, Math.max(storeGenerations.get(key) || 0, generation));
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
          if (v && typeof v.text === 'string') {
            const generation = goodGeneration(v.generation, false, "IndexedDB's copy of " + key);
            storeCopies.set(key, { text: v.text, generation });
          }
          resolve();
        };
        req.onerror = () => resolve();
      } catch (e) {
        resolve();
      }
    }));
    return Promise.race([read, new Promise((resolve) => setTimeout(resolve, 3000))]).catch(() => {});
  };

  // The newer of the two copies (localStorage's when they are as new). The other, when it
  // holds anything else, is kept for storeOther: the game takes in its progress as well, so
  // a generation that picks wrongly costs no cell.
  web.storeRead = function (key) {
    watch(key);
    let text = localText(key);
    storeSeen.set(key, text);
    let generation = text === null ? -1 : localGeneration(key);
    web.storeSource = text === null ? '' : 'localStorage';
    const copy = storeCopies.get(key);
    let other = null;
    if (copy && copy.generation > generation) {
      other = text;
      text = copy.text;
      generation = copy.generation;
      web.storeSource = 'IndexedDB';
    } else if (copy) {
      other = copy.text;
    }
    storeOthers.set(key, other !== null && other !== text ? other : null);
    storeGenerations.set(key, Math.max(generation, 0));
    return text;
  };

  web.storeOther = (key) => storeOthers.get(key) || null;

  // Lines for the game's log since it last asked (generations refused), or ''.
  web.storeNotes = () => storeNotes.splice(0).join('\n');

  // What another tab saved under the key since this tab last read or wrote it, or null.
  web.storeCurrent = function (key) {
    const text = localText(key);
    if (text === null || text === storeSeen.get(key)) return null;
    storeSeen.set(key, text);
    noteGeneration(key, localGeneration(key));
    return text;
  };

  // Each tab reads, merges and writes the document in one task. Where the browser has a
  // lock for the tabs of an origin (Web Locks), the tab then takes it and looks again: the
  // lock's holder reads what the others wrote, with no other tab between its read and its
  // write, so a write that crossed another's in the same moment is repaired. Where it has
  // none, the storage events below do the same a moment later: every tab takes in and
  // answers what the others wrote. 1: the lock is asked for, and the module hears
  // web_store_locked() once it holds it.
  web.storeLock = function (key) {
    let locks = null;
    try {
      locks = navigator.locks && typeof navigator.locks.request === 'function' ? navigator.locks : null;
    } catch (e) {
      locks = null;
    }
    if (!locks) return 0;
    let called = false;
    const held = () => {
      if (called) return undefined;
      called = true;
      if (game.module) game.module._web_store_locked();
      const inFlight = storeInFlight;
      storeInFlight = null;
      drawSoon(kOutside);
      // The lock is kept until IndexedDB has the document, but never for long: an
      // IndexedDB that does not answer must not stop the other tabs' writes.
      if (!inFlight) return undefined;
      return Promise.race([inFlight, new Promise((resolve) => setTimeout(resolve, 5000))]);
    };
    try {
      locks.request('reversi-store:' + key, held).catch(() => held());
    } catch (e) {
      return 0;
    }
    return 1;
  };

  // Another tab wrote the document: the module takes in what it holds.
  const watched = new Set();
  function watch(key) {
    if (watched.has(key)) return;
    watched.add(key);
    window.addEventListener('storage', (e) => {
      if (e.key !== key) return;
      try {
        if (e.storageArea && e.storageArea !== window.localStorage) return;
      } catch (err) {
        return;
      }
      if (game.module && game.started) {
        game.module._web_store_changed();
        drawSoon(kOutside);
      }
    });
  }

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
    const generation = Math.min((storeGenerations.get(key) || 0) + 1, kMaxGeneration);
    storeGenerations.set(key, generation);
    try {
      window.localStorage.setItem(key, text);
      window.localStorage.setItem(key + '.generation', String(generation));
      storeSeen.set(key, text);
      return '';
    } catch (e) {
      const why = String((e && e.name) || e);
      if (!indexedDbFactory()) return why;
      const id = ++storeWrites;
      const answer = (ok, error) => {
        if (game.module) game.module.ccall('web_store_done', null, ['number', 'number', 'string'], [id, ok ? 1 : 0, error]);
        drawSoon(kOutside);
      };
      let written = { text, generation };
      storeInFlight = openStoreDb().then((db) => {
        if (!db) throw new Error('IndexedDB cannot be opened');
        return new Promise((resolve, reject) => {
          const tx = db.transaction(kStoreTable, 'readwrite');
          const table = tx.objectStore(kStoreTable);
          // Read and write in one transaction, which IndexedDB runs alone among the tabs':
          // what another tab put there since is merged in first (the module does it, in
          // this same task, so the transaction stays open).
          const get = table.get(key);
          get.onsuccess = () => {
            const v = get.result;
            const seen = storeCopies.get(key);
            if (v && typeof v.text === 'string' && v.text !== text && (!seen || v.text !== seen.text)) {
              const theirs = generationOf(v.generation, false);
              const merged = game.module ? game.module.ccall('web_store_merge', 'string', ['string'], [v.text]) : '';
              const next = Math.min(Math.max(generation, (theirs || 0) + 1), kMaxGeneration);
              storeGenerations.set(key, Math.max(storeGenerations.get(key) || 0, next));
              written = { text: merged || text, generation: next };
            }
            table.put(written, key);
          };
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
          tx.onabort = () => reject(tx.error || new Error('the write was aborted'));
        });
      }).then(() => {
        storeCopies.set(key, written); // a new session of this page reads it
        answer(true, '');
      }, (err) => answer(false, String((err && (err.name || err.message)) || err)));
      return 'pending ' + id + ' ' + why;
    }
  };

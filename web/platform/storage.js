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
        wake();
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


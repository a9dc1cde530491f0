// Runs inside the game's script before the game starts: the profile's folder, kept in the
// browser's IndexedDB, and the one-tab rule. The page (page.js) shows what is said through
// Module.kivraNotice and Module.kivraBlocked.
//
// The profile is the folder /profile, a copy in memory of what IndexedDB holds (the database
// "/profile", its store "FILE_DATA": one record per file or folder, keyed by its path, with its
// time, mode and bytes). The game starts once this tab holds the profile's lock and the copy has
// been read. Afterwards the copy is written back after each frame in which one of its files
// changed (at most four times a second; a change in between is written when the quarter second
// is up, frames or not), at once when the page is hidden (the game stops first, as an
// application paused on a phone) and when it goes. A tab closed between
// two writes loses at most that last quarter second.
//
// Each write is one IndexedDB transaction: it completes whole or leaves the store as it was. A
// write that fails (a full store, an aborted transaction) is said on the page ("Progress cannot
// be saved: ...") and tried again, sooner at first, then every half minute; the game plays on.
//
// Only one tab plays the profile at a time: the lock is a Web Lock held as long as the tab
// lives; another tab that asks finds it held, says so and never touches the store. Where the
// browser has no Web Locks (a page served over plain http to another machine) a lease in
// localStorage, renewed every second, stands in for it. A lease can be lost (a tab frozen in the
// background for more than three seconds finds another tab has taken it), so the store is fenced
// as well: the tab that opens it writes its own name into the record "kivra-owner", and every
// write first reads that record, in the same transaction, and writes nothing when the name is
// another tab's. A tab that finds itself fenced out says so and writes no more.
//
// When the browser refuses the storage (site data blocked, private browsing, no quota), the
// player is told and the game plays on with a profile that lasts until the page is closed.

var kivraProfile = {
  dir: '/profile',
  dbName: '/profile',
  dbVersion: 21,
  storeName: 'FILE_DATA',
  ownerKey: 'kivra-owner',
  lockName: 'kivra-profile',
  minGapMs: 250,
  // Waits before the next try of a failed write: doubled each time, up to the last.
  retryMs: [1000, 2000, 4000, 8000, 16000, 30000],
  me: String(Math.random()).slice(2) + ':' + Date.now(),
  db: null,
  stored: false, // true once the store has been read: only then is anything written
  fenced: false, // another tab holds the profile now: nothing more is written
  syncing: false,
  again: false, // a write was asked for while one was under way
  lastWrite: 0,
  timer: null,
  failures: 0, // writes failed in a row
  known: {}, // what the store holds, as far as this tab knows: path -> 'time:size:mode'
  signature: '',
  writes: 0, // writes that completed (the browser tests read it)
  lastError: null,
  persisted: null, // the browser's answer to navigator.storage.persist()
};

Module.kivraProfile = kivraProfile;

function kivraNotice(text) {
  if (Module.kivraNotice) Module.kivraNotice(text);
  else console.warn(text);
}

function kivraErrorText(err) {
  if (!err) return 'unknown error';
  if (err.name === 'QuotaExceededError') return 'the browser\'s storage for this site is full';
  if (err.name === 'SecurityError') return 'the browser refuses this site its storage';
  if (err.name === 'InvalidStateError') return 'the browser closed the store';
  var text = String(err.message || err.name || err);
  return err.name && text.indexOf(err.name) < 0 ? err.name + ': ' + text : text;
}

// Said once the profile lasts only until the page is closed.
function kivraUnsaved(why) {
  kivraProfile.stored = false;
  kivraProfile.lastError = why;
  kivraNotice('Progress cannot be saved: ' + why + '. It lasts until this page is closed.');
}

// The files and folders of the profile: path -> {mode, time (ms), size, dir}.
function kivraLocalEntries() {
  var entries = {};
  var walk = function (dir) {
    var names;
    try {
      names = FS.readdir(dir);
    } catch (e) {
      return;
    }
    for (var i = 0; i < names.length; i++) {
      if (names[i] === '.' || names[i] === '..') continue;
      var path = dir + '/' + names[i];
      var st = FS.stat(path);
      var isDir = FS.isDir(st.mode);
      if (!isDir && !FS.isFile(st.mode)) continue;
      entries[path] = {mode: st.mode, time: +st.mtime, size: isDir ? 0 : st.size, dir: isDir};
      if (isDir) walk(path);
    }
  };
  walk(kivraProfile.dir);
  return entries;
}

function kivraEntryText(e) {
  return e.time + ':' + e.size + ':' + e.mode;
}

// A text that changes whenever a file of the profile changes: names, sizes, modes and times.
function kivraProfileSignature() {
  var entries = kivraLocalEntries();
  return Object.keys(entries).sort().map(function (p) {
    return p + ':' + kivraEntryText(entries[p]);
  }).join('|');
}

// Opens the store's database (made as the game's earlier pages made it, so that their stores
// are read as they are).
function kivraOpenDb(done) {
  var req;
  try {
    if (typeof indexedDB === 'undefined' || !indexedDB) throw new Error('no IndexedDB');
    req = indexedDB.open(kivraProfile.dbName, kivraProfile.dbVersion);
  } catch (e) {
    done(e, null);
    return;
  }
  req.onupgradeneeded = function () {
    var db = req.result;
    var store = db.objectStoreNames.contains(kivraProfile.storeName)
        ? req.transaction.objectStore(kivraProfile.storeName)
        : db.createObjectStore(kivraProfile.storeName);
    if (!store.indexNames.contains('timestamp')) {
      store.createIndex('timestamp', 'timestamp', {unique: false});
    }
  };
  req.onsuccess = function () {
    var db = req.result;
    // Another page of the game asking for a newer version: this one lets go and writes no more.
    db.onversionchange = function () {
      db.close();
      kivraProfile.db = null;
    };
    done(null, db);
  };
  req.onerror = function (e) {
    if (e && e.preventDefault) e.preventDefault();
    done(req.error || new Error('IndexedDB refused'), null);
  };
  req.onblocked = function () {
    done(new Error('the store is held by an older page of the game'), null);
  };
}

// Claims the store for this tab and reads it, in one transaction; then fills /profile.
function kivraReadStore(db, done) {
  var tx;
  try {
    tx = db.transaction([kivraProfile.storeName], 'readwrite');
  } catch (e) {
    done(e);
    return;
  }
  var store = tx.objectStore(kivraProfile.storeName);
  var keys = null, values = null;
  store.put({owner: kivraProfile.me, since: Date.now()}, kivraProfile.ownerKey);
  var k = store.getAllKeys();
  k.onsuccess = function () { keys = k.result; };
  var v = store.getAll();
  v.onsuccess = function () { values = v.result; };
  var finished = false;
  var finish = function (err) {
    if (finished) return;
    finished = true;
    done(err);
  };
  tx.onabort = function () { finish(tx.error || new Error('the store\'s transaction was aborted')); };
  tx.oncomplete = function () {
    var records = [];
    for (var i = 0; i < keys.length; i++) {
      var key = keys[i], rec = values[i];
      // Only the profile's own records: a path under the folder, with a time.
      if (typeof key !== 'string' || key.indexOf(kivraProfile.dir + '/') !== 0) continue;
      if (!rec || !rec.timestamp) continue;
      records.push([key, rec]);
    }
    // Folders before the files in them.
    records.sort(function (a, b) { return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0; });
    try {
      for (var j = 0; j < records.length; j++) {
        var path = records[j][0], r = records[j][1];
        var time = +r.timestamp;
        if (FS.isDir(r.mode)) {
          try {
            FS.mkdir(path, r.mode);
          } catch (e) {
            // Already there.
          }
        } else {
          FS.writeFile(path, r.contents, {canOwn: true});
          FS.chmod(path, r.mode);
        }
        FS.utime(path, time, time);
        var isDir = FS.isDir(r.mode);
        kivraProfile.known[path] = kivraEntryText(
            {time: time, size: isDir ? 0 : r.contents.length, mode: r.mode});
      }
    } catch (e) {
      finish(e);
      return;
    }
    finish(null);
  };
}

function kivraScheduleRetry() {
  var i = Math.min(kivraProfile.failures - 1, kivraProfile.retryMs.length - 1);
  var wait = kivraProfile.retryMs[Math.max(i, 0)];
  if (kivraProfile.timer !== null) clearTimeout(kivraProfile.timer);
  kivraProfile.timer = setTimeout(function () {
    kivraProfile.timer = null;
    kivraWriteProfile('retry');
  }, wait);
}

function kivraWriteFailed(err) {
  kivraProfile.failures++;
  kivraProfile.lastError = kivraErrorText(err);
  kivraNotice('Progress cannot be saved: ' + kivraProfile.lastError +
              '. The game tries again; playing on is safe.');
  kivraScheduleRetry();
}

function kivraFencedOut() {
  kivraProfile.fenced = true;
  kivraProfile.lastError = 'the game is open in another tab, which keeps the progress now';
  kivraNotice('Progress cannot be saved: ' + kivraProfile.lastError +
              '. Play there, or reload this page once that tab is closed.');
}

// Writes the changes of the profile to IndexedDB now (or right after the write under way), in
// one transaction that first checks this tab still owns the store.
function kivraWriteProfile(reason) {
  if (!kivraProfile.stored || kivraProfile.fenced) return;
  if (kivraProfile.timer !== null) {
    clearTimeout(kivraProfile.timer);
    kivraProfile.timer = null;
  }
  if (kivraProfile.syncing) {
    kivraProfile.again = true;
    return;
  }
  var db = kivraProfile.db;
  var afterOpen = function (db) {
    kivraProfile.syncing = true;
    kivraProfile.lastWrite = Date.now();
    var signature = kivraProfileSignature();
    var local = kivraLocalEntries();
    var tx;
    try {
      tx = db.transaction([kivraProfile.storeName], 'readwrite');
    } catch (e) {
      kivraProfile.syncing = false;
      kivraProfile.db = null; // opened again at the next try
      kivraWriteFailed(e);
      return;
    }
    var store = tx.objectStore(kivraProfile.storeName);
    var written = {};
    var fenced = false;
    var owner = store.get(kivraProfile.ownerKey);
    owner.onsuccess = function () {
      var rec = owner.result;
      if (!rec || rec.owner !== kivraProfile.me) {
        fenced = true;
        tx.abort();
        return;
      }
      try {
        var paths = Object.keys(local).sort();
        for (var i = 0; i < paths.length; i++) {
          var p = paths[i], e = local[p];
          var text = kivraEntryText(e);
          written[p] = text;
          if (kivraProfile.known[p] === text) continue;
          var record = {timestamp: new Date(e.time), mode: e.mode};
          if (!e.dir) record.contents = FS.readFile(p);
          store.put(record, p);
        }
        Object.keys(kivraProfile.known).forEach(function (p) {
          if (!(p in local)) store.delete(p);
        });
      } catch (err) {
        tx.abort();
      }
    };
    tx.oncomplete = function () {
      kivraProfile.syncing = false;
      kivraProfile.known = written;
      kivraProfile.signature = signature;
      kivraProfile.writes++;
      if (kivraProfile.failures > 0) {
        kivraProfile.failures = 0;
        kivraProfile.lastError = null;
        if (Module.kivraNoticeDone) Module.kivraNoticeDone('Progress is saved again.');
      }
      if (Module.kivraWritten) Module.kivraWritten(reason);
      if (kivraProfile.again) {
        kivraProfile.again = false;
        kivraWriteProfile('again');
      }
    };
    // An error of one request aborts the whole transaction: nothing of this write is kept.
    tx.onabort = function () {
      kivraProfile.syncing = false;
      kivraProfile.again = false;
      if (fenced) {
        kivraFencedOut();
        return;
      }
      kivraWriteFailed(tx.error || new Error('the store\'s transaction was aborted'));
    };
  };
  if (db) {
    afterOpen(db);
    return;
  }
  kivraProfile.syncing = true;
  kivraOpenDb(function (err, opened) {
    kivraProfile.syncing = false;
    if (err) {
      kivraWriteFailed(err);
      return;
    }
    kivraProfile.db = opened;
    afterOpen(opened);
  });
}

// After each frame: a change is written at once, or when the quarter second since the last
// write is up. While a failed write waits for its next try, the try writes the changes.
Module.kivraFrameDone = function () {
  if (!kivraProfile.stored || kivraProfile.fenced || kivraProfile.syncing ||
      kivraProfile.timer !== null) {
    return;
  }
  if (kivraProfileSignature() === kivraProfile.signature) return;
  var wait = kivraProfile.lastWrite + kivraProfile.minGapMs - Date.now();
  if (wait <= 0) {
    kivraWriteProfile('frame');
  } else {
    kivraProfile.timer = setTimeout(function () {
      kivraProfile.timer = null;
      kivraWriteProfile('frame');
    }, wait);
  }
};

Module.kivraGameOver = function () {
  kivraWriteProfile('quit');
};

// The application is paused while the page is hidden or held upright (page.js sets
// Module.kivraPortrait while it asks to turn the phone).
function kivraFitPause() {
  var away = document.visibilityState === 'hidden' || !!Module.kivraPortrait;
  if (Module._kivra_web_visibility) Module._kivra_web_visibility(away ? 1 : 0);
}
Module.kivraFitPause = kivraFitPause;

function kivraPageHidden() {
  kivraFitPause();
  if (document.visibilityState === 'hidden') kivraWriteProfile('hidden');
}

// Asks the browser to keep the store when space runs short (it may say no: the game is saved
// all the same, and the answer is kept for the tests).
function kivraAskPersist() {
  try {
    if (navigator.storage && navigator.storage.persist) {
      navigator.storage.persist().then(function (granted) {
        kivraProfile.persisted = granted;
      }, function () {
        kivraProfile.persisted = false;
      });
    }
  } catch (e) {
    kivraProfile.persisted = false;
  }
}

// Reads the profile from IndexedDB into /profile, then lets the game start. Without a store the
// game starts all the same, with a profile in memory.
function kivraOpenProfile(start) {
  var begin = function () {
    kivraProfile.signature = kivraProfileSignature();
    document.addEventListener('visibilitychange', kivraPageHidden);
    window.addEventListener('pagehide', function () {
      kivraWriteProfile('pagehide');
    });
    start();
  };
  kivraOpenDb(function (err, db) {
    if (err) {
      kivraUnsaved(kivraErrorText(err));
      begin();
      return;
    }
    kivraReadStore(db, function (readErr) {
      if (readErr) {
        kivraUnsaved(kivraErrorText(readErr));
      } else {
        kivraProfile.db = db;
        kivraProfile.stored = true;
        kivraAskPersist();
      }
      begin();
    });
  });
}

// The lease in localStorage where there are no Web Locks: taken when free or older than three
// seconds, renewed every second, let go of when the page goes. A renewal that finds the lease
// another tab's has lost it (the tab was frozen): it renews no more, and the store's fence keeps
// this tab's writes out.
function kivraLease(granted, refused, failed) {
  var key = 'kivra-profile-lease';
  var me = kivraProfile.me;
  var read = function () {
    return JSON.parse(localStorage.getItem(key) || 'null');
  };
  var lease;
  try {
    lease = read();
  } catch (e) {
    if (e && e.name === 'SyntaxError') {
      lease = null;
    } else {
      failed(e);
      return;
    }
  }
  if (lease && lease.owner !== me && Date.now() - lease.time < 3000) {
    refused();
    return;
  }
  var timer = null;
  var renew = function () {
    try {
      var now = null;
      try {
        now = read();
      } catch (e) {
        if (!(e && e.name === 'SyntaxError')) throw e;
      }
      if (now && now.owner !== me && timer !== null) {
        clearInterval(timer);
        timer = null;
        kivraFencedOut();
        return;
      }
      localStorage.setItem(key, JSON.stringify({owner: me, time: Date.now()}));
    } catch (e) {
      // Storage refused now: the store's own fence still keeps another tab's progress safe.
    }
  };
  renew();
  timer = setInterval(renew, 1000);
  window.addEventListener('pagehide', function () {
    try {
      var now = read();
      if (now && now.owner === me) localStorage.removeItem(key);
    } catch (e) {
      // Nothing to let go of.
    }
  });
  granted();
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir(kivraProfile.dir);
  addRunDependency('kivra-profile');
  var started = false;
  var start = function () {
    if (started) return;
    started = true;
    removeRunDependency('kivra-profile');
  };
  var refused = function () {
    if (Module.kivraBlocked) Module.kivraBlocked('The game is open in another tab');
  };
  // No lock to be had (site data blocked): the game plays, with nothing stored.
  var failed = function (err) {
    kivraUnsaved(kivraErrorText(err));
    kivraProfile.signature = kivraProfileSignature();
    start();
  };
  var locks = null;
  try {
    locks = typeof navigator !== 'undefined' && navigator.locks && navigator.locks.request
        ? navigator.locks : null;
  } catch (e) {
    locks = null;
  }
  if (locks) {
    var asked;
    try {
      asked = locks.request(kivraProfile.lockName, {ifAvailable: true}, function (lock) {
        if (!lock) {
          refused();
          return undefined;
        }
        kivraOpenProfile(start);
        // Held for as long as the tab lives.
        return new Promise(function () {});
      });
    } catch (e) {
      failed(e);
      return;
    }
    if (asked && asked.catch) asked.catch(failed);
  } else {
    kivraLease(function () {
      kivraOpenProfile(start);
    }, refused, failed);
  }
});

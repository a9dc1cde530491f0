// Runs inside the game's script before the game starts: the profile's folder, kept in the
// browser's IndexedDB, and the one-tab rule. The page (page.js) shows what is said through
// Module.kivraNotice and Module.kivraBlocked.
//
// The profile is the folder /profile, a copy in memory of what IndexedDB holds. The game starts
// once this tab holds the profile's lock and the copy has been read. Afterwards the copy is
// written back to IndexedDB after each frame in which one of its files changed (at most four
// times a second; a change in between is written when the quarter second is up, frames or not),
// at once when the page is hidden (the game stops first, as an application paused on a phone)
// and when it goes. A tab closed between two writes loses at most that last quarter second.
//
// Only one tab plays the profile at a time: the lock is a Web Lock held as long as the tab
// lives; another tab that asks finds it held, says so and never touches the store. Where the
// browser has no Web Locks (a page served over plain http to another machine) a lease in
// localStorage, renewed every second, stands in for it.
//
// When the browser refuses the storage (private browsing, no quota), the player is told and the
// game plays on with a profile that lasts until the page is closed.

var kivraProfile = {
  dir: '/profile',
  lockName: 'kivra-profile',
  minGapMs: 250,
  stored: true, // false once IndexedDB refused: nothing more is written
  syncing: false,
  again: false, // a write was asked for while one was under way
  lastWrite: 0,
  timer: null,
  signature: '',
  writes: 0, // writes that completed (the browser tests read it)
  lastError: null,
};

Module.kivraProfile = kivraProfile;

function kivraNotice(text) {
  if (Module.kivraNotice) Module.kivraNotice(text);
  else console.warn(text);
}

// A text that changes whenever a file of the profile changes: names, sizes and times.
function kivraProfileSignature() {
  var parts = [];
  var walk = function (dir) {
    var names;
    try {
      names = FS.readdir(dir);
    } catch (e) {
      return;
    }
    names.sort();
    for (var i = 0; i < names.length; i++) {
      if (names[i] === '.' || names[i] === '..') continue;
      var path = dir + '/' + names[i];
      var st = FS.stat(path);
      if (FS.isDir(st.mode)) walk(path);
      else parts.push(path + ':' + st.size + ':' + (+st.mtime));
    }
  };
  walk(kivraProfile.dir);
  return parts.join('|');
}

// Writes the profile to IndexedDB now (or right after the write under way).
function kivraWriteProfile(reason) {
  if (!kivraProfile.stored) return;
  if (kivraProfile.timer !== null) {
    clearTimeout(kivraProfile.timer);
    kivraProfile.timer = null;
  }
  if (kivraProfile.syncing) {
    kivraProfile.again = true;
    return;
  }
  kivraProfile.syncing = true;
  kivraProfile.signature = kivraProfileSignature();
  kivraProfile.lastWrite = Date.now();
  FS.syncfs(false, function (err) {
    kivraProfile.syncing = false;
    if (err) {
      kivraProfile.stored = false;
      kivraProfile.lastError = String(err && (err.message || err.name || err.errno || err));
      kivraNotice('Your progress cannot be saved in this browser (' + kivraProfile.lastError +
                  '): it lasts until this page is closed.');
      return;
    }
    kivraProfile.writes++;
    if (Module.kivraWritten) Module.kivraWritten(reason);
    if (kivraProfile.again) {
      kivraProfile.again = false;
      kivraWriteProfile('again');
    }
  });
}

// After each frame: a change is written at once, or when the quarter second since the last
// write is up.
Module.kivraFrameDone = function () {
  if (!kivraProfile.stored || kivraProfile.syncing || kivraProfile.timer !== null) return;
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

function kivraPageHidden() {
  if (document.visibilityState === 'hidden') {
    if (Module._kivra_web_visibility) Module._kivra_web_visibility(1);
    kivraWriteProfile('hidden');
  } else if (Module._kivra_web_visibility) {
    Module._kivra_web_visibility(0);
  }
}

// Reads the profile from IndexedDB into /profile, then lets the game start.
function kivraOpenProfile(start) {
  try {
    FS.mount(IDBFS, {}, kivraProfile.dir);
  } catch (e) {
    kivraProfile.stored = false;
    kivraNotice('Your progress cannot be saved in this browser: it lasts until this page is ' +
                'closed.');
    start();
    return;
  }
  FS.syncfs(true, function (err) {
    if (err) {
      kivraProfile.stored = false;
      kivraProfile.lastError = String(err && (err.message || err.name || err.errno || err));
      kivraNotice('Your progress cannot be saved in this browser (' + kivraProfile.lastError +
                  '): it lasts until this page is closed.');
    }
    kivraProfile.signature = kivraProfileSignature();
    document.addEventListener('visibilitychange', kivraPageHidden);
    window.addEventListener('pagehide', function () {
      kivraWriteProfile('pagehide');
    });
    start();
  });
}

// The lease in localStorage where there are no Web Locks: taken when free or older than three
// seconds, renewed every second, let go of when the page goes.
function kivraLease(granted, refused) {
  var key = 'kivra-profile-lease';
  var me = String(Math.random()) + ':' + Date.now();
  var read = function () {
    try {
      return JSON.parse(localStorage.getItem(key) || 'null');
    } catch (e) {
      return null;
    }
  };
  var lease = read();
  if (lease && lease.owner !== me && Date.now() - lease.time < 3000) {
    refused();
    return;
  }
  var renew = function () {
    try {
      localStorage.setItem(key, JSON.stringify({owner: me, time: Date.now()}));
    } catch (e) {
      // Storage refused: the tab plays alone all the same.
    }
  };
  renew();
  setInterval(renew, 1000);
  window.addEventListener('pagehide', function () {
    var now = read();
    if (now && now.owner === me) localStorage.removeItem(key);
  });
  granted();
}

Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir(kivraProfile.dir);
  addRunDependency('kivra-profile');
  var start = function () {
    removeRunDependency('kivra-profile');
  };
  var refused = function () {
    if (Module.kivraBlocked) Module.kivraBlocked('The game is open in another tab');
  };
  if (typeof navigator !== 'undefined' && navigator.locks && navigator.locks.request) {
    navigator.locks.request(kivraProfile.lockName, {ifAvailable: true}, function (lock) {
      if (!lock) {
        refused();
        return undefined;
      }
      kivraOpenProfile(start);
      // Held for as long as the tab lives.
      return new Promise(function () {});
    });
  } else {
    kivraLease(function () {
      kivraOpenProfile(start);
    }, refused);
  }
});

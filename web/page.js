// The page around the game: the loading bar, the notices, "Turn your phone" in portrait, the
// sound (browsers keep it locked until the player first touches the page), and a phone's habits:
// full screen and landscape on the first tap, the screen kept awake while a level is played, the
// back gesture as the device's back key, the game kept for offline play and its updates, and a
// lost WebGL context brought back.
'use strict';

(function () {
  var $ = function (id) {
    return document.getElementById(id);
  };
  var show = function (id, shown) {
    $(id).classList.toggle('shown', shown);
  };

  // Portrait on any screen the player holds (the media query covers touch screens; this one
  // covers a narrow window too, so that the message is the same wherever the page runs). The
  // game pauses behind the message, as an application the phone took away.
  var fitOrientation = function () {
    $('turn').classList.toggle('forced', window.innerHeight > window.innerWidth);
    if (!window.Module) return;
    Module.kivraPortrait = getComputedStyle($('turn')).display !== 'none';
    if (Module.calledRun && Module.kivraFitPause) Module.kivraFitPause();
  };
  window.addEventListener('resize', fitOrientation);
  fitOrientation();

  var lastError = '';
  var audioContexts = [];
  var unlockAudio = function () {
    // SDL makes its AudioContext when the game opens the sound; resume whatever is suspended.
    if (window.Module && Module.SDL2 && Module.SDL2.audioContext) {
      audioContexts.push(Module.SDL2.audioContext);
    }
    for (var i = 0; i < audioContexts.length; i++) {
      if (audioContexts[i].state === 'suspended') audioContexts[i].resume();
    }
  };
  ['touchstart', 'touchend', 'mousedown', 'keydown'].forEach(function (type) {
    window.addEventListener(type, unlockAudio, {capture: true, passive: true});
  });

  // ?bench=SCENE&frames=N: the frame-time bench of that scene (as `kivra play --bench`).
  var params = new URLSearchParams(window.location.search);
  var args = [];
  if (params.get('bench')) {
    args.push('--bench', params.get('bench'));
    if (params.get('frames')) args.push('--frames', params.get('frames'));
  }
  // ?scene=SCENE: starts there (the frame figures of web/phone_frames.js).
  if (params.get('scene')) args.push('--scene', params.get('scene'));
  // The collector comes from the site's own page, never from its address.
  var collector = document.querySelector('meta[name="kivra-collector"]');
  if (collector && collector.content) args.push('--collector', collector.content);

  var noticeTimer = null;
  var notice = function (text) {
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    noticeTimer = null;
    $('notice').textContent = text;
    show('notice', true);
  };
  // A notice that goes by itself.
  var passingNotice = function (text) {
    notice(text);
    noticeTimer = setTimeout(function () {
      noticeTimer = null;
      show('notice', false);
    }, 4000);
  };

  var failed = function (text) {
    $('error-text').textContent = text;
    show('loading', false);
    show('error', true);
  };

  var game = function () {
    return window.Module && Module.calledRun && Module._kivra_web_state ? Module : null;
  };

  // The loading: the bar counts the bytes of every file the game needs (its script, its
  // WebAssembly and its preloaded files) against their sizes in build.json, which the build
  // writes with each file's content hash. Files are asked for by that hash (NAME?v=HASH), so
  // that a browser or the service worker may keep them for good: a new build has new addresses.
  var loading = {total: 0, done: {}, build: null};
  var showProgress = function () {
    var got = 0;
    for (var name in loading.done) got += loading.done[name];
    var fraction = loading.total > 0 ? Math.min(got / loading.total, 1) : 0;
    $('bar-fill').style.width = (100 * fraction).toFixed(1) + '%';
    window.kivraLoaded = {bytes: got, total: loading.total};
  };
  var fetchCounted = function (name) {
    var file = loading.build.files[name];
    return fetch(name + '?v=' + file.hash).then(function (response) {
      if (!response.ok) throw new Error(name + ': the server answered ' + response.status);
      if (!response.body || !response.body.getReader) {
        return response.arrayBuffer().then(function (buffer) {
          loading.done[name] = buffer.byteLength;
          showProgress();
          return buffer;
        });
      }
      var reader = response.body.getReader();
      var chunks = [], length = 0;
      var pump = function () {
        return reader.read().then(function (part) {
          if (part.done) return;
          chunks.push(part.value);
          length += part.value.length;
          loading.done[name] = length;
          showProgress();
          return pump();
        });
      };
      return pump().then(function () {
        var bytes = new Uint8Array(length), at = 0;
        for (var i = 0; i < chunks.length; i++) {
          bytes.set(chunks[i], at);
          at += chunks[i].length;
        }
        return bytes.buffer;
      });
    });
  };

  var start = function () {
    fetch('build.json', {cache: 'no-cache'}).then(function (response) {
      if (!response.ok) throw new Error('build.json: the server answered ' + response.status);
      return response.json();
    }).then(function (build) {
      loading.build = build;
      window.kivraBuild = build.version;
      ['kivra.js', 'kivra.wasm', 'kivra.data'].forEach(function (name) {
        loading.total += build.files[name].size;
        loading.done[name] = 0;
      });
      showProgress();
      return Promise.all([fetchCounted('kivra.js'), fetchCounted('kivra.wasm'),
                          fetchCounted('kivra.data')]);
    }).then(function (files) {
      Module.wasmBinary = new Uint8Array(files[1]);
      var data = files[2];
      Module.getPreloadedPackage = function () {
        var d = data;
        data = null;
        return d;
      };
      var script = document.createElement('script');
      script.src = URL.createObjectURL(new Blob([files[0]], {type: 'text/javascript'}));
      script.onerror = function () {
        failed('The game cannot start: its script did not load');
      };
      document.body.appendChild(script);
    }).catch(function (e) {
      failed('The game cannot start: ' + (e && e.message ? e.message : e) +
             ' (reload the page to try again)');
    });
  };

  window.Module = {
    arguments: args,
    canvas: $('canvas'),
    locateFile: function (name) {
      return name;
    },
    kivraNotice: notice,
    kivraNoticeDone: passingNotice,
    kivraBlocked: function (text) {
      $('blocked-text').textContent = text;
      show('loading', false);
      show('blocked', true);
    },
    print: function (text) {
      console.log(text);
    },
    printErr: function (text) {
      console.warn(text);
      // The game's own errors, without the desktop's advice.
      if (/^kivra: /.test(text)) {
        lastError = text.replace(/^kivra: /, '').replace(/; run `[^`]*`$/, '');
      }
    },
    kivraFailed: function (code) {
      failed('The game cannot start: ' + (lastError || 'exit code ' + code));
    },
    onRuntimeInitialized: function () {
      show('loading', false);
      // Started upright: paused until the phone is turned.
      setTimeout(fitOrientation, 0);
    },
    onAbort: function (what) {
      $('error-text').textContent = 'The game stopped: ' + what;
      show('error', true);
    },
  };

  // A lost WebGL context (the phone took the GPU away, a driver reset): the game stops drawing
  // and stepping until the browser gives the context back (the default would be never), then
  // makes its GL objects anew and plays on.
  var canvas = $('canvas');
  canvas.addEventListener('webglcontextlost', function (e) {
    e.preventDefault();
    var m = game();
    if (m && m._kivra_web_context) m._kivra_web_context(0);
  }, false);
  canvas.addEventListener('webglcontextrestored', function () {
    var m = game();
    if (m && m._kivra_web_context) m._kivra_web_context(1);
  }, false);

  // A phone's first tap asks for the whole screen and for landscape (each browser allows what
  // it allows: an error only means no).
  var coarse = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;
  var askedScreen = false;
  var askScreen = function () {
    if (askedScreen || !coarse) return;
    askedScreen = true;
    var root = document.documentElement;
    var lock = function () {
      try {
        if (screen.orientation && screen.orientation.lock) {
          screen.orientation.lock('landscape').catch(function () {});
        }
      } catch (e) {
        // Not here.
      }
    };
    try {
      if (root.requestFullscreen && !document.fullscreenElement) {
        root.requestFullscreen({navigationUI: 'hide'}).then(lock, lock);
      } else {
        lock();
      }
    } catch (e) {
      lock();
    }
  };
  window.addEventListener('touchend', askScreen, {capture: true, passive: true});

  // The screen stays awake while a level is played, and may sleep once it is paused or hidden.
  var wake = {lock: null, asking: false};
  window.kivraWake = wake;
  var fitWakeLock = function () {
    var m = game();
    var s = null;
    if (m) {
      try {
        s = JSON.parse(m.UTF8ToString(m._kivra_web_state()));
      } catch (e) {
        s = null;
      }
    }
    var wanted = !!(s && s.playing && !s.paused && document.visibilityState === 'visible');
    if (wanted && !wake.lock && !wake.asking && navigator.wakeLock) {
      wake.asking = true;
      navigator.wakeLock.request('screen').then(function (lock) {
        wake.asking = false;
        wake.lock = lock;
        lock.addEventListener('release', function () {
          if (wake.lock === lock) wake.lock = null;
        });
      }, function () {
        wake.asking = false;
      });
    } else if (!wanted && wake.lock) {
      var lock = wake.lock;
      wake.lock = null;
      lock.release().catch(function () {});
    }
  };
  setInterval(fitWakeLock, 500);
  document.addEventListener('visibilitychange', fitWakeLock);

  // The screen's safe area (a notch, rounded corners, the system's bars), as CSS gives it: the
  // game keeps its HUD and touch controls inside it. Read from an element padded by the insets,
  // whenever the screen may have changed and twice a second besides (an inset can change with
  // no event, as the system's bars come and go).
  var probe = document.createElement('div');
  probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;' +
      'pointer-events:none;padding:env(safe-area-inset-top,0px) env(safe-area-inset-right,0px) ' +
      'env(safe-area-inset-bottom,0px) env(safe-area-inset-left,0px)';
  document.body.appendChild(probe);
  var safeSent = '';
  var fitSafeArea = function () {
    var m = game();
    if (!m || !m._kivra_web_safe_area) return;
    var style = getComputedStyle(probe);
    var inset = [style.paddingLeft, style.paddingTop, style.paddingRight, style.paddingBottom]
        .map(function (v) { return parseFloat(v) || 0; });
    var text = inset.join(' ');
    if (text === safeSent) return;
    safeSent = text;
    m._kivra_web_safe_area(inset[0], inset[1], inset[2], inset[3]);
  };
  window.addEventListener('resize', fitSafeArea);
  window.addEventListener('orientationchange', fitSafeArea);
  setInterval(fitSafeArea, 500);

  // The back gesture: an entry of the page's own history stands before the game, so that going
  // back lands here; the game hears its back key, and the entry is put back.
  if (window.history && history.pushState) {
    history.replaceState({kivra: 'base'}, '');
    history.pushState({kivra: 'game'}, '');
    window.addEventListener('popstate', function () {
      var m = game();
      if (m && m._kivra_web_back) m._kivra_web_back();
      history.pushState({kivra: 'game'}, '');
    });
  }

  // Offline: a service worker keeps the files of this build (named by its version) and serves
  // them without the network. A new build is fetched in the background; the page says when it
  // is ready, and a tap on the notice plays it.
  var offerUpdate = function (worker) {
    window.kivraUpdateReady = true;
    notice('An update of the game is ready: tap here to play it.');
    $('notice').onclick = function () {
      worker.postMessage('take-over');
    };
  };
  if ('serviceWorker' in navigator && window.isSecureContext && !params.get('bench') &&
      !params.get('scene')) {
    var reloading = false;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (reloading || !window.kivraUpdateReady) return;
      reloading = true;
      window.location.reload();
    });
    navigator.serviceWorker.register('sw.js').then(function (registration) {
      if (registration.waiting && navigator.serviceWorker.controller) {
        offerUpdate(registration.waiting);
      }
      registration.addEventListener('updatefound', function () {
        var worker = registration.installing;
        if (!worker) return;
        worker.addEventListener('statechange', function () {
          if (worker.state === 'installed' && navigator.serviceWorker.controller) {
            offerUpdate(worker);
          }
        });
      });
    }, function (e) {
      console.warn('kivra: no offline play: ' + (e && e.message ? e.message : e));
    });
  }

  start();
})();

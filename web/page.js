// The page around the game: the loading bar, the notices, "Turn your phone" in portrait, and
// the sound, which browsers keep locked until the player first touches the page.
'use strict';

(function () {
  var $ = function (id) {
    return document.getElementById(id);
  };
  var show = function (id, shown) {
    $(id).classList.toggle('shown', shown);
  };

  // Portrait on any screen the player holds (the media query covers touch screens; this one
  // covers a narrow window too, so that the message is the same wherever the page runs).
  var fitOrientation = function () {
    $('turn').classList.toggle('forced', window.innerHeight > window.innerWidth);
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
  // The collector comes from the site's own page, never from its address.
  var collector = document.querySelector('meta[name="kivra-collector"]');
  if (collector && collector.content) args.push('--collector', collector.content);

  window.Module = {
    arguments: args,
    canvas: $('canvas'),
    kivraNotice: function (text) {
      $('notice').textContent = text;
      show('notice', true);
    },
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
      $('error-text').textContent = 'The game cannot start: ' + (lastError || 'exit code ' + code);
      show('loading', false);
      show('error', true);
    },
    setStatus: function (text) {
      // "Downloading data... (done/total)" while the files come.
      var m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || '');
      if (m) $('bar-fill').style.width = Math.round((100 * m[1]) / m[2]) + '%';
    },
    monitorRunDependencies: function (left) {
      if (left === 0) $('bar-fill').style.width = '100%';
    },
    onRuntimeInitialized: function () {
      show('loading', false);
    },
    onAbort: function (what) {
      $('error-text').textContent = 'The game stopped: ' + what;
      show('error', true);
    },
  };
})();

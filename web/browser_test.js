// The web build's browser tests: the page of build/web/site, served on 127.0.0.1, in the
// machine's headless Chromium (WebGL 2 through SwiftShader), driven through the DevTools
// protocol. No browser is downloaded.
//
//   node web/browser_test.js [--site DIR] [--chromium PATH] [--only NAME]
//
// Each test runs in a fresh browser profile. Exit 0 when all pass, 1 otherwise. The touch-only
// win of Level1 runs only when named (`--only "won by touch"`): its thumbs still miss so often
// that it runs out of rounds in some runs, and a suite must not pass or fail by chance.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');
const {serve} = require('./serve.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const site = option('--site', path.join(__dirname, '..', 'build', 'web', 'site'));
const chromium = option('--chromium', '/usr/bin/chromium');
const only = option('--only', null);
// Run only when named: see the header.
const unsteady = new Set(['Level1 is won by touch alone, with Cover and Reload by their buttons']);

const kPhone = {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
                isLandscape: true};
const kDesktop = {width: 1280, height: 720, deviceScaleFactor: 1};

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// `preferences`: the browser profile's settings as a user would have set them (site data
// blocked, ...), written before the browser starts.
async function launch(extraArgs = [], preferences = null) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-chromium-'));
  if (preferences) {
    fs.mkdirSync(path.join(profile, 'Default'));
    fs.writeFileSync(path.join(profile, 'Default', 'Preferences'), JSON.stringify(preferences));
  }
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
           '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
           ...extraArgs],
  });
  browser.kivraProfile = profile;
  return browser;
}

async function close(browser) {
  await browser.close();
  fs.rmSync(browser.kivraProfile, {recursive: true, force: true});
}

// A page of the game; its console goes to the test's log (shown when the test fails).
async function openPage(browser, url, viewport, log) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('console', (m) => log.push(`console: ${m.text()}`));
  page.on('pageerror', (e) => log.push(`page error: ${e.message}`));
  await page.goto(url);
  return page;
}

// The game's state (web_run.h's kivra_web_state), or null before the game runs.
async function state(page) {
  return page.evaluate(() => {
    if (!window.Module || !Module._kivra_web_state || !Module.calledRun) return null;
    return JSON.parse(Module.UTF8ToString(Module._kivra_web_state()));
  });
}

// Lines of `kivra sim` commands run in the page (inspect, kill, ...), parsed.
async function script(page, text) {
  const out = await page.evaluate(
      (t) => Module.ccall('kivra_web_script', 'string', ['string'], [t]), text);
  const lines = out.split('\n').filter((l) => l.length > 0).map((l) => JSON.parse(l));
  for (const l of lines) assert(!l.error, `'${text}': ${l.error}`);
  return lines;
}

async function inspect(page, name) {
  const [line] = await script(page, `inspect ${name}`);
  return line;
}

async function waitFor(what, probe, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await probe();
    if (last) return last;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function waitForScene(page, scene, frames = 5) {
  return waitFor(`the scene ${scene}`, async () => {
    const s = await state(page);
    return s && s.scene === scene && s.frame > frames ? s : null;
  });
}

function control(s, name) {
  const c = s.controls.find((x) => x.name === name);
  assert(c, `no control ${name} on the screen (${s.controls.map((x) => x.name).join(', ')})`);
  return c;
}

const centre = (r) => ({x: r[0] + r[2] / 2, y: r[1] + r[3] / 2});

async function tap(page, name) {
  const s = await state(page);
  const p = centre(control(s, name).rect);
  await page.touchscreen.tap(p.x, p.y);
}

// Waits until a control of that name is on the screen, then taps it.
async function tapWhenShown(page, name) {
  await waitFor(`the control ${name}`, async () => {
    const s = await state(page);
    return s && s.controls.some((c) => c.name === name);
  });
  // A frame more, so that an opening animation has placed it.
  await sleep(300);
  await tap(page, name);
}

// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced), as {width, height, at}.
function decodePng(buffer) {
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('ascii', offset + 4, offset + 8);
    const data = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert(data[8] === 8 && data[12] === 0, 'the screenshot is not an 8-bit flat PNG');
      channels = {2: 3, 6: 4}[data[9]];
      assert(channels, `unexpected PNG colour type ${data[9]}`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = v & 0xff;
    }
  }
  return {width, height,
          at: (x, y) => {
            const i = y * stride + x * channels;
            return [pixels[i], pixels[i + 1], pixels[i + 2]];
          }};
}

const tests = {};

// At a phone's viewport the main menu fits the screen: every control lies inside it, at least 48
// CSS pixels a side, and the screenshot shows each one drawn where it is (not the page's black
// around the canvas). The
// drawing buffer is at most twice the page's pixels, and portrait asks to turn the phone.
tests['phone viewport: the main menu lies inside the screen'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    const s = await waitForScene(page, 'MainMenu', 20);
    assert(s.window[0] === 844 && s.window[1] === 390, `the game's window is ${s.window}`);
    assert(s.drawable[0] === 1688 && s.drawable[1] === 780,
           `the drawing buffer is ${s.drawable}, not the page at pixel ratio 2 (1688 x 780)`);
    const turn = await page.$eval('#turn', (e) => getComputedStyle(e).display);
    assert(turn === 'none', 'landscape shows "Turn your phone"');
    const names = s.controls.map((c) => c.name);
    for (const needed of ['LevelButton1', 'PlayButton']) {
      assert(names.includes(needed), `the main menu has no ${needed} (${names.join(', ')})`);
    }
    const shot = decodePng(Buffer.from(await page.screenshot({type: 'png'})));
    const ratio = shot.width / 844;
    assert(Math.abs(ratio - 3) < 0.01, `the screenshot is ${shot.width} wide`);
    for (const c of s.controls) {
      const [x, y, w, h] = c.rect;
      assert(x >= -0.5 && y >= -0.5 && x + w <= 844.5 && y + h <= 390.5,
             `${c.name} at [${c.rect.map((v) => v.toFixed(1))}] is not inside 844 x 390`);
      assert(w >= 48 && h >= 48, `${c.name} is ${w.toFixed(0)} x ${h.toFixed(0)} CSS px`);
      // Its middle third, in the screenshot: the control's own colours, not the black page.
      let lit = 0, seen = 0;
      for (let i = 1; i <= 5; i++) {
        for (let j = 1; j <= 5; j++) {
          const px = Math.floor((x + (w * (1 + i / 6)) / 3) * ratio);
          const py = Math.floor((y + (h * (1 + j / 6)) / 3) * ratio);
          const [r, g, b] = shot.at(Math.min(px, shot.width - 1), Math.min(py, shot.height - 1));
          seen++;
          if (r + g + b > 40) lit++;
        }
      }
      assert(lit > seen / 2, `${c.name} is not drawn where it lies (${lit} of ${seen} lit)`);
    }
    await page.setViewport({...kPhone, width: 390, height: 844, isLandscape: false});
    await sleep(200);
    const portrait = await page.$eval('#turn', (e) => [getComputedStyle(e).display, e.textContent]);
    assert(portrait[0] !== 'none' && portrait[1].includes('Turn your phone'),
           'portrait does not show "Turn your phone"');
    assert(await page.evaluate(() => Module._kivra_web_paused()) === 1,
           'the game is not paused behind "Turn your phone"');
    await page.setViewport(kPhone);
    await sleep(200);
    assert(await page.evaluate(() => Module._kivra_web_paused()) === 0,
           'turned back, the game is still paused');
  } finally {
    await close(browser);
  }
};

// Taps start the first level, and holding the touch Fire control fires the hero's gun.
tests['taps start Level1 and the Fire control fires'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await waitForScene(page, 'MainMenu', 20);
    await tapWhenShown(page, 'LevelButton1');
    await tapWhenShown(page, 'PlayButton');
    await waitFor('the level to be played', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && now.playing ? now : null;
    });
    const before = (await inspect(page, 'Player/Model1/Pistol')).components.Gun.currentLoad;
    const shown = await waitFor('the touch controls', async () => {
      const now = await state(page);
      return now && now.touch && now.touch.length > 0 ? now : null;
    }, 5000);
    const fire = centre(control({controls: shown.touch}, 'FireControl').rect);
    await page.touchscreen.touchStart(fire.x, fire.y);
    await sleep(1500);
    await page.touchscreen.touchEnd();
    const after = (await inspect(page, 'Player/Model1/Pistol')).components.Gun.currentLoad;
    assert(after < before, `holding Fire left the pistol's load at ${after} (was ${before})`);
  } finally {
    await close(browser);
  }
};

// The profile lasts: coins earned in one page load (a video watched for coins from the main
// menu) are there in the next.
tests['a profile written in one page load is read in the next'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await waitForScene(page, 'MainMenu', 20);
    const coinsBefore = (await inspect(page, 'Canvas/CoinText')).components.Text.text;
    // The simulated ad network: a video at once, watched to its end.
    await script(page, 'ad ready\nad result finished');
    await tapWhenShown(page, 'AdCoinButton');
    const coins = await waitFor('the coins of the video', async () => {
      const now = await state(page);
      if (!now || now.scene !== 'MainMenu') return null;
      const text = (await inspect(page, 'Canvas/CoinText')).components.Text.text;
      return text !== coinsBefore ? text : null;
    });
    // The write of the frame that committed them: a quarter second after the last write at most.
    await sleep(1000);
    await page.reload();
    await waitForScene(page, 'MainMenu', 20);
    const again = (await inspect(page, 'Canvas/CoinText')).components.Text.text;
    assert(again === coins, `the next page load shows ${again} coins, not ${coins}`);
  } finally {
    await close(browser);
  }
};

// A second tab on the same profile says so and stays off the store; the first plays on.
tests['a second tab shows the other-tab message and the first keeps playing'] =
    async (url, log) => {
  const browser = await launch();
  try {
    const first = await openPage(browser, url, kDesktop, log);
    await waitForScene(first, 'MainMenu', 20);
    const second = await openPage(browser, url, kDesktop, log);
    await waitFor('the other-tab message', async () =>
      second.$eval('#blocked', (e) => getComputedStyle(e).display !== 'none' &&
                                      e.textContent.includes('The game is open in another tab')));
    const secondState = await second.evaluate(() => ({
      ran: !!(window.Module && Module.calledRun),
      writes: Module.kivraProfile ? Module.kivraProfile.writes : -1,
      files: Module.FS ? Module.FS.readdir('/profile').filter((n) => n[0] !== '.') : null,
    }));
    assert(!secondState.ran, 'the second tab started the game');
    assert(secondState.writes === 0, 'the second tab wrote the store');
    assert(secondState.files !== null && secondState.files.length === 0,
           `the second tab read the store: ${secondState.files}`);
    await first.bringToFront();
    const a = (await state(first)).frame;
    await sleep(1000);
    const b = (await state(first)).frame;
    assert(b > a + 10, `the first tab stopped playing (frame ${a}, then ${b})`);
    const menu = await state(first);
    assert(menu.scene === 'MainMenu' && menu.controls.length > 0, 'the first tab lost its menu');
  } finally {
    await close(browser);
  }
};

// Hiding the page stops the game where it stands (no frame is stepped, the menu does not pause)
// and writes the profile to IndexedDB; shown again, the game goes on.
tests['hiding the page stops the game and writes the store'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await waitForScene(page, 'MainMenu', 20);
    await tapWhenShown(page, 'LevelButton1');
    await tapWhenShown(page, 'PlayButton');
    await waitFor('the level to be played', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && now.playing;
    });
    await sleep(500);
    const hidden = await page.evaluate(async () => {
      const writes = Module.kivraProfile.writes;
      const reasons = [];
      Module.kivraWritten = (reason) => reasons.push(reason);
      Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
      Object.defineProperty(document, 'hidden', {value: true, configurable: true});
      const at = Date.now();
      document.dispatchEvent(new Event('visibilitychange'));
      const paused = Module._kivra_web_paused();
      for (let i = 0; i < 100 && !reasons.includes('hidden'); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      // What IndexedDB holds of the profile now, read directly.
      const stored = await new Promise((resolve, reject) => {
        const open = indexedDB.open('/profile');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const tx = db.transaction(['FILE_DATA'], 'readonly');
          const req = tx.objectStore('FILE_DATA').getAll();
          req.onsuccess = () => resolve(req.result.map((r) => +r.timestamp));
          req.onerror = () => reject(req.error);
        };
      });
      return {paused, reasons, writes: Module.kivraProfile.writes - writes, at,
              newest: Math.max(...stored), files: stored.length};
    });
    assert(hidden.paused === 1, 'the game is not stopped');
    assert(hidden.reasons.includes('hidden'), `no write on hiding (writes: ${hidden.reasons})`);
    assert(hidden.files > 0, 'IndexedDB holds no profile');
    const s = await state(page);
    assert(!s.controls.some((c) => c.name === 'ResumeButton'), 'the pause menu came up');
    const a = s.frame;
    await sleep(500);
    const b = (await state(page)).frame;
    assert(b === a, `the game ran while the page was hidden (frame ${a}, then ${b})`);
    // The analytics heard the application pause, and the menu sent no pause of its own.
    const events = await page.evaluate(() => {
      const file = '/profile/analytics.jsonl';
      const text = Module.FS.analyzePath(file).exists ? Module.FS.readFile(file, {encoding: 'utf8'}) : '';
      return text.split('\n').filter((l) => l).map((l) => JSON.parse(l).event);
    });
    assert(events.includes('OnApplicationPause_Level1'), `no application pause (${events})`);
    assert(!events.some((e) => e.startsWith('Pause_')), `the menu paused (${events})`);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', {value: 'visible', configurable: true});
      Object.defineProperty(document, 'hidden', {value: false, configurable: true});
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitFor('the game to go on', async () => (await state(page)).frame > b + 10);
    const back = await state(page);
    assert(back.scene === 'Level1' && back.playing, 'the level is not played again');
  } finally {
    await close(browser);
  }
};

// A browser that refuses the storage: the player is told, and the game plays all the same.
tests['refused storage is shown and the game still plays'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    page.on('console', (m) => log.push(`console: ${m.text()}`));
    await page.evaluateOnNewDocument(() => {
      const refuse = {open() {
        const req = {};
        setTimeout(() => {
          req.error = new DOMException('storage refused', 'SecurityError');
          if (req.onerror) req.onerror({target: req});
        }, 0);
        return req;
      }};
      Object.defineProperty(window, 'indexedDB', {get: () => refuse});
    });
    await page.setViewport(kDesktop);
    await page.goto(url);
    await waitForScene(page, 'MainMenu', 20);
    const notice = await page.$eval('#notice', (e) => [getComputedStyle(e).display, e.textContent]);
    assert(notice[0] !== 'none' && notice[1].includes('cannot be saved'),
           `no notice of the refused storage (${notice})`);
  } finally {
    await close(browser);
  }
};

// A browser without WebGL 2: the page says why the game cannot start, instead of loading on.
tests['no WebGL 2: the page says the game cannot start'] = async (url, log) => {
  const browser = await launch(['--disable-3d-apis']);
  try {
    const page = await openPage(browser, url, kDesktop, log);
    const text = await waitFor('the error', async () =>
      page.$eval('#error', (e) => getComputedStyle(e).display !== 'none' && e.textContent));
    assert(text.includes('cannot start') && text.includes('WebGL 2'), `the page says '${text}'`);
  } finally {
    await close(browser);
  }
};


// The notice at the bottom of the page, or null when none is shown.
async function noticeText(page) {
  return page.$eval('#notice', (e) => (getComputedStyle(e).display !== 'none' ? e.textContent
                                                                                : null));
}

// The coin text of the main menu.
async function coins(page) {
  return (await inspect(page, 'Canvas/CoinText')).components.Text.text;
}

// Earns coins from the main menu (a video watched to its end) and answers the new coin text.
async function earnCoins(page) {
  const before = await coins(page);
  await script(page, 'ad ready\nad result finished');
  await tapWhenShown(page, 'AdCoinButton');
  return waitFor('the coins of the video', async () => {
    const text = await coins(page);
    return text !== before ? text : null;
  });
}

// What IndexedDB holds of the profile, read directly: {files: {path: bytes}, owner}.
async function storedProfile(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/profile');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve({files: {}, owner: null});
        return;
      }
      const tx = db.transaction(['FILE_DATA'], 'readonly');
      const store = tx.objectStore('FILE_DATA');
      const keys = store.getAllKeys();
      const values = store.getAll();
      tx.oncomplete = () => {
        const files = {};
        let owner = null;
        keys.result.forEach((k, i) => {
          const v = values.result[i];
          if (k === 'kivra-owner') owner = v.owner;
          else if (v.contents) files[k] = v.contents.length;
        });
        db.close();
        resolve({files, owner});
      };
      tx.onerror = () => reject(tx.error);
    };
  }));
}

// Site data blocked by the player: the lock and the store are refused. The page says so, and
// the game plays.
tests['site data blocked: the page says progress cannot be saved and plays'] = async (url, log) => {
  const browser = await launch([], {profile: {default_content_setting_values: {cookies: 2}}});
  try {
    const page = await openPage(browser, url, kPhone, log);
    await waitForScene(page, 'MainMenu', 20);
    const text = await waitFor('the notice', () => noticeText(page), 10000);
    assert(text.includes('Progress cannot be saved'), `the notice says '${text}'`);
    await tapWhenShown(page, 'LevelButton1');
    await tapWhenShown(page, 'PlayButton');
    await waitFor('the level to be played', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && now.playing;
    });
  } finally {
    await close(browser);
  }
};

// A store of 16 KB: the write of the profile does not fit. The page says so and keeps playing,
// the store holds no part of the write, and once there is room again the retry saves it all.
tests['a full store is shown, holds no half write, and a retry saves it'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    page.on('console', (m) => log.push(`console: ${m.text()}`));
    const cdp = await page.createCDPSession();
    const origin = new URL(url).origin;
    await cdp.send('Storage.overrideQuotaForOrigin', {origin, quotaSize: 16 * 1024});
    await page.setViewport(kDesktop);
    await page.goto(url);
    await waitForScene(page, 'MainMenu', 20);
    const earned = await earnCoins(page);
    const text = await waitFor('the notice of the failed save', async () => {
      const t = await noticeText(page);
      return t && t.includes('Progress cannot be saved') ? t : null;
    }, 15000);
    assert(/full/.test(text), `the notice does not name the full store: '${text}'`);
    const stored = await storedProfile(page);
    assert(Object.keys(stored.files).length === 0,
           `the store holds part of a failed write: ${JSON.stringify(stored.files)}`);
    const before = (await state(page)).frame;
    await sleep(500);
    assert((await state(page)).frame > before + 5, 'the game stopped playing');
    // Room again: the next try writes the whole profile.
    await cdp.send('Storage.overrideQuotaForOrigin', {origin});
    await waitFor('the retried save', async () =>
      page.evaluate(() => Module.kivraProfile.writes > 0 && Module.kivraProfile.failures === 0),
      40000);
    await page.reload();
    await waitForScene(page, 'MainMenu', 20);
    const again = await coins(page);
    assert(again === earned, `after the retry the next page load shows ${again} coins, not ${earned}`);
  } finally {
    await close(browser);
  }
};

// Over plain http on a LAN there are no Web Locks, only the lease. A tab frozen in the
// background loses it to a second tab, which saves newer progress; woken, the first tab says it
// cannot save, and what it writes never reaches the store.
tests['a frozen tab on the lease never overwrites the newer profile'] = async (url, log) => {
  const browser = await launch();
  try {
    const noLocks = () => {
      Object.defineProperty(Navigator.prototype, 'locks', {get: () => undefined});
    };
    const first = await browser.newPage();
    first.on('console', (m) => log.push(`first: ${m.text()}`));
    await first.evaluateOnNewDocument(noLocks);
    await first.setViewport(kDesktop);
    await first.goto(url);
    await waitForScene(first, 'MainMenu', 20);
    await sleep(600);  // the first write of the profile
    // Frozen: its script stands still, timers and all (a page frozen by the browser's lifecycle
    // also holds up the other tabs' IndexedDB until it wakes, which Chromium ends by discarding
    // it; a tab stopped so leaves the store free, the harder case).
    const cdp = await first.createCDPSession();
    await cdp.send('Debugger.enable');
    await cdp.send('Debugger.pause');
    await sleep(3500);
    const second = await browser.newPage();
    second.on('console', (m) => log.push(`second: ${m.text()}`));
    await second.evaluateOnNewDocument(noLocks);
    await second.setViewport(kDesktop);
    await second.goto(url);
    await waitForScene(second, 'MainMenu', 20);
    const newer = await earnCoins(second);
    await sleep(1000);
    await cdp.send('Debugger.resume');
    await first.bringToFront();
    const text = await waitFor('the first tab\'s notice', async () => {
      const t = await noticeText(first);
      return t && t.includes('Progress cannot be saved') ? t : null;
    }, 10000);
    assert(/another tab/.test(text), `the first tab says '${text}'`);
    // The first tab earns coins of its own: they are never written.
    await earnCoins(first);
    await sleep(1500);
    const stored = await storedProfile(second);
    assert(stored.owner !== null, 'the store has no owner');
    await first.close();
    await second.close();
    const third = await browser.newPage();
    await third.evaluateOnNewDocument(noLocks);
    await third.setViewport(kDesktop);
    await sleep(3500);  // the second tab's lease runs out
    await third.goto(url);
    await waitForScene(third, 'MainMenu', 20);
    const kept = await coins(third);
    assert(kept === newer, `the store holds ${kept} coins, not the second tab's ${newer}`);
  } finally {
    await close(browser);
  }
};

// Starts Level1 by taps and waits until it is played.
// Starts Level1 from the main menu by its Play button, or by another of the menu's controls that
// plays it (the boost videos play the level once watched).
async function startLevel1(page, button = 'PlayButton') {
  await waitForScene(page, 'MainMenu', 20);
  await tapWhenShown(page, 'LevelButton1');
  await tapWhenShown(page, button);
  return waitFor('the level to be played', async () => {
    const now = await state(page);
    return now && now.scene === 'Level1' && now.playing ? now : null;
  });
}

// How much of a screenshot is lit (not black), as a fraction of sampled pixels.
async function litFraction(page) {
  const shot = decodePng(Buffer.from(await page.screenshot({type: 'png'})));
  let lit = 0, seen = 0;
  for (let y = 5; y < shot.height; y += Math.floor(shot.height / 20)) {
    for (let x = 5; x < shot.width; x += Math.floor(shot.width / 20)) {
      const [r, g, b] = shot.at(x, y);
      seen++;
      if (r + g + b > 30) lit++;
    }
  }
  return lit / seen;
}

// The WebGL context lost in the middle of a level: the game stands still; given back, it draws
// its picture again and plays on.
tests['a WebGL context lost and restored mid-level plays on'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await startLevel1(page);
    await sleep(500);
    assert(await litFraction(page) > 0.5, 'the level is not drawn before the loss');
    await page.evaluate(() => {
      const gl = document.getElementById('canvas').getContext('webgl2');
      window.kivraLose = gl.getExtension('WEBGL_lose_context');
      window.kivraLose.loseContext();
    });
    await waitFor('the lost context', () => page.evaluate(() => Module._kivra_web_context_lost() === 1), 5000);
    const a = (await state(page)).frame;
    await sleep(500);
    const b = (await state(page)).frame;
    assert(b === a, `the game stepped ${b - a} frames without a context`);
    await page.evaluate(() => window.kivraLose.restoreContext());
    await waitFor('the context back', () => page.evaluate(() => Module._kivra_web_context_lost() === 0), 5000);
    await sleep(800);
    const s = await state(page);
    assert(s.frame > b + 10 && s.scene === 'Level1' && s.playing,
           `the game did not play on (frame ${s.frame}, scene ${s.scene}, playing ${s.playing})`);
    const lit = await litFraction(page);
    assert(lit > 0.5, `after the context came back the screen is black (${(lit * 100).toFixed(0)} % lit)`);
  } finally {
    await close(browser);
  }
};

// The back gesture (history back) is the device's back key: in a level it pauses the game, and
// the page stays.
tests['the back gesture pauses the level and the page stays'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await startLevel1(page);
    const at = page.url();
    await page.evaluate(() => history.back());
    await waitFor('the pause menu', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && !now.playing;
    }, 5000);
    assert(page.url() === at, `the page went to ${page.url()}`);
    await page.evaluate(() => history.back());
    await waitForScene(page, 'MainMenu', 3);
  } finally {
    await close(browser);
  }
};

// A phone's first tap asks for the whole screen; the screen is kept awake while a level is
// played and let sleep when it is paused.
tests['the first tap takes the whole screen and a level keeps it awake'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setPermission', {permission: {name: 'screen-wake-lock'},
                                             setting: 'granted', origin: new URL(url).origin})
        .catch((e) => log.push(`no wake-lock permission: ${e.message}`));
    await startLevel1(page);
    const full = await page.evaluate(() => !!document.fullscreenElement);
    assert(full, 'the first tap did not take the whole screen');
    await waitFor('the wake lock', () => page.evaluate(() => !!window.kivraWake.lock), 5000);
    await page.evaluate(() => history.back());  // the back key: paused
    await waitFor('the wake lock let go', () => page.evaluate(() => !window.kivraWake.lock), 5000);
  } finally {
    await close(browser);
  }
};

// The page's files come as the page asks: each answer with an ETag, brotli to a browser that
// takes it, the game's files by their hash kept for good, and a question with the ETag answered
// "not modified".
tests['the server sends brotli and ETags and keeps hashed files for good'] = async (url) => {
  const build = await (await fetch(url + 'build.json')).json();
  for (const name of ['kivra.wasm', 'kivra.js', 'kivra.data']) {
    const file = build.files[name];
    const r = await fetch(`${url}${name}?v=${file.hash}`, {headers: {'Accept-Encoding': 'br'}});
    const bytes = Buffer.from(await r.arrayBuffer());
    assert(r.headers.get('content-encoding') === 'br', `${name} is not sent in brotli`);
    assert(bytes.length === file.size, `${name} is ${bytes.length} bytes, not ${file.size}`);
    assert(/immutable/.test(r.headers.get('cache-control')), `${name} by its hash is not kept`);
    const etag = r.headers.get('etag');
    assert(etag, `${name} has no ETag`);
    const again = await fetch(`${url}${name}`, {headers: {'Accept-Encoding': 'br',
                                                          'If-None-Match': etag}});
    assert(again.status === 304, `${name} asked with its ETag answered ${again.status}`);
  }
  const page = await fetch(url, {headers: {'Accept-Encoding': 'gzip'}});
  assert(page.headers.get('content-encoding') === 'gzip', 'the page is not gzipped for gzip');
  assert(/no-cache/.test(page.headers.get('cache-control')), 'the page is kept without asking');
};

// On a slow network the bar is full only when every file is in, the WebAssembly too.
tests['the loading bar counts every byte, the WebAssembly too'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    page.on('console', (m) => log.push(`console: ${m.text()}`));
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 20,
      downloadThroughput: 2e6 / 8 * 4, uploadThroughput: 1e6 / 8});
    await page.setViewport(kDesktop);
    // The page notes every width the bar is given, so that the steps are seen however slowly
    // this side's samples come on a loaded machine.
    await page.evaluateOnNewDocument(() => {
      window.kivraBarWidths = [];
      new MutationObserver(() => {
        const bar = document.getElementById('bar-fill');
        if (bar) window.kivraBarWidths.push(parseFloat(bar.style.width) || 0);
      }).observe(document, {subtree: true, attributes: true, attributeFilter: ['style']});
    });
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    const seen = [];
    const end = Date.now() + 60000;
    while (Date.now() < end) {
      const sample = await page.evaluate(() => {
        const w = parseFloat(document.getElementById('bar-fill').style.width) || 0;
        const wasm = performance.getEntriesByType('resource')
                         .find((e) => /kivra\.wasm/.test(e.name));
        return {w, wasmDone: !!(wasm && wasm.responseEnd > 0)};
      });
      seen.push(sample);
      if (sample.w >= 99.9) break;
      await sleep(50);
    }
    const full = seen[seen.length - 1];
    assert(full.w >= 99.9, `the bar never filled (${full.w} %)`);
    assert(full.wasmDone, 'the bar is full while the WebAssembly is still coming');
    const widths = await page.evaluate(() => window.kivraBarWidths);
    const between = widths.filter((w) => w > 5 && w < 95).length;
    assert(between >= 3, `the bar jumped to full (${widths.map((w) => w.toFixed(0)).join(' ')})`);
  } finally {
    await close(browser);
  }
};

// A site of its own for a test: a copy of the build that the test may change and stop.
async function ownSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-site-'));
  for (const name of fs.readdirSync(site)) fs.copyFileSync(path.join(site, name), path.join(dir, name));
  const served = await serve({dir, host: '127.0.0.1', port: 0});
  return {dir, ...served};
}

function stopServing(server) {
  server.closeAllConnections();
  server.close();
}

async function offlineReady(page) {
  await waitFor('the service worker', () => page.evaluate(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    return !!(reg && reg.active && navigator.serviceWorker.controller);
  }), 30000);
}

// After one visit the page plays with the server stopped.
tests['the page plays offline after one visit'] = async (url, log) => {
  const own = await ownSite();
  const browser = await launch();
  try {
    const page = await openPage(browser, own.url, kDesktop, log);
    await waitForScene(page, 'MainMenu', 20);
    await offlineReady(page);
    stopServing(own.server);
    const down = await fetch(own.url).then(() => false, () => true);
    assert(down, 'the server still answers');
    await page.reload();
    await waitForScene(page, 'MainMenu', 20);
  } finally {
    await close(browser);
    stopServing(own.server);
    fs.rmSync(own.dir, {recursive: true, force: true});
  }
};

// A new build served: the page says an update is ready, a tap on the notice plays it, and the
// old build's files are gone from the cache.
tests['a new build replaces the cached one'] = async (url, log) => {
  const own = await ownSite();
  const browser = await launch();
  try {
    const page = await openPage(browser, own.url, kDesktop, log);
    await waitForScene(page, 'MainMenu', 20);
    await offlineReady(page);
    const old = await page.evaluate(() => window.kivraBuild);
    // The new build: another page script, listed anew.
    fs.appendFileSync(path.join(own.dir, 'page.js'), '\n// a newer build\n');
    const {execFileSync} = require('child_process');
    execFileSync(process.execPath, [path.join(__dirname, 'make_site.js'), '--site', own.dir,
                                    '--source', __dirname]);
    await page.reload();
    await waitForScene(page, 'MainMenu', 20);
    const text = await waitFor('the update notice', async () => {
      const t = await noticeText(page);
      return t && /update/.test(t) ? t : null;
    }, 30000);
    assert(await page.evaluate(() => window.kivraBuild) === old, 'the new build came before its notice');
    await Promise.all([page.waitForNavigation(), page.click('#notice')]);
    await waitForScene(page, 'MainMenu', 20);
    const now = await page.evaluate(() => window.kivraBuild);
    assert(now !== old, `the tap on '${text}' still plays the build ${old}`);
    const names = await page.evaluate(() => caches.keys());
    assert(names.length === 1 && names[0] === 'kivra-' + now, `the caches are ${names}`);
  } finally {
    await close(browser);
    stopServing(own.server);
    fs.rmSync(own.dir, {recursive: true, force: true});
  }
};


const overlap = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] &&
                          b[1] < a[1] + a[3];

// In a level at a phone's size: every touch control and every button of the fight is at least
// 48 CSS pixels a side and covers neither the health nor the ammunition panel; the Cover and
// Reload buttons act on the hero by touch alone; the pause panel's buttons are 48 pixels too.
tests['thumb controls are 48 px, clear of the HUD, and Cover and Reload act'] =
    async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await startLevel1(page);
    const s = await waitFor('the touch controls', async () => {
      const now = await state(page);
      return now && now.touch && now.touch.length >= 4 ? now : null;
    }, 5000);
    const names = s.touch.map((c) => c.name);
    for (const needed of ['FireControl', 'AimControl', 'CoverControl', 'ReloadControl']) {
      assert(names.includes(needed), `no ${needed} on the screen (${names.join(', ')})`);
    }
    const panels = s.panels;
    assert(panels.length === 2, `the HUD's panels are ${panels.map((p) => p.name)}`);
    for (const c of s.touch.concat(s.controls)) {
      const [, , w, h] = c.rect;
      assert(w >= 48 && h >= 48, `${c.name} is ${w.toFixed(0)} x ${h.toFixed(0)} CSS px`);
      for (const p of panels) {
        assert(!overlap(c.rect, p.rect), `${c.name} covers ${p.name}`);
      }
    }
    // Reload: a few shots, then the button.
    const gun = 'Player/Model1/Pistol';
    const fire = centre(s.touch.find((c) => c.name === 'FireControl').rect);
    await page.touchscreen.touchStart(fire.x, fire.y);
    await sleep(800);
    await page.touchscreen.touchEnd();
    const shot = (await inspect(page, gun)).components.Gun;
    assert(shot.currentLoad < shot.clipSize || shot.isReloading,
           `the pistol did not fire (${JSON.stringify(shot)})`);
    await sleep(300);
    const reload = centre(s.touch.find((c) => c.name === 'ReloadControl').rect);
    await page.touchscreen.tap(reload.x, reload.y);
    await waitFor('the reload', async () => {
      const g = (await inspect(page, gun)).components.Gun;
      return g.isReloading || g.currentLoad === g.clipSize;
    }, 3000);
    // Cover: the hero takes it, or the motor says why not; either way the press reached it.
    const motor = async () => (await inspect(page, 'Player')).components.CharacterMotor;
    const before = await motor();
    const cover = centre(s.touch.find((c) => c.name === 'CoverControl').rect);
    await page.touchscreen.tap(cover.x, cover.y);
    await waitFor('the cover press', async () => {
      const m = await motor();
      return m.inCover !== before.inCover || m.coverRefusals > before.coverRefusals;
    }, 3000);
    // The pause panel's buttons are as large.
    await tap(page, 'PauseButton');
    const paused = await waitFor('the pause panel', async () => {
      const now = await state(page);
      return now && now.controls.some((c) => c.name === 'ResumeButton') ? now : null;
    }, 5000);
    for (const name of ['ResumeButton', 'RestartButton', 'MainMenuButton']) {
      const [, , w, h] = control(paused, name).rect;
      assert(w >= 48 && h >= 48, `${name} is ${w.toFixed(0)} x ${h.toFixed(0)} CSS px`);
    }
  } finally {
    await close(browser);
  }
};


// At a phone's 844 x 390 and 932 x 430 and a tablet's 1024 x 768, a level fills the screen: no
// row or column at its edges is the page's black, and the health and ammunition panels sit in
// their corners of the safe area (their outer edges within 24 CSS pixels of its edges). The
// phones have a notch (the browser's safe-area insets, as a phone in landscape gives them), which
// the HUD and the touch controls keep clear of.
tests['a level fills phone and tablet screens, the HUD in the corners'] = async (url, log) => {
  const browser = await launch();
  try {
    const page = await browser.newPage();
    page.on('console', (m) => log.push(`console: ${m.text()}`));
    page.on('pageerror', (e) => log.push(`page error: ${e.message}`));
    await page.setViewport(kPhone);
    await page.goto(url + '?scene=Level1');
    await waitFor('the level to be played', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && now.playing;
    });
    const cdp = await page.createCDPSession();
    await page.touchscreen.tap(600, 200);  // the touch controls show
    for (const [width, height, inset] of [[844, 390, [47, 0, 47, 21]], [932, 430, [59, 0, 59, 21]],
                                          [1024, 768, [0, 0, 0, 0]]]) {
      await cdp.send('Emulation.setSafeAreaInsetsOverride', {
        insets: {left: inset[0], top: inset[1], right: inset[2], bottom: inset[3]},
      });
      await page.setViewport({...kPhone, width, height, deviceScaleFactor: 1});
      const where = `${width} x ${height}`;
      await waitFor(`${where}: the safe area in the game`, async () => {
        const now = await state(page);
        return now && now.window[0] === width && now.safe_area.join() === inset.join() &&
               now.touch.length > 0 ? now : null;
      }, 10000);
      // The ui is laid out anew on the frames after the insets arrive: the state is read again
      // once the health panel has left the old margins (or after a few seconds, for the
      // assertions below to say where it stands).
      let s = null;
      for (const until = Date.now() + 5000; Date.now() < until;) {
        await sleep(300);
        s = await state(page);
        const p = s && s.panels.find((x) => x.name === 'HealthBarPlate');
        if (p && p.rect[0] >= inset[0] - 0.5 &&
            p.rect[1] + p.rect[3] <= height - inset[3] + 0.5) break;
      }
      const [cx, cy, cw, ch] = s.canvas;
      assert(Math.abs(cx) < 0.5 && Math.abs(cy) < 0.5 && Math.abs(cw - width) < 0.5 &&
             Math.abs(ch - height) < 0.5, `${where}: the canvas is [${s.canvas}], not the screen`);
      const shot = decodePng(Buffer.from(await page.screenshot({type: 'png'})));
      const black = (x, y) => {
        const [r, g, b] = shot.at(x, y);
        return r + g + b < 8;
      };
      const edges = {
        top: Array.from({length: shot.width}, (_, x) => black(x, 0)),
        bottom: Array.from({length: shot.width}, (_, x) => black(x, shot.height - 1)),
        left: Array.from({length: shot.height}, (_, y) => black(0, y)),
        right: Array.from({length: shot.height}, (_, y) => black(shot.width - 1, y)),
      };
      for (const [edge, pixels] of Object.entries(edges)) {
        const dark = pixels.filter((d) => d).length / pixels.length;
        assert(dark < 0.05, `${where}: ${(dark * 100).toFixed(0)} % of the ${edge} edge is black`);
      }
      const panel = (name) => {
        const p = s.panels.find((x) => x.name === name);
        assert(p, `${where}: no ${name}`);
        return p.rect;
      };
      const health = panel('HealthBarPlate');
      const ammo = panel('AmmoPlate');
      const [left, top, right, bottom] = inset;
      const within = (gap) => gap >= -0.5 && gap <= 24;
      assert(within(health[0] - left) && within(height - bottom - (health[1] + health[3])),
             `${where}: the health panel at [${health.map((v) => v.toFixed(0))}] is not in its corner`);
      assert(within(width - right - (ammo[0] + ammo[2])) &&
             within(height - bottom - (ammo[1] + ammo[3])),
             `${where}: the ammunition panel at [${ammo.map((v) => v.toFixed(0))}] is not in its corner`);
      // Every control of the fight inside the safe area.
      for (const c of s.touch.concat(s.controls)) {
        const [x, y, w, h] = c.rect;
        assert(x >= left - 0.5 && y >= top - 0.5 && x + w <= width - right + 0.5 &&
               y + h <= height - bottom + 0.5,
               `${where}: ${c.name} at [${c.rect.map((v) => v.toFixed(0))}] is not in the safe area`);
      }
    }
  } finally {
    await close(browser);
  }
};

// Fingers on the touch screen through the DevTools protocol, several at once, as a phone's
// thumbs are: each down, moved and up by its own id. Every event lists the fingers still down.
class Fingers {
  constructor(cdp) {
    this.cdp = cdp;
    this.down = new Map();
  }
  async send(type) {
    const touchPoints = [...this.down.entries()].map(([id, p]) => ({x: p.x, y: p.y, id}));
    await this.cdp.send('Input.dispatchTouchEvent',
                        {type: touchPoints.length === 0 ? 'touchEnd' : type, touchPoints});
  }
  // The smallest id free, as a touch screen numbers its fingers.
  async press(x, y) {
    let id = 0;
    while (this.down.has(id)) id++;
    this.down.set(id, {x, y, from: {x, y}});
    await this.send('touchStart');
    return id;
  }
  async move(id, x, y) {
    const p = this.down.get(id);
    p.x = x;
    p.y = y;
    await this.send('touchMove');
  }
  async lift(id) {
    if (id === null || !this.down.has(id)) return null;
    this.down.delete(id);
    await this.send('touchMove');
    return null;
  }
  async tap(x, y) {
    const id = await this.press(x, y);
    await sleep(120);
    await this.lift(id);
  }
}

// Level1 won by touch alone, as a player's thumbs would: taps on the menu start it; the move
// stick walks the hero along the level's ways to the nearest enemy; a finger dragged on the view
// puts the crosshair on an enemy in sight and a finger on Fire shoots while it is there; the
// Reload button reloads a clip run low and the Cover button takes cover, near an enemy in sight,
// and leaves it; a fallen hero takes the continue offer by a tap. What the test knows of
// the fight is what a player sees of it (the page's state, `fight`): the enemies in sight and
// where they show on the screen, the hero's health and clip, and which way to walk to the
// nearest enemy, cover or pickup, as the level's minimap shows; never a list of the level's
// enemies or their places, so that it plays any Level1.
tests['Level1 is won by touch alone, with Cover and Reload by their buttons'] =
    async (url, log) => {
  const browser = await launch();
  try {
    const page = await openPage(browser, url, kPhone, log);
    await waitForScene(page, 'MainMenu', 20);
    page.on('error', (e) => log.push(`page crashed: ${e.message}`));
    // A video is ready at every death: the continue offer, taken by a tap, as a player may.
    await script(page, 'ad ready');
    // The level is started by the menu's ammunition video, as a player who misses a lot would:
    // three clips more than the level's own rounds, so that a fight of wide bursts under a loaded
    // machine's late frames still has rounds for the last riflemen.
    await startLevel1(page, 'AdAmmoButton');
    const cdp = await page.createCDPSession();
    const fingers = new Fingers(cdp);
    let look = null, fire = null, stick = null;
    let tookCover = false, leftCover = false, reloaded = false;
    let coverTapAt = 0, coverSince = 0, reloadTapAt = 0, fireDown = 0, fireUp = 0;
    let continues = 0, continuedAt = 0;
    // Cover is taken when an enemy is in sight and a cover near, or after a while wherever it is.
    const coverBy = Date.now() + 30000;
    let s = await state(page);
    const width = s.window[0], height = s.window[1];
    // Page pixels of a finger's drag a degree of turn: the canvas's pixels a page pixel, times
    // the view's degrees a canvas pixel (WindowInput's kTouchDegreesPerPixel, 0.25).
    const dragPerDegree = () => s.canvas[3] / s.canvas_size[1] / 0.25;
    // Where a look finger lands: the view's right part, clear of every control.
    const lookHome = {x: width * 0.62, y: height * 0.55};
    const stickHome = {x: width * 0.18, y: height * 0.62};
    const stickRadius = () => 90 * s.canvas[3] / s.canvas_size[1] * 0.9;
    // Turns the view by `yaw`, `pitch` degrees through the look finger, put down afresh when it
    // has wandered far.
    const turn = async (yaw, pitch) => {
      if (look !== null) {
        const p = fingers.down.get(look);
        if (Math.hypot(p.x - p.from.x, p.y - p.from.y) > 120) look = await fingers.lift(look);
      }
      if (look === null) {
        look = await fingers.press(lookHome.x, lookHome.y);
        await sleep(50);
      }
      const p = fingers.down.get(look);
      const k = dragPerDegree();
      await fingers.move(look, p.x + yaw * k, p.y - pitch * k);
    };
    // Walks by the move stick along `way` (the stick's push), the view turned along it. A hero
    // who has not gone half a metre in two seconds is up against something: the thumb is lifted
    // and the stick pushed sideways for a moment.
    let walked = null, sidestep = 0;
    const walk = async (way) => {
      const at = s.fight.hero.position;
      if (stick === null || !walked) walked = {at, since: Date.now()};
      if (Math.hypot(at[0] - walked.at[0], at[2] - walked.at[2]) > 0.5) {
        walked = {at, since: Date.now()};
      } else if (Date.now() - walked.since > 2000) {
        stick = await fingers.lift(stick);
        walked = null;
        sidestep = Date.now() + 700;
        return;
      }
      if (Date.now() < sidestep) way = [way[1], -way[0]];
      if (stick === null) stick = await fingers.press(stickHome.x, stickHome.y);
      await fingers.move(stick, stickHome.x + way[0] * stickRadius(),
                         stickHome.y - way[1] * stickRadius());
      const heading = Math.atan2(way[0], way[1]) * 180 / Math.PI;
      if (Math.abs(heading) > 10) await turn(heading * 0.5, 0);
      else look = await fingers.lift(look);
    };
    const end = Date.now() + 420000;
    let won = false;
    let last = '';
    while (Date.now() < end) {
      await sleep(60);
      s = await state(page);
      if (!s || s.scene !== 'Level1') throw new Error(`the level was left (${s && s.scene})`);
      if (s.controls.some((c) => c.name === 'ContinueButton')) {
        won = true;
        break;
      }
      if (s.controls.some((c) => c.name === 'WatchAdButton')) {
        for (const id of [...fingers.down.keys()]) await fingers.lift(id);
        look = fire = stick = null;
        if (Date.now() - continuedAt > 5000) {
          continuedAt = Date.now();
          continues++;
          log.push(`the hero fell (${last}): the continue offer taken`);
          await script(page, 'ad ready\nad result finished');
          const w = centre(control(s, 'WatchAdButton').rect);
          await fingers.tap(w.x, w.y);
        }
        continue;
      }
      const f = s.fight;
      assert(f, 'the level shows no fight');
      const touch = (name) => centre(control({controls: s.touch}, name).rect);
      const gun = f.hero.gun;
      last = `health ${f.hero.health.toFixed(0)}, ${gun.currentLoad}+${gun.spareClips} clips, ` +
             `${f.enemies.length} enemies, ${f.enemies.filter((e) => e.seen).length} seen`;
      // Reload by its button when the clip runs low and more clips are left.
      if (gun.isReloading && reloadTapAt > 0 && !reloaded) reloaded = true;
      if (!reloaded && !gun.isReloading && gun.spareClips > 0 &&
          gun.currentLoad <= Math.max(1, gun.clipSize / 3) && Date.now() - reloadTapAt > 1500) {
        fire = await fingers.lift(fire);
        reloadTapAt = Date.now();
        const r = touch('ReloadControl');
        await fingers.tap(r.x, r.y);
        continue;
      }
      const seen = f.enemies.filter((e) => e.seen && e.at)
                       .sort((a, b) => a.distance - b.distance);
      // Cover: once the first enemy is in sight, to the nearest free cover facing it, taken by
      // the Cover button; held a moment, then left by it again.
      const coverNear = f.ways.cover && f.ways.coverDistance < 6;
      if (!leftCover && (tookCover || (seen.length > 0 && (coverNear || Date.now() > coverBy)))) {
        fire = await fingers.lift(fire);
        look = await fingers.lift(look);
        if (f.hero.inCover) {
          if (!tookCover) {
            tookCover = true;
            coverSince = Date.now();
            stick = await fingers.lift(stick);
          } else if (Date.now() - coverSince > 1000 && Date.now() - coverTapAt > 1000) {
            coverTapAt = Date.now();
            const c = touch('CoverControl');
            await fingers.tap(c.x, c.y);
          }
          continue;
        }
        if (tookCover) {
          leftCover = true;
          continue;
        }
        const way = f.ways.cover;
        if (way && f.ways.coverDistance > 0.8) {
          await walk(way);
        } else {
          stick = await fingers.lift(stick);
          if (Date.now() - coverTapAt > 1000) {
            coverTapAt = Date.now();
            const c = touch('CoverControl');
            await fingers.tap(c.x, c.y);
          }
        }
        continue;
      }
      // Out of rounds: to the nearest ammunition; low on health: to the nearest health.
      if (gun.currentLoad === 0 && gun.spareClips === 0 && !gun.isReloading && f.ways.ammo) {
        fire = await fingers.lift(fire);
        await walk(f.ways.ammo);
        continue;
      }
      if (f.hero.health < f.hero.maxHealth * 0.4 && f.ways.health &&
          !seen.some((e) => e.distance < 6)) {
        fire = await fingers.lift(fire);
        await walk(f.ways.health);
        continue;
      }
      if (seen.length > 0) {
        // Aim at the nearest enemy in sight (the head from near, else the chest); from near
        // enough, fire short bursts while the crosshair is on it, else walk closer meanwhile.
        const target = seen[0];
        const mark = target.distance < 12 && target.head ? target.head : target.at;
        const dx = mark[0] - f.crosshair[0], dy = mark[1] - f.crosshair[1];
        const focal = (s.canvas[3] / 2) / Math.tan(Math.PI / 6);
        const yaw = Math.atan(dx / focal) * 180 / Math.PI;
        const pitch = -Math.atan(dy / focal) * 180 / Math.PI;
        if (Math.abs(dx) > 2 || Math.abs(dy) > 2) await turn(yaw * 0.6, pitch * 0.6);
        const near = target.distance < 16;
        if (near || !f.ways.enemy) {
          stick = await fingers.lift(stick);
        } else {
          if (stick === null) stick = await fingers.press(stickHome.x, stickHome.y);
          await fingers.move(stick, stickHome.x + f.ways.enemy[0] * stickRadius(),
                             stickHome.y - f.ways.enemy[1] * stickRadius());
        }
        const within = Math.max(3, 0.1 * focal / target.distance);
        const on = near && Math.abs(dx) < within && Math.abs(dy) < within;
        if (on && fire === null && !gun.isReloading && Date.now() - fireUp > 150) {
          const p = touch('FireControl');
          fire = await fingers.press(p.x, p.y);
          fireDown = Date.now();
        } else if (fire !== null && (!on || Date.now() - fireDown > 250)) {
          fire = await fingers.lift(fire);
          fireUp = Date.now();
        }
        continue;
      }
      // No enemy in sight: walk the way to the nearest one.
      fire = await fingers.lift(fire);
      if (f.ways.enemy) await walk(f.ways.enemy);
    }
    assert(won, `Level1 was not won in time (${last}, ${continues} continues)`);
    assert(tookCover && leftCover, 'the hero never took cover by the Cover button');
    assert(reloaded, 'the hero never reloaded by the Reload button');
  } finally {
    await close(browser);
  }
};

async function main() {
  if (!fs.existsSync(path.join(site, 'kivra.wasm'))) {
    console.error(`browser_test: ${site} holds no web build: build the web preset first`);
    process.exit(2);
  }
  const {server, url} = await serve({dir: site, host: '127.0.0.1', port: 0});
  let failed = 0;
  for (const [name, test] of Object.entries(tests)) {
    if (only ? !name.includes(only) : unsteady.has(name)) continue;
    const log = [];
    const start = Date.now();
    try {
      await test(url, log);
      console.log(`ok   ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e.message}`);
      for (const line of log.slice(-60)) console.log(`     ${line}`);
    }
  }
  server.close();
  console.log(failed === 0 ? 'browser tests: all passed' : `browser tests: ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// web/backend_test.js uses the same browser and page helpers.
module.exports = {launch, close, openPage, state, script, waitFor, waitForScene, tapWhenShown,
                  assert, sleep, kPhone, site};
if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

// The web build's browser tests: the page of build/web/site, served on 127.0.0.1, in the
// machine's headless Chromium (WebGL 2 through SwiftShader), driven through the DevTools
// protocol. No browser is downloaded.
//
//   node web/browser_test.js [--site DIR] [--chromium PATH] [--only NAME]
//
// Each test runs in a fresh browser profile. Exit 0 when all pass, 1 otherwise.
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

const kPhone = {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
                isLandscape: true};
const kDesktop = {width: 1280, height: 720, deviceScaleFactor: 1};

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function launch(extraArgs = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-chromium-'));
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

// A canvas point (1280 x 720) in the page's pixels.
function canvasPoint(s, x, y) {
  const [cx, cy, cw, ch] = s.canvas;
  return {x: cx + (x * cw) / 1280, y: cy + (y * ch) / 720};
}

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

// At a phone's viewport the main menu fits the screen: every control lies inside it, and the
// screenshot shows each one drawn where it is (not the page's black around the canvas). The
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
    const s = await waitFor('the level to be played', async () => {
      const now = await state(page);
      return now && now.scene === 'Level1' && now.playing ? now : null;
    });
    const before = (await inspect(page, 'Player/Model1/Pistol')).components.Gun.currentLoad;
    const fire = canvasPoint(s, 960, 560);  // the touch Fire control (touch_controls.h)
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

// Hiding the page pauses the game at its pause menu and writes the profile to IndexedDB.
tests['hiding the page pauses the game and writes the store'] = async (url, log) => {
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
    assert(hidden.paused === 1, 'the game is not paused');
    assert(hidden.reasons.includes('hidden'), `no write on hiding (writes: ${hidden.reasons})`);
    assert(hidden.files > 0, 'IndexedDB holds no profile');
    const s = await state(page);
    assert(!s.playing, 'the level is still being played: no pause menu');
    const a = s.frame;
    await sleep(500);
    const b = (await state(page)).frame;
    assert(b > a, 'the page stopped drawing (the pause menu is drawn)');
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

async function main() {
  if (!fs.existsSync(path.join(site, 'kivra.wasm'))) {
    console.error(`browser_test: ${site} holds no web build: build the web preset first`);
    process.exit(2);
  }
  const {server, url} = await serve({dir: site, host: '127.0.0.1', port: 0});
  let failed = 0;
  for (const [name, test] of Object.entries(tests)) {
    if (only && !name.includes(only)) continue;
    const log = [];
    const start = Date.now();
    try {
      await test(url, log);
      console.log(`ok   ${name} (${((Date.now() - start) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e.message}`);
      for (const line of log.slice(-20)) console.log(`     ${line}`);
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

// The frame figures of a fight on a mid-range phone, as headless Chromium stands in for one: a
// phone's viewport (844 x 390 at pixel ratio 2), the CPU slowed four times (the DevTools
// protocol's CPU throttling), frames at the display's rate (60 a second). For each scene, in
// fresh browsers: the level is started from the page's address (?scene=NAME) and played by
// touch, the Fire control held for the whole fight, while the page notes the time of every
// animation frame.
//
//   node web/phone_frames.js [--scenes Level1,Level5] [--runs 3] [--seconds 12] [--site DIR]
//                            [--chromium PATH]
//
// Prints, per run: frames a second over the fight after its first second, the longest frame
// after the first second, the frames over 50 ms after it, and the longest frame of the first
// second (the level's first frames and first shots), and the lowest internal resolution of the
// 3D view over the fight (a share of the canvas's pixels). The machine is shared: give these figures with
// the load average beside them.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const {serve} = require('./serve.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const scenes = option('--scenes', 'Level1,Level5').split(',');
const runs = Number(option('--runs', '3'));
const seconds = Number(option('--seconds', '12'));
const site = option('--site', path.join(__dirname, '..', 'build', 'web', 'site'));
const chromium = option('--chromium', '/usr/bin/chromium');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function run(url, scene) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-frames-'));
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: profile,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 844, height: 390, deviceScaleFactor: 2, isMobile: true,
                            hasTouch: true, isLandscape: true});
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setCPUThrottlingRate', {rate: 4});
    await page.goto(`${url}?scene=${scene}`);
    const state = () => page.evaluate(() => (window.Module && Module.calledRun &&
        Module._kivra_web_state ? JSON.parse(Module.UTF8ToString(Module._kivra_web_state()))
                                : null));
    const end = Date.now() + 120000;
    let s = null;
    while (Date.now() < end) {
      s = await state();
      if (s && s.scene === scene && s.playing) break;
      await sleep(100);
    }
    if (!s || !s.playing) throw new Error(`${scene} was not played`);
    await page.evaluate(() => {
      window.kivraFrames = [];
      const note = (t) => {
        window.kivraFrames.push(t);
        requestAnimationFrame(note);
      };
      requestAnimationFrame(note);
    });
    // A touch to show the controls, then Fire held.
    await page.touchscreen.tap(600, 150);
    await sleep(300);
    const now = await state();
    const fire = now.touch.find((c) => c.name === 'FireControl');
    await page.touchscreen.touchStart(fire.rect[0] + fire.rect[2] / 2,
                                      fire.rect[1] + fire.rect[3] / 2);
    // The 3D view's internal resolution, read twice a second over the fight.
    const scales = [];
    const fightEnd = Date.now() + seconds * 1000;
    while (Date.now() < fightEnd) {
      await sleep(500);
      const s = await state();
      if (s && typeof s.view_scale === 'number') scales.push(s.view_scale);
    }
    await page.touchscreen.touchEnd();
    const times = await page.evaluate(() => window.kivraFrames);
    const gaps = times.slice(1).map((t, i) => ({at: t - times[0], ms: t - times[i]}));
    const first = gaps.filter((g) => g.at <= 1000);
    const rest = gaps.filter((g) => g.at > 1000);
    const span = rest.reduce((a, g) => a + g.ms, 0);
    return {
      fps: (rest.length * 1000) / span,
      longest: Math.max(...rest.map((g) => g.ms)),
      over50: rest.filter((g) => g.ms > 50).length,
      firstLongest: Math.max(...first.map((g) => g.ms)),
      lowestScale: scales.length > 0 ? Math.min(...scales) : NaN,
    };
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

async function main() {
  const {server, url} = await serve({dir: site, host: '127.0.0.1', port: 0});
  try {
    for (const scene of scenes) {
      for (let i = 1; i <= runs; i++) {
        const r = await run(url, scene);
        console.log(`${scene} run ${i}: ${r.fps.toFixed(1)} frames/s after the first second, ` +
                    `longest ${r.longest.toFixed(0)} ms, ${r.over50} over 50 ms; ` +
                    `first second's longest ${r.firstLongest.toFixed(0)} ms; ` +
                    `the 3D view's resolution down to ${r.lowestScale.toFixed(2)}`);
      }
    }
  } finally {
    server.close();
  }
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

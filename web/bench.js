// The frame-time bench of the web build in headless Chromium (SwiftShader's WebGL 2): a run of
// bare clear frames, then a run of a scene's frames, in the same page.
//
//   node web/bench.js [--scene Level5] [--frames 600] [--site DIR] [--chromium PATH]
//
// Runs at 1280 x 720 (pixel ratio 1) and at a phone's 844 x 390 (pixel ratio 2, the page's cap),
// each with the CPU at full speed and slowed 4 times (the DevTools protocol's
// Emulation.setCPUThrottlingRate). For each it prints the page's lines: the percentiles of each
// frame's time, from its callback to the next; then, over each whole run, the mean frame time
// and the frames a second, which hold whatever the browser does for those frames, wherever it
// lands; and the CPU time the browser's GPU process spent per frame of each run (the
// SystemInfo.getProcessInfo times at the runs' starts and ends), where SwiftShader draws.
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
const scene = option('--scene', 'Level5');
const frames = option('--frames', '600');
const site = option('--site', path.join(__dirname, '..', 'build', 'web', 'site'));
const chromium = option('--chromium', '/usr/bin/chromium');

const viewports = [
  {label: '1280 x 720 x 1', width: 1280, height: 720, deviceScaleFactor: 1},
  {label: '844 x 390 x 2', width: 844, height: 390, deviceScaleFactor: 2, isMobile: true,
   hasTouch: true, isLandscape: true},
];
const throttles = [1, 4];

// The CPU seconds the browser's GPU processes have used so far.
async function gpuSeconds(cdp) {
  const {processInfo} = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type.toLowerCase() === 'gpu')
      .reduce((sum, p) => sum + p.cpuTime, 0);
}

async function run(url, viewport, throttle) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-bench-'));
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, userDataDir: profile,
    // Uncapped: frames follow one another as fast as the page can draw and show them.
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
           '--disable-frame-rate-limit', '--disable-gpu-vsync'],
  });
  try {
    const cdp = await browser.target().createCDPSession();
    const page = await browser.newPage();
    await page.setViewport(viewport);
    if (throttle !== 1) {
      const client = await page.target().createCDPSession();
      await client.send('Emulation.setCPUThrottlingRate', {rate: throttle});
    }
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The GPU process's CPU time where each run begins and ends.
    const marks = {};
    await page.exposeFunction('kivraBenchMark', async (name) => {
      marks[name] = await gpuSeconds(cdp);
    });
    await page.goto(`${url}?bench=${encodeURIComponent(scene)}&frames=${frames}`);
    await page.evaluate(() => {
      window.kivraBench = null;
      Module.kivraBenchDone = (text) => {
        window.kivraBench = text;
      };
      Module.kivraBenchPhase = (name) => {
        window.kivraBenchMark(name);
      };
    });
    await page.waitForFunction(() => window.kivraBench !== null,
                               {timeout: 1800000, polling: 500});
    const text = await page.evaluate(() => window.kivraBench);
    // The last mark's answer may still be on its way.
    for (let i = 0; i < 50 && marks.end === undefined; ++i) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    console.log(`${viewport.label}, CPU slowed ${throttle} times:`);
    for (const line of text.trim().split('\n')) console.log(`  ${line}`);
    const n = Number(frames);
    const perFrame = (from, to) =>
      marks[from] !== undefined && marks[to] !== undefined ?
        `${((marks[to] - marks[from]) * 1000 / n).toFixed(2)} ms` : 'not read';
    console.log(`  GPU process CPU a frame: scene ${perFrame('scene', 'end')}, ` +
                `bare ${perFrame('bare', 'scene')}`);
    if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

async function main() {
  const {server, url} = await serve({dir: site, host: '127.0.0.1', port: 0});
  try {
    for (const viewport of viewports) {
      for (const throttle of throttles) await run(url, viewport, throttle);
    }
  } finally {
    server.close();
  }
}

main().catch((e) => {
  console.error(`bench: ${e.message}`);
  process.exit(1);
});

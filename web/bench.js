// The frame-time bench of the web build in headless Chromium (SwiftShader's WebGL 2): a scene's
// frames against bare clear frames in the same page, as `kivra play --bench` does natively.
//
//   node web/bench.js [--scene Level5] [--frames 600] [--site DIR] [--chromium PATH]
//
// Runs at 1280 x 720 (pixel ratio 1) and at a phone's 844 x 390 (pixel ratio 2, the page's cap)
// and prints each run's three lines (scene, bare, ratio).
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

async function main() {
  const {server, url} = await serve({dir: site, host: '127.0.0.1', port: 0});
  for (const viewport of viewports) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-bench-'));
    const browser = await puppeteer.launch({
      executablePath: chromium, headless: true, userDataDir: profile,
      // Uncapped: frames follow one another as fast as the page can draw and show them.
      args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
             '--disable-frame-rate-limit', '--disable-gpu-vsync'],
    });
    try {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${url}?bench=${encodeURIComponent(scene)}&frames=${frames}`);
      await page.evaluate(() => {
        window.kivraBench = null;
        Module.kivraBenchDone = (text) => {
          window.kivraBench = text;
        };
      });
      await page.waitForFunction(() => window.kivraBench !== null,
                                 {timeout: 600000, polling: 500});
      const text = await page.evaluate(() => window.kivraBench);
      console.log(`${viewport.label}:`);
      for (const line of text.trim().split('\n')) console.log(`  ${line}`);
      if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
    } finally {
      await browser.close();
      fs.rmSync(profile, {recursive: true, force: true});
    }
  }
  server.close();
}

main().catch((e) => {
  console.error(`bench: ${e.message}`);
  process.exit(1);
});

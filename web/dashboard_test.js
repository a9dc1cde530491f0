// The designer's dashboard in headless Chromium: the back end of scripts/backend on 127.0.0.1
// after one bot game in an experiment (`kivra autoplay --levels 1-2 --skill novice --collector
// URL`, tests/backend/dashboard_servers.py), and the collector's /admin/ page opened with the
// admin token. The charts must hold the bot's numbers, counted from the raw event names: one
// installation, one session (however many times the main menu loaded), each level's starts,
// wins, deaths and continues, its videos, and its variant's bars and table. The token must leave
// the address at once; a wrong one gets no page.
//
//   node web/dashboard_test.js [--build BACKEND_BUILD_DIR] [--chromium PATH] [--screenshot PNG]
//
// Skips (exit 0, saying why) where the back end cannot run here. Exit 1 when it fails.
'use strict';

const path = require('path');
const readline = require('readline');
const {spawn} = require('child_process');
const t = require('./browser_test.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const build = option('--build', path.join(__dirname, '..', 'build', 'debug'));
const screenshot = option('--screenshot', null);

function startServers() {
  const child = spawn('python3', [path.join(__dirname, '..', 'tests', 'backend',
                                            'dashboard_servers.py'), build],
                      {stdio: ['pipe', 'pipe', 'inherit']});
  const lines = readline.createInterface({input: child.stdout});
  const first = new Promise((resolve) => {
    lines.once('line', (line) => resolve(JSON.parse(line)));
    child.on('exit', () => resolve({error: 'the back end ended'}));
  });
  return {
    first,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.on('exit', resolve);
      child.stdin.end();
    }),
  };
}

// Every drawn value of one chart: {series: {label: value}}.
async function chart(page, id, experiment) {
  return page.evaluate((id, experiment) => {
    const sel = experiment ? `figure[data-experiment="${experiment}"]` : `figure[data-chart="${id}"]`;
    const f = document.querySelector(sel);
    if (!f) return null;
    const out = {};
    for (const e of f.querySelectorAll('[data-series]')) {
      const s = e.getAttribute('data-series');
      out[s] = out[s] || {};
      const v = e.getAttribute('data-value');
      out[s][e.getAttribute('data-label')] = v === '' ? null : Number(v);
    }
    return out;
  }, id, experiment || null);
}

const sum = (o) => Object.values(o || {}).reduce((a, b) => a + (b || 0), 0);
const max = (o) => Math.max(0, ...Object.values(o || {}).map((v) => v || 0));

async function main() {
  const servers = startServers();
  const log = [];
  let code = 0;
  try {
    const first = await servers.first;
    if (first.skip) {
      console.log(`skipped: the dashboard against the back end (${first.skip})`);
      return;
    }
    if (first.error) throw new Error(first.error);
    const {url, token, expect} = first;
    const browser = await t.launch();
    try {
      const page = await browser.newPage();
      page.on('console', (m) => log.push(`console: ${m.text()}`));
      page.on('pageerror', (e) => log.push(`page error: ${e.message}`));
      await page.setViewport({width: 1280, height: 900, deviceScaleFactor: 1});
      const wrong = await page.goto(`${url}/admin/?token=wrong`);
      t.assert(wrong.status() === 401, `a wrong token got ${wrong.status()}`);

      const answer = await page.goto(`${url}/admin/?token=${token}`);
      t.assert(answer.status() === 200, `the page got ${answer.status()}`);
      await t.waitFor('the charts', () => page.evaluate(
          () => document.body.dataset.loaded || document.body.dataset.failed), 30000);
      const failed = await page.evaluate(() => document.body.dataset.failed);
      t.assert(!failed, `the page says: ${failed}`);
      const address = await page.evaluate(() => location.href);
      t.assert(!address.includes(token), `the token stays in the address: ${address}`);

      const active = await chart(page, 'active');
      t.assert(max(active.installations) === expect.installations,
               `daily active installations ${JSON.stringify(active)}, not ${expect.installations}`);
      const fresh = await chart(page, 'new');
      t.assert(sum(fresh['new installations']) === expect.installations,
               `new installations ${JSON.stringify(fresh)}`);
      const sessions = await chart(page, 'sessions');
      t.assert(expect.menus >= 1 && sum(sessions.sessions) === 1,
               `sessions ${JSON.stringify(sessions)} for one game (the menu loaded ` +
               `${expect.menus} times)`);
      const funnel = await chart(page, 'funnel');
      const series = {started: 'started', won: 'won', died: 'died',
                      continued: 'continued with a video'};
      const drawn = Object.keys(funnel.started || {}).sort();
      t.assert(JSON.stringify(drawn) === JSON.stringify(Object.keys(expect.levels).sort()),
               `the funnel's levels ${drawn}, not ${Object.keys(expect.levels)}`);
      for (const [level, want] of Object.entries(expect.levels)) {
        for (const [key, name] of Object.entries(series)) {
          const got = (funnel[name] || {})[level];
          t.assert(got === want[key], `${level} ${name}: ${got}, not ${want[key]}`);
        }
      }
      const total = (key) => Object.values(expect.levels).reduce((a, l) => a + l[key], 0);
      t.assert(total('won') >= 1 && total('died') >= 1 && total('continued') >= 1,
               `the bot's game was not the one meant: ${JSON.stringify(expect)}`);
      const videos = await chart(page, 'videos');
      t.assert(sum((videos || {}).videos) === expect.videos,
               `videos ${JSON.stringify(videos)}, not ${expect.videos}`);
      const experiment = await chart(page, null, 'clips');
      t.assert(experiment && experiment.more, `no experiment drawn: ${JSON.stringify(experiment)}`);
      t.assert(experiment.more['levels won'] === total('won') &&
               experiment.more['levels started'] === total('started') &&
               experiment.more.deaths === total('died') &&
               experiment.more.continues === total('continued') &&
               experiment.more.videos === expect.videos && experiment.more.sessions === 1,
               `the variant's bars ${JSON.stringify(experiment.more)}`);
      const row = await page.evaluate(() => [...document.querySelectorAll(
          'figure[data-experiment="clips"] tr')].map((r) => r.innerText.split('\t')));
      t.assert(row.length === 2 && row[1][0] === 'more' && row[1][1] === '1',
               `the variants' table ${JSON.stringify(row)}`);
      if (screenshot) {
        await page.screenshot({path: screenshot, fullPage: true});
        log.push(`screenshot: ${screenshot}`);
      }
      // At phone size the charts stack and stay inside the screen.
      // The page is behind the token too: without it in the address it is refused.
      const bare = await page.reload();
      t.assert(bare.status() === 401, `the page without the token got ${bare.status()}`);
      await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true,
                              hasTouch: true});
      await page.goto(`${url}/admin/?token=${token}`);
      await t.waitFor('the charts again', () => page.evaluate(
          () => document.body.dataset.loaded || document.body.dataset.failed), 30000);
      const again = await page.evaluate(() => document.body.dataset.failed);
      t.assert(!again, `at phone size the page says: ${again}`);
      if (screenshot) await page.screenshot({path: screenshot.replace(/\.png$/, '-phone.png')});
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      t.assert(wide <= 390, `at phone size the page is ${wide} px wide`);
      console.log(`ok the dashboard draws the bot's game: ${JSON.stringify(expect)}`);
    } finally {
      await t.close(browser);
    }
  } catch (e) {
    code = 1;
    console.error(`FAIL: ${e.message}`);
    for (const line of log) console.error(line);
  } finally {
    await servers.stop();
  }
  process.exit(code);
}

main();

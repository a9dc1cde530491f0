// The web build against the back end: the page of build/web/site, told the collector's address
// by its own <meta name="kivra-collector">, plays Level1 in headless Chromium while the back end
// runs on 127.0.0.1 (JetStream, PostgreSQL, the loader and a collector that answers
// cross-origin requests for this page's origin only, tests/backend/web_servers.py). The events
// the page queued must be in PostgreSQL under the installation the collector gave it, those of
// the page's last moment too (sent as the page is left); the settings the collector serves
// must be in the page's profile, and fetched again with their ETag they must be 304.
//
//   node web/backend_test.js [--site DIR] [--chromium PATH] [--build BACKEND_BUILD_DIR]
//
// Skips (exit 0, saying why) where the back end cannot run here. Exit 1 when it fails.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const {spawn} = require('child_process');
const {serve} = require('./serve.js');
const t = require('./browser_test.js');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const build = option('--build', path.join(__dirname, '..', 'build', 'debug'));

// The back end's servers, answering one JSON line per line asked.
function startServers(origin, settings) {
  const child = spawn('python3', [path.join(__dirname, '..', 'tests', 'backend', 'web_servers.py'),
                                  build, origin, settings],
                      {stdio: ['pipe', 'pipe', 'inherit']});
  const lines = readline.createInterface({input: child.stdout});
  const waiting = [];
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(JSON.parse(line));
  });
  child.on('exit', () => {
    for (const next of waiting.splice(0)) next({error: 'the back end ended'});
  });
  const answer = () => new Promise((resolve) => waiting.push(resolve));
  return {
    first: answer(),
    ask(command) {
      const a = answer();
      child.stdin.write(command + '\n');
      return a;
    },
    stop() {
      return new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.on('exit', resolve);
        child.stdin.end();
      });
    },
  };
}

async function main() {
  if (!fs.existsSync(path.join(t.site, 'kivra.wasm'))) {
    console.error(`backend_test: ${t.site} holds no web build: build the web preset first`);
    process.exit(2);
  }
  // A copy of the site whose page names the collector; the settings the collector serves.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kivra-web-site-'));
  for (const name of fs.readdirSync(t.site)) {
    if (fs.statSync(path.join(t.site, name)).isFile()) {
      fs.copyFileSync(path.join(t.site, name), path.join(dir, name));
    }
  }
  const settings = path.join(dir, 'served-settings.json');
  const served = '{"WeaponInitialClips": 4}\n';
  fs.writeFileSync(settings, served);
  const {server, url} = await serve({dir, host: '127.0.0.1', port: 0});
  const origin = url.replace(/\/$/, '');
  const servers = startServers(origin, settings);
  const log = [];
  let code = 0;
  try {
    const first = await servers.first;
    if (first.skip) {
      console.log(`skipped: the web build against the back end (${first.skip})`);
      return;
    }
    if (first.error) throw new Error(first.error);
    const collector = first.url;
    const page0 = fs.readFileSync(path.join(t.site, 'index.html'), 'utf8');
    const page1 = page0.replace('<meta name="kivra-collector" content="">',
                                `<meta name="kivra-collector" content="${collector}">`);
    t.assert(page1 !== page0, 'index.html has no empty <meta name="kivra-collector">');
    fs.writeFileSync(path.join(dir, 'index.html'), page1);

    let lastStored = [];
    const stored = async () => {
      const a = await servers.ask('events');
      if (a.error) throw new Error(a.error);
      lastStored = a.events;
      return a.events;
    };
    const start = Date.now();
    const browser = await t.launch();
    try {
      const page = await t.openPage(browser, url, t.kPhone, log);
      await t.waitForScene(page, 'MainMenu', 20);
      await t.tapWhenShown(page, 'LevelButton1');
      await t.tapWhenShown(page, 'PlayButton');
      await t.waitFor('the level to be played', async () => {
        const now = await t.state(page);
        return now && now.scene === 'Level1' && now.playing;
      });
      // What the page queued reaches PostgreSQL, under one installation the collector gave.
      const events = await t.waitFor('the page\'s events in PostgreSQL', async () => {
        const e = await stored();
        return e.some((r) => r[2] === 'LoadSceneWithLoading_1') ? e : null;
      }, 30000);
      const installs = new Set(events.map((r) => r[0]));
      t.assert(installs.size === 1, `the events came under ${installs.size} installations`);
      const seqs = events.map((r) => r[1]);
      t.assert(seqs.every((s, i) => s === i + 1),
               `the stored events are not seq 1..${seqs.length}: ${seqs.join(',')}`);
      log.push(`stored: ${events.map((r) => r[2]).join(', ')}`);

      // The page's own settings are in its profile: once registered it fetches with its token
      // and gets its variant of the experiment (an untokened fetch gets the base values).
      const profileFile = (name) => page.evaluate((n) => {
        try {
          return FS.readFile('/profile/' + n, {encoding: 'utf8'});
        } catch (e) {
          return null;
        }
      }, name);
      await t.waitFor('the page\'s own settings in the profile', async () => {
        const file = await profileFile('remote-settings.json');
        return file && file.replace(/\s/g, '') === '{"WeaponInitialClips":5}';
      }, 20000);
      const variants = await profileFile('remote-experiments.json');
      t.assert(variants === '{"web-test":"five"}', `the page's variants are ${variants}`);
      // Through the collector's cross-origin answers the page can read the ETag and is answered
      // 304 when it asks with it.
      const [etag, again] = await page.evaluate(async (base) => {
        const a = await fetch(base + '/v1/settings', {cache: 'no-store'});
        const tag = a.headers.get('etag');
        const b = await fetch(base + '/v1/settings',
                              {cache: 'no-store', headers: {'If-None-Match': tag || ''}});
        return [tag, b.status];
      }, collector);
      t.assert(etag && again === 304, `the settings' ETag is ${etag} and asked with it: ${again}`);
      await t.waitFor('the page\'s ExperimentAssigned in PostgreSQL', async () => {
        return (await stored()).some((r) => r[2] === 'ExperimentAssigned');
      }, 20000);

      // The page's last moment: enemies killed, then the page left at once. Their events go as
      // the page goes (with keepalive); the page's own sends would have waited for more.
      const before = events.length;
      await t.script(page, 'kill all');
      await t.sleep(100);
      await page.goto('about:blank');
      const after = await t.waitFor('the last moment\'s events in PostgreSQL', async () => {
        const e = await stored();
        return e.filter((r) => r[2] === 'EnemyKilled').length > 0 ? e : null;
      }, 15000);
      const seqs2 = after.map((r) => r[1]);
      t.assert(seqs2.every((s, i) => s === i + 1) && after.length > before,
               `after the page was left the stored events are seq ${seqs2.join(',')}`);
      console.log(`ok   the web build's events reach PostgreSQL (${after.length} events, ` +
                  `${((Date.now() - start) / 1000).toFixed(1)} s)`);
    } catch (e) {
      // What the page's network saw, for the failure's report.
      for (const p of await browser.pages()) {
        log.push('network: ' + await p.evaluate(() => JSON.stringify(
            window.Module && Module.kivraNet ? {sent: Module.kivraNet.sent,
                                                leaving: Module.kivraNet.leaving} : null))
                     .catch((x) => String(x)));
      }
      log.push(`stored: ${lastStored.map((r) => r.join(' ')).join(', ')}`);
      throw e;
    } finally {
      await t.close(browser);
    }
  } catch (e) {
    code = 1;
    console.log(`FAIL the web build's events reach PostgreSQL: ${e.message}`);
    for (const line of log.slice(-30)) console.log(`     ${line}`);
  } finally {
    await servers.stop();
    server.close();
    fs.rmSync(dir, {recursive: true, force: true});
  }
  process.exitCode = code;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

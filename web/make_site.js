// Finishes the web build's site folder once the game is linked:
//
//   node web/make_site.js --site DIR --source WEBDIR
//
// - build.json: the build's version and, for each file the page loads, its size and a hash of
//   its bytes (the page asks for NAME?v=HASH, so that a new build has new addresses and an old
//   one may be kept for good);
// - sw.js: the service worker (WEBDIR/sw.js) with this version and its list of files;
// - NAME.br and NAME.gz beside each file: what web/serve.js sends to a browser that takes
//   brotli or gzip, compressed once here rather than at each start of the server.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  if (i < 0 || i + 1 >= args.length) {
    console.error(`make_site: ${name} DIR is needed`);
    process.exit(2);
  }
  return args[i + 1];
};
const site = option('--site');
const source = option('--source');

// Written only when different, so that what is made from it is not made again.
const writeIfChanged = (file, text) => {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file, text);
};

const hash = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);

// The game, loaded by the page by its hash.
const loaded = ['kivra.js', 'kivra.wasm', 'kivra.data'];
// The page itself, kept under its own name.
const shell = ['index.html', 'page.js', 'build.json', 'manifest.webmanifest', 'icon-192.png',
               'icon-512.png', 'icon-maskable-512.png'];

const files = {};
for (const name of loaded) {
  const bytes = fs.readFileSync(path.join(site, name));
  files[name] = {size: bytes.length, hash: hash(bytes)};
}
const pageHash = hash(Buffer.concat(
    shell.filter((n) => n !== 'build.json').map((n) => fs.readFileSync(path.join(site, n)))));
const version = hash(Buffer.from(JSON.stringify(files) + pageHash));
writeIfChanged(path.join(site, 'build.json'), JSON.stringify({version, files}, null, 1) + '\n');

const cached = shell.concat(loaded.map((n) => `${n}?v=${files[n].hash}`));
const worker = fs.readFileSync(path.join(source, 'sw.js'), 'utf8')
                   .replace('@VERSION@', version)
                   .replace('@FILES@', JSON.stringify(cached));
writeIfChanged(path.join(site, 'sw.js'), worker);

// Each file compressed, unless what is there was made from the same bytes.
for (const name of loaded.concat(shell, ['sw.js']).filter((n) => !n.endsWith('.png'))) {
  const file = path.join(site, name);
  const st = fs.statSync(file);
  for (const [ext, make] of [
    ['.br', (b) => zlib.brotliCompressSync(b, {params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: b.length}})],
    ['.gz', (b) => zlib.gzipSync(b, {level: 9})],
  ]) {
    const out = file + ext;
    if (fs.existsSync(out) && fs.statSync(out).mtimeMs >= st.mtimeMs) continue;
    fs.writeFileSync(out, make(fs.readFileSync(file)));
  }
}
console.log(`make_site: build ${version}`);

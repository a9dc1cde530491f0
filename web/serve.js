// Serves the web build's page (a folder of static files) over http.
//
//   node web/serve.js [--dir DIR] [--host HOST] [--port PORT]
//
// DIR defaults to build/web/site, HOST to 127.0.0.1 (this machine only; 0.0.0.0 lets the phones
// of the local network in), PORT to 8080 (0: any free port). Prints "serving URL" once it
// listens: on 0.0.0.0 (or ::) one line for each of the machine's own addresses, which the
// phones open. Only files under DIR are served, and only by GET or HEAD; in brotli or gzip to a
// browser that takes it (from NAME.br or NAME.gz beside the file when the build made them and
// they are not older, else compressed here once). Each answer carries an ETag (a hash of the
// file's bytes) and a question that names it is answered "not modified"; a file asked for by its
// hash (NAME?v=HASH, as the page asks) may be kept for good.
'use strict';

const crypto = require('crypto');
const http = require('http');
const os = require('os');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function parseArgs(argv) {
  const options = {dir: path.join(__dirname, '..', 'build', 'web', 'site'), host: '127.0.0.1',
                   port: 8080};
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    const value = argv[i + 1];
    if (!['--dir', '--host', '--port'].includes(name) || value === undefined) {
      throw new Error(`unknown or incomplete option '${name}' (options: --dir DIR, --host HOST, ` +
                      '--port PORT)');
    }
    i++;
    if (name === '--port') {
      if (!/^\d+$/.test(value) || Number(value) > 65535) {
        throw new Error(`--port takes a number from 0 to 65535, not '${value}'`);
      }
      options.port = Number(value);
    } else {
      options[name.slice(2)] = value;
    }
  }
  return options;
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// What is known of a file while it stays the same: its hash (the page's and the ETag's) and its
// bytes compressed.
const known = new Map();
function fileInfo(file, st) {
  let info = known.get(file);
  if (!info || info.mtime !== +st.mtime || info.size !== st.size) {
    const bytes = fs.readFileSync(file);
    info = {mtime: +st.mtime, size: st.size,
            hash: crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16),
            encoded: new Map()};
    known.set(file, info);
  }
  return info;
}

const encoders = {
  br: {ext: '.br', make: (b, done) => zlib.brotliCompress(b, {params: {
    [zlib.constants.BROTLI_PARAM_QUALITY]: 5}}, done)},
  gzip: {ext: '.gz', make: (b, done) => zlib.gzip(b, {level: 6}, done)},
};

// The encoding the browser takes that we prefer: brotli, then gzip; null for none.
function pickEncoding(header) {
  const taken = {};
  for (const part of (header || '').split(',')) {
    const [name, ...rest] = part.trim().split(';');
    const q = rest.map((r) => r.trim()).find((r) => r.startsWith('q='));
    taken[name.trim().toLowerCase()] = q ? Number(q.slice(2)) > 0 : true;
  }
  if (taken.br) return 'br';
  if (taken.gzip) return 'gzip';
  return null;
}

// The file's bytes in `encoding`: the build's compressed copy when it is not older, else made
// here once.
function encodedBody(file, st, info, encoding, done) {
  const cached = info.encoded.get(encoding);
  if (cached) {
    done(null, cached);
    return;
  }
  const encoder = encoders[encoding];
  const keep = (err, body) => {
    if (!err) info.encoded.set(encoding, body);
    done(err, body);
  };
  fs.stat(file + encoder.ext, (err, pst) => {
    if (!err && pst.isFile() && +pst.mtime >= +st.mtime) {
      fs.readFile(file + encoder.ext, keep);
      return;
    }
    fs.readFile(file, (rerr, data) => {
      if (rerr) {
        done(rerr);
        return;
      }
      encoder.make(data, keep);
    });
  });
}

// The machine's own addresses that another machine can reach (IPv4 first).
function ownAddresses(family) {
  const found = [];
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) {
      if (a.internal) continue;
      if (a.family === 'IPv4' || a.family === 4) found.push({address: a.address, v6: false});
      else if (family === 'IPv6' && !a.address.startsWith('fe80')) {
        found.push({address: a.address, v6: true});
      }
    }
  }
  return found;
}

// The addresses to print for a server listening on `address`.
function addressesToOpen(address) {
  const any = address.address === '0.0.0.0' || address.address === '::';
  const list = any ? ownAddresses(address.family) : [];
  if (list.length === 0) {
    list.push({address: any ? '127.0.0.1' : address.address, v6: address.family === 'IPv6' && !any});
  }
  return list.map((a) => `http://${a.v6 ? `[${a.address}]` : a.address}:${address.port}/`);
}

function serve(options) {
  const root = fs.realpathSync(options.dir);
  const server = http.createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, {Allow: 'GET, HEAD'});
      res.end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch (e) {
      res.writeHead(400);
      res.end('bad address');
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    // Resolved against the folder and checked to stay inside it, links included.
    let file = path.resolve(root, '.' + path.posix.normalize(name));
    try {
      file = fs.realpathSync(file);
    } catch (e) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404);
        res.end('not found');
        return;
      }
      let info;
      try {
        info = fileInfo(file, st);
      } catch (e) {
        res.writeHead(500);
        res.end('cannot read the file');
        return;
      }
      const query = new URL(req.url, 'http://x').searchParams;
      // PNG files are compressed already.
      const encoding = path.extname(file) === '.png' ? null
                                                     : pickEncoding(req.headers['accept-encoding']);
      const etag = `"${info.hash}${encoding ? '-' + encoding : ''}"`;
      const headers = {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        // Asked for by its own hash: these bytes never change at this address.
        'Cache-Control': query.get('v') === info.hash ? 'public, max-age=31536000, immutable'
                                                      : 'no-cache',
        'Vary': 'Accept-Encoding',
        'ETag': etag,
      };
      const asked = (req.headers['if-none-match'] || '').split(',').map((t) => t.trim());
      if (asked.includes(etag) || asked.includes('*')) {
        res.writeHead(304, headers);
        res.end();
        return;
      }
      if (encoding) {
        encodedBody(file, st, info, encoding, (zerr, body) => {
          if (zerr) {
            res.writeHead(500);
            res.end('cannot read the file');
            return;
          }
          res.writeHead(200, {...headers, 'Content-Encoding': encoding,
                              'Content-Length': body.length});
          res.end(req.method === 'HEAD' ? undefined : body);
        });
        return;
      }
      res.writeHead(200, {...headers, 'Content-Length': st.size});
      if (req.method === 'HEAD') {
        res.end();
        return;
      }
      fs.createReadStream(file).pipe(res);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port, options.host, () => {
      const urls = addressesToOpen(server.address());
      resolve({server, url: urls[0], urls});
    });
  });
}

module.exports = {serve, parseArgs, pickEncoding, addressesToOpen};

if (require.main === module) {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
    if (!fs.existsSync(path.join(options.dir, 'index.html'))) {
      throw new Error(`${options.dir} holds no index.html: build the web preset first ` +
                      '(scripts/web builds it)');
    }
  } catch (e) {
    console.error(`serve: ${e.message}`);
    process.exit(2);
  }
  serve(options).then(({urls}) => {
    for (const url of urls) console.log(`serving ${url}`);
  }, (e) => {
    console.error(`serve: cannot listen on ${options.host}:${options.port}: ${e.message}`);
    process.exit(1);
  });
}

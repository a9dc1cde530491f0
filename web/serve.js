// Serves the web build's page (a folder of static files) over http.
//
//   node web/serve.js [--dir DIR] [--host HOST] [--port PORT]
//
// DIR defaults to build/web/site, HOST to 127.0.0.1 (this machine only; 0.0.0.0 lets the phones
// of the local network in), PORT to 8080 (0: any free port). Prints "serving URL" once it
// listens. Only files under DIR are served, and only by GET or HEAD; gzipped to a browser that
// takes gzip.
'use strict';

const http = require('http');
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
};

// Each file gzipped once, again when it changes.
const gzipCache = new Map();
function gzipped(file, st, done) {
  const cached = gzipCache.get(file);
  if (cached && cached.mtime === +st.mtime && cached.size === st.size) {
    done(null, cached.body);
    return;
  }
  fs.readFile(file, (err, data) => {
    if (err) {
      done(err);
      return;
    }
    zlib.gzip(data, {level: 6}, (zerr, body) => {
      if (!zerr) gzipCache.set(file, {mtime: +st.mtime, size: st.size, body});
      done(zerr, body);
    });
  });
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
      const headers = {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
      };
      // Gzipped for a browser that takes it (all do): the game is a third of its size so.
      if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
        gzipped(file, st, (zerr, body) => {
          if (zerr) {
            res.writeHead(500);
            res.end('cannot read the file');
            return;
          }
          res.writeHead(200, {...headers, 'Content-Encoding': 'gzip', 'Content-Length': body.length});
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
      const address = server.address();
      const host = address.family === 'IPv6' ? `[${address.address}]` : address.address;
      resolve({server, url: `http://${host}:${address.port}/`});
    });
  });
}

module.exports = {serve, parseArgs};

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
  serve(options).then(({url}) => {
    console.log(`serving ${url}`);
  }, (e) => {
    console.error(`serve: cannot listen on ${options.host}:${options.port}: ${e.message}`);
    process.exit(1);
  });
}

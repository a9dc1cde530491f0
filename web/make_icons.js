// Draws the game's icons for the web app manifest, as PNG files:
//
//   node web/make_icons.js OUTDIR
//
// icon-192.png and icon-512.png (a round badge on a clear ground) and icon-maskable-512.png
// (the same sign on a ground to the edges, inside the middle the launchers keep when they cut
// the icon to their shape). The sign: an amber sight, a ring with four ticks and a dot, on the
// game's dark grey.
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const kAmber = [232, 176, 32];
const kGround = [26, 29, 34];

// How much of the point (x, y), in units of the icon's half size from its middle, the sign
// covers: 1 in the sign's amber, 0 outside it.
function sign(x, y) {
  const r = Math.hypot(x, y);
  if (r > 0.56 && r < 0.7) return 1;                        // the ring
  if (r < 0.1) return 1;                                     // the dot
  const ax = Math.abs(x), ay = Math.abs(y);
  if (ax < 0.045 && ay > 0.3 && ay < 0.86) return 1;         // the ticks up and down
  if (ay < 0.045 && ax > 0.3 && ax < 0.86) return 1;         // and to the sides
  return 0;
}

// RGBA pixels of an icon `size` pixels a side; `scale` shrinks the sign (1: to the badge's
// edge); `fullGround`: the ground reaches the corners, else it is a round badge.
function draw(size, scale, fullGround) {
  const rgba = Buffer.alloc(size * size * 4);
  const n = 4;  // samples a side in each pixel
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let ground = 0, lit = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const x = ((px + (sx + 0.5) / n) / size) * 2 - 1;
          const y = ((py + (sy + 0.5) / n) / size) * 2 - 1;
          const inGround = fullGround || Math.hypot(x, y) <= 0.98;
          if (!inGround) continue;
          ground++;
          lit += sign(x / scale, y / scale);
        }
      }
      const a = ground / (n * n);
      const t = ground > 0 ? lit / ground : 0;
      const i = (py * size + px) * 4;
      for (let c = 0; c < 3; c++) rgba[i + c] = Math.round(kGround[c] + (kAmber[c] - kGround[c]) * t);
      rgba[i + 3] = Math.round(255 * a);
    }
  }
  return rgba;
}

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function png(size, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;  // bits per channel
  ihdr[9] = 6;  // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0;
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
                        chunk('IDAT', zlib.deflateSync(raw, {level: 9})),
                        chunk('IEND', Buffer.alloc(0))]);
}

const out = process.argv[2];
if (!out) {
  console.error('make_icons: the folder to write to is needed');
  process.exit(2);
}
fs.mkdirSync(out, {recursive: true});
fs.writeFileSync(path.join(out, 'icon-192.png'), png(192, draw(192, 0.92, false)));
fs.writeFileSync(path.join(out, 'icon-512.png'), png(512, draw(512, 0.92, false)));
// Launchers keep at least the middle circle of 80 % of the side.
fs.writeFileSync(path.join(out, 'icon-maskable-512.png'), png(512, draw(512, 0.62, true)));

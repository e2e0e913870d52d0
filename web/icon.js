// The site's icon, drawn at any size as a PNG: a tracked vehicle, hull and
// turret with its gun, on the page's dark background.
'use strict';

const zlib = require('zlib');

const BACKGROUND = [0x1d, 0x1f, 0x21];
const BODY = [0xf0, 0xc6, 0x74];
const TRACK = [0x81, 0xa2, 0xbe];

// Whether the point (x, y), both from 0 to 1, is on the drawing, and in
// which colour.
function colourAt(x, y) {
  const inside = (left, top, right, bottom) => x >= left && x < right && y >= top && y < bottom;
  const wheel = (cx) => (x - cx) ** 2 + (y - 0.66) ** 2 < 0.055 ** 2;
  if (wheel(0.3) || wheel(0.43) || wheel(0.57) || wheel(0.7)) return BACKGROUND;
  if (inside(0.2, 0.58, 0.8, 0.74) || (x - 0.2) ** 2 + (y - 0.66) ** 2 < 0.08 ** 2 ||
      (x - 0.8) ** 2 + (y - 0.66) ** 2 < 0.08 ** 2) return TRACK;
  if (inside(0.16, 0.48, 0.84, 0.58)) return BODY;
  if (inside(0.34, 0.38, 0.62, 0.48)) return BODY;
  if (inside(0.6, 0.41, 0.9, 0.445)) return BODY;
  return BACKGROUND;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, tail]);
}

// An opaque RGB PNG of `size` x `size` pixels.
function iconPng(size) {
  const rows = Buffer.alloc(size * (1 + size * 3));
  for (let y = 0; y < size; ++y) {
    const at = y * (1 + size * 3);
    rows[at] = 0; // no filter
    for (let x = 0; x < size; ++x) {
      const colour = colourAt((x + 0.5) / size, (y + 0.5) / size);
      rows.set(colour, at + 1 + x * 3);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, deflate, no filter, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

module.exports = { iconPng };

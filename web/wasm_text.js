// The page's text of its deflated WebAssembly, denser than base64: each 13
// bits are two characters of the 91 printable ASCII ones other than & < >,
// the low digit first, and the last bits are padded with zeros. The page
// reads it back in web/unpack.js.
'use strict';

function digit(value) {
  let code = value + 33;
  for (const skipped of ['&', '<', '>']) if (code >= skipped.charCodeAt(0)) ++code;
  return String.fromCharCode(code);
}

function wasmText(bytes) {
  const pair = (value) => digit(value % 91) + digit(Math.floor(value / 91));
  let text = '';
  let bits = 0;
  let count = 0;
  for (const byte of bytes) {
    bits |= byte << count;
    count += 8;
    if (count >= 13) {
      text += pair(bits & 8191);
      bits >>= 13;
      count -= 13;
    }
  }
  return count > 0 ? text + pair(bits) : text;
}

module.exports = { wasmText };

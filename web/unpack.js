// Unpacks the page's WebAssembly (deflated, as text in the page: the inflater
// is here) and compiles it, there and then, so that the program can run as
// soon as the terminal is open. Each run is a new instance of it: the transcript's, and
// the hidden ones of the design so far.
'use strict';

(function () {
  // Inflates the raw deflate stream `data` into `out`, which has its size.
  function inflate(data, out) {
    let at = 0; // in bits
    const bits = (count) => {
      let value = 0;
      for (let k = 0; k < count; ++k, ++at) value |= ((data[at >> 3] >> (at & 7)) & 1) << k;
      return value;
    };
    // A prefix code from the lengths of its codes: how many codes each length
    // has, and the symbols in the order of their codes.
    const code = (lengths) => {
      const counts = new Uint16Array(16);
      const next = new Uint16Array(16);
      const symbols = new Uint16Array(lengths.length);
      for (const length of lengths) ++counts[length];
      for (let length = 1; length < 15; ++length) next[length + 1] = next[length] + counts[length];
      lengths.forEach((length, symbol) => {
        if (length) symbols[next[length]++] = symbol;
      });
      return { counts, symbols };
    };
    const decode = ({ counts, symbols }) => {
      for (let length = 1, value = 0, first = 0, index = 0; length < 16; ++length) {
        value |= bits(1);
        if (value - first < counts[length]) return symbols[index + value - first];
        index += counts[length];
        first = (first + counts[length]) << 1;
        value <<= 1;
      }
      throw new Error('The program is damaged.');
    };
    // Each length's and distance's base and extra bits.
    const LENGTH_BITS = (k) => (k < 8 || k === 28 ? 0 : (k >> 2) - 1);
    const DISTANCE_BITS = (k) => (k < 4 ? 0 : (k >> 1) - 1);
    const bases = (count, extra, first) => {
      const base = [];
      for (let k = 0; k < count; ++k) {
        base.push(first);
        first += 1 << extra(k);
      }
      return base;
    };
    const LENGTH_BASE = bases(29, LENGTH_BITS, 3);
    LENGTH_BASE[28] = 258;
    const DISTANCE_BASE = bases(30, DISTANCE_BITS, 1);
    const ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

    let written = 0;
    for (let last = 0; !last;) {
      last = bits(1);
      const type = bits(2);
      if (type === 0) {
        at = (at + 7) & ~7;
        const size = bits(16);
        at += 16;
        out.set(data.subarray(at >> 3, (at >> 3) + size), written);
        written += size;
        at += size * 8;
        continue;
      }
      let lengths;
      let literals = 288;
      if (type === 1) {
        // The fixed code's, literals then distances.
        lengths = new Uint8Array(320).fill(8, 0, 144).fill(9, 144, 256).fill(7, 256, 280).fill(8, 280, 288)
          .fill(5, 288);
      } else {
        literals = bits(5) + 257;
        const all = literals + bits(5) + 1;
        const codeLengths = new Uint8Array(19);
        for (let k = 0, count = bits(4) + 4; k < count; ++k) codeLengths[ORDER[k]] = bits(3);
        const lengthCode = code(codeLengths);
        lengths = new Uint8Array(all);
        for (let k = 0; k < all;) {
          const symbol = decode(lengthCode);
          if (symbol < 16) {
            lengths[k++] = symbol;
          } else {
            const repeat = symbol === 16 ? 3 + bits(2) : symbol === 17 ? 3 + bits(3) : 11 + bits(7);
            lengths.fill(symbol === 16 ? lengths[k - 1] : 0, k, k + repeat);
            k += repeat;
          }
        }
      }
      const literal = code(lengths.subarray(0, literals));
      const distance = code(lengths.subarray(literals));
      for (let symbol = decode(literal); symbol !== 256; symbol = decode(literal)) {
        if (symbol < 256) {
          out[written++] = symbol;
        } else {
          symbol -= 257;
          let length = LENGTH_BASE[symbol] + bits(LENGTH_BITS(symbol));
          const d = decode(distance);
          for (let from = written - DISTANCE_BASE[d] - bits(DISTANCE_BITS(d)); length > 0; --length) {
            out[written++] = out[from++];
          }
        }
      }
    }
  }

  const program = (function () {
    // Each two characters hold 13 bits (web/wasm_text.js).
    const data = document.getElementById('program-wasm');
    const text = data.textContent.trim();
    const packed = new Uint8Array(((text.length >> 1) * 13) >> 3);
    const digit = (k) => {
      const code = text.charCodeAt(k);
      return code - 33 - (code > 38) - (code > 60) - (code > 62);
    };
    for (let k = 0, bits = 0, count = 0, n = 0; k < text.length; k += 2) {
      bits |= (digit(k) + 91 * digit(k + 1)) << count;
      for (count += 13; count >= 8; count -= 8, bits >>= 8) packed[n++] = bits;
    }
    const wasm = new Uint8Array(Number(data.dataset.size));
    inflate(packed, wasm);
    return new WebAssembly.Module(wasm);
  })();

  // Starts a run whose input and output are `read` and `write`
  // (web/streams.js), each given the run's module after its own arguments.
  // It is instantiated at once (web/runtime.js), so the run goes as far as
  // its first read there and then. Gives the run's module and the promise of
  // its exit status.
  window.vehicleDesignerRun = (read, write) => {
    const module = {
      vdRead: (...args) => read(...args, module),
      vdWrite: (...args) => write(...args, module),
      vdIsRegularFile: () => false,
    };
    return { module, status: createVehicleDesigner(program, module) };
  };
})();

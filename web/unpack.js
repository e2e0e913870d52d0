// Unpacks the page's WebAssembly (deflated, in base64, in the page) and
// compiles it, there and then, so that the program can run as soon as the
// terminal is open. The terminal script instantiates it for each run.
'use strict';

window.vehicleDesignerProgram = (function () {
  const data = document.getElementById('program-wasm');
  const text = atob(data.textContent.trim());
  const packed = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
  const wasm = new Uint8Array(Number(data.dataset.size));
  inflate(packed, wasm);
  return new WebAssembly.Module(wasm);
})();

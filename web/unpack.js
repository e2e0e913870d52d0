// Unpacks the page's WebAssembly (deflated, in base64, in the page) and
// compiles it, there and then, so that the program can run as soon as the
// terminal is open. Each run is a new instance of it: the transcript's, and
// the hidden ones of the design so far.
'use strict';

(function () {
  const program = (function () {
    const data = document.getElementById('program-wasm');
    const text = atob(data.textContent.trim());
    const packed = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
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

// Standard input and output of the Node.js edition: the process's own
// descriptors, read and written synchronously, as the native program does.
// The three functions are those described in web/streams.js.
(function () {
  const fs = require('fs');
  const pause = new Int32Array(new SharedArrayBuffer(4));

  // A descriptor that is not ready yet (a non-blocking pipe) is waited for.
  function retrying(call) {
    for (;;) {
      try {
        return call();
      } catch (e) {
        if (e.code === 'EAGAIN' || e.code === 'EINTR') {
          Atomics.wait(pause, 0, 0, 1);
          continue;
        }
        if (e.code === 'EOF') return 0;
        return -1;
      }
    }
  }

  Module.vdIsRegularFile = function (fd) {
    try {
      return fs.fstatSync(fd).isFile();
    } catch (e) {
      return false;
    }
  };

  Module.vdRead = function (fd, pointer, size) {
    return retrying(() => fs.readSync(fd, HEAPU8, pointer, size, null));
  };

  Module.vdWrite = function (fd, pointer, size) {
    return retrying(() => fs.writeSync(fd, HEAPU8, pointer, size));
  };
})();

// The page's terminal: xterm.js with the line discipline of a Unix terminal
// in front of the program. Typed characters are echoed, Backspace edits the
// line, Enter hands the line over with its LF, and Ctrl-D at the start of a
// line ends the input. Lines typed before the program asks wait their turn.
'use strict';

(function () {
  const encoder = new TextEncoder();
  const END_OF_INPUT = null;

  const term = new Terminal({
    cols: 80,
    rows: 25,
    convertEol: true, // the program's LF starts a new line
    screenReaderMode: true,
    cursorBlink: true,
    scrollback: 5000,
  });
  term.open(document.getElementById('terminal'));
  // For tests and for tools that read the page.
  window.vehicleDesignerTerminal = term;

  const download = document.getElementById('download');
  const again = document.getElementById('again');
  const state = document.getElementById('state');

  let line = ''; // the line being typed
  let delivered = []; // lines handed over and not yet read (Uint8Array or END_OF_INPUT)
  let waiting = null; // the read that waits for a line

  function deliver(item) {
    delivered.push(item);
    if (waiting !== null) {
      const resume = waiting;
      waiting = null;
      resume();
    }
  }

  term.onData((data) => {
    for (const ch of data) {
      if (ch === '\r' || ch === '\n') {
        term.write('\r\n');
        deliver(encoder.encode(line + '\n'));
        line = '';
      } else if (ch === '\x7f' || ch === '\b') {
        if (line.length > 0) {
          line = line.slice(0, -1);
          term.write('\b \b');
        }
      } else if (ch === '\x04') {
        // Ctrl-D: at the start of a line the end of input, otherwise the
        // line so far without a line end.
        deliver(line === '' ? END_OF_INPUT : encoder.encode(line));
        line = '';
      } else if (ch >= ' ' || ch === '\t' || ch === '\f') {
        line += ch;
        term.write(ch);
      }
    }
  });

  // One read takes at most one line, as from a terminal.
  function take(module, pointer, size) {
    const item = delivered.shift();
    if (item === END_OF_INPUT) return 0;
    const count = Math.min(size, item.length);
    module.HEAPU8.set(item.subarray(0, count), pointer);
    if (count < item.length) delivered.unshift(item.subarray(count));
    return count;
  }

  let current = null; // the module of the run in progress

  function read(fd, pointer, size) {
    const module = current;
    if (delivered.length > 0) return take(module, pointer, size);
    return new Promise((resolve) => {
      waiting = () => resolve(take(module, pointer, size));
    });
  }

  function write(fd, pointer, size) {
    term.write(current.HEAPU8.slice(pointer, pointer + size));
    return size;
  }

  async function run() {
    download.hidden = true;
    again.hidden = true;
    state.textContent = 'Running.';
    line = '';
    delivered = [];
    waiting = null;
    const module = await createVehicleDesigner({
      vdRead: read,
      vdWrite: write,
      vdIsRegularFile: () => false,
      print: () => {},
      printErr: () => {},
    });
    current = module;
    term.focus();
    const status = await module.ccall('vd_run', 'number', [], [], { async: true });
    // The terminal draws what it is given a little later: the end is shown
    // once the run's last screen and diagnostic are on it.
    await new Promise((resolve) => term.write('', resolve));
    let saved = null;
    try {
      saved = module.FS.readFile('VEHICLE.TXT');
    } catch (e) {
      saved = null;
    }
    if (status === 0 && saved !== null) {
      if (download.href) URL.revokeObjectURL(download.href);
      download.href = URL.createObjectURL(new Blob([saved], { type: 'text/plain' }));
      download.hidden = false;
    }
    state.textContent = status === 0 ? 'The design is saved.' : 'The run has ended.';
    again.hidden = false;
  }

  again.addEventListener('click', () => {
    run();
  });
  run();
})();

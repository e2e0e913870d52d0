// The page's terminal: xterm.js with the line discipline of a Unix terminal
// in front of the program. Typed characters are echoed, Backspace edits the
// line, Enter hands the line over with its LF, and Ctrl-D at the start of a
// line ends the input. Lines typed before the program asks wait their turn.
//
// For touch, the numbered choices of the screen on show are also buttons,
// and an answer field under the terminal brings up the number keypad; both
// answer exactly as a line typed at the terminal. The terminal's size follows
// the screen: 80 x 25 where that fits, otherwise fewer columns and a smaller
// font, long lines wrapping.
//
// The program reaches its input and output through the functions described
// in web/streams.js.
'use strict';

(function () {
  const encoder = new TextEncoder();
  const END_OF_INPUT = null;
  const COLUMNS = 80;
  const ROWS = 25;
  const FONT = 15; // the terminal's usual font size, in CSS px
  const SMALLEST_FONT = 10;
  const LONGEST_LINE = 54; // the widest line any screen shows
  const FEWEST_ROWS = 8;
  const touch = window.matchMedia('(any-pointer: coarse)');

  const box = document.getElementById('terminal');
  const term = new Terminal({
    cols: COLUMNS,
    rows: ROWS,
    fontSize: FONT,
    convertEol: true, // the program's LF starts a new line
    screenReaderMode: true,
    cursorBlink: true,
    scrollback: 5000,
  });
  // For tests and for tools that read the page.
  window.vehicleDesignerTerminal = term;

  const download = document.getElementById('download');
  const again = document.getElementById('again');
  const state = document.getElementById('state');
  const choices = document.getElementById('choices');
  const answer = document.getElementById('answer');
  const field = document.getElementById('answer-text');
  const keyboard = document.getElementById('keyboard');
  const answerSide = document.getElementById('answer-side');

  // ---- The terminal's size ----

  // The width of a character and the height of a line of the terminal's
  // font, per CSS px of font size, as the open terminal measured them.
  let shape = null;
  function measure() {
    const screen = box.querySelector('.xterm-screen').getBoundingClientRect();
    shape = { width: screen.width / (COLUMNS * FONT), height: screen.height / (ROWS * FONT) };
  }

  function cssNumber(element, property) {
    return parseFloat(getComputedStyle(element).getPropertyValue(property)) || 0;
  }

  // The font as large as lets the widest line and 25 rows fit (within
  // bounds), then columns from the width available (80 at most) and rows from
  // the height. Lines longer than the columns wrap.
  function fit() {
    const body = document.body;
    const side = box.parentElement;
    const width = side.clientWidth - cssNumber(box, 'padding-left') - cssNumber(box, 'padding-right') - 2;
    // Under the terminal, on a touch screen, the answer field stays in view
    // (unless it is beside the terminal).
    const field = touch.matches && answer.getBoundingClientRect().top > box.getBoundingClientRect().top ?
      answer.offsetHeight + cssNumber(answer, 'margin-top') : 0;
    const height = window.innerHeight - (box.getBoundingClientRect().top + window.scrollY) -
      cssNumber(box, 'padding-top') - cssNumber(box, 'padding-bottom') - cssNumber(body, 'padding-bottom') - field - 2;
    const byWidth = width >= COLUMNS * shape.width * FONT ? FONT : width / (LONGEST_LINE * shape.width);
    const byHeight = height / (ROWS * shape.height);
    const size = Math.max(SMALLEST_FONT, Math.min(FONT, Math.floor(Math.min(byWidth, byHeight) * 2) / 2));
    const cols = Math.max(20, Math.min(COLUMNS, Math.floor(width / (shape.width * size))));
    const rows = Math.max(FEWEST_ROWS, Math.min(ROWS, Math.floor(height / (shape.height * size))));
    if (term.options.fontSize !== size) term.options.fontSize = size;
    if (term.cols !== cols || term.rows !== rows) term.resize(cols, rows);
    // The font's own metrics may differ a little from the probe's: never
    // wider than the page.
    const screen = box.querySelector('.xterm-screen');
    if (screen && screen.getBoundingClientRect().width > width + 1 && term.cols > 20) term.resize(term.cols - 1, term.rows);
    // Under the terminal, the answers are no wider than it.
    const under = answerSide.getBoundingClientRect().top >= box.getBoundingClientRect().bottom;
    answerSide.style.maxWidth = under ? box.offsetWidth + 'px' : '';
  }

  let fitting = 0;
  function refit() {
    cancelAnimationFrame(fitting);
    fitting = requestAnimationFrame(fit);
  }
  window.addEventListener('resize', refit);
  window.addEventListener('orientationchange', refit);
  touch.addEventListener('change', refit);

  // ---- The line discipline ----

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

  // What a key sends as an escape sequence (an arrow, a function key, Alt
  // with a key) is no part of an answer: the whole sequence is dropped.
  const ESCAPE = /\x1b(?:\[[0-?]*[ -\/]*[@-~]?|O.?|[^[O])?/g;

  function typed(data) {
    for (const ch of data.replace(ESCAPE, '')) {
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
  }
  term.onData(typed);
  // Tab and Shift+Tab leave the terminal for the page's controls.
  term.attachCustomKeyEventHandler((event) => event.key !== 'Tab');

  // Drops the line being typed, and its echo.
  function dropLine() {
    if (line === '') return;
    term.write('\b \b'.repeat(line.length));
    line = '';
  }

  // ---- The screen's choices as buttons ----

  const decoder = new TextDecoder();
  let screenText = ''; // what the program has written since its last read

  // Every line that starts with a number and a blank or a period is a
  // choice; so is a prompt that asks for a number to go on. The pause after
  // a refused save, which any number ends, has one choice: to continue.
  function choicesOf(text) {
    if (/(^|\n)Vehcile Not Saved: [^\n]*$/.test(text.trimEnd())) return [{ number: '0', words: 'Continue', bare: true }];
    const found = [];
    for (const row of text.split('\n')) {
      let match = /^\s*(\d+)\.? +(\S.*?)\s*$/.exec(row);
      if (!match) match = /^.*\bEnter (\d+) to (\S.*?):?\s*$/.exec(row);
      if (match) found.push({ number: match[1], words: match[2] });
    }
    return found;
  }

  // A button or the answer field answers exactly its text: a line half
  // typed at the terminal is dropped first. The answer's screen comes into
  // view.
  function answerWith(text) {
    dropLine();
    typed(text + '\r');
    term.scrollToBottom();
  }

  // A tap or click lands on a button only once it has been on show for a
  // moment (until then it is aria-disabled): the second tap of a double tap
  // does not answer the next screen. Enter or Space on a focused button
  // answers at once.
  const SETTLE = 350; // ms
  let offered = []; // the choices of the screen written last
  let focusNext = false; // an answer came from a focused control: the next screen takes the focus

  // Offers the choices for the program's `read`-th read (0: no read waits).
  function showChoices(list, read) {
    const hadFocus = choices.contains(document.activeElement);
    choices.replaceChildren();
    for (const choice of list) {
      const button = document.createElement('button');
      button.type = 'button';
      if (choice.bare) {
        button.textContent = choice.words;
      } else {
        const number = document.createElement('b');
        number.textContent = choice.number;
        button.append(number, ' ' + choice.words);
      }
      button.addEventListener('click', (event) => {
        // Only the read the button was offered for takes its answer.
        if (read === 0 || read !== asked || waiting === null) return;
        const byPointer = event.detail > 0;
        if (byPointer && button.getAttribute('aria-disabled') === 'true') return;
        focusNext = !byPointer && document.activeElement === button;
        answerWith(choice.number);
        // Clicked with a mouse, the terminal keeps the keyboard.
        if (byPointer && !touch.matches) term.focus();
      });
      if (read !== 0) {
        button.setAttribute('aria-disabled', 'true');
        setTimeout(() => button.removeAttribute('aria-disabled'), SETTLE);
      }
      choices.appendChild(button);
    }
    if (read === 0) return;
    if (hadFocus || focusNext) {
      if (choices.firstChild) choices.firstChild.focus();
      else if (answer.offsetParent !== null) field.focus();
      else term.focus();
    }
    focusNext = false;
  }

  // A tap on a button leaves the focus where it was, so the keypad stays
  // up (or down).
  function keepFocus(event) {
    if (event.pointerType !== 'mouse') event.preventDefault();
  }
  choices.addEventListener('pointerdown', keepFocus);

  // On a touch screen the terminal's own text area brings up no keyboard
  // (typing into it is unreliable on some phones); a tap on the terminal
  // goes to the answer field instead. A hardware keyboard still types at the
  // terminal.
  function touchTerminal() {
    if (term.textarea) term.textarea.inputMode = touch.matches ? 'none' : '';
  }
  touch.addEventListener('change', touchTerminal);
  box.addEventListener('click', () => {
    if (touch.matches) setTimeout(() => field.focus());
  });

  answer.addEventListener('submit', (event) => {
    event.preventDefault();
    const text = field.value.replace(/[\r\n]/g, '');
    field.value = '';
    focusNext = false;
    answerWith(text);
  });
  answer.querySelector('button[type=submit]').addEventListener('pointerdown', keepFocus);
  keyboard.addEventListener('pointerdown', keepFocus);
  keyboard.addEventListener('click', () => {
    const full = field.inputMode === 'numeric';
    field.inputMode = full ? 'text' : 'numeric';
    keyboard.setAttribute('aria-pressed', String(full));
    keyboard.textContent = full ? '123' : 'ABC';
    field.blur();
    field.focus();
  });

  // ---- The program's streams ----

  // One read takes at most one line, as from a terminal.
  function take(module, pointer, size) {
    screenText = '';
    showChoices([], 0);
    const item = delivered.shift();
    if (item === END_OF_INPUT) return 0;
    const count = Math.min(size, item.length);
    module.HEAPU8.set(item.subarray(0, count), pointer);
    if (count < item.length) delivered.unshift(item.subarray(count));
    return count;
  }

  let current = null; // the module of the run in progress
  // For tests: how many times the program has waited for an answer, and how
  // many bytes it had written by then.
  let asked = 0;
  let written = 0;
  let focused = false; // whether the run has put the focus on the terminal

  function read(fd, pointer, size) {
    const module = current;
    // A read with nothing new on the screen (after a blank line the program
    // skips) answers the same screen: its choices stay.
    if (screenText !== '') offered = choicesOf(screenText);
    if (delivered.length > 0) return take(module, pointer, size);
    const choicesNow = offered;
    flush();
    return new Promise((resolve) => {
      waiting = () => resolve(take(module, pointer, size));
      // Once the screen is drawn, its choices are offered.
      term.write('', () => {
        if (waiting === null) return;
        showChoices(choicesNow, asked + 1);
        // On a touch screen the keypad comes up when the player asks for it.
        if (!focused && !touch.matches) term.focus();
        focused = true;
        box.dataset.written = String(written);
        box.dataset.asked = String(++asked);
      });
    });
  }

  // What the program writes goes to the terminal in one piece once the
  // program stops to wait (or ends).
  let pending = [];
  function flush() {
    if (pending.length === 0) return;
    const all = new Uint8Array(pending.reduce((sum, bytes) => sum + bytes.length, 0));
    let at = 0;
    for (const bytes of pending) {
      all.set(bytes, at);
      at += bytes.length;
    }
    pending = [];
    term.write(all);
  }

  function write(fd, pointer, size) {
    const bytes = current.HEAPU8.slice(pointer, pointer + size);
    written += size;
    screenText += decoder.decode(bytes, { stream: true });
    if (pending.length === 0) queueMicrotask(flush);
    pending.push(bytes);
    return size;
  }

  // Each run is a new instance of the program that web/unpack.js compiled.
  function instantiate(imports, ready) {
    const compiled = window.vehicleDesignerProgram;
    ready(new WebAssembly.Instance(compiled, imports), compiled);
    return {};
  }

  // Starts a run. The program is instantiated at once, so the run goes as
  // far as its first read there and then.
  function run() {
    download.hidden = true;
    again.hidden = true;
    answer.hidden = false;
    state.textContent = 'Running.';
    line = '';
    delivered = [];
    waiting = null;
    screenText = '';
    written = 0;
    pending = [];
    focused = false;
    offered = [];
    focusNext = false;
    const module = {
      vdRead: read,
      vdWrite: write,
      vdIsRegularFile: () => false,
      print: () => {},
      printErr: () => {},
      instantiateWasm: instantiate,
    };
    const ready = createVehicleDesigner(module);
    const begin = () => {
      current = module;
      return module.ccall('vd_run', 'number', [], [], { async: true }).then((status) => end(module, status));
    };
    return module.calledRun ? begin() : ready.then(begin);
  }

  async function end(module, status) {
    flush();
    // An answer from a focused button leaves the focus with the controls.
    const keyboardAnswer = focusNext;
    focusNext = false;
    showChoices([], 0);
    // The terminal draws what it is given a little later: the end is shown
    // once the run's last screen and diagnostic are on it.
    await new Promise((resolve) => term.write('', resolve));
    const size = module._vd_saved_size();
    if (status === 0 && size >= 0) {
      const start = module._vd_saved_design();
      const saved = module.HEAPU8.slice(start, start + size);
      if (download.href) URL.revokeObjectURL(download.href);
      download.href = URL.createObjectURL(new Blob([saved], { type: 'text/plain' }));
      download.hidden = false;
    }
    state.textContent = status === 0 ? 'The design is saved.' : 'The run has ended.';
    // Nothing reads an answer now.
    answer.hidden = true;
    again.hidden = false;
    if (keyboardAnswer) (download.hidden ? again : download).focus();
  }

  again.addEventListener('click', () => {
    run();
  });
  term.open(box);
  touchTerminal();
  measure();
  fit();
  run();

  // Installed from the site, the page keeps itself for offline use.
  if ('serviceWorker' in navigator && document.querySelector('link[rel="manifest"]') &&
      /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
})();

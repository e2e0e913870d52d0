// The page's transcript: what the program writes, shown as text that
// scrolls, with one input at the prompt. The transcript holds exactly the
// bytes the program wrote, and each line typed, as a terminal echoes it.
//
// A run of blank lines that would push a whole 25-row screen away is a
// screen clear: the next screen starts at the top of the view. A numbered
// line of the screen on show is itself a button that answers its number, and
// so is a prompt that holds one number; a prompt with no colon at its end
// (the pause after a refused save) is a button that goes on. A line of
// blanks leaves the program at the same prompt: its buttons stay live.
//
// The program reaches its input and output through the functions described
// in web/streams.js.
'use strict';

(function () {
  // What the program answers to the first screen's choices that it refuses,
  // by number: build_page.js fills it in from the program's own output.
  const REFUSED = /*PROGRAM_TEXTS*/{ screen: '', answers: {} };
  const CLEAR = 24; // blank lines that scroll a 25-row screen away
  const SETTLE = 350; // ms a choice is on show before a tap answers it
  const END_OF_INPUT = null;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const touch = window.matchMedia('(pointer: coarse)');

  const log = document.getElementById('log');
  const download = document.getElementById('download');
  const again = document.getElementById('again');
  const state = document.getElementById('state');
  // The store of runs and designs (web/keep.js), if it is there: nothing it
  // does or throws stops a run.
  const keep = window.vdKeep || null;
  function tell(name, ...args) {
    try {
      return keep && keep[name](...args);
    } catch {
      return null;
    }
  }

  // The input at the prompt, and on a touch screen its key to the full
  // keyboard (for a minus sign or a based number).
  const entry = document.createElement('span');
  entry.id = 'entry';
  const field = document.createElement('input');
  Object.assign(field, { type: 'text', id: 'answer', autocomplete: 'off', spellcheck: false, inputMode: 'numeric' });
  field.setAttribute('enterkeyhint', 'send');
  field.setAttribute('autocapitalize', 'off');
  field.setAttribute('autocorrect', 'off');
  const keys = document.createElement('input');
  Object.assign(keys, { type: 'button', id: 'keys', value: 'ABC' });
  keys.setAttribute('aria-label', 'Full keyboard');
  keys.setAttribute('aria-pressed', 'false');
  entry.append(field, keys);

  // ---- The transcript ----

  let screen = null; // the screen being written: its element and its text since the clear
  let line = null; // the line being written (no line end yet), or null
  let choices = null; // the block of choice lines being written, or null
  let blanks = 0; // blank lines not yet placed
  let opened = false; // whether this stop's output started a new screen
  let live = []; // the buttons of this stop

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function newScreen(clear) {
    screen = { node: element('div', 'screen'), text: '' };
    if (clear) screen.node.append(element('div', 'clear', clear));
    log.append(screen.node);
    choices = null;
    opened = true;
  }

  const CHOICE = /^\s*(\d+)\.? +\S/;
  const BLANK = /^[ \t]*\n?$/; // what the program skips while it waits for a number

  function button(text, number, bare) {
    const node = element('button', bare ? 'choice bare' : 'choice');
    const words = element('span', 't');
    const at = bare ? -1 : text.indexOf(number);
    if (at >= 0) words.append(text.slice(0, at), element('span', 'n', number), text.slice(at + number.length));
    else words.textContent = text;
    node.append(words);
    node.type = 'button';
    node.dataset.number = number;
    live.push(node);
    return node;
  }

  // Places the blank lines seen so far: a screen clear, or a gap.
  function placeBlanks(beforeChoice) {
    if (blanks === 0) return;
    const text = '\n'.repeat(blanks);
    blanks = 0;
    if (text.length >= CLEAR || screen === null) return newScreen(text);
    screen.text += text;
    if (!beforeChoice) choices = null;
    (choices || screen.node).append(element('div', 'gap', text));
  }

  // One whole line of output, its line end included.
  function wholeLine(text) {
    if (line !== null) {
      line.append(text);
      screen.text += text;
      line = null;
      return;
    }
    if (text === '\n') {
      blanks += 1;
      return;
    }
    const choice = CHOICE.exec(text);
    placeBlanks(choice !== null);
    if (screen === null) newScreen('');
    screen.text += text;
    const node = element('div', choice ? 'line pick' : 'line');
    if (choice) {
      node.append(button(text.slice(0, -1), choice[1], false), element('span', 'nl', '\n'));
      if (choices === null) {
        choices = element('div', 'choices');
        screen.node.append(choices);
      }
      choices.append(node);
      return;
    }
    choices = null;
    node.textContent = text;
    screen.node.append(node);
  }

  // What the program wrote up to a stop, in the transcript.
  function show(text) {
    let at = 0;
    while (at < text.length) {
      const end = text.indexOf('\n', at);
      if (end < 0) {
        placeBlanks(false);
        if (screen === null) newScreen('');
        if (line === null) {
          line = element('div', 'line');
          screen.node.append(line);
          choices = null;
        }
        line.append(text.slice(at));
        screen.text += text.slice(at);
        return;
      }
      wholeLine(text.slice(at, end + 1));
      at = end + 1;
    }
  }

  let echoed = null; // the open line that holds typed text, which is no prompt of the program's

  // A line the player sent, echoed where the input was.
  function echo(text) {
    entry.remove();
    show(text);
    echoed = text.endsWith('\n') ? null : line;
  }

  // ---- The answers ----

  let offeredFor = 0; // the stop whose buttons are live
  let focusNext = false; // an answer came from a focused control: the next screen takes the focus
  let fromField = false; // the last answer was typed: on a phone the keypad stays for a screen with no choices

  // At a stop: the prompt's own buttons, the input at the prompt, the
  // screen fitted to the window and in view.
  function offer() {
    placeBlanks(false);
    if (screen === null) newScreen('');
    if (line === null) {
      line = element('div', 'line');
      screen.node.append(line);
    }
    const prompt = line.textContent;
    const stop = ++asked;
    // After a line of blanks the program waits on at the same prompt: its
    // buttons stay as they are.
    const still = offeredFor !== 0;
    if (!still) {
      offeredFor = stop;
      const numbers = prompt.match(/\d+/g);
      const words = prompt.replace(/:?\s*$/, '');
      if (line === echoed) {
        // Typed text ended by Ctrl-D: the program reads on at the same prompt.
      } else if (numbers !== null && numbers.length === 1) {
        line.replaceChildren(button(words, numbers[0], false), prompt.slice(words.length));
        line.firstChild.classList.add('bare');
      } else if (live.length === 0 && prompt.trim() !== '' && !/:\s*$/.test(prompt)) {
        line.replaceChildren(button(prompt, '0', true));
      }
      if (screen.text.replace(/^\n+/, '') === REFUSED.screen) {
        for (const node of live) {
          const said = REFUSED.answers[node.dataset.number];
          if (said) node.firstChild.dataset.answer = said;
        }
      }
      for (const node of live) node.setAttribute('aria-disabled', 'true');
      const fromKey = focusNext;
      // Once the screen has settled its choices take taps and keys, and a
      // choice answered from the keyboard hands the focus on to this one's first.
      setTimeout(() => {
        if (offeredFor !== stop) return;
        for (const node of live) node.removeAttribute('aria-disabled');
        const lost = document.activeElement === null || document.activeElement === document.body || document.activeElement.disabled;
        if (fromKey && live.length > 0 && lost) live[0].focus();
      }, SETTLE);
      if (line !== echoed) field.setAttribute('aria-label', words || 'Answer');
    }
    line.append(entry);
    fit();
    // The screen from its top, unless its prompt would be out of view.
    if (opened) window.scrollTo(0, screen.node.offsetTop);
    if (line.getBoundingClientRect().bottom > window.innerHeight || line.getBoundingClientRect().top < 0) {
      line.scrollIntoView({ block: 'end' });
    }
    opened = false;
    if (focusNext && live.length > 0) {
      // The focus waits for the screen to settle.
    } else if (!touch.matches || (fromField && live.length === 0)) field.focus({ preventScroll: true });
    focusNext = false;
    fromField = false;
    log.dataset.written = String(written);
    log.dataset.asked = String(stop);
  }

  // Ends this stop's buttons, once an answer is on its way.
  function closeOffer() {
    offeredFor = 0;
    for (const node of live) {
      node.disabled = true;
      node.removeAttribute('aria-disabled');
    }
    live = [];
  }

  // The screen on show within the window's height, if it can be: first its
  // blank lines shrink, then its choices take columns.
  function fit() {
    if (screen === null) return;
    const node = screen.node;
    const room = window.innerHeight;
    delete node.dataset.fit;
    const tall = () => (line || node).getBoundingClientRect().bottom - node.getBoundingClientRect().top > room;
    for (let level = 1; level <= 5 && tall(); ++level) node.dataset.fit = String(level);
  }
  window.addEventListener('resize', () => {
    if (offeredFor !== 0) fit();
  });

  function answer(text, fromKey) {
    if (waiting === null) return;
    focusNext = fromKey;
    send(encoder.encode(text + '\n'), text + '\n');
  }

  // A control not live yet says so when it is tapped or pressed.
  function early(node) {
    node.classList.remove('early');
    void node.offsetWidth;
    node.classList.add('early');
  }

  log.addEventListener('click', (event) => {
    const node = event.target.closest('.choice');
    if (node === null || node.disabled || !live.includes(node)) return;
    if (node.getAttribute('aria-disabled') === 'true') return early(node);
    if (touch.matches) field.blur();
    answer(node.dataset.number, event.detail === 0 && document.activeElement === node);
  });
  // A key held down answers once.
  document.addEventListener('keydown', (event) => {
    if (event.repeat && event.target !== field && (event.key === 'Enter' || event.key === ' ')) event.preventDefault();
  });

  field.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      const text = field.value;
      field.value = '';
      answer(text, false);
      fromField = true;
    } else if (event.key.toLowerCase() === 'd' && event.ctrlKey && !event.altKey && !event.metaKey) {
      // Ctrl-D: at the start of a line the end of input, otherwise the line
      // so far without a line end.
      event.preventDefault();
      const text = field.value;
      field.value = '';
      send(text === '' ? END_OF_INPUT : encoder.encode(text), text);
    }
  });
  // Several lines pasted at once go one by one, each in its turn.
  field.addEventListener('paste', (event) => {
    const text = (event.clipboardData && event.clipboardData.getData('text')) || '';
    if (!/[\r\n]/.test(text)) return;
    event.preventDefault();
    // In place of the selection, or at the cursor (a text input's value
    // holds no line ends, so the lines are split here).
    const rest = field.value.slice(field.selectionEnd);
    const lines = (field.value.slice(0, field.selectionStart) + text).split(/\r\n|\r|\n/);
    const last = lines.pop();
    field.value = last + rest;
    field.setSelectionRange(last.length, last.length);
    for (const one of lines) send(encoder.encode(one + '\n'), one + '\n');
  });
  keys.addEventListener('pointerdown', (event) => event.preventDefault());
  keys.addEventListener('click', () => {
    const full = field.inputMode === 'numeric';
    field.inputMode = full ? 'text' : 'numeric';
    keys.setAttribute('aria-pressed', String(full));
    keys.value = full ? '123' : 'ABC';
    field.blur();
    field.focus();
  });

  // ---- The program's streams ----

  let delivered = []; // lines sent and not yet read (Uint8Array or END_OF_INPUT)
  let replay = []; // the lines of a kept run, each delivered at its prompt
  let waiting = null; // the read that waits for a line
  let current = null; // the module of the run in progress
  let pending = ''; // what the program wrote since it last stopped
  // For tests: how many times the program has waited for an answer, and how
  // many bytes it had written by then.
  let asked = 0;
  let written = 0;

  // A line goes to the program in its turn, echoed at once.
  function send(item, text, replayed) {
    if (!replayed) tell('sent', item === END_OF_INPUT ? null : text);
    if (!(BLANK.test(text) && echoed === null)) closeOffer();
    echo(text);
    delivered.push(item);
    if (waiting !== null) {
      const resume = waiting;
      waiting = null;
      resume();
    }
  }

  // One read takes at most one line, as from a terminal.
  function take(module, pointer, size) {
    const item = delivered.shift();
    if (item === END_OF_INPUT) return 0;
    const count = Math.min(size, item.length);
    module.HEAPU8.set(item.subarray(0, count), pointer);
    if (count < item.length) delivered.unshift(item.subarray(count));
    return count;
  }

  function flush() {
    show(pending);
    pending = '';
  }

  function read(fd, pointer, size) {
    const module = current;
    flush();
    if (delivered.length > 0) return take(module, pointer, size);
    if (replay.length > 0) {
      // A line of the kept run, answered at its prompt.
      offer();
      send(encoder.encode(replay[0]), replay.shift(), true);
      return take(module, pointer, size);
    }
    return new Promise((resolve) => {
      waiting = () => resolve(take(module, pointer, size));
      offer();
      tell('stop', screen.text, /Choose Option:\s*$/.test(screen.text));
    });
  }

  function write(fd, pointer, size) {
    written += size;
    pending += decoder.decode(current.HEAPU8.subarray(pointer, pointer + size), { stream: true });
    return size;
  }

  // Each run is a new instance of the program that web/unpack.js compiled.
  function instantiate(imports, ready) {
    const compiled = window.vehicleDesignerProgram;
    ready(new WebAssembly.Instance(compiled, imports), compiled);
    return {};
  }

  // Starts a run. The program is instantiated at once, so the run goes as
  // far as its first read there and then: the first screen is there at the
  // first paint.
  function run(fresh) {
    download.hidden = true;
    again.hidden = true;
    state.textContent = 'Running.';
    log.replaceChildren();
    screen = line = choices = null;
    blanks = 0;
    live = [];
    delivered = [];
    waiting = null;
    pending = '';
    written = 0;
    asked = 0;
    echoed = null;
    focusNext = false;
    replay = tell('begin', fresh === true) || [];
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

  function end(module, status) {
    flush();
    placeBlanks(false);
    const fromKey = focusNext;
    closeOffer();
    entry.remove();
    const size = module._vd_saved_size();
    const start = module._vd_saved_design();
    tell('ended', status, status === 0 && size >= 0 ? module.HEAPU8.slice(start, start + size) : null);
    state.textContent = status === 0 && size >= 0 ? 'The design is saved.' : 'The run has ended.';
    again.hidden = false;
    document.getElementById('controls').scrollIntoView({ block: 'nearest' });
    // The end's controls settle as a screen's choices do: the second tap of
    // a double tap on the last choice is not a download.
    const controls = [download, again];
    for (const node of controls) node.setAttribute('aria-disabled', 'true');
    const ended = ++runs;
    setTimeout(() => {
      if (ended !== runs) return;
      for (const node of controls) node.removeAttribute('aria-disabled');
      if (fromKey || document.activeElement === document.body || document.activeElement === null) {
        (download.hidden ? again : download).focus({ preventScroll: true });
      }
    }, SETTLE);
  }

  let runs = 0; // the runs ended so far
  for (const node of [download, again]) {
    node.addEventListener('click', (event) => {
      if (node.getAttribute('aria-disabled') !== 'true') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      early(node);
    });
  }
  again.addEventListener('click', () => {
    run(true);
  });
  run();

  // Installed from the site, the page keeps itself for offline use.
  if ('serviceWorker' in navigator && document.querySelector('link[rel="manifest"]') &&
      /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
})();

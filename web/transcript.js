// The page's transcript: what the program writes, shown as text that
// scrolls, with one input at the prompt. The transcript holds exactly the
// bytes the program wrote, and each line typed, as a terminal echoes it.
//
// A run of blank lines that would push a whole 25-row screen away is a
// screen clear: the next screen starts at the top of the view. What the
// program wrote after the last answer and before the clear (a check's
// problems, "INVALID OPTION") is shown again at the top of the new screen
// (just above its prompt, on a screen taller than the window) until the
// next answer, outside the transcript's text. A numbered line of
// the screen on show is itself a button that answers its number, and so is a
// prompt that holds one number; a prompt with no colon at its end (the pause
// after a refused save) is a button that goes on. A line of blanks leaves
// the program at the same prompt: its buttons stay live. Earlier screens
// stay in view but leave the accessibility tree.
//
// "Undo answer" takes the last answer back: the answers before it are
// played into a new run, as a reload plays the kept ones, so the screen is
// again as it was shown before that answer, and the transcript holds what
// the program wrote for those answers alone. An answer is what was sent
// while the program waited at one stop: one line typed, or several sent on
// one line or pasted at once, and a line ended by Ctrl-D with no line end
// goes with what ends it. It is offered while the run waits after its
// first answer, and at an end that saved nothing (a mistyped answer, the
// end of input), where it goes back to the screen that answer was given
// at; never after a save.
//
// The program reaches its input and output through the functions described
// in web/streams.js. The store of runs and designs (web/keep.js, when the
// page has it) hears of each run's start, each line the player sends, each
// stop and the run's end, and may play lines of its own into a new run.
'use strict';

(function () {
  // What the program answers to the first screen's choices that it refuses,
  // by number, the shape of a choice line (web/choice_line.js) and what a
  // prompt and a wait are (web/prompt_rules.js): build_page.js fills them in.
  const REFUSED = /*PROGRAM_TEXTS*/{ screen: '', answers: {} };
  const CHOICE = /*CHOICE_LINE*/null;
  const PROMPT = /*PROMPT_RULES*/null;
  const TITLE = /^(=+)([^=\n]*[^=\s][^=\n]*)(=+)\n$/; // a screen's title: its words within rows of =
  const RULE = /^=+\n$/;
  const { BLANK, CLEAR } = PROMPT;
  const SETTLE = 350; // ms a choice is on show before a tap answers it
  const END_OF_INPUT = null;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const touch = window.matchMedia('(pointer: coarse)');

  const log = document.getElementById('log');
  const again = document.getElementById('again');
  const undoer = document.getElementById('undo');
  const state = document.getElementById('state');
  const controls = state.parentNode; // the row under the transcript: the design so far's key, the state, Undo answer, Start again
  // A reload, an update of the page or a new run opens at the top, or at
  // the screen on show, never where an earlier page was scrolled to.
  history.scrollRestoration = 'manual';
  // The store of runs and designs (web/keep.js), if it is there: nothing it
  // does or throws stops a run, and what it throws is reported.
  const keep = window.vdKeep || null;
  function tell(name, ...args) {
    try {
      return keep && keep[name](...args);
    } catch (e) {
      if (typeof reportError === 'function') reportError(e);
      else console.error(e);
      return null;
    }
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function unheard(text) {
    const node = element('span', '', text);
    node.setAttribute('aria-hidden', 'true');
    return node;
  }

  // The input at the prompt; on a touch screen its key to the full keyboard
  // (for a minus sign or a based number) and one that sends, as not every
  // number pad has a key for it.
  const entry = element('span');
  entry.id = 'entry';
  const field = element('input');
  Object.assign(field, { type: 'text', id: 'answer', autocomplete: 'off', spellcheck: false, inputMode: 'numeric' });
  field.setAttribute('enterkeyhint', 'send');
  field.setAttribute('autocapitalize', 'off');
  field.setAttribute('autocorrect', 'off');
  const keys = element('input');
  Object.assign(keys, { type: 'button', id: 'keys', value: 'ABC' });
  keys.setAttribute('aria-label', 'Full keyboard');
  keys.setAttribute('aria-pressed', 'false');
  const sender = element('input');
  Object.assign(sender, { type: 'button', id: 'send', value: 'Send' });
  entry.append(field, keys, sender);

  // ---- The transcript ----

  const shown = {
    reset() {
      this.screen = null; // the screen being written: its element and its text since the clear
      this.line = null; // the line being written (no line end yet), or null
      this.choices = null; // the block of choice lines being written, or null
      this.blanks = 0; // blank lines not yet placed
      this.opened = false; // whether this stop's output started a new screen
      this.echoed = null; // the open line that holds typed text, which is no prompt of the program's
      this.said = ''; // what the program wrote since it last read, on the screen being written
      this.note = null; // what it wrote before the clear, at the top of the screen on show
    },
  };

  function add(text) {
    shown.screen.text += text;
    shown.said += text;
  }

  function newScreen(clear) {
    const was = shown.screen;
    if (was !== null) was.node.setAttribute('aria-hidden', 'true');
    const node = element('div', 'screen');
    shown.screen = { node, text: '' };
    if (clear) node.append(element('div', 'clear', clear));
    if (was !== null && shown.said.trim() !== '') {
      // The note's text is in a shadow tree: seen and heard, and no part
      // of the transcript's text.
      shown.note = element('div', 'said');
      shown.note.setAttribute('role', 'note');
      const rows = shown.note.attachShadow({ mode: 'open' });
      for (const row of shown.said.match(/.*\n|.+$/g)) rows.append(element('div', '', row));
      node.append(shown.note);
    }
    shown.said = '';
    log.append(node);
    shown.choices = null;
    shown.opened = true;
  }

  function button(text, number) {
    const node = element('button', 'choice');
    const words = element('span', 't');
    const at = text.indexOf(number);
    if (at >= 0) words.append(text.slice(0, at), element('span', 'n', number), text.slice(at + number.length));
    else words.textContent = text;
    node.append(words);
    node.type = 'button';
    node.dataset.number = number;
    offer.live.push(node);
    return node;
  }

  // Places the blank lines seen so far: a screen clear, or a gap.
  function placeBlanks(beforeChoice) {
    if (shown.blanks === 0) return;
    const text = '\n'.repeat(shown.blanks);
    shown.blanks = 0;
    if (text.length >= CLEAR || shown.screen === null) return newScreen(text);
    add(text);
    if (!beforeChoice) shown.choices = null;
    (shown.choices || shown.screen.node).append(element('div', 'gap', text));
  }

  // One whole line of output, its line end included. A title is a heading
  // named by its words, and a row of = is not read out.
  function wholeLine(text) {
    if (shown.line !== null) {
      shown.line.append(text);
      add(text);
      shown.line = null;
      return;
    }
    if (text === '\n') {
      shown.blanks += 1;
      return;
    }
    const choice = CHOICE.exec(text);
    placeBlanks(choice !== null);
    if (shown.screen === null) newScreen('');
    add(text);
    const title = TITLE.exec(text);
    const node = element(title ? 'h2' : 'div', choice ? 'line pick' : 'line');
    if (choice) {
      node.append(button(text.slice(0, -1), choice[1]), element('span', 'nl', '\n'));
      if (shown.choices === null) {
        shown.choices = element('div', 'choices');
        shown.screen.node.append(shown.choices);
      }
      shown.choices.append(node);
      return;
    }
    shown.choices = null;
    if (title) node.append(unheard(title[1]), title[2], unheard(title[3]), '\n');
    else node.textContent = text;
    const long = /\S{13,}/.exec(text);
    if (RULE.test(text)) node.setAttribute('aria-hidden', 'true');
    else if (!title && long) {
      // A word too long for a row of a narrow window (a mobility's name) is
      // set no larger than lets it stand whole.
      const word = element('span', 'long', long[0]);
      word.style.setProperty('--word', String(long[0].length));
      node.replaceChildren(text.slice(0, long.index), word, text.slice(long.index + long[0].length));
    }
    shown.screen.node.append(node);
  }

  // What the program wrote, or a line typed, in the transcript.
  function show(text) {
    let at = 0;
    while (at < text.length) {
      const end = text.indexOf('\n', at);
      if (end < 0) {
        placeBlanks(false);
        if (shown.screen === null) newScreen('');
        if (shown.line === null) {
          shown.line = element('div', 'line');
          shown.screen.node.append(shown.line);
          shown.choices = null;
        }
        shown.line.append(text.slice(at));
        add(text.slice(at));
        return;
      }
      wholeLine(text.slice(at, end + 1));
      at = end + 1;
    }
  }

  // A line the player sent, echoed where the input was.
  function echo(text) {
    entry.remove();
    show(text);
    shown.echoed = text.endsWith('\n') ? null : shown.line;
  }

  // ---- The answers ----

  const offer = {
    reset() {
      this.stop = 0; // the stop whose buttons are live, or 0
      this.live = []; // the buttons of this stop
      this.menu = false; // whether this stop is the main menu's
      this.focusNext = false; // an answer came from a focused control: the next screen takes the focus
    },
  };

  // The line the program waits on, with the prompt's own button once per
  // wait: a prompt that holds one number is itself one, and the pause after
  // a refused save has one beside it that goes on, and says why; the choices
  // the program refuses are marked with its answer. A stop answered from
  // the store is drawn so too, its buttons spent at once.
  function promptAt() {
    placeBlanks(false);
    if (shown.screen === null) newScreen('');
    let line = shown.line;
    if (line === null) {
      line = shown.line = element('div', 'line');
      shown.screen.node.append(line);
    }
    const prompt = line.textContent;
    const words = PROMPT.wordsOf(prompt);
    const number = PROMPT.numberOf(prompt);
    // After a line of blanks the program waits on at the same prompt, and
    // typed text ended by Ctrl-D is no prompt: nothing changes.
    if (offer.stop !== 0 || line === shown.echoed) return line;
    if (number !== null) {
      line.replaceChildren(button(words, number), prompt.slice(words.length));
      line.firstChild.classList.add('bare');
    } else if (PROMPT.isPause(prompt, offer.live.length)) {
      const go = element('input', 'go');
      Object.assign(go, { type: 'button', value: 'Continue' });
      go.dataset.number = '0';
      go.setAttribute('aria-describedby', 'refusal');
      line.replaceChildren(element('span', '', prompt), go);
      line.firstChild.id = 'refusal';
      offer.live.push(go);
    }
    if (shown.screen.text.replace(/^\n+/, '') === REFUSED.screen) {
      for (const node of offer.live) {
        const said = REFUSED.answers[node.dataset.number];
        if (said) node.firstChild.dataset.answer = said;
      }
    }
    field.setAttribute('aria-label', words || 'Answer');
    return line;
  }

  // At a stop: the prompt's own buttons, the input at the prompt, the
  // screen fitted to the window and in view.
  function offerAt() {
    const line = promptAt();
    const stop = ++streams.asked;
    const live = offer.live;
    if (offer.stop === 0) {
      offer.stop = stop;
      offer.menu = /^Choose Option:/.test(line.textContent);
      const fromKey = offer.focusNext;
      // A choice answered from the keyboard hands the focus on to this
      // screen's first.
      settle(live, () => offer.stop === stop, () => {
        const now = document.activeElement;
        if (fromKey && live.length > 0 && (now === null || now === document.body || now.disabled)) live[0].focus();
      });
    }
    line.append(entry);
    fit();
    // The screen from its top, unless its prompt would be out of view; a
    // run's first screen from the page's top, with what the page says above it.
    if (shown.opened) window.scrollTo(0, first() ? 0 : shown.screen.node.offsetTop);
    promptInView();
    shown.opened = false;
    // A screen with no choices takes the input's focus, where the browser
    // lets it bring up the keypad; a focused choice hands it on once the
    // screen has settled.
    if (!(offer.focusNext && live.length > 0) && (!touch.matches || live.length === 0)) field.focus({ preventScroll: true });
    offer.focusNext = false;
    log.dataset.written = String(streams.written);
    log.dataset.asked = String(stop);
    undoer.classList.toggle('idle', streams.answers.length === 0);
    tell('stop', shown.screen.text, offer.menu);
  }

  // Ends this stop's buttons, once an answer is on its way: they stay in
  // view, and leave the accessibility tree.
  function closeOffer() {
    offer.stop = 0;
    for (const node of offer.live) {
      node.disabled = true;
      node.removeAttribute('aria-disabled');
      node.setAttribute('aria-hidden', 'true');
      if (node.classList.contains('go')) {
        node.previousSibling.removeAttribute('id');
        node.remove();
      }
    }
    offer.live = [];
    if (shown.note !== null) shown.note.remove();
    shown.note = null;
  }

  // The screen on show within the window's height, with the row of controls
  // under it, if it can be: first its blank lines shrink, then its choices
  // take columns, as many as leave every choice on as few rows as it has in
  // one column (so no word of it is broken, at a hyphen either). A
  // screen still taller than the window is marked tall, and keeps one column
  // where columns cannot bring its choices and prompt into view together.
  function fit() {
    const node = shown.screen && shown.screen.node;
    if (!node) return;
    const from = (top) => (shown.line || node).getBoundingClientRect().bottom - top.getBoundingClientRect().top;
    const height = () => from(node);
    const room = window.innerHeight - controls.offsetHeight;
    delete node.dataset.fit;
    node.classList.remove('tall');
    const choices = [...node.querySelectorAll('.choices .choice')];
    const heightOf = (b) => b.firstChild.getBoundingClientRect().height;
    const alone = choices.map(heightOf);
    const cramped = () => choices.some((b, k) => heightOf(b) > alone[k] + 1 || b.scrollWidth > b.parentNode.clientWidth);
    for (let level = 1; level <= 5 && height() > room; ++level) {
      node.dataset.fit = String(level);
      if (cramped()) {
        node.dataset.fit = String(level - 1);
        break;
      }
    }
    const tall = height() > window.innerHeight;
    node.classList.toggle('tall', tall);
    // Columns that leave choices out of view with the prompt only make it harder to read.
    if (tall && node.dataset.fit > 2 && from(node.querySelector('.choices') || node) > window.innerHeight) node.dataset.fit = '2';
  }
  // The prompt in view; then the screen from its top, and the row of
  // controls under it where that leaves the screen's top in view. A note of
  // the store's above the transcript (the designer updated, a link that
  // opens no design) stays in view with the first screen: its prompt
  // follows only where both fit.
  const first = () => shown.screen.node === log.firstElementChild;
  function promptInView() {
    const line = entry.parentNode;
    if (!line) return;
    // A pixel to spare, so that a fraction of one leaves nothing just out of view.
    const below = (node) => Math.ceil(node.getBoundingClientRect().bottom) + 1 - window.innerHeight;
    const top = (first() ? document.body : shown.screen.node).getBoundingClientRect().top;
    let by = Math.max(below(line), Math.min(Math.max(below(controls), 0), top));
    const note = log.previousElementSibling;
    if (first() && note.matches('[role=status]')) by = Math.min(by, Math.floor(note.getBoundingClientRect().top));
    if (by) window.scrollBy(0, by);
  }
  // A rotation or a zoom fits the screen on show afresh, its prompt in view.
  window.addEventListener('resize', () => {
    if (offer.stop === 0) return;
    fit();
    promptInView();
  });

  function answer(text, fromKey) {
    if (streams.waiting === null) return;
    offer.focusNext = fromKey;
    deliver(encoder.encode(text + '\n'), text + '\n');
  }

  // What is typed goes at Enter, or at the input's own Send.
  function sendField() {
    const text = field.value;
    field.value = '';
    answer(text, false);
  }

  // Buttons just come up take no tap or key until they have been on show a
  // moment (the second tap of a double tap, a second press of Enter); then,
  // if they are still the ones on offer, `then` runs.
  function settle(nodes, still, then) {
    for (const node of nodes) node.setAttribute('aria-disabled', 'true');
    setTimeout(() => {
      if (!still()) return;
      for (const node of nodes) node.removeAttribute('aria-disabled');
      then();
    }, SETTLE);
  }

  // A control not live yet says so when it is tapped or pressed.
  function early(node) {
    node.classList.remove('early');
    node.getBoundingClientRect(); // a layout, so that the flash starts again
    node.classList.add('early');
  }

  log.addEventListener('click', (event) => {
    const node = event.target.closest('[data-number]');
    if (node === null || node.disabled || !offer.live.includes(node)) return;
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
      sendField();
    } else if (event.key.toLowerCase() === 'd' && event.ctrlKey && !event.altKey && !event.metaKey) {
      // Ctrl-D: at the start of a line the end of input, otherwise the line
      // so far without a line end.
      event.preventDefault();
      const text = field.value;
      field.value = '';
      deliver(text === '' ? END_OF_INPUT : encoder.encode(text), text);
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
    for (const one of lines) deliver(encoder.encode(one + '\n'), one + '\n');
  });
  // The input's keys leave the keypad up.
  for (const node of [keys, sender]) node.addEventListener('pointerdown', (event) => event.preventDefault());
  keys.addEventListener('click', () => {
    const full = field.inputMode === 'numeric';
    field.inputMode = full ? 'text' : 'numeric';
    keys.setAttribute('aria-pressed', String(full));
    keys.value = full ? '123' : 'ABC';
    field.blur();
    field.focus();
  });
  sender.addEventListener('click', sendField);

  // ---- The program's streams ----

  const streams = {
    reset() {
      this.delivered = []; // lines sent and not yet read (Uint8Array or END_OF_INPUT)
      this.replay = []; // lines from the store, one for each of the run's first reads
      this.retold = false; // whether the store hears of the replayed lines, as of an undo's
      this.answers = []; // the answers so far, one for each stop that had one
      this.since = null; // what was sent since the last stop, if anything
      this.waiting = null; // the read that waits for a line
      this.pending = ''; // what the program wrote since it last stopped
      // For tests: how many times the program has waited for an answer (a
      // kept line answering one of them), and how many bytes it had written
      // by then.
      this.asked = 0;
      this.written = 0;
    },
  };

  // A line goes to the program in its turn, echoed at once.
  function deliver(item, text, replayed) {
    if (!(BLANK.test(text) && shown.echoed === null)) closeOffer();
    echo(text);
    if (!replayed) tell('sent', item === END_OF_INPUT ? null : text);
    streams.since = (streams.since || '') + text;
    streams.delivered.push(item);
    if (streams.waiting !== null) {
      const resume = streams.waiting;
      streams.waiting = null;
      resume();
    }
  }

  // One read takes at most one line, as from a terminal.
  function take(pointer, size, module) {
    const count = PROMPT.feed(streams.delivered, pointer, size, module);
    return count === null ? 0 : count;
  }

  // What was sent since the last stop, one answer.
  function answered() {
    if (streams.since === null) return;
    PROMPT.join(streams.answers, streams.since);
    streams.since = null;
  }

  function flush() {
    shown.said = '';
    show(streams.pending);
    streams.pending = '';
  }

  function read(fd, pointer, size, module) {
    flush();
    if (streams.delivered.length === 0) answered();
    if (streams.delivered.length === 0 && streams.replay.length > 0) {
      // The stop as it was when played, its input at the prompt, answered
      // by the kept line, and counted; the store hears nothing of it, but
      // for an undo's, which it keeps in the place of the run undone.
      promptAt().append(entry);
      fit();
      ++streams.asked;
      if (streams.retold) tell('stop', shown.screen.text, false);
      // Lines sent at once go to the program one by one, as when they were
      // pasted: so it reads each in its turn, and writes as it did then.
      for (const line of streams.replay.shift().match(/[^\n]*\n|[^\n]+$/g) || []) {
        deliver(encoder.encode(line), line, !streams.retold);
      }
    }
    if (streams.delivered.length > 0) return take(pointer, size, module);
    return new Promise((resolve) => {
      streams.waiting = () => resolve(take(pointer, size, module));
      offerAt();
    });
  }

  function write(fd, pointer, size, module) {
    streams.written += size;
    streams.pending += decoder.decode(module.HEAPU8.subarray(pointer, pointer + size), { stream: true });
    return size;
  }

  // Starts a run, after the lines the store gives back, if any, or those of
  // an undo. The first screen is there at the first paint.
  function run(fresh, undone) {
    again.hidden = true;
    undoer.hidden = false;
    undoer.classList.add('idle');
    state.textContent = 'Running.';
    log.replaceChildren();
    delete log.dataset.asked;
    delete log.dataset.written;
    shown.reset();
    offer.reset();
    streams.reset();
    const lines = tell('begin', fresh || undone !== undefined, undone !== undefined);
    if (undone !== undefined) {
      streams.replay = undone;
      streams.retold = true;
    } else if (Array.isArray(lines)) streams.replay = lines.filter((text) => typeof text === 'string');
    const started = window.vehicleDesignerRun(read, write);
    return started.status.then((status) => end(started.module, status));
  }

  function end(module, status) {
    flush();
    placeBlanks(false);
    const fromKey = offer.focusNext;
    closeOffer();
    entry.remove();
    const size = module._vd_saved_size();
    const start = size >= 0 ? module._vd_saved_design() : 0;
    const saved = status === 0 && size >= 0 ? module.HEAPU8.slice(start, start + size) : null;
    state.textContent = saved !== null ? 'The design is saved.' : 'The run has ended.';
    again.hidden = false;
    // Nothing is saved twice: an end that saved offers no undo.
    answered();
    undoer.hidden = size >= 0 || streams.answers.length === 0;
    undoer.classList.remove('idle');
    // The card's buttons, if the store shows the saved design, and Start
    // again settle as a screen's choices do: the second tap of a double tap
    // on the last choice is neither a new run nor a download. The focus goes
    // to the first of them.
    const card = tell('ended', status, saved);
    ending = [...(Array.isArray(card) ? card.filter((node) => node instanceof HTMLElement) : []), again];
    if (!undoer.hidden) ending.push(undoer);
    controls.scrollIntoView({ block: 'nearest' });
    const waiting = ending;
    settle(waiting, () => waiting === ending, () => {
      if (fromKey || document.activeElement === document.body || document.activeElement === null) {
        waiting[0].focus({ preventScroll: true });
      }
    });
  }

  let ending = []; // the end's controls
  document.addEventListener('click', (event) => {
    const node = event.target.closest?.('[aria-disabled=true]');
    if (!node || !ending.includes(node)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    early(node);
  }, true);
  again.addEventListener('click', () => {
    ending = [];
    run(true);
  });
  // Only while the program waits, or once it has ended: never in the midst
  // of its work on an answer.
  undoer.addEventListener('click', () => {
    if (undoer.classList.contains('idle') || (streams.waiting === null && again.hidden)) return;
    answered();
    ending = [];
    run(true, streams.answers.slice(0, -1));
  });
  // The store may play lines of its own into a new run, as an undo does,
  // at the same moments: true if it began.
  if (keep) {
    keep.restart = (lines) => {
      if (streams.waiting === null && again.hidden) return false;
      ending = [];
      run(true, lines);
      return true;
    };
  }
  run(false);

  // Installed from the site, the page keeps itself for offline use.
  if ('serviceWorker' in navigator && document.querySelector('link[rel="manifest"]') &&
      /^https?:$/.test(location.protocol)) {
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
})();

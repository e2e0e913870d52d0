// What the page keeps on the device, and what it shows beside the transcript.
//
// The run in progress: the lines delivered so far, kept at each wait for
// input and replayed into the next run when the page opens again (a reload,
// a back swipe, a closed tab), so the player is back at the same screen. Only
// a run that waits is kept: one that has ended is never replayed, and a kept
// run of another build of the program is dropped.
//
// The design so far: at each stop on the main menu the lines so far, then 9,
// go into a second run that is never shown and whose input ends there; its
// summary screen is what the panel shows.
//
// The saved designs: every VEHICLE.TXT saved here, its bytes as the program
// wrote them, listed under "Saved designs"; the one just saved is also shown
// as a card. Two tabs share the list: it is read afresh before each change,
// and a change in another tab redraws it here.
//
// Storage may be refused or full, or hold what it cannot read: the page then
// plays on with what it holds in memory, says once that designs are not kept
// on this device, and replaces what it could not read.
//
// transcript.js calls window.vdKeep: begin(fresh) as a run starts (the lines
// to deliver first), sent(text) for each line the player delivers (null for
// the end of input), stop(screen, isMenu) at each wait for input, and
// ended(status, saved) as the run ends (the card's buttons, if it shows one).
'use strict';

(function () {
  const BUILD = /*PROGRAM_BUILD*/'';
  const RUN = 'vd-run';
  const DESIGNS = 'vd-designs';
  const LINE = /[^\n]*\n/g;
  const encoder = new TextEncoder();
  const [panel, open, lines, heard, card, sheet, section, list, compared, said, undo, printAll, controls] =
    ['design-so-far', 'so-far-open', 'so-far', 'so-far-said', 'card', 'card-sheet', 'designs', 'design-list', 'compared',
     'keep-said', 'keep-undo', 'print-all', 'controls'].map((id) => document.getElementById(id));

  // ---- Storage ----

  let refused = false; // storage failed once: designs live in memory from then on
  let memory = [];
  function refuse() {
    if (refused) return;
    refused = true;
    say('Designs are not kept on this device.');
  }
  // What is kept under key, or null: storage that throws is refused, text
  // that is no JSON is as good as nothing.
  function load(key) {
    try {
      return JSON.parse(localStorage.getItem(key));
    } catch (e) {
      if (!(e instanceof SyntaxError)) refuse();
      return null;
    }
  }
  function store(key, value) {
    try {
      if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, JSON.stringify(value));
      return true;
    } catch {
      refuse();
      return false;
    }
  }

  // A design is its number in the list and its file's bytes, one character
  // each. What was last read or written is also in memory, for when storage
  // fails.
  function designs() {
    const kept = refused ? memory : load(DESIGNS);
    if (!refused) {
      memory = (Array.isArray(kept) ? kept : []).filter((d) => d && Number.isInteger(d.n) && typeof d.b === 'string' &&
        /^===VEHICLE STATS====$/m.test(d.b) && /^POINTS: *-?\d+$/m.test(d.b));
    }
    return memory;
  }
  function keepDesigns(all) {
    memory = all;
    store(DESIGNS, all);
    draw();
  }
  const rows = (design) => design.b.split('\n').filter((text) => /^(Size|Armour|Engine|Mobility|POINTS):/.test(text));
  const fileName = (design) => 'VEHICLE-' + ((design.b.match(/^POINTS: *(-?\d+)/m) || [0, 'no'])[1]) + '-points-design-' + design.n + '.txt';

  // ---- What is said, and the designs' actions ----

  let undone = null; // the design the undo brings back
  function say(text, design) {
    said.textContent = text;
    undone = design || null;
    undo.hidden = !design;
    section.hidden = false;
  }

  function act(what, design, node) {
    const bytes = new Blob([Uint8Array.from(design.b, (c) => c.charCodeAt(0))], { type: 'text/plain' });
    const name = fileName(design);
    if (what === 'Download') {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(bytes);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    } else if (what === 'Copy') {
      Promise.resolve().then(() => navigator.clipboard.writeText(design.b)).then(() => say('Copied.'), () => say('Not copied.'));
    } else if (what === 'Share') {
      const files = [new File([bytes], name, { type: 'text/plain' })];
      navigator.share(navigator.canShare && navigator.canShare({ files }) ? { files } : { title: name, text: design.b }).catch(() => {});
    } else if (what === 'Print') {
      window.print();
    } else if (what === 'Show') {
      if (!shown.delete(design.n)) shown.add(design.n);
      node.setAttribute('aria-pressed', shown.has(design.n));
      compare(designs());
    } else {
      say('Design ' + design.n + ' removed.', design);
      keepDesigns(designs().filter((d) => d.n !== design.n));
      undo.focus();
    }
  }

  undo.addEventListener('click', () => {
    const back = undone;
    if (back === null) return;
    const all = [...designs().filter((d) => d.n !== back.n), back].sort((a, b) => a.n - b.n);
    keepDesigns(all);
    say('Design ' + back.n + ' is back.');
    list.children[all.indexOf(back)].querySelector('button').focus();
  });

  // ---- The list ----

  const shown = new Set(); // the designs whose sheets are on show, side by side
  function element(tag, text, attributes) {
    const node = document.createElement(tag);
    if (text) node.textContent = text;
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    return node;
  }
  // The buttons of a design.
  function actions(design, names) {
    const group = element('div', '', { role: 'group', 'aria-label': 'Design ' + design.n });
    for (const what of names) {
      if (what === 'Share' && !navigator.share) continue;
      const node = element('button', what, { type: 'button' });
      if (what === 'Show') node.setAttribute('aria-pressed', shown.has(design.n));
      node.addEventListener('click', () => act(what, design, node));
      group.append(node);
    }
    return group;
  }
  function compare(all) {
    compared.replaceChildren(...all.filter((d) => shown.has(d.n)).map((design) => {
      const sheet = element('figure');
      sheet.append(element('figcaption', 'Design ' + design.n), element('pre', design.b));
      return sheet;
    }));
  }
  function draw() {
    const all = designs();
    list.replaceChildren(...all.map((design) => {
      const item = element('li');
      item.append(element('b', 'Design ' + design.n), ' ');
      for (const text of rows(design)) item.append(element('span', text), ' ');
      item.append(actions(design, ['Show', 'Download', 'Copy', 'Share', 'Remove']));
      return item;
    }));
    compare(all);
    section.hidden = all.length === 0 && !said.textContent;
    printAll.hidden = all.length === 0;
  }

  let cardDesign = null;
  const root = document.documentElement.classList;
  printAll.addEventListener('click', () => {
    root.add('print-list');
    window.print();
  });
  window.addEventListener('afterprint', () => root.remove('print-list'));
  window.addEventListener('storage', draw);

  // ---- The design so far ----

  // The program's summary of the lines given so far: a second run, never
  // shown, whose input is those lines, then 9, then its end. Its screen is
  // what it wrote after its last screen clear, up to its next wait.
  let asking = 0;
  function summarise(typed) {
    const ask = ++asking;
    const input = (typed + '9\n').match(LINE).map((text) => encoder.encode(text));
    const decoder = new TextDecoder();
    let out = '';
    let screen = null;
    const read = (fd, pointer, size, module) => {
      const next = input.shift();
      if (next === undefined) {
        if (screen === null) screen = out;
        return 0;
      }
      module.HEAPU8.set(next.subarray(0, size), pointer);
      if (next.length > size) input.unshift(next.subarray(size));
      return Math.min(size, next.length);
    };
    const write = (fd, pointer, size, module) => {
      if (fd === 1) out += decoder.decode(module.HEAPU8.subarray(pointer, pointer + size), { stream: true });
      return size;
    };
    window.vehicleDesignerRun(read, write).status.then(() => {
      if (ask === asking) showSummary(screen === null ? out : screen);
    }).catch(() => {});
  }

  // The summary's lines between its banner and its prompt. Its key gives the
  // points and how many problems the summary lists, and says so once when
  // that changes.
  function showSummary(screen) {
    const found = screen.split(/\n{24,}/).pop().split('\n');
    found.pop();
    const summary = found.filter((text) => text.trim() !== '' && !/^=+[^=]*=+$/.test(text));
    if (lines.textContent !== summary.join('')) lines.replaceChildren(...summary.map((text) => element('div', text)));
    const points = summary.findIndex((text) => /^POINTS:/.test(text));
    const problems = points - summary.indexOf('Problems') - 1 - summary.includes('NONE');
    const key = (summary[points] || summary[summary.length - 1] || '') +
      (problems > 0 ? ' · ' + problems + (problems > 1 ? ' problems' : ' problem') : '');
    if (open.textContent !== key) heard.textContent = open.textContent = key;
    panel.hidden = false;
  }
  open.addEventListener('click', () => {
    open.setAttribute('aria-expanded', open.getAttribute('aria-expanded') !== 'true');
    lines.scrollIntoView({ block: 'nearest' });
  });

  // ---- The run ----

  // The lines delivered so far, each string those delivered at one stop (a
  // paste delivers several), or null once the run cannot be replayed; and
  // those delivered since the last stop.
  let typed = [];
  let since = '';
  let kept = ''; // what was last kept of them
  let ended = false;

  // At the end, the end's controls and the card in view; again after a
  // rotation.
  function endInView() {
    if (ended) controls.scrollIntoView({ block: 'nearest' });
  }
  window.matchMedia('(orientation: portrait)').addEventListener('change', endInView);

  function keepRun(lines) {
    const run = lines && lines.length ? { build: BUILD, lines } : null;
    const text = JSON.stringify(run);
    if (text === kept) return;
    kept = text;
    // A run that could not be kept must not come back older than it is:
    // taking it away works even in full storage.
    if (!store(RUN, run)) store(RUN, null);
  }

  window.vdKeep = {
    begin(fresh) {
      ended = false;
      card.hidden = true;
      panel.hidden = true;
      ++asking;
      const run = fresh ? null : load(RUN);
      const lines = run && run.build === BUILD && Array.isArray(run.lines) ? run.lines : [];
      typed = lines.every((text) => typeof text === 'string' && text.endsWith('\n')) ? lines : [];
      since = '';
      kept = null;
      keepRun(typed);
      return typed.slice();
    },
    sent(text) {
      if (typed === null) return;
      if (text === null) {
        typed = null;
        keepRun(null);
      } else since += text;
    },
    stop(screen, isMenu) {
      if (typed === null) return;
      // A line ended by Ctrl-D with no line end goes with the next.
      const last = typed.length - 1;
      if (last >= 0 && !typed[last].endsWith('\n')) typed[last] += since;
      else if (since) typed.push(since);
      since = '';
      const whole = typed.join('');
      keepRun(whole.endsWith('\n') ? typed : typed.slice(0, -1));
      if (isMenu && /(^|\n)$/.test(whole)) summarise(whole);
    },
    ended(status, saved) {
      ended = true;
      typed = null;
      keepRun(null);
      panel.hidden = true;
      ++asking;
      if (saved) {
        const all = designs();
        cardDesign = { n: all.reduce((most, d) => Math.max(most, d.n), 0) + 1, b: String.fromCharCode(...saved) };
        keepDesigns([...all, cardDesign]);
        navigator.storage?.persist?.().catch(() => {});
        sheet.textContent = cardDesign.b;
        card.lastChild.replaceWith(actions(cardDesign, ['Copy', 'Share', 'Download', 'Print']));
        card.hidden = false;
      }
      requestAnimationFrame(endInView);
      return saved ? [...card.lastChild.children] : [];
    },
  };

  // What is kept, listed; storage refused outright says so at once.
  draw();
})();

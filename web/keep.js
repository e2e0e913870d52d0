// What the page keeps on the device, and what it shows beside the transcript.
//
// The run in progress: the lines delivered so far, kept at each wait for
// input and replayed into the next run when the page opens again, so the
// player is back at the same screen. Each tab keeps its own run (a reload or
// a back swipe brings back that tab's run); a page opened afresh brings back
// the run last left unfinished in any tab. A run that saved its design is
// never replayed; one that ended without a save (a mistyped answer, the end
// of input) comes back at the screen before its last answer, saying so
// once; and a kept run of another build of the program is dropped, saying so.
//
// The design so far: at each stop on the main menu the lines so far, then 9,
// go into a second run that is never shown and whose input ends there; its
// summary screen is what the panel shows.
//
// The saved designs: every VEHICLE.TXT saved here, its bytes as the program
// wrote them, listed under "Saved designs"; the one just saved is also shown
// as a card. They live in IndexedDB, each under a number that the database
// never gives again, every change one transaction, so that designs saved in
// several tabs at once are all kept; the other tabs hear of each change.
// Designs that an earlier build kept in localStorage are moved there, each
// under a number of its own.
//
// Storage may be refused or full, or hold what it cannot read: the page then
// plays on with what it holds in memory, says once that designs are not kept
// on this device (and on the card, that the design should be downloaded),
// and replaces what it could not read.
//
// Each kept design may have a name and a count (how many of it the force
// takes); the list has a points limit and says the force's total. A design
// travels as a link whose fragment holds its answers: opening one plays
// them into a new run, which stops at the main menu with the design in the
// panel and saves nothing by itself; the run it replaces is kept apart, to
// go back to. Every design goes out in one export file, and comes
// back from it or from any design file the program wrote, each checked by
// the program: its answers replayed into a hidden run, which must save that
// very file.
//
// transcript.js calls window.vdKeep: begin(fresh, undoing) as a run starts
// (the lines to deliver first), sent(text) for each line the player delivers
// (null for the end of input), stop(screen, isMenu) at each wait for input,
// and ended(status, saved) as the run ends (the card's buttons, if it shows
// one); and gives it restart(lines), which plays lines into a new run as an
// undo does.
'use strict';

(function () {
  const BUILD = /*PROGRAM_BUILD*/'';
  const NAMES = /*PROGRAM_NAMES*/{ engines: [], mobilities: [] };
  const travel = window.vdDesigns;
  const LIMIT = 'vd-limit'; // the force's points limit, in localStorage
  const LARGEST_IMPORT = 1 << 20; // bytes: a larger file holds no designs the page wrote
  const RUN = 'vd-run'; // this tab's run in sessionStorage; the last one left unfinished in localStorage
  const LEGACY = 'vd-designs'; // the list as earlier builds kept it, in localStorage
  const TYPED = 'vd-typed'; // names and counts typed and not yet in the database, in localStorage
  // What a prompt is, how a line reaches the program and joins the answers
  // kept (web/prompt_rules.js): build_page.js fills it in.
  const PROMPT = /*PROMPT_RULES*/null;
  const { CLEAR } = PROMPT; // blank lines that scroll a 25-row screen away
  const MOST = 1e9; // the largest number a design is kept under as it was
  const LINE = /[^\n]*\n/g;
  const encoder = new TextEncoder();
  const [panel, open, lines, spoken, card, sheet, section, list, compared, said, undo, printAll, controls, log,
    cardName, limitField, forceTotal, exporter, importer, limitSaid, unkeptSaid] =
    ['design-so-far', 'so-far-open', 'so-far', 'so-far-said', 'card', 'card-sheet', 'designs', 'design-list', 'compared',
     'keep-said', 'keep-undo', 'print-all', 'controls', 'log', 'card-name', 'points-limit', 'force-total', 'export',
     'import', 'limit-said', 'keep-unkept'].map((id) => document.getElementById(id));

  // ---- The design file ----

  const isDesign = (bytes) => typeof bytes === 'string' && travel.looksLikeDesign(bytes);
  const rows = (design) => travel.statLines(design.b);
  const entryOf = (design) => ({ n: design.n, name: design.name || '', count: design.count || 0, file: design.b });
  // The card's design is named in the list.
  const fileName = (design) => (design.n ? travel.fileName(entryOf(store.memory.find((d) => d.n === design.n) || design))
    : 'VEHICLE-' + travel.points(design.b) + '-points.txt');
  const titleOf = (design) => travel.title(entryOf(design));
  const fileBytes = (design) => Uint8Array.from(design.b, (c) => c.charCodeAt(0));

  function element(tag, text, attributes) {
    const node = document.createElement(tag);
    if (text) node.textContent = text;
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    return node;
  }

  // ---- The store ----

  const store = {
    reset() {
      this.refused = false; // storage failed once: designs live in memory from then on
      this.db = null; // a promise of the open database
      this.memory = []; // the designs as last read or written, in order of their numbers
      this.next = 1; // the next number, in memory
      this.busy = 0; // changes and reads under way
    },
  };
  store.reset();

  function refuse() {
    if (store.refused) return;
    store.refused = true;
    unkeptSaid.textContent = 'Designs are not kept on this device.';
    section.hidden = false;
    if (!card.hidden && cardKept.design) cardKept.unkept();
  }

  // What localStorage or sessionStorage keeps under key: undefined if
  // nothing (or storage throws), null if what it holds is no JSON. They keep
  // runs, the tab's name and the points limit; the designs are the
  // database's, which one full or refused area does not stop.
  function read(area, key) {
    try {
      const text = window[area].getItem(key);
      return text === null ? undefined : JSON.parse(text);
    } catch (e) {
      return e instanceof SyntaxError ? null : undefined;
    }
  }
  // Keeps value under key (undefined takes it away); false if storage refused.
  function write(area, key, value) {
    try {
      if (value === undefined) window[area].removeItem(key);
      else window[area].setItem(key, JSON.stringify(value));
      return true;
    } catch {
      return false;
    }
  }

  function database() {
    if (store.db === null) {
      store.db = new Promise((resolve, reject) => {
        const request = indexedDB.open('vehicle-designer', 1);
        request.onupgradeneeded = () => {
          request.result.createObjectStore('designs', { keyPath: 'n', autoIncrement: true });
          request.result.createObjectStore('moved');
        };
        request.onsuccess = () => {
          // Another page that needs the database at a newer version is not
          // kept waiting: this one lets it go, and opens it again when asked.
          request.result.onversionchange = () => {
            request.result.close();
            store.db = null;
          };
          resolve(request.result);
        };
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('the database is held at another version'));
      });
    }
    return store.db;
  }

  // One transaction: `change` makes its requests on the designs and on what
  // was moved from localStorage, and may give the transaction's result;
  // resolves with it once committed.
  async function transaction(mode, change) {
    const db = await database();
    return new Promise((resolve, reject) => {
      const done = db.transaction(['designs', 'moved'], mode);
      let result;
      done.oncomplete = () => resolve(result);
      done.onabort = () => reject(done.error || new Error('not kept'));
      try {
        change(done.objectStore('designs'), done.objectStore('moved'), (value) => {
          result = value;
        });
      } catch (e) {
        done.abort();
        reject(e);
      }
    });
  }
  // A request's result to `then`; what that throws takes the whole
  // transaction back.
  const request = (made, then) => {
    made.onsuccess = () => {
      try {
        then(made.result);
      } catch {
        made.transaction.abort();
      }
    };
  };

  // The designs an earlier build kept in localStorage, each a design file;
  // and that list's text, or null.
  function legacy() {
    const kept = read('localStorage', LEGACY);
    if (kept === undefined) return { designs: [], text: null };
    const designs = Array.isArray(kept) ? kept.filter((d) => d && isDesign(d.b)) : [];
    return { designs, text: JSON.stringify(kept) };
  }
  // Those designs under numbers of their own: each keeps its number if it
  // is a sound one not taken, otherwise takes the next free one.
  function mended(designs, taken, next) {
    const numbers = new Set(taken);
    let free = Math.max(next, ...taken.map((n) => n + 1), ...designs.map((d) => Number.isSafeInteger(d.n) && d.n <= MOST ? d.n + 1 : 1));
    return designs.map((d) => {
      const sound = Number.isSafeInteger(d.n) && d.n >= 1 && d.n <= MOST && !numbers.has(d.n);
      const n = sound ? d.n : free++;
      numbers.add(n);
      return { n, b: d.b };
    });
  }

  // One change of the list (none: the list read afresh), kept, then the list
  // drawn afresh and the other tabs told; in memory once storage has failed.
  // Resolves with what the change gave.
  async function change(inDatabase, inMemory) {
    ++store.busy;
    section.setAttribute('aria-busy', 'true');
    let result;
    try {
      if (!store.refused) {
        try {
          if (inDatabase) result = await transaction('readwrite', inDatabase);
          const moved = await fetchDesigns();
          if (tabs && (inDatabase || moved)) tabs.postMessage('changed');
          return result;
        } catch {
          refuse();
        }
      }
      result = inMemory();
      store.memory.sort((a, b) => a.n - b.n);
      return result;
    } finally {
      if (--store.busy === 0) section.setAttribute('aria-busy', 'false');
      draw();
    }
  }

  // The designs as kept, with any an earlier build left in localStorage
  // moved in first; whether any were.
  async function fetchDesigns() {
    const old = legacy();
    const any = old.text !== null;
    if (any) {
      await transaction('readwrite', (designs, moved) => request(moved.get(LEGACY), (text) => {
        if (text === old.text) return;
        request(designs.getAllKeys(), (taken) => {
          for (const d of mended(old.designs, taken, 1)) designs.add(d);
          moved.put(old.text, LEGACY);
        });
      }));
      write('localStorage', LEGACY, undefined);
    }
    store.memory = await transaction('readonly', (designs, moved, give) => request(designs.getAll(), give));
    store.next = Math.max(store.next, ...store.memory.map((d) => d.n + 1));
    return any;
  }
  // The list read afresh (at the start, and when another tab changed it).
  const refresh = () => change(null, () => {
    if (store.memory.length === 0) store.memory = mended(legacy().designs, [], store.next);
    store.next = Math.max(store.next, ...store.memory.map((d) => d.n + 1));
  });

  const saveDesign = (b) => change((designs, moved, give) => request(designs.add({ b }), give), () => {
    store.memory.push({ n: store.next, b });
    return store.next++;
  });
  // Several designs, each { b, name, count }, kept at once.
  const saveDesigns = (all) => change((designs) => {
    for (const design of all) designs.add(design);
  }, () => {
    for (const design of all) store.memory.push({ ...design, n: store.next++ });
  });
  // A kept design's name or count changed.
  const updateDesign = (n, fields) => change((designs) => request(designs.get(n), (found) => {
    if (found) designs.put({ ...found, ...fields });
  }), () => {
    const found = store.memory.find((d) => d.n === n);
    if (found) Object.assign(found, fields);
  });
  const removeDesign = (n) => change((designs) => designs.delete(n), () => {
    store.memory = store.memory.filter((d) => d.n !== n);
  });
  // Brings a removed design back under its own number, which is never given
  // to another, so no other design is touched; true once it is there.
  const bringBack = (design) => change((designs, moved, give) => request(designs.getAllKeys(), (keys) => {
    if (!keys.includes(design.n)) designs.add(design);
    give(true);
  }), () => {
    if (!store.memory.some((d) => d.n === design.n)) store.memory.push(design);
    return true;
  });
  const numbers = () => store.memory.map((d) => d.n).join();

  const tabs = 'BroadcastChannel' in window ? new BroadcastChannel('vd-designs') : null;
  if (tabs) tabs.onmessage = () => refresh();
  // A tab of an earlier build changed its list: moved in.
  window.addEventListener('storage', (event) => event.key === LEGACY && event.newValue !== null && refresh());

  // ---- What is said, and the designs' actions ----

  const listed = {
    reset() {
      this.shown = new Set(); // the designs whose sheets are on show, side by side
      this.undo = null; // the design the undo brings back, and the list's numbers its removal left
      this.items = new Map(); // each listed design's item, by the design's number
    },
  };
  listed.reset();

  function say(text, back) {
    said.textContent = text;
    listed.undo = back || null;
    undo.hidden = !back;
    if (back) undo.setAttribute('aria-label', 'Undo remove ' + titleOf(back.design));
    section.hidden = false;
  }
  // A note beside the buttons of a design, where the player tapped: in the
  // group's own live region, which is there from the start, empty; one just
  // put in the document is filled in the next frame, so that it is heard.
  function note(group, text) {
    const node = group.querySelector('.note');
    const fill = () => {
      node.textContent = text;
      node.scrollIntoView({ block: 'nearest' });
    };
    if (node.fresh) requestAnimationFrame(fill);
    else fill();
  }
  function liveRegion() {
    const node = element('span', '', { class: 'note', 'aria-live': 'polite' });
    node.fresh = true;
    requestAnimationFrame(() => {
      node.fresh = false;
    });
    return node;
  }

  function act(what, design, node) {
    const group = node.parentNode;
    if (what === 'Download') {
      Promise.resolve(design.kept).then(() => {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([fileBytes(design)], { type: 'text/plain' }));
        link.download = fileName(design);
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      });
    } else if (what === 'Copy link') {
      Promise.resolve().then(() => navigator.clipboard.writeText(linkOf(design)))
        .then(() => note(group, 'Link copied.'), () => note(group, 'Link not copied.'));
    } else if (what === 'Share link') {
      Promise.resolve().then(() => navigator.share({ title: titleOf(design), url: linkOf(design) })).catch(() => {});
    } else if (what === 'Copy') {
      Promise.resolve().then(() => navigator.clipboard.writeText(design.b))
        .then(() => note(group, 'Copied.'), () => note(group, 'Not copied.'));
    } else if (what === 'Share') {
      const files = [new File([fileBytes(design)], fileName(design), { type: 'text/plain' })];
      navigator.share(navigator.canShare && navigator.canShare({ files }) ? { files } : { title: fileName(design), text: design.b })
        .catch(() => {});
    } else if (what === 'Print') {
      window.print();
    } else if (what === 'Show') {
      // The sheets go above the list: the tapped button stays where it was.
      const top = node.getBoundingClientRect().top;
      if (!listed.shown.delete(design.n)) listed.shown.add(design.n);
      node.setAttribute('aria-pressed', listed.shown.has(design.n));
      compare();
      window.scrollBy(0, node.getBoundingClientRect().top - top);
    } else {
      removeDesign(design.n).then(() => {
        say(titleOf(design) + ' removed.', { design: { n: design.n, b: design.b, name: design.name, count: design.count }, after: numbers() });
        undo.focus();
      });
    }
  }

  undo.addEventListener('click', () => {
    const back = listed.undo;
    if (back === null) return;
    say('');
    bringBack(back.design).then(() => {
      const { item } = listed.items.get(back.design.n);
      note(item.querySelector('[role=group]'), titleOf(back.design) + ' is back.');
      item.querySelector('button').focus();
    });
  });

  // ---- The list ----

  // The buttons of a design.
  function actions(design, names) {
    const group = element('div', '', { role: 'group', 'aria-label': design.n ? titleOf(design) : 'The saved design' });
    for (const what of names) {
      if (what.startsWith('Share') && !navigator.share) continue;
      const node = element('button', what, { type: 'button' });
      if (what === 'Show') node.setAttribute('aria-pressed', listed.shown.has(design.n));
      node.addEventListener('click', () => act(what, design, node));
      group.append(node);
    }
    group.append(liveRegion());
    return group;
  }
  function compare() {
    compared.replaceChildren(...store.memory.filter((d) => listed.shown.has(d.n)).map((design) => {
      const figure = element('figure');
      figure.append(element('figcaption', titleOf(design)), element('pre', design.b));
      return figure;
    }));
  }
  // A design's item in the list; `design` is the one object the page holds
  // for it, which the list keeps up to date (`drawItem`).
  function itemOf(design) {
    const item = element('li');
    // The name (dir="auto": isolated) stands apart from the lines beside it,
    // whatever direction its letters or controls set.
    const parts = { design, title: element('b', '', { dir: 'auto' }), count: element('span', '', { class: 'in-print' }), fields: fields(design),
      group: actions(design, ['Show', 'Download', 'Copy', 'Share', 'Copy link', 'Share link', 'Remove']) };
    item.append(parts.title, ' ');
    for (const text of rows(design)) item.append(element('span', text), ' ');
    item.append(parts.count, ' ', parts.fields.group, parts.group);
    return { item, parts };
  }
  // What changed of a design shown in `item`, as `fresh` now holds it; a
  // field the player is in is left as it is.
  function drawItem({ parts }, fresh) {
    const design = parts.design;
    if (fresh !== design) {
      for (const key of Object.keys(design)) delete design[key];
      Object.assign(design, fresh);
    }
    const title = titleOf(design);
    if (parts.title.textContent !== title) {
      parts.title.textContent = title;
      parts.group.setAttribute('aria-label', title);
    }
    parts.count.textContent = 'Count: ' + (design.count || 0);
    parts.count.hidden = !design.count;
    for (const [field, value] of [[parts.fields.name, design.name || ''], [parts.fields.count, String(design.count || 0)]]) {
      if (field !== document.activeElement && field.value !== value) field.value = value;
    }
    return design;
  }
  // The list as kept, each design's item drawn where it changed: added,
  // removed or brought up to date, the others left as they are, with the
  // focus, the caret and the notes in them.
  function draw() {
    const items = listed.items;
    const wanted = new Set(store.memory.map((d) => d.n));
    for (const [n, shown] of items) {
      if (!wanted.has(n)) {
        shown.item.remove();
        items.delete(n);
      }
    }
    let at = list.firstElementChild;
    store.memory = store.memory.map((fresh) => {
      Object.assign(fresh, typed.fields.get(fresh.n));
      let shown = items.get(fresh.n);
      if (!shown) items.set(fresh.n, shown = itemOf(fresh));
      if (shown.item === at) at = at.nextElementSibling;
      else list.insertBefore(shown.item, at);
      return drawItem(shown, fresh);
    });
    const all = store.memory;
    // Anything else that changed the list withdraws the undo; what was said
    // stays.
    if (listed.undo !== null && listed.undo.after !== numbers()) {
      listed.undo = null;
      undo.hidden = true;
    }
    compare();
    showTotal();
    showCardName();
    section.hidden = false;
    printAll.hidden = all.length === 0;
    exporter.hidden = all.length === 0;
  }

  function showCardName() {
    const kept = cardKept.design && store.memory.find((d) => d.n === cardKept.design.n);
    const name = kept ? travel.cleanName(kept.name) : '';
    if (cardName.textContent !== name) cardName.textContent = name;
    cardName.hidden = !name;
  }

  // Names and counts as typed: in memory at once, so that what is exported,
  // downloaded or printed is what is on screen, and a list read afresh meanwhile
  // does not take them back; kept a moment after the typing stops, when the
  // field is left, or when the page is put away.
  const typed = {
    reset() {
      this.fields = new Map(); // what was typed and is not yet kept, by the design's number
      this.timer = 0;
    },
  };
  typed.reset();
  // What is typed is also written at once where a page that goes away
  // before the database has it leaves it for the next page to keep.
  function leaveTyped(n, fields) {
    const left = read('localStorage', TYPED);
    const all = left && typeof left === 'object' ? left : {};
    if (fields) all[n] = fields;
    else delete all[n];
    write('localStorage', TYPED, Object.keys(all).length ? all : undefined);
  }
  function keepTyped() {
    clearTimeout(typed.timer);
    for (const [n, fields] of typed.fields) {
      updateDesign(n, fields).then(() => {
        if (typed.fields.get(n) !== fields) return;
        typed.fields.delete(n);
        leaveTyped(n, null);
      });
    }
  }
  function entered(design, fields) {
    Object.assign(design, fields);
    typed.fields.set(design.n, { ...typed.fields.get(design.n), ...fields });
    leaveTyped(design.n, typed.fields.get(design.n));
    const shown = listed.items.get(design.n);
    if (shown) drawItem(shown, design);
    showCardName();
    showTotal();
    clearTimeout(typed.timer);
    typed.timer = setTimeout(keepTyped, 500);
  }
  window.addEventListener('pagehide', keepTyped);
  document.addEventListener('visibilitychange', () => document.visibilityState === 'hidden' && keepTyped());

  // A kept design's name and count, each kept once changed; the total
  // follows the count as it is typed.
  function fields(design) {
    const group = element('div', '', { class: 'fields' });
    const name = element('input', '', { type: 'text', maxlength: '60', autocomplete: 'off' });
    name.value = design.name || '';
    name.addEventListener('input', () => entered(design, { name: travel.cleanName(name.value) }));
    name.addEventListener('change', keepTyped);
    const count = element('input', '', { type: 'number', min: '0', max: '99', step: '1', inputmode: 'numeric' });
    count.value = String(design.count || 0);
    const counted = () => Math.min(99, Math.max(0, Math.floor(Number(count.value)) || 0));
    count.addEventListener('input', () => entered(design, { count: counted() }));
    const countSaid = liveRegion();
    count.addEventListener('change', () => {
      const shown = count.value;
      count.value = String(counted());
      countSaid.textContent = shown.trim() !== '' && shown !== count.value ? 'A count is a whole number from 0 to 99: ' + count.value + ' kept.' : '';
      entered(design, { count: counted() });
      keepTyped();
    });
    const labelled = (text, field) => {
      const label = element('label', text + ' ');
      label.append(field);
      return label;
    };
    group.append(labelled('Name', name), labelled('Count', count), countSaid);
    return { group, name, count };
  }

  // ---- The force ----

  const force = {
    reset() {
      const kept = read('localStorage', LIMIT);
      this.limit = Number.isSafeInteger(kept) && kept >= 0 && kept <= Number(limitField.max) ? kept : null;
      limitField.value = this.limit === null ? '' : String(this.limit);
      limitSaid.textContent = '';
      limitField.removeAttribute('aria-invalid');
    },
  };
  force.reset();
  function setLimit(limit) {
    force.limit = limit;
    limitField.value = limit === null ? '' : String(limit);
    limitSaid.textContent = '';
    limitField.removeAttribute('aria-invalid');
    if (!store.refused) write('localStorage', LIMIT, limit === null ? undefined : limit);
    showTotal();
  }
  // What the player types is left as typed: a limit that is no whole number
  // from 0 up is said to be wrong beside the field, and the total keeps the
  // last good one.
  function typedLimit() {
    const good = limitField.validity.valid;
    limitSaid.textContent = good ? '' : 'Not a limit: a whole number of points from 0 to ' + limitField.max + '. The total keeps ' +
      (force.limit === null ? 'no limit' : force.limit) + '.';
    if (good) limitField.removeAttribute('aria-invalid');
    else limitField.setAttribute('aria-invalid', 'true');
    if (good) force.limit = limitField.value.trim() === '' ? null : Number(limitField.value);
    return good;
  }
  limitField.addEventListener('input', () => {
    typedLimit();
    showTotal();
  });
  limitField.addEventListener('change', () => {
    typedLimit();
    if (!store.refused) write('localStorage', LIMIT, force.limit === null ? undefined : force.limit);
    showTotal();
  });
  function showTotal() {
    const text = travel.total(store.memory.map(entryOf), force.limit);
    if (forceTotal.textContent !== text) forceTotal.textContent = text;
    forceTotal.classList.toggle('uncounted', force.limit === null && !store.memory.some((d) => d.count));
  }
  window.addEventListener('storage', (event) => event.key === LIMIT && force.reset() === undefined && showTotal());

  // ---- Links ----

  // The page's own address, with the design in its fragment.
  function linkOf(design) {
    const found = travel.readFile(design.b, NAMES);
    if (found.why) throw new Error('no link: ' + found.why);
    return location.href.replace(/[?#][^]*$/, '') + travel.fragment(found);
  }
  // The design the page was opened with, its fragment then taken away so
  // that a reload does not play it again: null if none. Its hash goes with
  // it, for what is said of it.
  function linked() {
    const hash = location.hash;
    const found = travel.readLink(hash, NAMES);
    if (found !== null) history.replaceState(history.state, '', location.href.replace(/#[^]*$/, ''));
    return found && { ...found, hash };
  }
  // A link opened in a tab already open on the page opens as a new page,
  // which keeps the run going there as the one before the link.
  window.addEventListener('hashchange', () => travel.readLink(location.hash, NAMES) !== null && location.reload());

  // ---- Export and import ----

  const today = () => {
    const now = new Date();
    return [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((k) => String(k).padStart(2, '0')).join('-');
  };
  function download(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }
  exporter.addEventListener('click', () => {
    const date = today();
    download('vehicle-designs-' + date + '.txt', travel.exportText(store.memory.map(entryOf), force.limit, date));
  });

  // A design file as the program would save it from its answers, or { why }.
  async function checked(file) {
    const design = travel.readFile(file, NAMES);
    if (design.why) return design;
    const saved = await hiddenRun(travel.answers(design) + '0\n');
    const why = saved === null ? 'the program saves no design from it' : travel.differs(file, saved);
    return why ? { why } : { b: saved };
  }
  // What one file holds, read (travel.readImport), or { why }.
  async function readChosen(file) {
    if (file.size > LARGEST_IMPORT) return { why: 'it is too large to be designs' };
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (e) {
      reported(e);
      return { why: 'the browser could not read it (' + e.message + ')' };
    }
    // UTF-16 is told by its byte order mark, or by the zero bytes beside
    // the first character of a text in Latin letters. A UTF-8 byte order
    // mark, which the program never writes, is dropped, and the note says so.
    const [first, second] = new Uint8Array(bytes, 0, Math.min(2, bytes.byteLength));
    const marked16 = (first === 0xff && second === 0xfe) || (first === 0xfe && second === 0xff);
    if (second !== undefined && (marked16 || (first === 0) !== (second === 0))) {
      return { why: 'it is in UTF-16, not the program\'s plain text' };
    }
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
    } catch {
      return { why: 'it is not plain text' };
    }
    if (text.includes('\0')) return { why: 'it is not plain text' };
    const marked = text.startsWith('\ufeff');
    return { ...travel.readImport(marked ? text.slice(1) : text), marked };
  }
  // One file's designs, those not kept already checked one at a time (each
  // check is a run of the program: many at once would not fit in memory):
  // { designs, kept, repeated, refused }, the designs to keep, the numbers
  // of those already kept or repeated, and why each refused one was. A
  // design also in `earlier` (the bytes of those brought so far) is
  // repeated.
  async function checkedFile(found, earlier) {
    const entries = found.designs.map((entry, k) => ({ ...entry, k }));
    const sorted = travel.sortImport(entries, new Set(store.memory.map((d) => d.b)), earlier);
    const out = { designs: [], kept: sorted.kept.length, repeated: sorted.repeated.length, refused: [] };
    for (const entry of sorted.check) {
      let result;
      try {
        result = await checked(entry.file);
      } catch (e) {
        reported(e);
        result = { why: 'the program could not check it (' + e.message + ')' };
      }
      if (result.why) out.refused.push((found.exported ? 'design ' + (entry.k + 1) + ': ' : '') + result.why);
      else out.designs.push({ b: result.b, name: entry.name, count: entry.count });
    }
    return out;
  }
  // The files chosen, each read and checked. A file is taken whole or not
  // at all: one with a design refused keeps none of its designs and sets no
  // points limit.
  async function importFiles(files) {
    const said = [];
    const fresh = [];
    const marked = [];
    let kept = 0;
    let repeated = 0;
    let limit = null;
    for (const file of files) {
      const found = await readChosen(file);
      const result = found.why ? null : await checkedFile(found, new Set(fresh.map((d) => d.b)));
      const why = found.why ? [found.why] : result.refused;
      if (why.length) {
        const more = why.length > 3 ? '; and ' + (why.length - 3) + ' more designs refused' : '';
        said.push(file.name + ' not imported: ' + why.slice(0, 3).join('; ') + more + '.');
        continue;
      }
      fresh.push(...result.designs);
      kept += result.kept;
      repeated += result.repeated;
      if (found.marked) marked.push(file.name);
      if (found.exported && found.limit !== null && found.limit !== force.limit) setLimit(limit = found.limit);
    }
    if (fresh.length) await saveDesigns(fresh);
    const counted = (k, one, many) => k + ' ' + (k === 1 ? one : many);
    const told = [];
    if (fresh.length || !(kept + repeated) || limit !== null) {
      told.push(counted(fresh.length, 'design', 'designs') + ' imported' + (limit === null ? '.' : ', and the points limit ' + limit + '.'));
    }
    if (kept) told.push(counted(kept, 'design was', 'designs were') + ' already kept.');
    if (repeated) told.push(counted(repeated, 'design was', 'designs were') + ' repeated in ' + (files.length === 1 ? 'the file.' : 'the files.'));
    if (marked.length) told.push(marked.join(', ') + ' began with a byte order mark, which the program never writes: it was left out.');
    say([...told, ...said].join(' '));
  }
  // Imports go one after another, each sorted against what is kept when it
  // begins, so that a file chosen twice at once is kept once.
  let importing = Promise.resolve();
  importer.addEventListener('change', () => {
    const files = [...importer.files];
    importer.value = '';
    if (files.length === 0) return;
    ++store.busy;
    section.setAttribute('aria-busy', 'true');
    importing = importing.then(() => importFiles(files)).catch((e) => {
      reported(e);
      say('Designs not imported: ' + e.message + '.');
    }).finally(() => {
      if (--store.busy === 0) section.setAttribute('aria-busy', 'false');
    });
  });

  const root = document.documentElement.classList;
  printAll.addEventListener('click', () => {
    root.add('print-list');
    window.print();
  });
  window.addEventListener('afterprint', () => root.remove('print-list'));

  // ---- The card ----

  const cardKept = {
    reset() {
      this.design = null; // the design on the card: its bytes, its number once kept
      card.hidden = true;
      cardName.hidden = true;
      card.querySelector('.unkept')?.remove();
    },
    // The design is saved but lives in memory only: the card says so.
    unkept() {
      if (!card.querySelector('.unkept')) sheet.after(element('p', 'Saved, but not kept on this device: download it.', { class: 'unkept' }));
      endInView();
    },
  };

  // ---- The design so far ----

  // The program's summary of the lines given so far: a second run, never
  // shown, whose input is those lines, then 9, then its end. Its screen is
  // what it wrote after its last screen clear, up to its next wait.
  const summary = {
    reset() {
      this.asking = (this.asking || 0) + 1; // the summary asked for last; an earlier one is dropped
      panel.hidden = true;
    },
  };
  // A run's input: `typed`, then its end, at which `ended` is called.
  function feeder(typed, ended) {
    const input = typed.match(LINE).map((text) => encoder.encode(text));
    return (fd, pointer, size, module) => {
      const count = PROMPT.feed(input, pointer, size, module);
      if (count !== null) return count;
      ended();
      return 0;
    };
  }
  function summarise(typed) {
    summary.asking += 1;
    const ask = summary.asking;
    const decoder = new TextDecoder();
    let out = '';
    let screen = null;
    const feed = feeder(typed + '9\n', () => {
      if (screen === null) screen = out;
    });
    const heard = (fd, pointer, size, module) => {
      if (fd === 1) out += decoder.decode(module.HEAPU8.subarray(pointer, pointer + size), { stream: true });
      return size;
    };
    window.vehicleDesignerRun(feed, heard).status.then(() => {
      if (ask === summary.asking) showSummary(screen === null ? out : screen);
    }).catch(reported);
  }
  // The design file a run never shown saves from `typed`, or null.
  async function hiddenRun(typed) {
    const started = window.vehicleDesignerRun(feeder(typed, () => {}), (fd, pointer, size) => size);
    const status = await started.status;
    const size = started.module._vd_saved_size();
    if (status !== 0 || size < 0) return null;
    const start = started.module._vd_saved_design();
    return String.fromCharCode(...started.module.HEAPU8.subarray(start, start + size));
  }

  // The summary's lines between its banner and its prompt. Its key gives the
  // points and how many problems the summary lists, and says so once when
  // that changes.
  function showSummary(screen) {
    const found = screen.split(new RegExp('\\n{' + CLEAR + ',}')).pop().split('\n');
    found.pop();
    const shown = found.filter((text) => text.trim() !== '' && !/^=+[^=]*=+$/.test(text));
    if (lines.textContent !== shown.join('')) lines.replaceChildren(...shown.map((text) => element('div', text)));
    const points = shown.findIndex((text) => /^POINTS:/.test(text));
    const problems = points - shown.indexOf('Problems') - 1 - shown.includes('NONE');
    // Points the program could not work out: the key gives what it said.
    const priced = /\d/.test(shown[points] || '') ? shown[points] : shown[shown.length - 1] || '';
    const key = priced.trim() + (problems > 0 ? ' · ' + problems + (problems > 1 ? ' problems' : ' problem') : '');
    if (open.textContent !== key) spoken.textContent = open.textContent = key;
    panel.hidden = false;
  }
  open.addEventListener('click', () => {
    const opening = open.getAttribute('aria-expanded') !== 'true';
    open.setAttribute('aria-expanded', opening);
    if (!opening) return;
    // Its lines come into view as far as what the program said last (a
    // note of what it said before the clear, the prompt) stays in view.
    const last = [log.querySelector('.screen:last-child [role=note]'), document.getElementById('entry')?.parentNode];
    const tops = last.filter((node) => node && node.getBoundingClientRect().top >= 0).map((node) => node.getBoundingClientRect().top);
    const by = Math.min(lines.getBoundingClientRect().bottom - window.innerHeight, ...tops);
    if (by > 0) window.scrollBy(0, by);
  });

  function reported(error) {
    if (typeof reportError === 'function') reportError(error);
    else console.error(error);
  }

  // ---- The run ----

  // This page's own name, new at each load: a tab duplicated with its
  // sessionStorage is a page of its own, whose end leaves the other's run.
  const tab = Date.now().toString(36) + Math.random().toString(36).slice(2);
  // The player's own run before a link was opened over it: this tab's in
  // sessionStorage, the last one kept apart in any tab in localStorage.
  const BEFORE = 'vd-before';

  const run = {
    reset() {
      // The lines delivered so far, each string those delivered at one stop
      // (a paste delivers several), or null once the run cannot be
      // replayed; and those delivered since the last stop.
      this.typed = [];
      this.since = '';
      this.kept = null; // what was last kept of them
      // The lines a link gave the run: while it holds them or fewer, it is
      // kept in this tab only, and the one left unfinished stays the last.
      this.link = null;
      this.refused = null; // what is said of a link's design the program would not save, until a fresh run replaces it
      this.ended = false;
      this.updated?.remove();
      this.updated = null; // the note above the transcript: a kept run of an earlier build, or a link that opens no design
    },
  };
  run.reset();
  let restarting = null; // the link and what is said for the run the store starts next

  // At the end, the end's controls and the card in view, and the card's
  // note that the design is not kept, first where they do not all fit;
  // again after a rotation.
  function endInView() {
    if (!run.ended) return;
    controls.scrollIntoView({ block: 'nearest' });
    const note = card.hidden ? null : card.querySelector('.unkept');
    if (note && note.getBoundingClientRect().top < 0) note.scrollIntoView({ block: 'start' });
  }
  window.matchMedia('(orientation: portrait)').addEventListener('change', endInView);

  const replayable = (kept) => kept && kept.build === BUILD && Array.isArray(kept.lines) &&
    kept.lines.every((text) => typeof text === 'string' && text.endsWith('\n'));
  // Whether a kept run holds no more than the lines its link gave.
  const linkOnly = (kept) => typeof kept.link === 'string' && kept.link.startsWith(kept.lines.join(''));

  function noteAbove(text) {
    run.updated = element('p', text, { role: 'status' });
    log.before(run.updated);
  }
  // First in the row under the transcript, brought into view with the
  // prompt of the run played back to its screen (see `stop`).
  function noteInRow(text) {
    run.updated = element('span', text, { role: 'status' });
    run.updated.unseen = true;
    controls.prepend(run.updated);
  }

  // The run to bring back: this tab's, or for a tab opened afresh the last
  // one left unfinished. A run of another build is dropped, saying so.
  function keptRun() {
    const mine = read('sessionStorage', RUN);
    const area = mine !== undefined ? 'sessionStorage' : 'localStorage';
    const kept = mine !== undefined ? mine : read(area, RUN);
    if (replayable(kept)) {
      if (typeof kept.link === 'string') run.link = kept.link;
      if (kept.ended && kept.lines.length > 0) noteInRow('The last run ended without a save: it is back at the screen before its last answer.');
      return kept.lines;
    }
    if (kept && kept.build !== BUILD && Array.isArray(kept.lines) && kept.lines.length > 0) {
      // Above the transcript: the page opens at its top.
      noteAbove('The designer was updated: the run starts afresh.');
      write(area, RUN, undefined);
    }
    return [];
  }

  // The player's own run before a link, kept apart until the player takes
  // it back: only a run begun otherwise than from a link replaces it. A page
  // opened afresh offers the one last kept apart in any tab.
  const before = {
    kept: (() => {
      const afresh = read('sessionStorage', RUN) === undefined && read('sessionStorage', BEFORE) === undefined;
      const kept = read(afresh ? 'localStorage' : 'sessionStorage', BEFORE);
      if (!(replayable(kept) && kept.lines.length > 0)) return null;
      if (afresh) write('sessionStorage', BEFORE, kept);
      return kept;
    })(),
    keep(kept) {
      this.kept = kept;
      write('sessionStorage', BEFORE, kept);
      write('localStorage', BEFORE, kept);
    },
    // Taken back, or the tab's run itself: kept apart no more.
    drop() {
      const kept = this.kept;
      this.kept = null;
      write('sessionStorage', BEFORE, undefined);
      const last = read('localStorage', BEFORE);
      if (last && Array.isArray(last.lines) && last.lines.join('') === kept.lines.join('')) write('localStorage', BEFORE, undefined);
    },
    note: null,
    // Offered while one is kept: at the end of what is said of a link that
    // opens no design, otherwise first in the row under the transcript,
    // where it is in view with the prompt on a phone too.
    offer() {
      this.note?.remove();
      this.note = null;
      if (this.kept === null) return;
      const back = element('button', 'Resume my run', { type: 'button', title: 'Your run before this link is kept.' });
      back.addEventListener('click', () => {
        const kept = this.kept;
        if (!restart(kept.lines, typeof kept.link === 'string' ? kept.link : null)) return;
        this.drop();
        this.offer();
      });
      this.note = back;
      if (run.updated) {
        back.className = 'go'; // drawn as the page's buttons in its row are
        run.updated.append(' ', back);
      } else controls.querySelector('#state').before(back);
    },
  };

  // The store starts a run of its own in the tab, `lines` played into it:
  // false if the program is busy.
  function restart(lines, link, said) {
    restarting = { link, said };
    if (window.vdKeep.restart && window.vdKeep.restart(lines)) return true;
    restarting = null;
    return false;
  }
  // A link's design that the program would not save: a fresh run in its
  // place once the run waits, saying why.
  function refuseLink(said) {
    run.refused = said;
    setTimeout(() => run.refused === said && restart([], null, said));
  }

  // A run begun from a link: its answers, or for a link that holds no design
  // a fresh run, saying why once above it. The tab's run until then (in a
  // tab opened afresh, the one last left unfinished) is kept as the one
  // before the link if it is the player's own, and as the one last left
  // unfinished.
  function opened(link) {
    const own = read('sessionStorage', RUN);
    const mine = own === undefined ? read('localStorage', RUN) : own;
    if (replayable(mine) && mine.lines.length > 0) {
      const player = typeof mine.link !== 'string';
      if (player || before.kept === null) before.keep({ build: BUILD, lines: mine.lines, link: player ? null : mine.link });
      if (player) write('localStorage', RUN, { ...mine, ended: undefined, tab: 'before ' + tab });
    }
    if (link.why) {
      noteAbove(link.why);
      return;
    }
    run.typed = travel.answers(link).match(LINE);
    const lines = run.link = run.typed.join('');
    // The program itself says whether it would save the design.
    hiddenRun(lines + '0\n').then((saved) => {
      const waiting = run.link === lines && run.typed !== null && lines.startsWith(run.typed.join(''));
      if (saved === null && waiting) refuseLink(travel.linkSaid(link.hash, 'no design the program can save'));
    }).catch(reported);
  }

  function keepRun(typed) {
    const kept = typed && typed.length ? { build: BUILD, lines: typed, tab, link: run.link ?? undefined } : null;
    const text = JSON.stringify(kept);
    if (text === run.kept) return;
    run.kept = text;
    // A run that could not be kept must not come back older than it is:
    // taking it away works even in full storage.
    if (!write('sessionStorage', RUN, kept)) write('sessionStorage', RUN, undefined);
    const last = read('localStorage', RUN);
    if (kept !== null && linkOnly(kept)) {
      // The run left unfinished before the link stays the last.
    } else if (kept !== null) {
      if (!write('localStorage', RUN, kept)) write('localStorage', RUN, undefined);
    } else if (last === null || (last && last.tab === tab)) {
      write('localStorage', RUN, undefined);
    }
  }

  // A run that ended without a save stays kept as it was at its last stop,
  // marked so that it says, when it comes back, why it is there.
  function keepEnded() {
    const kept = JSON.parse(run.kept || 'null');
    if (kept === null) return;
    kept.ended = true;
    run.kept = JSON.stringify(kept);
    write('sessionStorage', RUN, kept);
    const last = read('localStorage', RUN);
    if (last && last.tab === tab) write('localStorage', RUN, kept);
  }

  window.vdKeep = {
    begin(fresh, undoing) {
      // An undo keeps the link's lines; a run the store starts has its own.
      const next = restarting || { link: undoing ? run.link : null, said: null };
      restarting = null;
      run.reset();
      cardKept.reset();
      summary.reset();
      run.link = next.link;
      if (next.said) noteAbove(next.said);
      const link = fresh ? null : linked();
      if (link === null) run.typed = fresh ? [] : keptRun();
      else opened(link);
      if (before.kept && run.typed && run.typed.join('') === before.kept.lines.join('')) before.drop();
      before.offer();
      // The lines an undo or the store plays are kept as each stop is told.
      if (!undoing) keepRun(run.typed);
      return run.typed.slice();
    },
    sent(text) {
      if (run.typed === null) return;
      if (text === null) run.typed = null;
      else run.since += text;
    },
    stop(screen, isMenu) {
      if (run.refused !== null) refuseLink(run.refused);
      if (run.updated?.unseen) {
        run.updated.unseen = false;
        run.updated.scrollIntoView({ block: 'nearest' });
      }
      if (run.typed === null) return;
      const typed = run.typed;
      PROMPT.join(typed, run.since);
      run.since = '';
      const whole = typed.join('');
      keepRun(whole.endsWith('\n') ? typed : typed.slice(0, -1));
      if (isMenu && /(^|\n)$/.test(whole)) summarise(whole);
    },
    ended(status, saved) {
      run.ended = true;
      run.typed = null;
      summary.reset();
      if (!saved) {
        keepEnded();
        requestAnimationFrame(endInView);
        return [];
      }
      const design = { n: 0, b: String.fromCharCode(...saved) };
      cardKept.design = design;
      // The run stays kept until the design is: a tab closed before then
      // comes back at the menu, the design there to save again.
      design.kept = saveDesign(design.b).then((n) => {
        if (run.ended) keepRun(null);
        design.n = n;
        if (store.refused && cardKept.design === design) cardKept.unkept();
      });
      navigator.storage?.persist?.().catch(() => {});
      sheet.textContent = design.b;
      card.lastChild.replaceWith(actions(design, ['Copy', 'Share', 'Copy link', 'Share link', 'Download', 'Print']));
      card.hidden = false;
      requestAnimationFrame(endInView);
      return [...card.lastChild.children];
    },
  };

  // What is kept, listed; storage refused outright says so at once.
  section.setAttribute('aria-busy', 'true');
  refresh();
  // Names and counts an earlier page left typed but not kept, kept now.
  const left = read('localStorage', TYPED);
  for (const [n, fields] of Object.entries(left && typeof left === 'object' ? left : {})) {
    const sound = {};
    if (typeof fields?.name === 'string') sound.name = travel.cleanName(fields.name);
    if (Number.isInteger(fields?.count) && fields.count >= 0 && fields.count <= 99) sound.count = fields.count;
    if (Number(n) > 0) typed.fields.set(Number(n), sound);
  }
  keepTyped();
})();

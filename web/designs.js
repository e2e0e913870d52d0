// Designs as they travel: a design file read back into the answers that make
// it, a link that carries those answers, the file that exports a force (every
// kept design with its name and count, and the points limit) and its reading
// back, a download's name, and the force's total.
//
// Nothing here decides whether a file is one the program writes: the page
// replays the answers read from it into a run of the program and compares
// what that run saves with the file, line by line (`differs`). `names` is
// what the program calls its power plants and mobility kinds, in the order
// of their choices, learnt from the program when the page is built.
/* global module */
'use strict';

(function (exports) {
  const HEADING = ['====================', '===VEHICLE STATS====', '===================='];
  // The words for each line of a design file, in the reasons a file is
  // refused.
  const LINE_NAMES = ['heading', 'heading', 'heading', 'size line', 'armour line', 'engine line', 'mobility line',
    'empty line', 'points line'];
  const INTEGER = /^-?\d{1,10}$/;
  const LIMIT = 2147483647;

  const integer = (text) => (INTEGER.test(text) && Math.abs(Number(text)) <= LIMIT + (text[0] === '-') ? Number(text) : null);

  // A file's lines, its line ends LF or CR LF; null if it holds no line end
  // at its end or holds a character no design file has.
  function fileLines(text) {
    const lf = text.replace(/\r\n/g, '\n');
    if (!lf.endsWith('\n') || /[^\n\x20-\x7e]/.test(lf)) return null;
    return lf.slice(0, -1).split('\n');
  }

  // The design a file describes: { size, armour, engine, mobility } with the
  // engine and the mobility as their choices' numbers, or { why } naming
  // what makes it no design.
  function readFile(text, names) {
    const lines = fileLines(text);
    if (lines === null || lines.length < 9 || HEADING.some((row, k) => lines[k] !== row)) {
      const unended = text !== '' && !/\n$/.test(text) && fileLines(text + '\n') !== null && readFile(text + '\n', names);
      return { why: unended && !unended.why ? 'its last line has no line end' : 'it is not a design file' };
    }
    if (lines.length > 9) return { why: 'it holds more than one design' };
    const field = (k, label) => (lines[k].startsWith(label) ? lines[k].slice(label.length) : null);
    const size = integer(field(3, 'Size: '));
    const armour = integer(field(4, 'Armour: '));
    const engine = names.engines.indexOf(field(5, 'Engine: ')) + 1;
    const mobility = names.mobilities.indexOf(field(6, 'Mobility: ')) + 1;
    const broken = [size === null, armour === null, engine === 0, mobility === 0].indexOf(true);
    if (broken >= 0) return { why: 'its ' + LINE_NAMES[3 + broken] + ' is not what the program writes' };
    return { size, armour, engine, mobility };
  }

  // The answers that set a design on the main menu, one a line.
  const answers = (design) => [1, design.size, 2, design.armour, 3, design.engine, 4, design.mobility].join('\n') + '\n';

  // Why `saved` (what the program saved for a file's design) is not the
  // file, or '' where it is, line ends aside.
  function differs(file, saved) {
    const mine = fileLines(file) || [];
    const program = fileLines(saved) || [];
    for (let k = 0; k < Math.max(mine.length, program.length); ++k) {
      if (mine[k] !== program[k]) return 'its ' + (LINE_NAMES[k] || 'end') + ' is not what the program writes';
    }
    return '';
  }

  // A design's link is the page's address with the design in its fragment:
  // size, armour, engine and mobility, as "#design=5.3.2.3". Nothing of it
  // reaches a server.
  const LINK = /^#design=(-?\d{1,10})\.(-?\d{1,10})\.(\d{1,2})\.(\d{1,2})$/;
  const fragment = (design) => '#design=' + [design.size, design.armour, design.engine, design.mobility].join('.');

  // What is said of a link that opens no design: what it holds, and the
  // link itself (its fragment, cut short when long).
  const SHOWN = 40;
  const linkSaid = (hash, what) => 'This link holds ' + what + ' (\u2026' +
    (hash.length > SHOWN ? hash.slice(0, SHOWN - 1) + '\u2026' : hash) + '): a new run has started.';

  // The design a link's fragment holds, or { why } for a link that holds
  // none, or null for an address with no design fragment at all.
  function readLink(hash, names) {
    if (!/^#design=/.test(hash)) return null;
    const found = LINK.exec(hash);
    if (!found) return { why: linkSaid(hash, 'no design') };
    const [size, armour, engine, mobility] = found.slice(1).map(integer);
    if (size === null || armour === null || !(engine >= 1 && engine <= names.engines.length) ||
        !(mobility >= 1 && mobility <= names.mobilities.length)) {
      return { why: linkSaid(hash, 'no design the designer can make') };
    }
    return { size, armour, engine, mobility };
  }

  // A name as the player typed it, on one line, at most 60 characters.
  const cleanName = (name) => String(name || '').replace(/\p{Cc}+/gu, ' ').trim().slice(0, 60);

  const points = (file) => (/^POINTS: (-?\d+)$/m.exec(file) || [0, null])[1];
  // The lines of a design file that say what the design is, size to points.
  const statLines = (file) => file.split('\n').filter((text) => /^(Size|Armour|Engine|Mobility|POINTS):/.test(text));
  // Whether `text` opens as a design file and has its points line.
  const looksLikeDesign = (text) => text.startsWith(HEADING.join('\n') + '\n') && points(text) !== null;

  // A download's name: the design's name and its points, as
  // VEHICLE-scout-64-points.txt; without a name, its number in the list. Of
  // the name, letters, digits and emoji of any script are kept, each run of
  // anything else (what file systems refuse among it) made one hyphen, and
  // it is cut whole characters at a time to at most NAME_BYTES in UTF-8.
  const NAME_BYTES = 60;
  const KEPT = /[\p{L}\p{N}\p{M}\p{Extended_Pictographic}\p{Emoji_Modifier}\p{Regional_Indicator}\u200d]+/gu;
  const characters = (text) => (typeof Intl === 'object' && Intl.Segmenter
    ? [...new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)].map((part) => part.segment) : [...text]);
  function fileName(entry) {
    let safe = '';
    for (const character of characters((cleanName(entry.name).toLowerCase().match(KEPT) || []).join('-'))) {
      if (new TextEncoder().encode(safe + character).length > NAME_BYTES) break;
      safe += character;
    }
    safe = safe.replace(/-+$/, '');
    return 'VEHICLE-' + (safe ? safe + '-' : '') + (points(entry.file) ?? 'no') + '-points' +
      (safe ? '' : '-design-' + entry.n) + '.txt';
  }

  // The force's total: each design's points times its count, against the
  // limit when there is one.
  function total(entries, limit) {
    const sum = entries.reduce((all, entry) => all + (Number(points(entry.file)) || 0) * (entry.count || 0), 0);
    if (limit === null || limit === undefined || limit === '') return 'Total: ' + sum + ' points';
    if (sum > limit) return 'Total: ' + sum + ' of ' + limit + ' points, over the limit by ' + (sum - limit);
    return 'Total: ' + sum + ' of ' + limit + ' points';
  }

  const title = (entry) => cleanName(entry.name) || 'Design ' + entry.n;

  // The export: a file a person can read, each design's own lines under a
  // line with its number, count and name.
  const EXPORT_HEADING = 'Vehicle designs';
  function exportText(entries, limit, date) {
    const out = [EXPORT_HEADING + ', exported ' + date, 'Points limit: ' + (limit ?? 'none'), total(entries, limit), ''];
    for (const entry of entries) {
      out.push('Design ' + entry.n + ', count ' + (entry.count || 0) + (cleanName(entry.name) ? ': ' + cleanName(entry.name) : ''));
      out.push(entry.file.replace(/\n$/, ''), '');
    }
    return out.join('\n');
  }

  // A file's text without the blank lines after its last line.
  function withoutBlankEnd(text) {
    const lines = text.split('\n');
    while (lines.length > 2 && lines[lines.length - 1].trim() === '' && lines[lines.length - 2].trim() === '') {
      lines.splice(lines.length - 2, 1);
    }
    return lines.join('\n');
  }

  // What a file that is brought back holds: { designs: [{ name, count,
  // file }], limit, exported } for an export or one design file (exported
  // true for an export), or { why }. Blank lines after the last design are
  // harmless.
  const ENTRY = /^Design \d+, count (\d{1,2})(?:: (.*))?$/;
  function readImport(text) {
    if (typeof text !== 'string' || text.length > 1 << 22) return { why: 'it is too large to be designs' };
    const lines = text.replace(/\r\n/g, '\n').split('\n');
    if (!lines[0].startsWith(EXPORT_HEADING + ',')) {
      return { designs: [{ name: '', count: 0, file: withoutBlankEnd(text) }], limit: null, exported: false };
    }
    // The limit as exportText writes it, one the points limit field takes.
    // The total line after it is left unread: the page works the total out
    // afresh from the designs and counts brought back.
    const limitText = /^Points limit: (0|[1-9]\d{0,8}|none)$/.exec(lines[1] || '');
    if (!limitText) return { why: 'its points limit line is not what the page writes' };
    const designs = [];
    for (let k = 3; k < lines.length; ++k) {
      if (lines[k].trim() === '') continue;
      const head = ENTRY.exec(lines[k]);
      if (!head) return { why: 'line ' + (k + 1) + ' starts no design' };
      designs.push({ name: cleanName(head[2]), count: Number(head[1]), file: lines.slice(k + 1, k + 10).join('\n') + '\n' });
      k += 9;
    }
    return { designs, limit: limitText[1] === 'none' ? null : Number(limitText[1]), exported: true };
  }

  // The designs of an import, each { file, ... }, split three ways: those
  // to check (the first of each), those already kept (`kept`, a Set of kept
  // designs' bytes) and those repeated in what is imported (or in `earlier`,
  // a Set of the bytes brought so far). Line ends aside, the same bytes are
  // the same design.
  function sortImport(entries, kept, earlier = new Set()) {
    const seen = new Set(earlier);
    const out = { check: [], kept: [], repeated: [] };
    for (const entry of entries) {
      const bytes = entry.file.replace(/\r\n/g, '\n');
      if (kept.has(bytes)) out.kept.push(entry);
      else if (seen.has(bytes)) out.repeated.push(entry);
      else out.check.push(entry);
      seen.add(bytes);
    }
    return out;
  }

  Object.assign(exports, { readFile, answers, differs, fragment, readLink, linkSaid, cleanName, fileName, total, title, exportText, readImport, sortImport,
    points, statLines, looksLikeDesign });
})(typeof module === 'object' ? module.exports : (window.vdDesigns = {}));

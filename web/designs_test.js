// The reading and writing of designs as they travel (web/designs.js), on the
// end-to-end cases' own design files.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const designs = require('./designs.js');

const NAMES = {
  engines: ['CFE', 'HMT', 'FGP'],
  mobilities: ['LOW_MOBILITY_WHEELED', 'HIGH_MOBILITY_WHEELED', 'SLOW_TRACKED', 'FAST_TRACKED', 'SLOW_GEV', 'FAST_GEV',
    'GRAV', 'CONVENTIONAL_BOAT', 'HYDROFOIL', 'RSW', 'VTOL', 'AREOSPACE', 'COMBAT_WALKER', 'TRANSPORT_WALKER'],
};
const CASES = path.join(__dirname, '..', 'tests', 'e2e', 'cases');
const typical = fs.readFileSync(path.join(CASES, 'typical_run', 'VEHICLE.TXT'), 'latin1');
const scout = { size: 5, armour: 3, engine: 2, mobility: 3 };

test('a design file is read back into the answers that make it, with LF or CR LF line ends', () => {
  for (const text of [typical, typical.replace(/\n/g, '\r\n')]) {
    assert.deepEqual(designs.readFile(text, NAMES), scout);
  }
  assert.equal(designs.answers(scout), '1\n5\n2\n3\n3\n2\n4\n3\n');
  const extreme = typical.replace('Size: 5', 'Size: -2147483648').replace('Armour: 3', 'Armour: 2147483647')
    .replace('SLOW_TRACKED', 'AREOSPACE');
  assert.deepEqual(designs.readFile(extreme, NAMES), { size: -2147483648, armour: 2147483647, engine: 2, mobility: 12 });
});

test('a file that is no design, or not one the program writes, is refused with its reason', () => {
  const cases = [
    ['', 'it is not a design file'],
    ['hello\n', 'it is not a design file'],
    [typical.slice(0, -1), 'its last line has no line end'],
    ['hello', 'it is not a design file'],
    [typical.replace('Size: 5', 'Size: é'), 'it is not a design file'],
    [typical + typical, 'it holds more than one design'],
    [typical.replace('Size: 5', 'Size: 2147483648'), 'its size line is not what the program writes'],
    [typical.replace('Armour: 3', 'Armour:3'), 'its armour line is not what the program writes'],
    [typical.replace('HMT', 'HTM'), 'its engine line is not what the program writes'],
    [typical.replace('SLOW_TRACKED', 'AEROSPACE'), 'its mobility line is not what the program writes'],
  ];
  for (const [text, why] of cases) assert.deepEqual(designs.readFile(text, NAMES), { why }, JSON.stringify(text));
});

test('what the program saves is compared with the file line by line, line ends aside', () => {
  assert.equal(designs.differs(typical.replace(/\n/g, '\r\n'), typical), '');
  assert.equal(designs.differs(typical.replace('POINTS: 64', 'POINTS: 46'), typical),
    'its points line is not what the program writes');
  assert.equal(designs.differs(typical.replace('\n\nPOINTS', '\n \nPOINTS'), typical), 'its empty line is not what the program writes');
});

test('a link carries a design, and a damaged one says what is wrong', () => {
  assert.deepEqual(designs.readLink(designs.fragment(scout), NAMES), scout);
  const widest = { size: -2147483648, armour: -2147483648, engine: 3, mobility: 14 };
  assert.ok(designs.fragment(widest).length < 100);
  assert.deepEqual(designs.readLink(designs.fragment(widest), NAMES), widest);
  assert.equal(designs.readLink('', NAMES), null);
  assert.equal(designs.readLink('#top', NAMES), null);
  // Each says what is wrong and names the link, cut short when long.
  const long = '#design=' + '1'.repeat(200);
  for (const [hash, what, shown] of [
    ['#design=', 'no design', '#design='],
    ['#design=5.3.2', 'no design', '#design=5.3.2'],
    ['#design=5.3.2.3.1', 'no design', '#design=5.3.2.3.1'],
    ['#design=a.b.c.d', 'no design', '#design=a.b.c.d'],
    ['#design=5.3.2.3%00<b>', 'no design', '#design=5.3.2.3%00<b>'],
    [long, 'no design', long.slice(0, 39) + '\u2026'],
    ['#design=5.3.4.3', 'no design the designer can make', '#design=5.3.4.3'],
    ['#design=5.3.2.15', 'no design the designer can make', '#design=5.3.2.15'],
    ['#design=5.3.0.3', 'no design the designer can make', '#design=5.3.0.3'],
    ['#design=9999999999.3.2.3', 'no design the designer can make', '#design=9999999999.3.2.3'],
  ]) {
    assert.equal(designs.readLink(hash, NAMES).why, `This link holds ${what} (\u2026${shown}): a new run has started.`, hash);
  }
});

test('a name is text, made safe in a file name', () => {
  const entry = { n: 3, name: 'Scout <b>/..\\ one', file: typical };
  assert.equal(designs.fileName(entry), 'VEHICLE-scout-b-one-64-points.txt');
  assert.equal(designs.fileName({ n: 3, name: '', file: typical }), 'VEHICLE-64-points-design-3.txt');
  assert.equal(designs.fileName({ n: 4, name: '////', file: typical }), 'VEHICLE-64-points-design-4.txt');
  // Letters and digits of any script stay; bidi controls and what file
  // systems refuse go; the name part is at most 60 bytes, cut between
  // characters.
  for (const [name, made] of [
    ['\u05e9\u05dc\u05d5\u05dd tank', '\u05e9\u05dc\u05d5\u05dd-tank'],
    ['\u5766\u514b', '\u5766\u514b'],
    ['\u{1f680}\u{1f680}', '\u{1f680}\u{1f680}'],
    ['\u202eevil\u2066', 'evil'],
    ['..hidden:*?"<>|x', 'hidden-x'],
    ['\u00e4'.repeat(40), '\u00e4'.repeat(30)],
    ['x' + '\u{1f468}\u200d\u{1f469}\u200d\u{1f467}'.repeat(4), 'x' + '\u{1f468}\u200d\u{1f469}\u200d\u{1f467}'.repeat(3)],
  ]) {
    assert.equal(designs.fileName({ n: 1, name, file: typical }), 'VEHICLE-' + made + '-64-points.txt', name);
  }
  assert.equal(designs.cleanName('a\nb\u0000c'), 'a b c');
  assert.equal(designs.cleanName('\u202eevil'), '\u202eevil', 'a name is kept as typed');
  assert.equal(designs.title({ n: 2, name: '  ' }), 'Design 2');
});

test('a force is totalled against its limit, never blocked', () => {
  const at = (points, count) => ({ file: typical.replace('POINTS: 64', 'POINTS: ' + points), count });
  const force = [at(64, 1), at(11, 3), at(500, 0)];
  assert.equal(designs.total(force, null), 'Total: 97 points');
  assert.equal(designs.total(force, 100), 'Total: 97 of 100 points');
  assert.equal(designs.total(force, 85), 'Total: 97 of 85 points, over the limit by 12');
  assert.equal(designs.total([], 0), 'Total: 0 of 0 points');
});

test('an export is read back into the same designs, names, counts and limit', () => {
  const other = fs.readFileSync(path.join(CASES, 'save_default_at_once', 'VEHICLE.TXT'), 'latin1');
  const entries = [{ n: 1, name: 'Scout: fast', count: 2, file: typical }, { n: 4, name: '', count: 0, file: other }];
  const text = designs.exportText(entries, 150, '2027-01-04');
  assert.match(text, /^Vehicle designs, exported 2027-01-04\nPoints limit: 150\nTotal: 128 of 150 points\n/);
  for (const form of [text, text.replace(/\n/g, '\r\n')]) {
    assert.deepEqual(designs.readImport(form), {
      designs: [{ name: 'Scout: fast', count: 2, file: typical }, { name: '', count: 0, file: other }], limit: 150, exported: true,
    });
  }
  assert.deepEqual(designs.readImport(designs.exportText([], null, '2027-01-04')), { designs: [], limit: null, exported: true });
  // Blank lines after the last design are harmless, in an export or a
  // design file.
  for (const [form, file] of [[typical, typical], [typical + '\n', typical], [typical + '\n \n\n', typical],
    [typical.replace(/\n/g, '\r\n') + '\r\n', typical.replace(/\n/g, '\r\n')]]) {
    assert.deepEqual(designs.readImport(form), { designs: [{ name: '', count: 0, file }], limit: null, exported: false }, JSON.stringify(form));
    assert.deepEqual(designs.readFile(designs.readImport(form).designs[0].file, NAMES), scout);
  }
  assert.deepEqual(designs.readImport(text + '\n\n').designs.length, 2);
  for (const limit of ['lots', '000000007', '0150', '1000000000', '-5']) {
    assert.match(designs.readImport(text.replace('Points limit: 150', 'Points limit: ' + limit)).why, /points limit/, limit);
  }
  assert.equal(designs.readImport(text.replace('Points limit: 150', 'Points limit: 0')).limit, 0);
  assert.match(designs.readImport(text.replace('Design 4, count 0', 'Plan 4')).why, /starts no design/);
});

test('an import\'s designs are checked once each: a design already kept, or repeated in what is imported, is told apart', () => {
  const crlf = typical.replace(/\n/g, '\r\n');
  const other = fs.readFileSync(path.join(CASES, 'save_default_at_once', 'VEHICLE.TXT'), 'latin1');
  const third = typical.replace('Size: 5', 'Size: 6');
  const sorted = designs.sortImport([typical, other, crlf, third, other, third].map((file) => ({ file })), new Set([other]));
  assert.deepEqual(sorted, {
    check: [{ file: typical }, { file: third }], kept: [{ file: other }, { file: other }], repeated: [{ file: crlf }, { file: third }],
  });
  assert.deepEqual(designs.sortImport([{ file: crlf }], new Set(), new Set([typical])), { check: [], kept: [], repeated: [{ file: crlf }] });
});

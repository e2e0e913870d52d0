// The list of saved designs, in headless Chromium driven by playwright-core:
// a large export brought back into a fresh profile, a refused file that
// changes nothing, the points limit as typed, repeats and trailing blank
// lines in what is imported, the removal's undo named for what it undoes,
// another tab's change drawn design by design, notes in live regions that
// were there before, the list printed, and imports with storage refused.
//   node --test web/list_test.js
// VD_PAGE: the page (its directory holds vehicle-designer.js and
// npm/node_modules); VD_SHOTS: where screenshots go, if anywhere.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { fixture, launchOptions, waitForQuestion, settled, list, entries } = require('./play.js');
const designs = require('./designs.js');

const pagePath = path.resolve(process.env.VD_PAGE || path.join(__dirname, '..', 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const { chromium } = require(path.join(built, 'npm', 'node_modules', 'playwright-core'));
const shots = process.env.VD_SHOTS || null;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-list-'));
let browser;
before(async () => {
  browser = await chromium.launch(launchOptions(scratch));
});
after(async () => {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const PHONE = { viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const TYPICAL = fixture('typical_run', 'VEHICLE.TXT').toString('latin1');
const DEFAULT = fixture('save_default_at_once', 'VEHICLE.TXT').toString('latin1');
const THIRD = fixture('refusal_then_fix', 'VEHICLE.TXT').toString('latin1');
const FOURTH = fixture('crlf_across_block_boundary', 'VEHICLE.TXT').toString('latin1');

async function open(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto('file://' + pagePath);
  await waitForQuestion(page, 1);
  await settled(page);
  page.errors = errors;
  return page;
}
const titles = (page) => entries(page).locator('b').allTextContents();
const said = (page) => list(page).locator('#keep-said');
const totalOf = (page) => list(page).locator('#force-total').textContent();
const limitField = (page) => list(page).getByRole('spinbutton', { name: 'Points limit' });
async function importFiles(page, files) {
  await page.evaluate(() => {
    document.querySelector('#keep-said').textContent = '';
  });
  await list(page).getByLabel('Import designs').setInputFiles(files.map(([name, text]) => ({
    name, mimeType: 'text/plain', buffer: Buffer.isBuffer(text) ? text : Buffer.from(text, 'latin1'),
  })));
  await page.waitForFunction(() => document.querySelector('#keep-said').textContent !== '', null, { timeout: 60000 });
  await settled(page);
  return said(page).textContent();
}
async function setField(locator, value) {
  await locator.fill(value);
  await locator.press('Tab');
}
async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, name + '.png'), fullPage: true });
}
const exportOf = (files, limit) => designs.exportText(files.map((file, k) => ({ n: k + 1, name: '', count: 0, file })), limit, '2027-01-04');

// Design files the program itself writes, from `count` answer sets, each
// a size and an armour of its own (sizes 10 to 59, armours 0 to 5) with
// engines and mobilities in turn, each run in the program under Node.js, a
// few at once.
async function programFiles(count) {
  const program = path.join(built, 'vehicle-designer.js');
  const runOne = (k) => new Promise((resolve) => {
    const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
    const answers = [1, 10 + (k % 50), 2, Math.floor(k / 50), 3, 1 + (k % 3), 4, (k >> 2) % 2 ? 3 : 1, 0].join('\n') + '\n';
    const child = execFile(process.execPath, [program], { cwd: dir }, () => {
      resolve(fs.readFileSync(path.join(dir, 'VEHICLE.TXT'), 'latin1'));
      fs.rmSync(dir, { recursive: true, force: true });
    });
    child.stdin.end(answers);
  });
  const files = [];
  for (let k = 0; k < count; k += 6) files.push(...await Promise.all([0, 1, 2, 3, 4, 5].filter((j) => k + j < count).map((j) => runOne(k + j))));
  assert.strictEqual(new Set(files).size, count, 'each a design of its own');
  return files;
}

test('an export of 300 designs comes back whole into a fresh profile, each design checked by the program', async () => {
  const files = await programFiles(300);
  const entries300 = files.map((file, k) => ({ n: k + 1, name: 'Vehicle ' + (k + 1), count: k % 3, file }));
  const text = designs.exportText(entries300, 5000, '2027-01-04');
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  assert.strictEqual(await importFiles(page, [['vehicle-designs-2027-01-04.txt', text]]), '300 designs imported, and the points limit 5000.');
  assert.strictEqual(await entries(page).count(), 300);
  assert.deepStrictEqual((await titles(page)).slice(-2), ['Vehicle 299', 'Vehicle 300']);
  assert.strictEqual(await totalOf(page), designs.total(entries300, 5000));
  assert.strictEqual(await importFiles(page, [['again.txt', text]]), '300 designs were already kept.');
  assert.deepStrictEqual(page.errors, []);
  await context.close();
});

test('a file with a design refused changes nothing: not the list, not the points limit', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['VEHICLE.TXT', DEFAULT]]);
  await setField(limitField(page), '100');
  const edited = exportOf([TYPICAL, DEFAULT, TYPICAL.replace('POINTS: 64', 'POINTS: 46')], 150);
  assert.strictEqual(await importFiles(page, [['edited.txt', edited]]),
    '0 designs imported. edited.txt not imported: design 3: its points line is not what the program writes.');
  assert.deepStrictEqual(await titles(page), ['Design 1']);
  assert.strictEqual(await limitField(page).inputValue(), '100');
  assert.strictEqual(await totalOf(page), 'Total: 0 of 100 points');
  await page.reload();
  await waitForQuestion(page, 1);
  await settled(page);
  assert.strictEqual(await limitField(page).inputValue(), '100', 'the kept limit too');
  assert.deepStrictEqual(page.errors, []);
  await context.close();
});

test('a points limit that is no whole number from 0 up is said to be wrong, left as typed, and the last good one kept', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['VEHICLE.TXT', TYPICAL]]);
  await setField(entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }), '1');
  await setField(limitField(page), '100');
  const wrong = list(page).getByText(/^Not a limit/);
  for (const typed of ['-5', '0.5', '1e10', '1000000000']) {
    await setField(limitField(page), typed);
    assert.strictEqual(await limitField(page).inputValue(), typed, 'left as typed');
    assert.strictEqual(await totalOf(page), 'Total: 64 of 100 points', typed);
    assert.match(await wrong.textContent(), /^Not a limit: a whole number of points from 0 to 999999999\. The total keeps 100\.$/, typed);
    assert.strictEqual(await limitField(page).getAttribute('aria-invalid'), 'true', typed);
  }
  await page.reload();
  await waitForQuestion(page, 1);
  await settled(page);
  assert.strictEqual(await limitField(page).inputValue(), '100', 'the last good limit is the kept one');
  await setField(limitField(page), '60');
  assert.strictEqual(await totalOf(page), 'Total: 64 of 60 points, over the limit by 4');
  assert.strictEqual(await wrong.count(), 0);
  await setField(limitField(page), '');
  assert.strictEqual(await totalOf(page), 'Total: 64 points');
  await context.close();
});

test('a name typed is the one exported, downloaded, printed and kept, without leaving the field', async () => {
  const context = await browser.newContext({ ...DESKTOP, acceptDownloads: true });
  await context.addInitScript(() => {
    window.print = () => {
      window.printed = [...document.querySelectorAll('#design-list b')].map((b) => b.textContent);
    };
  });
  const page = await open(context);
  await importFiles(page, [['VEHICLE.TXT', TYPICAL]]);
  const name = entries(page).nth(0).getByRole('textbox', { name: 'Name' });
  const saved = async (button) => {
    const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
    return [file.suggestedFilename(), fs.readFileSync(await file.path(), 'latin1')];
  };
  await name.fill('scout');
  await entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }).fill('2');
  const [, exported] = await saved(list(page).getByRole('button', { name: 'Export designs' }));
  assert.match(exported, /^Design 1, count 2: scout$/m);
  await name.fill('tank');
  const [fileName, bytes] = await saved(entries(page).nth(0).getByRole('button', { name: 'Download' }));
  assert.deepStrictEqual([fileName, bytes], ['VEHICLE-tank-64-points.txt', TYPICAL]);
  await name.fill('raider');
  await list(page).getByRole('button', { name: 'Print the list' }).click();
  assert.deepStrictEqual(await page.evaluate(() => window.printed), ['raider']);
  // Typed and not left: another tab comes to hear of it once it is kept.
  await name.fill('kept as typed');
  await name.focus();
  const other = await open(context);
  await other.getByRole('group', { name: 'kept as typed' }).waitFor();
  assert.deepStrictEqual([...page.errors, ...other.errors], []);
  await context.close();
});

test('a name and a count typed just before a reload are there after it', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['VEHICLE.TXT', TYPICAL]]);
  await entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }).fill('3');
  await entries(page).nth(0).getByRole('textbox', { name: 'Name' }).fill('alpha');
  await page.reload();
  await waitForQuestion(page, 1);
  await list(page).getByRole('group', { name: 'alpha' }).waitFor();
  assert.strictEqual(await entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }).inputValue(), '3');
  assert.deepStrictEqual(page.errors, []);
  await context.close();
});

test('a count over 99 is said to be kept as 99', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['VEHICLE.TXT', TYPICAL]]);
  const count = entries(page).nth(0).getByRole('spinbutton', { name: 'Count' });
  await setField(count, '150');
  assert.strictEqual(await count.inputValue(), '99');
  await entries(page).nth(0).getByText('A count is a whole number from 0 to 99: 99 kept.').waitFor();
  await setField(count, '3');
  assert.strictEqual(await entries(page).nth(0).getByText(/^A count is/).count(), 0);
  await context.close();
});

test('a name in another direction, or with bidi controls, leaves the design\'s lines in their order', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['force.txt', Buffer.from(designs.exportText([{ n: 1, name: '\u202eevil', count: 1, file: TYPICAL },
    { n: 2, name: '\u05e9\u05dc\u05d5\u05dd tank', count: 1, file: DEFAULT }], null, '2027-01-04'), 'utf8')]]);
  assert.deepStrictEqual(await titles(page), ['\u202eevil', '\u05e9\u05dc\u05d5\u05dd tank'], 'kept as typed');
  for (const k of [0, 1]) {
    const left = async (text) => (await entries(page).nth(k).getByText(text).boundingBox()).x;
    assert.ok(await left(/^Size:/) < await left(/^Armour:/), 'size before armour in design ' + (k + 1));
    assert.ok(await left(/^Engine:/) < await left(/^Mobility:/), 'engine before mobility in design ' + (k + 1));
  }
  await context.close();
});

test('imports go one after another: the same file chosen twice at once is kept once', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await page.evaluate((text) => {
    const input = document.querySelector('#import');
    for (let k = 0; k < 2; ++k) {
      const chosen = new DataTransfer();
      chosen.items.add(new File([text], 'VEHICLE.TXT', { type: 'text/plain' }));
      input.files = chosen.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }, TYPICAL);
  await settled(page);
  assert.deepStrictEqual(await titles(page), ['Design 1']);
  assert.strictEqual(await said(page).textContent(), '1 design was already kept.');
  await context.close();
});

test('a file in another encoding is refused with its reason; a byte order mark is left out, and said to be', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  const utf16 = (text, bom) => Buffer.concat([Buffer.from(bom), Buffer.from(text, 'utf16le')]);
  const cases = [
    [[['le.txt', utf16(TYPICAL, [0xff, 0xfe])]], '0 designs imported. le.txt not imported: it is in UTF-16, not the program\'s plain text.'],
    [[['be.txt', utf16(TYPICAL, []).swap16()]], '0 designs imported. be.txt not imported: it is in UTF-16, not the program\'s plain text.'],
    [[['cut.txt', TYPICAL.slice(0, -1)]], '0 designs imported. cut.txt not imported: its last line has no line end.'],
    [[['VEHICLE.TXT', Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(TYPICAL, 'latin1')])]],
      '1 design imported. VEHICLE.TXT began with a byte order mark, which the program never writes: it was left out.'],
  ];
  for (const [files, told] of cases) assert.strictEqual(await importFiles(page, files), told);
  assert.deepStrictEqual(await titles(page), ['Design 1']);
  assert.strictEqual(await entries(page).nth(0).getByRole('button', { name: 'Download' }).count(), 1);
  await context.close();
});

test('what is imported: trailing blank lines are harmless, a design repeated in the file is said to be, one kept already too', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  const cases = [
    [[['VEHICLE.TXT', TYPICAL + '\n\n']], '1 design imported.'],
    [[['crlf.txt', TYPICAL.replace(/\n/g, '\r\n') + '\r\n']], '1 design was already kept.'],
    [[['force.txt', exportOf([DEFAULT, TYPICAL, DEFAULT.replace(/\n/g, '\r\n')], null) + '\n\n']],
      '1 design imported. 1 design was already kept. 1 design was repeated in the file.'],
  ];
  for (const [files, told] of cases) assert.strictEqual(await importFiles(page, files), told);
  assert.deepStrictEqual(await titles(page), ['Design 1', 'Design 2']);
  assert.deepStrictEqual(page.errors, []);
  await context.close();
});

test('the removal\'s Undo names what it undoes, apart from the run\'s Undo answer', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['a.txt', TYPICAL], ['b.txt', DEFAULT]]);
  await entries(page).nth(1).getByRole('button', { name: 'Remove', exact: true }).click();
  const back = page.getByRole('button', { name: 'Undo remove Design 2', exact: true });
  await back.waitFor();
  assert.strictEqual(await back.textContent(), 'Undo');
  assert.strictEqual(await page.getByRole('button', { name: 'Undo', exact: true }).count(), 0, 'no button is named Undo alone');
  await back.click();
  await settled(page);
  assert.deepStrictEqual(await titles(page), ['Design 1', 'Design 2']);
  await context.close();
});

test('another tab\'s change is drawn design by design: the focus, the caret and the notes stay', async () => {
  const context = await browser.newContext(DESKTOP);
  const mine = await open(context);
  await importFiles(mine, [['a.txt', TYPICAL], ['b.txt', DEFAULT], ['c.txt', THIRD]]);
  assert.deepStrictEqual(await titles(mine), ['Design 1', 'Design 2', 'Design 3'], 'three designs');
  const theirs = await open(context);
  await entries(mine).nth(2).getByRole('button', { name: 'Remove', exact: true }).click();
  await said(mine).getByText('Design 3 removed.').waitFor();
  const copied = entries(mine).nth(0).getByText(/copied/i);
  await entries(mine).nth(0).getByRole('button', { name: 'Copy', exact: true }).click();
  await copied.waitFor();
  const name = entries(mine).nth(1).getByRole('textbox', { name: 'Name' });
  await name.fill('Scout');
  await name.press('ArrowLeft');

  await settled(theirs);
  await setField(entries(theirs).nth(0).getByRole('textbox', { name: 'Name' }), 'Raider');
  await settled(theirs);
  await importFiles(theirs, [['d.txt', FOURTH]]);
  await mine.waitForFunction(() => document.querySelectorAll('#design-list li').length === 3);
  await mine.getByRole('group', { name: 'Raider' }).waitFor();
  assert.deepStrictEqual(await titles(mine), ['Raider', 'Scout', 'Design 4'], 'a name shows as it is typed');
  assert.deepStrictEqual(await name.evaluate((field) => [field === document.activeElement, field.value, field.selectionStart]),
    [true, 'Scout', 4], 'the focus and the caret stay in the field');
  assert.match(await copied.textContent(), /copied/i, 'the note stays');
  assert.strictEqual(await said(mine).textContent(), 'Design 3 removed.', 'what was said stays');
  assert.strictEqual(await list(mine).getByRole('button', { name: 'Undo remove Design 3', exact: true }).isVisible(), false,
    'the undo is withdrawn');
  assert.deepStrictEqual([...mine.errors, ...theirs.errors], []);
  await context.close();
});

test('notes are put in live regions that were in the page before, never made and filled at once', async () => {
  const context = await browser.newContext(DESKTOP);
  const page = await open(context);
  await importFiles(page, [['a.txt', TYPICAL], ['b.txt', DEFAULT]]);
  await page.evaluate(() => {
    window.filledAtOnce = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (node.nodeType !== 1) continue;
          for (const region of [node, ...node.querySelectorAll('*')]) {
            if (region.matches('[role=status], [aria-live]') && region.textContent.trim() !== '') window.filledAtOnce.push(region.textContent);
          }
        }
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  await entries(page).nth(0).getByRole('button', { name: 'Copy', exact: true }).click();
  await entries(page).nth(0).getByText(/copied/i).waitFor();
  assert.deepStrictEqual(await page.evaluate(() => window.filledAtOnce), [], 'a note beside what was tapped');
  await entries(page).nth(0).getByRole('button', { name: 'Remove', exact: true }).click();
  await page.getByRole('button', { name: 'Undo remove Design 1', exact: true }).click();
  await entries(page).nth(0).getByText('Design 1 is back.').waitFor();
  assert.deepStrictEqual(await page.evaluate(() => window.filledAtOnce), [], 'a note in a design brought back');
  await context.close();
});

test('the list printed shows each name and count and the total against the limit, and none of the controls', async () => {
  const context = await browser.newContext(DESKTOP);
  await context.addInitScript(() => {
    window.print = () => {
      window.printed = (window.printed || 0) + 1;
    };
  });
  const page = await open(context);
  await importFiles(page, [['force.txt', designs.exportText([{ n: 1, name: 'Scout <b>', count: 2, file: TYPICAL },
    { n: 2, name: '', count: 0, file: DEFAULT }], 200, '2027-01-04')]]);
  await list(page).getByRole('button', { name: 'Print the list' }).click();
  assert.strictEqual(await page.evaluate(() => window.printed), 1);
  await page.emulateMedia({ media: 'print' });
  const printed = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.checkVisibility() && e.children.length === 0 && e.textContent.trim() !== '').map((e) => e.textContent));
  for (const row of ['Scout <b>', 'Count: 2', 'Design 2', 'POINTS: 64', 'Total: 128 of 200 points']) assert.ok(printed.includes(row), row);
  assert.ok(!printed.includes('Count: 0'), 'a design not taken has no count');
  assert.strictEqual(await page.evaluate(() => [...document.querySelectorAll('button, input')].filter((e) => e.checkVisibility()).length), 0);
  await context.close();
});

test('storage refused: imports go to memory, and the list says once that they are not kept', async () => {
  const context = await browser.newContext(DESKTOP);
  await context.addInitScript(() => {
    IDBFactory.prototype.open = () => {
      throw new DOMException('refused', 'SecurityError');
    };
    Object.defineProperty(window, 'localStorage', {
      get: () => {
        throw new DOMException('refused', 'SecurityError');
      },
    });
  });
  const page = await open(context);
  const unkept = list(page).getByText('Designs are not kept on this device.');
  assert.strictEqual(await importFiles(page, [['force.txt', exportOf([TYPICAL, DEFAULT], 90)]]), '2 designs imported, and the points limit 90.');
  assert.strictEqual(await importFiles(page, [['VEHICLE.TXT', TYPICAL]]), '1 design was already kept.');
  assert.deepStrictEqual(await titles(page), ['Design 1', 'Design 2']);
  assert.strictEqual(await totalOf(page), 'Total: 0 of 90 points');
  assert.strictEqual(await unkept.count(), 1);
  assert.ok(await unkept.isVisible());
  assert.deepStrictEqual(page.errors, []);
  await context.close();
});

test('screenshots: names in another script and with bidi controls', { skip: !shots }, async () => {
  for (const [size, options] of [['360x740', PHONE], ['1280x800', DESKTOP]]) {
    for (const colorScheme of ['light', 'dark']) {
      const context = await browser.newContext({ ...options, colorScheme });
      const page = await open(context);
      await importFiles(page, [['force.txt', Buffer.from(designs.exportText([{ n: 1, name: '\u202eevil', count: 2, file: TYPICAL },
        { n: 2, name: '\u05e9\u05dc\u05d5\u05dd tank', count: 1, file: DEFAULT }, { n: 3, name: '\u5766\u514b', count: 0, file: THIRD }],
      300, '2027-01-04'), 'utf8')]]);
      await list(page).scrollIntoViewIfNeeded();
      await shot(page, `names-${size}-${colorScheme}`);
      await context.close();
    }
  }
});

test('screenshots: the list with names, counts, a limit and the total, and an import refused', { skip: !shots }, async () => {
  for (const [size, options] of [['360x740', PHONE], ['1280x800', DESKTOP]]) {
    for (const colorScheme of ['light', 'dark']) {
      const context = await browser.newContext({ ...options, colorScheme });
      const page = await open(context);
      await importFiles(page, [['force.txt', designs.exportText([{ n: 1, name: 'Scout', count: 2, file: TYPICAL },
        { n: 2, name: 'Runabout', count: 3, file: DEFAULT }], 200, '2027-01-04')]]);
      await list(page).scrollIntoViewIfNeeded();
      await shot(page, `list-${size}-${colorScheme}`);
      await importFiles(page, [['VEHICLE.TXT', TYPICAL.replace('POINTS: 64', 'POINTS: 65')]]);
      await setField(limitField(page), '-5');
      await shot(page, `refused-${size}-${colorScheme}`);
      await context.close();
    }
  }
});

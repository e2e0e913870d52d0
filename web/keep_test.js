// What the page keeps, in headless Chromium driven by playwright-core: a
// run that comes back after a reload, a closed tab and a back swipe, each
// tab's its own, and one of another build dropped, saying so; the design so
// far beside the transcript, as the program's own summary gives it; the
// saved designs, listed, downloaded, removed, brought back and printed, each
// under a number never given again, every one kept when two tabs save at
// once; what the store throws, reported; and the page playing on when
// storage is full, refused or holds what it cannot read.
//   node --test web/keep_test.js
// VD_PAGE: the page (its directory holds site/, vehicle-designer.js and
// npm/node_modules); CHROMIUM: the browser.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { spawnSync } = require('child_process');
const { fixture, answersOf, launchOptions, asked, waitForQuestion, shown, settled, type, list, entries, inView } = require('./play.js');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const { chromium } = require(path.join(built, 'npm', 'node_modules', 'playwright-core'));

// The browser sees one font folder of the test's own (play.js).
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-keep-'));
let browser;
before(async () => {
  browser = await chromium.launch(launchOptions(scratch));
});
after(async () => {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const phone = (width, height) => ({ viewport: { width, height }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });

// A page of the same origin as the page, with no script of its own: where a
// test prepares storage before the page first opens.
const blank = path.join(scratch, 'blank.html');
fs.writeFileSync(blank, '<!doctype html><title>storage</title>\n');

// A context of its own (its own storage), the page opened from disk in it.
// `prepare` runs once, in a blank page of the same origin, before the page
// first opens; `setup` runs in the page before its scripts at every load.
// `errors` are what the page reported, checked at close: none unless told.
async function openContext(options = DESKTOP, { setup = null, prepare = null } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  if (prepare) {
    const first = await context.newPage();
    await first.goto('file://' + blank);
    await first.evaluate(prepare);
    await first.close();
  }
  if (setup) await context.addInitScript(setup);
  const errors = [];
  const open = async () => {
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.goto('file://' + pagePath);
    await opened(page);
    return page;
  };
  const close = async (expected = []) => {
    await context.close();
    if (expected !== null) assert.deepStrictEqual(errors, expected);
    return errors;
  };
  return { context, open, close, errors };
}

// The page at its first question, its list of designs read.
async function opened(page, count = 1) {
  await waitForQuestion(page, count);
  await settled(page);
}
async function reopened(page) {
  await page.reload();
  await opened(page);
}

const atEnd = async (page) => {
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  await settled(page);
};
async function playToEnd(page, name) {
  await type(page, answersOf(name));
  await atEnd(page);
}
// Another run from Start again, typed to its end.
async function saveAgain(page, answers) {
  await page.getByRole('button', { name: 'Start again' }).click();
  await waitForQuestion(page, 1);
  await type(page, answers);
  await atEnd(page);
}

const numbered = (page) => entries(page).locator('b').allTextContents();
const cardOf = (page) => page.getByRole('region', { name: 'The saved design' });
const panel = (page) => page.getByRole('complementary', { name: 'The design so far' });
// Whether a locator's box lies wholly within the window.

// The summary the Node.js edition shows for these answers: its lines between
// the banner and the prompt.
function summaryOf(answers) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  const out = spawnSync(process.execPath, [path.join(built, 'vehicle-designer.js')], { cwd: dir, input: [...answers, '9', ''].join('\n') })
    .stdout.toString();
  const screen = out.slice(out.lastIndexOf('\n'.repeat(24)), out.lastIndexOf('Enter 99 to Continue')).split('\n');
  screen.pop();
  return screen.filter((row) => row.trim() !== '' && !/^=+[^=]*=+$/.test(row));
}

// The layout shifts not caused by the player's input, up to the next frame
// drawn.
function shifts(page) {
  return page.evaluate(async () => {
    for (let k = 0; k < 2; ++k) await new Promise(requestAnimationFrame);
    const observer = new PerformanceObserver(() => {});
    observer.observe({ type: 'layout-shift', buffered: true });
    const found = observer.takeRecords();
    observer.disconnect();
    return found.filter((e) => !e.hadRecentInput).map((e) => e.sources.map((source) => source.node && source.node.outerHTML.slice(0, 60)));
  });
}

async function downloadOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

test('a run comes back at the same screen after a reload, a closed tab and a back swipe, and Start again starts afresh', async () => {
  const { open, close } = await openContext();
  const page = await open();
  const answers = answersOf('typical_run');
  // Two lines pasted at once (the size), then typed: armour 3, then the power
  // plant screen.
  await page.getByRole('log').getByRole('textbox').evaluate((input) => {
    const data = new DataTransfer();
    data.setData('text/plain', '1\n5\n');
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await waitForQuestion(page, 2);
  await type(page, answers.slice(2, 5));
  // What the page shows of the run once the screen on show has settled: the
  // transcript, the stop it is at, and how every screen is drawn, the spent
  // buttons of the earlier ones among it.
  const seen = async (on) => {
    await on.waitForFunction(() => document.querySelector('[role=log] [aria-disabled=true]') === null);
    return { text: await shown(on), asked: await asked(on), drawn: await on.getByRole('log').innerHTML() };
  };
  const before = await seen(page);
  await page.reload();
  await waitForQuestion(page, before.asked);
  assert.deepStrictEqual(await seen(page), before, 'after a reload');
  assert.deepStrictEqual(await shifts(page), [], 'the replay shifts nothing');
  await page.close();
  const again = await open();
  await waitForQuestion(again, before.asked);
  assert.deepStrictEqual(await seen(again), before, 'in a new tab');
  await again.goto('about:blank');
  await again.goBack();
  await waitForQuestion(again, before.asked);
  assert.deepStrictEqual(await seen(again), before, 'after going back');
  // The run plays on from there, and its summary holds every answer.
  await type(again, answers.slice(5, 9));
  const summary = await again.getByRole('log').evaluate((log) => log.lastElementChild.textContent);
  for (const row of summaryOf(answers.slice(0, 8))) assert.ok(summary.includes(row + '\n'), row);
  assert.match(summary, /Size: 5\nArmour: 3\nEngine: HMT\nMobility: SLOW_TRACKED\n/);
  await type(again, answers.slice(9));
  await again.getByRole('button', { name: 'Start again', disabled: false }).click();
  await waitForQuestion(again, 1);
  assert.strictEqual(await asked(again), 1);
  await close();
});

test('a run that ended is not replayed in its tab or a new one, and nothing is saved twice', async () => {
  const { open, close } = await openContext();
  let page = await open();
  // A run with answers to replay, had it been kept.
  await playToEnd(page, 'typical_run');
  assert.strictEqual(await entries(page).count(), 1);
  await reopened(page);
  assert.strictEqual(await asked(page), 1, 'after a reload');
  await page.close();
  page = await open();
  assert.strictEqual(await asked(page), 1, 'in a new tab');
  assert.strictEqual(await entries(page).count(), 1);
  await close();
});

test('a kept run of another build is dropped, saying once, in view, that the designer was updated', async () => {
  const { open, close } = await openContext(phone(360, 740));
  let page = await open();
  await type(page, ['1', '5']);
  // The run as another build would have kept it, in the tab and for a new one.
  await page.evaluate(() => {
    for (const area of [sessionStorage, localStorage]) {
      const run = JSON.parse(area.getItem('vd-run'));
      area.setItem('vd-run', JSON.stringify({ ...run, build: 'another' }));
    }
  });
  const updated = (on) => on.getByRole('status').filter({ hasText: 'The designer was updated' });
  for (const how of ['reload', 'new tab']) {
    if (how === 'reload') await reopened(page);
    else {
      await page.close();
      page = await open();
    }
    assert.strictEqual(await asked(page), 1, how);
    // In view where the page opens at its top (a reload keeps the old
    // scroll where the browser restores it).
    if (how === 'new tab') assert.ok(await inView(updated(page)), how + ': the note in view');
    else assert.strictEqual(await updated(page).count(), 1, how);
    await reopened(page);
    assert.strictEqual(await updated(page).count(), 0, how + ': said once');
    await type(page, ['1', '5']);
    await page.evaluate(() => {
      const run = JSON.parse(localStorage.getItem('vd-run'));
      localStorage.setItem('vd-run', JSON.stringify({ ...run, build: 'another' }));
      sessionStorage.clear();
    });
  }
  await close();
});

test('each tab keeps its own run: a reload brings back its own, a new tab the last one left unfinished', async () => {
  const { open, close } = await openContext();
  const one = await open();
  const two = await open();
  await type(two, ['1', '1']);
  await type(one, ['1', '5', '3']);
  const seen = async (on) => ({ text: await shown(on), asked: await asked(on) });
  const before = [await seen(one), await seen(two)];
  await reopened(two);
  await waitForQuestion(two, before[1].asked);
  assert.deepStrictEqual(await seen(two), before[1], 'the second tab after a reload');
  await reopened(one);
  await waitForQuestion(one, before[0].asked);
  assert.deepStrictEqual(await seen(one), before[0], 'the first tab after a reload');
  // The second tab plays on last: a new tab brings back its run.
  await type(two, ['3']);
  const last = await seen(two);
  const three = await open();
  await waitForQuestion(three, last.asked);
  assert.deepStrictEqual(await seen(three), last, 'a new tab');
  await close();
});

test('the design so far is the program\'s own summary at each stop on the menu, one line on a small phone', async () => {
  for (const [options, where] of [[phone(320, 568), 'phone'], [DESKTOP, 'desktop']]) {
    const { open, close } = await openContext(options);
    const page = await open();
    const answers = [...answersOf('typical_run').slice(0, 8), '1', '1', '2', '-4', '3', '1', '4', '7'];
    const given = [];
    for (let k = 0; k <= answers.length; k += 2) {
      const wanted = summaryOf(given);
      await page.waitForFunction((rows) => document.querySelector('#so-far').innerText.trim() === rows.join('\n'), wanted);
      const look = await panel(page).evaluate((aside) => {
        const box = aside.getBoundingClientRect();
        const overlaps = [...document.querySelectorAll('[role=log] button:not(:disabled)')].filter((b) => {
          const r = b.getBoundingClientRect();
          return r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top;
        });
        return { height: box.height, overlaps: overlaps.map((b) => b.textContent) };
      });
      if (where === 'phone') {
        assert.ok(look.height <= 48, `${where}: the panel is ${look.height} px high`);
        assert.deepStrictEqual(look.overlaps, [], `${where}: the panel covers choices`);
      }
      // In view: on the phone its one line, the points; on the desktop every line.
      const points = wanted[wanted.length - 1];
      const line = where === 'phone' ? panel(page).getByRole('button') : panel(page).locator('#so-far').getByText(points, { exact: true });
      assert.strictEqual((await line.textContent()).split(' · ')[0], points);
      assert.ok(await line.isVisible(), `${where}: ${points}`);
      if (k === answers.length) break;
      await type(page, answers.slice(k, k + 2));
      given.push(...answers.slice(k, k + 2));
    }
    // The last design is illegal: its problem is on show.
    assert.match(await page.locator('#so-far').innerText(), /Powerplant doesn't support this mobility|To much armour/);
    if (where === 'phone') {
      const button = panel(page).getByRole('button');
      assert.match(await button.textContent(), /^POINTS: /);
      await button.tap();
      assert.strictEqual(await button.getAttribute('aria-expanded'), 'true');
      assert.ok(await panel(page).getByText('Size: 1', { exact: true }).isVisible());
    }
    await close();
  }
});

test('saved designs stay in a list: each downloaded byte for byte, shown side by side, removed with an undo', async () => {
  const { open, close } = await openContext();
  let page = await open();
  await playToEnd(page, 'typical_run');
  // The card: the nine lines, in view, with its four actions.
  const card = page.getByRole('region', { name: 'The saved design' });
  assert.strictEqual(await card.locator('pre').textContent(), fixture('typical_run', 'VEHICLE.TXT').toString());
  assert.ok(await card.getByRole('button', { name: 'Download' }).isVisible());
  assert.ok(await card.getByRole('button', { name: 'Download' }).evaluate((b) => b.getBoundingClientRect().bottom <= innerHeight));
  for (const name of ['Copy', 'Print']) assert.strictEqual(await card.getByRole('button', { name, exact: true }).count(), 1);
  const fromCard = await downloadOf(page, card.getByRole('button', { name: 'Download' }));
  assert.ok(fromCard.bytes.equals(fixture('typical_run', 'VEHICLE.TXT')));
  await saveAgain(page, answersOf('save_default_at_once'));
  await page.close();
  page = await open();
  assert.strictEqual(await entries(page).count(), 2);
  const names = [];
  for (const [k, name] of [[0, 'typical_run'], [1, 'save_default_at_once']]) {
    const entry = entries(page).nth(k);
    const file = fixture(name, 'VEHICLE.TXT').toString();
    for (const row of file.split('\n').filter((r) => /^(Size|Armour|Engine|Mobility|POINTS):/.test(r))) {
      assert.ok(await entry.getByText(row, { exact: true }).isVisible(), row);
    }
    const got = await downloadOf(page, entry.getByRole('button', { name: 'Download' }));
    assert.ok(got.bytes.equals(fixture(name, 'VEHICLE.TXT')), name);
    names.push(got.name);
  }
  assert.deepStrictEqual(names, [fromCard.name, names[1]]);
  assert.match(names[0], /^VEHICLE-64-points/);
  assert.notStrictEqual(names[0], names[1]);
  // Both shown: their sheets side by side, above the list; the tapped
  // button stays where it was.
  for (let k = 0; k < 2; ++k) {
    const show = entries(page).nth(k).getByRole('button', { name: 'Show' });
    await show.scrollIntoViewIfNeeded();
    const top = () => show.evaluate((b) => b.getBoundingClientRect().top);
    const before = await top();
    await show.click();
    assert.ok(Math.abs((await top()) - before) < 1, `Show ${k + 1} moved from ${before} to ${await top()}`);
  }
  const sheets = await list(page).getByRole('figure').evaluateAll((all) => all.map((f) => f.getBoundingClientRect().top));
  assert.strictEqual(sheets.length, 2);
  assert.strictEqual(sheets[0], sheets[1]);
  // Removed, undone, removed again: the list after a reload holds the other.
  await entries(page).nth(0).getByRole('button', { name: 'Remove' }).click();
  await settled(page);
  assert.strictEqual(await entries(page).count(), 1);
  await list(page).getByRole('button', { name: 'Undo remove Design 1', exact: true }).click();
  await settled(page);
  assert.deepStrictEqual(await numbered(page), ['Design 1', 'Design 2']);
  await entries(page).nth(0).getByText('Design 1 is back.').waitFor();
  await entries(page).nth(0).getByRole('button', { name: 'Remove' }).click();
  await settled(page);
  await reopened(page);
  assert.strictEqual(await entries(page).count(), 1);
  assert.ok(await entries(page).getByText('POINTS: 0', { exact: true }).isVisible());
  await close();
});

// Three designs, the second removed and a new one saved in its place: the
// undo, withdrawn, brings back nothing over the new one; no number is given
// twice, nor taken from the list's length.
test('an undo after a remove and a new save keeps both designs, and no number is given again', async () => {
  const { open, close } = await openContext();
  const page = await open();
  const points = async () => (await entries(page).allTextContents()).map((text) => text.match(/POINTS: *-?\d+/)[0]);
  await type(page, ['1', '5', '0']);
  await atEnd(page);
  await saveAgain(page, ['1', '1', '0']);
  const kept = await points();
  await entries(page).nth(1).getByRole('button', { name: 'Remove' }).click();
  await list(page).getByText('Design 2 removed.').waitFor();
  assert.ok(await list(page).getByRole('button', { name: 'Undo remove Design 2', exact: true }).isVisible());
  await saveAgain(page, ['1', '3', '0']);
  assert.strictEqual(await list(page).getByRole('button', { name: 'Undo remove Design 2', exact: true }).isVisible(), false, 'the undo is withdrawn');
  assert.deepStrictEqual(await numbered(page), ['Design 1', 'Design 3']);
  const both = await points();
  assert.strictEqual(both[0], kept[0]);
  await reopened(page);
  assert.deepStrictEqual(await numbered(page), ['Design 1', 'Design 3']);
  assert.deepStrictEqual(await points(), both);
  // With design 1 removed too, the next is not numbered by the list's length.
  await entries(page).nth(0).getByRole('button', { name: 'Remove' }).click();
  await settled(page);
  await type(page, ['0']);
  await atEnd(page);
  assert.deepStrictEqual(await numbered(page), ['Design 3', 'Design 4']);
  await close();
});

// An earlier build's list with two designs of one number and one of an
// absurd number: each listed under its own number, one removed alone, and
// the next saved under a new one.
test('kept designs with repeated or absurd numbers are each listed under a number of their own', async () => {
  const { open, close } = await openContext(DESKTOP, {
    prepare: () => {
      const file = (size) => '====================\n===VEHICLE STATS====\n====================\nSize: ' + size +
        '\nArmour: 0\nEngine: CFE\nMobility: WHEELED\n\nPOINTS: 7\n';
      localStorage.setItem('vd-designs', JSON.stringify([{ n: 1, b: file(1) }, { n: 1, b: file(2) }, { n: 1e300, b: file(3) }]));
    },
  });
  const page = await open();
  const sizes = async () => (await entries(page).allTextContents()).map((text) => text.match(/Size: *\d+/)[0]);
  assert.deepStrictEqual(await numbered(page), ['Design 1', 'Design 2', 'Design 3']);
  assert.deepStrictEqual(await sizes(), ['Size: 1', 'Size: 2', 'Size: 3']);
  await entries(page).nth(1).getByRole('button', { name: 'Remove' }).click();
  await settled(page);
  assert.deepStrictEqual(await sizes(), ['Size: 1', 'Size: 3']);
  await playToEnd(page, 'save_default_at_once');
  await reopened(page);
  assert.deepStrictEqual(await numbered(page), ['Design 1', 'Design 3', 'Design 4']);
  assert.deepStrictEqual(await sizes(), ['Size: 1', 'Size: 3', 'Size: 0']);
  await close();
});

test('two tabs saving at the same moment keep both designs, in both tabs and after a reload, 5 times of 5', async () => {
  for (let trial = 1; trial <= 5; ++trial) {
    const { open, close } = await openContext();
    const tabs = [await open(), await open()];
    // Both save at their first answer, together.
    await Promise.all(tabs.map((tab) => tab.getByRole('log').getByRole('textbox').fill('0')));
    await Promise.all(tabs.map((tab) => tab.getByRole('log').getByRole('textbox').press('Enter')));
    for (const tab of tabs) await atEnd(tab);
    for (const tab of tabs) await entries(tab).nth(1).waitFor();
    for (const tab of tabs) {
      assert.deepStrictEqual(await numbered(tab), ['Design 1', 'Design 2'], `trial ${trial}`);
      await reopened(tab);
      assert.deepStrictEqual(await numbered(tab), ['Design 1', 'Design 2'], `trial ${trial}, after a reload`);
    }
    await close();
  }
});

test('print shows the design sheet only, or the whole list', async () => {
  const { open, close } = await openContext(phone(360, 740));
  const page = await open();
  await playToEnd(page, 'typical_run');
  assert.deepStrictEqual(await shifts(page), []);
  await page.emulateMedia({ media: 'print' });
  const visible = () => page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.checkVisibility() && e.children.length === 0 && e.textContent.trim() !== '')
    .map((e) => e.textContent));
  assert.deepStrictEqual(await visible(), ['The saved design', fixture('typical_run', 'VEHICLE.TXT').toString()]);
  await page.evaluate(() => document.documentElement.classList.add('print-list'));
  const rows = await visible();
  assert.deepStrictEqual(rows, ['Saved designs', 'Design 1', 'Size: 5', 'Armour: 3', 'Engine: HMT', 'Mobility: SLOW_TRACKED', 'POINTS: 64']);
  await page.emulateMedia({ media: 'screen' });
  // After a rotation at the end, the end's controls are in view again.
  await page.setViewportSize({ width: 740, height: 360 });
  await page.waitForFunction(() => {
    const box = document.querySelector('#again').getBoundingClientRect();
    return box.top >= 0 && box.bottom <= innerHeight;
  });
  await close();
});

// Storage that holds one design and refuses every write, that cannot be
// reached at all, and that holds what no build of the page wrote, each so
// before the page's first script: the designs listed after the save and
// after a reload, and on the card, in view at the end, that a design that is
// not kept should be downloaded.
const FULL = () => {
  for (const thrower of [[Storage.prototype, 'setItem'], [IDBObjectStore.prototype, 'add'], [IDBObjectStore.prototype, 'put']]) {
    thrower[0][thrower[1]] = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
  }
};
const FAULTS = {
  full: {
    // One design an earlier build kept, and an entry no build wrote, which
    // is not listed.
    prepare: () => localStorage.setItem('vd-designs', JSON.stringify([
      { n: 1, b: '====================\n===VEHICLE STATS====\n====================\nSize: 9\nArmour: 0\n' +
        'Engine: CFE\nMobility: WHEELED\n\nPOINTS: 7\n' },
      { n: 2, b: 'POINTS: 5 <img src=x>' }])),
    setup: FULL, saved: 2, after: 1,
  },
  refused: {
    setup: () => {
      for (const name of ['localStorage', 'sessionStorage', 'indexedDB']) {
        Object.defineProperty(window, name, {
          get: () => {
            throw new DOMException('refused', 'SecurityError');
          },
        });
      }
    },
    saved: 1, after: 0,
  },
  // Another page of the origin filled localStorage: the database has room,
  // and keeps the design.
  'full for runs only': {
    setup: () => {
      Storage.prototype.setItem = () => {
        throw new DOMException('full', 'QuotaExceededError');
      };
    },
    saved: 1, after: 1, kept: true,
  },
  unreadable: {
    prepare: () => {
      localStorage.setItem('vd-run', '{"build":');
      localStorage.setItem('vd-designs', '[{"n":"x"},7,null');
    },
    saved: 1, after: 1,
  },
};
for (const [fault, { prepare, setup, saved, after, kept }] of Object.entries(FAULTS)) {
  test(`storage ${fault}: the run plays on and saves, and the page says once what it cannot keep`, async () => {
    const { open, close } = await openContext(phone(360, 740), { prepare, setup });
    const page = await open();
    const note = list(page).getByText('Designs are not kept on this device.');
    await playToEnd(page, 'typical_run');
    const card = cardOf(page);
    assert.strictEqual(await card.locator('pre').textContent(), fixture('typical_run', 'VEHICLE.TXT').toString());
    assert.strictEqual(await entries(page).count(), saved);
    const keeps = fault === 'unreadable' || kept;
    assert.strictEqual(await note.count(), keeps ? 0 : 1);
    const unkept = card.getByText('Saved, but not kept on this device: download it.');
    if (keeps) assert.strictEqual(await unkept.count(), 0);
    else {
      assert.ok(await inView(unkept), 'the card says in view that the design is not kept');
      assert.ok(await inView(card.getByRole('button', { name: 'Download' })));
    }
    assert.doesNotMatch(await shown(page), /not kept/);
    await reopened(page);
    assert.strictEqual(await entries(page).count(), after);
    await close();
  });
}

test('what keep.js throws is reported, and the run plays on', async () => {
  const { open, close } = await openContext();
  const page = await open();
  await page.evaluate(() => {
    window.vdKeep.stop = () => {
      throw new Error('the store failed');
    };
  });
  await type(page, ['1', '5']);
  assert.strictEqual(await asked(page), 3);
  const errors = await close(null);
  assert.ok(errors.length >= 2, errors.join('\n'));
  for (const error of errors) assert.match(error, /the store failed/);
});

// Storage that fills up in the middle of a run: the run kept before is not
// brought back older than the run was.
test('a run that storage could no longer keep is not replayed as it was earlier', async () => {
  const { open, close } = await openContext(DESKTOP);
  const page = await open();
  await type(page, ['1', '5']);
  await page.evaluate(() => {
    Storage.prototype.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
  });
  await type(page, ['3', '2']);
  await reopened(page);
  assert.strictEqual(await asked(page), 1);
  await close();
});

// The site served from 127.0.0.1, its worker installed, then the network gone.
test('on the installed site the list plays offline: both designs there after a reload, each copied or downloaded, one removed', async () => {
  const site = path.join(built, 'site');
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.replace(/^\/+/, '') || 'index.html';
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const context = await browser.newContext({ acceptDownloads: true, ...DESKTOP });
  try {
    const page = await context.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await opened(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await playToEnd(page, 'typical_run');
    await page.getByRole('button', { name: 'Start again' }).click();
    await waitForQuestion(page, 1);
    await playToEnd(page, 'save_default_at_once');
    // Copied: the clipboard holds the file's text.
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await cardOf(page).getByRole('button', { name: 'Copy', exact: true }).click();
    await cardOf(page).getByText('Copied.').waitFor();
    assert.ok(await inView(cardOf(page).getByText('Copied.')), 'Copied. in view beside Copy');
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), fixture('save_default_at_once', 'VEHICLE.TXT').toString());
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await context.setOffline(true);
    await reopened(page);
    assert.deepStrictEqual(await shifts(page), [], 'the list on show as the page opens');
    assert.strictEqual(await entries(page).count(), 2);
    for (const [k, name] of [[0, 'typical_run'], [1, 'save_default_at_once']]) {
      const got = await downloadOf(page, entries(page).nth(k).getByRole('button', { name: 'Download' }));
      assert.ok(got.bytes.equals(fixture(name, 'VEHICLE.TXT')), name);
    }
    await entries(page).nth(1).getByRole('button', { name: 'Remove' }).click();
    await settled(page);
    await reopened(page);
    assert.strictEqual(await entries(page).count(), 1);
    assert.ok(await entries(page).getByText('POINTS: 64', { exact: true }).isVisible());
  } finally {
    await context.close();
    server.close();
  }
});

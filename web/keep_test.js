// What the page keeps, in headless Chromium driven by playwright-core: a
// run that comes back after a reload, a closed tab and a back swipe; the
// design so far beside the transcript, as the program's own summary gives
// it; the saved designs, listed, downloaded, removed and printed; and the
// page playing on when storage is full, refused or holds what it cannot read.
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
const { fixture, answersOf, launchOptions } = require('./play.js');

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

// A context of its own (its own storage), the page opened from disk in it;
// `setup` runs in the page before its scripts.
async function openContext(options = DESKTOP, setup = null) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  if (setup) await context.addInitScript(setup);
  const errors = [];
  const open = async () => {
    const page = await context.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await page.goto('file://' + pagePath);
    await waitForQuestion(page, 1);
    return page;
  };
  const close = async () => {
    await context.close();
    assert.deepStrictEqual(errors, []);
  };
  return { context, open, close };
}

async function waitForQuestion(page, count) {
  await page.waitForFunction((wanted) => Number(document.querySelector('[role=log]').dataset.asked || 0) >= wanted, count);
}
const asked = async (page) => Number(await page.getByRole('log').getAttribute('data-asked'));
const shown = (page) => page.getByRole('log').textContent();

// Types answers at the keyboard, each when the program waits for it.
async function type(page, answers) {
  for (const answer of answers) {
    const next = (await asked(page)) + 1;
    await page.getByRole('textbox').fill(answer);
    await page.getByRole('textbox').press('Enter');
    await page.waitForFunction((wanted) => Number(document.querySelector('[role=log]').dataset.asked || 0) >= wanted ||
      !document.querySelector('#again').hidden, next);
  }
}
async function playToEnd(page, name) {
  await type(page, answersOf(name));
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
}

const list = (page) => page.getByRole('region', { name: 'Saved designs' });
const entries = (page) => list(page).getByRole('listitem');
const panel = (page) => page.getByRole('complementary', { name: 'The design so far' });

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

// The layout shifts not caused by the player's input, so far.
function shifts(page) {
  return page.evaluate(() => new Promise((resolve) => {
    new PerformanceObserver((found) => resolve(found.getEntries().filter((e) => !e.hadRecentInput)
      .map((e) => e.sources.map((source) => source.node && source.node.outerHTML.slice(0, 60)))))
      .observe({ type: 'layout-shift', buffered: true });
    setTimeout(() => resolve([]), 500);
  }));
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
  await page.getByRole('textbox').evaluate((input) => {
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

test('a run that ended is not replayed, and nothing is saved twice; a kept run of another build is dropped', async () => {
  const { open, close } = await openContext();
  const page = await open();
  await playToEnd(page, 'save_default_at_once');
  assert.strictEqual(await entries(page).count(), 1);
  await page.reload();
  await waitForQuestion(page, 1);
  await page.waitForTimeout(300);
  assert.strictEqual(await asked(page), 1);
  assert.strictEqual(await entries(page).count(), 1);
  // Another build's run, as that build would have kept it.
  await type(page, ['1', '5']);
  await page.evaluate(() => {
    const run = JSON.parse(localStorage.getItem('vd-run'));
    localStorage.setItem('vd-run', JSON.stringify({ ...run, build: 'another' }));
  });
  await page.reload();
  await waitForQuestion(page, 1);
  await page.waitForTimeout(300);
  assert.strictEqual(await asked(page), 1);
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
  for (const name of ['Copy', 'Print']) assert.strictEqual(await card.getByRole('button', { name }).count(), 1);
  const fromCard = await downloadOf(page, card.getByRole('button', { name: 'Download' }));
  assert.ok(fromCard.bytes.equals(fixture('typical_run', 'VEHICLE.TXT')));
  await page.getByRole('button', { name: 'Start again' }).click();
  await waitForQuestion(page, 1);
  await playToEnd(page, 'save_default_at_once');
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
  // Both shown: their sheets side by side.
  for (let k = 0; k < 2; ++k) await entries(page).nth(k).getByRole('button', { name: 'Show' }).click();
  const sheets = await list(page).getByRole('figure').evaluateAll((all) => all.map((f) => f.getBoundingClientRect().top));
  assert.strictEqual(sheets.length, 2);
  assert.strictEqual(sheets[0], sheets[1]);
  // Removed, undone, removed again: the list after a reload holds the other.
  await entries(page).nth(0).getByRole('button', { name: 'Remove' }).click();
  assert.strictEqual(await entries(page).count(), 1);
  await list(page).getByRole('button', { name: 'Undo' }).click();
  assert.strictEqual(await entries(page).count(), 2);
  await entries(page).nth(0).getByRole('button', { name: 'Remove' }).click();
  await page.reload();
  await waitForQuestion(page, 1);
  assert.strictEqual(await entries(page).count(), 1);
  assert.ok(await entries(page).getByText('POINTS: 0', { exact: true }).isVisible());
  await close();
});

test('two tabs keep one list', async () => {
  const { open, close } = await openContext();
  const one = await open();
  const two = await open();
  await playToEnd(one, 'save_default_at_once');
  await entries(two).first().waitFor();
  await playToEnd(two, 'typical_run');
  await entries(one).nth(1).waitFor();
  assert.strictEqual(await entries(one).count(), 2);
  assert.strictEqual(await entries(two).count(), 2);
  await close();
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
// reached at all, and that holds what no build of the page wrote: the designs
// listed after the save, and after a reload.
const FAULTS = {
  full: [() => {
    // One design, and an entry no build wrote, which is not listed.
    if (!localStorage.getItem('vd-designs')) {
      localStorage.setItem('vd-designs', JSON.stringify([
        { n: 1, b: '====================\n===VEHICLE STATS====\n====================\nSize: 9\nArmour: 0\n' +
          'Engine: CFE\nMobility: WHEELED\n\nPOINTS: 7\n' },
        { n: 2, b: 'POINTS: 5 <img src=x>' }]));
    }
    Storage.prototype.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
  }, 2, 1],
  refused: [() => {
    Object.defineProperty(window, 'localStorage', {
      get: () => {
        throw new DOMException('refused', 'SecurityError');
      },
    });
  }, 1, 0],
  unreadable: [() => {
    if (!sessionStorage.getItem('once')) {
      sessionStorage.setItem('once', '1');
      localStorage.setItem('vd-run', '{"build":');
      localStorage.setItem('vd-designs', '[{"n":"x"},7,null');
    }
  }, 1, 1],
};
for (const [fault, [setup, saved, after]] of Object.entries(FAULTS)) {
  test(`storage ${fault}: the run plays on and saves, and the page says once what it cannot keep`, async () => {
    const { open, close } = await openContext(DESKTOP, setup);
    const page = await open();
    const note = list(page).getByText('Designs are not kept on this device.');
    await playToEnd(page, 'typical_run');
    assert.strictEqual(await page.getByRole('region', { name: 'The saved design' }).locator('pre').textContent(),
      fixture('typical_run', 'VEHICLE.TXT').toString());
    assert.strictEqual(await entries(page).count(), saved);
    assert.strictEqual(await note.count(), fault === 'unreadable' ? 0 : 1);
    assert.doesNotMatch(await shown(page), /not kept/);
    await page.reload();
    await waitForQuestion(page, 1);
    assert.strictEqual(await entries(page).count(), after);
    await close();
  });
}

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
  await page.reload();
  await waitForQuestion(page, 1);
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
    await waitForQuestion(page, 1);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await playToEnd(page, 'typical_run');
    await page.getByRole('button', { name: 'Start again' }).click();
    await waitForQuestion(page, 1);
    await playToEnd(page, 'save_default_at_once');
    // Copied: the clipboard holds the file's text.
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.getByRole('region', { name: 'The saved design' }).getByRole('button', { name: 'Copy' }).click();
    await list(page).getByText('Copied.').waitFor();
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), fixture('save_default_at_once', 'VEHICLE.TXT').toString());
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    await context.setOffline(true);
    await page.reload();
    await waitForQuestion(page, 1);
    assert.deepStrictEqual(await shifts(page), [], 'the list on show as the page opens');
    assert.strictEqual(await entries(page).count(), 2);
    for (const [k, name] of [[0, 'typical_run'], [1, 'save_default_at_once']]) {
      const got = await downloadOf(page, entries(page).nth(k).getByRole('button', { name: 'Download' }));
      assert.ok(got.bytes.equals(fixture(name, 'VEHICLE.TXT')), name);
    }
    await entries(page).nth(1).getByRole('button', { name: 'Remove' }).click();
    await page.reload();
    await waitForQuestion(page, 1);
    assert.strictEqual(await entries(page).count(), 1);
    assert.ok(await entries(page).getByText('POINTS: 64', { exact: true }).isVisible());
  } finally {
    await context.close();
    server.close();
  }
});

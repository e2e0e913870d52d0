// Designs as they travel, in headless Chromium driven by playwright-core: a
// design's link opened in another browser, at the main menu with the design
// in the panel and saved byte for byte from there, offline on the installed
// site too, and shared; a damaged link, or one to a design the program would
// not save, named; the run a link is opened over, kept apart and brought
// back; a duplicated tab; an export brought back into a fresh profile; design
// files checked by the program as they are imported; names shown as text; a
// force's total against a limit.
//   node --test web/travel_test.js
// VD_PAGE: the page (its directory holds site/ and npm/node_modules);
// VD_SHOTS: where screenshots go, if anywhere.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const http = require('http');
const { fixture, answersOf, launchOptions, asked, waitForQuestion, shown, settled, type, list, entries, inView } = require('./play.js');

const pagePath = path.resolve(process.env.VD_PAGE || path.join(__dirname, '..', 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const modules = path.join(built, 'npm', 'node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const axeSource = fs.readFileSync(path.join(modules, 'axe-core', 'axe.min.js'), 'utf8');
const shots = process.env.VD_SHOTS || null;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-travel-'));
let browser;
let server;
let site;
before(async () => {
  browser = await chromium.launch(launchOptions(scratch));
  const root = path.join(built, 'site');
  server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://localhost').pathname.replace(/^\/+/, '') || 'index.html';
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': file.endsWith('.html') ? 'text/html' : 'text/javascript' });
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site = `http://127.0.0.1:${server.address().port}/`;
});
after(async () => {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const PHONE = { viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

async function open(context, address = 'file://' + pagePath) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(address);
  await waitForQuestion(page, 1);
  await settled(page);
  page.errors = errors;
  return page;
}
async function save(page, name) {
  if (await page.getByRole('button', { name: 'Start again' }).isVisible()) {
    await page.getByRole('button', { name: 'Start again' }).click();
    await waitForQuestion(page, 1);
  }
  await type(page, answersOf(name));
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  await settled(page);
}
const titles = (page) => entries(page).locator('b').allTextContents();
const cardOf = (page) => page.getByRole('region', { name: 'The saved design' });
const totalOf = (page) => list(page).locator('#force-total').textContent();
async function downloadOf(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}
async function importFiles(page, files) {
  await list(page).getByLabel('Import designs').setInputFiles(files.map(([name, text]) => ({
    name, mimeType: 'text/plain', buffer: Buffer.isBuffer(text) ? text : Buffer.from(text, 'latin1'),
  })));
  await page.waitForFunction(() => document.querySelector('#keep-said').textContent !== '');
  await settled(page);
  return list(page).locator('#keep-said').textContent();
}
async function shot(page, name) {
  if (!shots) return;
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, name + '.png'), fullPage: true });
}
async function axe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
async function setField(locator, value) {
  await locator.fill(value);
  await locator.press('Tab');
}

const TYPICAL = fixture('typical_run', 'VEHICLE.TXT').toString('latin1');
const DEFAULT = fixture('save_default_at_once', 'VEHICLE.TXT').toString('latin1');

test('a design\'s link opens in another browser at the main menu with the design in the panel, and saves byte for byte', async () => {
  const mine = await browser.newContext(DESKTOP);
  await mine.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site });
  const page = await open(mine, site);
  await save(page, 'typical_run');
  await cardOf(page).getByRole('button', { name: 'Copy link' }).click();
  await cardOf(page).getByText('Link copied.').waitFor();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.strictEqual(link, site + '#design=5.3.2.3');
  await entries(page).first().getByRole('button', { name: 'Copy link' }).click();
  assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), link, 'the list\'s link is the card\'s');

  // In the same tab, over a run going on: that run is kept as the last left
  // unfinished, and a new tab brings it back.
  await page.getByRole('button', { name: 'Start again' }).click();
  await waitForQuestion(page, 1);
  await type(page, ['1', '7']);
  await page.goto(link);
  await page.locator('#so-far').getByText('POINTS: 64', { exact: true }).waitFor();
  const later = await open(mine, site);
  await later.locator('#so-far').getByText('Size: 7', { exact: true }).waitFor();
  assert.deepStrictEqual(page.errors, []);
  await mine.close();

  for (const colorScheme of ['light', 'dark']) {
    const theirs = await browser.newContext({ ...PHONE, colorScheme, acceptDownloads: true });
    const phone = await open(theirs, link);
    const panel = phone.getByRole('complementary', { name: 'The design so far' });
    await panel.getByRole('button', { name: /POINTS: 64/ }).waitFor();
    assert.ok((await phone.getByRole('log').textContent()).endsWith('Choose Option: '), 'at the main menu');
    assert.strictEqual(phone.url(), site, 'the fragment is taken away');
    assert.strictEqual(await entries(phone).count(), 0, 'nothing saved by itself');
    await shot(phone, `link-opened-phone-${colorScheme}`);
    // A reload does not play the link again over what came since.
    await type(phone, ['1', '6']);
    await phone.reload();
    await waitForQuestion(phone, 1);
    await panel.getByRole('button', { name: /Size|POINTS/ }).waitFor();
    await phone.waitForFunction(() => /POINTS/.test(document.querySelector('#so-far-open').textContent));
    assert.notStrictEqual(await panel.getByRole('button').textContent(), 'POINTS: 64');
    await type(phone, ['1', '5', '0']);
    await settled(phone);
    assert.strictEqual(await cardOf(phone).locator('pre').textContent(), TYPICAL);
    assert.deepStrictEqual(phone.errors, []);
    await theirs.close();
  }
});

// Whether a locator's box lies wholly within the window.
// What the page shows of the run once the screen on show has settled.
async function seen(page) {
  await page.waitForFunction(() => document.querySelector('[role=log] [aria-disabled=true]') === null);
  return { text: await shown(page), asked: await asked(page) };
}
const resume = (page) => page.getByRole('button', { name: 'Resume my run' });

test('a damaged link, or one holding no design the program can save, opens a fresh run and says so once, naming the link', async () => {
  const context = await browser.newContext(DESKTOP);
  const said = (what, hash) => `This link holds ${what} (\u2026${hash}): a new run has started.`;
  for (const [hash, what, shownAs = hash] of [
    ['#design=5.3', 'no design'],
    ['#design=' + '7'.repeat(80), 'no design', '#design=' + '7'.repeat(31) + '\u2026'],
    ['#design=5.3.9.3', 'no design the designer can make'],
    // The program takes these answers, but its points cost fails, or its
    // legality check refuses the save.
    ['#design=330382093.0.1.1', 'no design the program can save'],
    ['#design=3.5.1.1', 'no design the program can save'],
  ]) {
    const page = await open(context, 'file://' + pagePath + hash);
    const status = page.getByRole('status').filter({ hasText: said(what, shownAs) });
    await status.waitFor();
    await waitForQuestion(page, 1);
    assert.ok(!page.url().includes('#'));
    assert.strictEqual(await asked(page), 1, hash + ': a fresh run');
    assert.ok(await inView(status), hash + ': in view');
    assert.strictEqual(await page.getByText('This link holds').count(), 1, hash + ': said once');
    await page.reload();
    await waitForQuestion(page, 1);
    assert.strictEqual(await page.getByText('This link holds').count(), 0, hash + ': said once');
    assert.deepStrictEqual(page.errors, []);
    await page.close();
  }
  await context.close();
});

test('a link opened over a run keeps that run apart: after the link\'s run is answered, undone and reloaded, it comes back byte for byte', async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context);
  await type(page, ['1', '7', '4']);
  const mine = await seen(page);
  // Opened in the tab as a new address: the page opens again with the link.
  await page.goto('file://' + pagePath + '#design=5.3.2.3');
  await page.locator('#so-far').getByText('POINTS: 64', { exact: true }).waitFor();
  await resume(page).waitFor();
  assert.ok(await inView(resume(page)), 'offered in view');
  const link = await seen(page);
  // Answered, then the answer undone: the link's run at the menu again.
  await type(page, ['1']);
  await page.getByRole('button', { name: 'Undo answer' }).click();
  await waitForQuestion(page, link.asked);
  assert.deepStrictEqual(await seen(page), link, 'the undo');
  await type(page, ['2', '1']);
  await page.reload();
  await waitForQuestion(page, link.asked + 2);
  await resume(page).click();
  await waitForQuestion(page, mine.asked);
  assert.deepStrictEqual(await seen(page), mine, 'the run before the link');
  assert.strictEqual(await resume(page).count(), 0, 'taken back');
  // It is the tab's run again, and the one last left unfinished.
  await page.reload();
  await waitForQuestion(page, mine.asked);
  assert.deepStrictEqual(await seen(page), mine, 'after a reload');
  const other = await open(context);
  await waitForQuestion(other, mine.asked);
  assert.deepStrictEqual(await seen(other), mine, 'in a new tab');

  // A damaged link set in the address bar of a tab with a run going on.
  await type(other, ['5']);
  const going = await seen(other);
  await other.evaluate(() => {
    location.hash = '#design=1.9.0';
  });
  const damaged = other.getByText('This link holds no design (\u2026#design=1.9.0): a new run has started.');
  await damaged.waitFor();
  await waitForQuestion(other, 1);
  assert.ok(await inView(damaged) && await inView(resume(other)), 'offered in view with what is said of the link');
  await type(other, ['1', '3']);
  await resume(other).click();
  await waitForQuestion(other, going.asked);
  assert.deepStrictEqual(await seen(other), going, 'the run before the damaged link');
  assert.deepStrictEqual([...page.errors, ...other.errors], []);
  await context.close();
});

test('no run the player left unfinished is lost to a link opened in a new tab, or to a second link', async () => {
  const to = (page, hash) => page.evaluate((where) => {
    location.hash = where;
  }, hash);
  for (const how of ['a new tab', 'a second link']) {
    const context = await browser.newContext(DESKTOP);
    let page = await open(context);
    await type(page, ['1', '7', '2', '4']);
    const mine = await seen(page);
    const errors = [page.errors];
    if (how === 'a new tab') {
      // Opened afresh: the run last left unfinished is kept apart, and a
      // page opened plainly after the link's run still offers it.
      await page.close();
      const linked = await open(context, 'file://' + pagePath + '#design=5.3.2.3');
      await linked.locator('#so-far').getByText('POINTS: 64', { exact: true }).waitFor();
      await resume(linked).waitFor();
      await type(linked, ['9']);
      await linked.close();
      page = await open(context);
      errors.push(linked.errors, page.errors);
    } else {
      // A link, answered, then a second link over it.
      for (const hash of ['#design=5.3.2.3', '#design=6.2.1.1']) {
        await to(page, hash);
        await page.locator('#so-far').getByText('Size: ' + hash[8], { exact: true }).waitFor();
        await type(page, ['9']);
      }
    }
    await resume(page).click();
    await waitForQuestion(page, mine.asked);
    assert.deepStrictEqual(await seen(page), mine, how);
    assert.deepStrictEqual(errors.flat(), []);
    await context.close();
  }
});

test('a run a mistyped answer ended comes back at the screen before it, after a reload, in a new tab and under a link', async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context);
  await type(page, ['1', '7', '2', '4']);
  const at = await seen(page);
  await type(page, ['three']);
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  const note = (on) => on.getByRole('status').filter({ hasText: 'ended without a save' });
  await page.reload();
  await note(page).waitFor();
  await waitForQuestion(page, at.asked);
  assert.deepStrictEqual(await seen(page), at, 'after a reload');
  assert.strictEqual(await note(page).count(), 1, 'said');
  assert.ok(await inView(note(page)), 'in view');
  await page.reload();
  await waitForQuestion(page, at.asked);
  assert.strictEqual(await note(page).count(), 0, 'said once');
  // Ended again, then opened afresh: the last run left unfinished.
  await type(page, ['three']);
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  const other = await open(context);
  await waitForQuestion(other, at.asked);
  assert.deepStrictEqual(await seen(other), at, 'in a new tab');
  // Ended again, then a link: kept apart.
  await type(other, ['three']);
  await other.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  await other.evaluate(() => {
    location.hash = '#design=5.3.2.3';
  });
  await resume(other).click();
  await waitForQuestion(other, at.asked);
  assert.deepStrictEqual(await seen(other), at, 'under a link');
  assert.deepStrictEqual([...page.errors, ...other.errors], []);
  await context.close();
});

test('a duplicated tab is a page of its own: one tab\'s end leaves the other\'s run kept', async () => {
  const context = await browser.newContext(DESKTOP);
  const one = await open(context);
  const answers = answersOf('typical_run');
  await type(one, answers.slice(0, -1));
  const at = await asked(one);
  // The browser's "Duplicate tab" copies the tab's sessionStorage.
  const copied = await one.evaluate(() => JSON.stringify(Object.entries(sessionStorage)));
  const two = await context.newPage();
  const blank = path.join(scratch, 'blank.html');
  fs.writeFileSync(blank, '<!doctype html><title>storage</title>\n');
  await two.goto('file://' + blank);
  await two.evaluate((entries) => {
    for (const [key, value] of JSON.parse(entries)) sessionStorage.setItem(key, value);
  }, copied);
  await two.goto('file://' + pagePath);
  await waitForQuestion(two, at);
  await type(two, ['2', '1']);
  const theirs = await seen(two);
  // The first tab saves at once, from the menu: its end is its only word.
  await type(one, answers.slice(-1));
  await one.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  await settled(one);
  const three = await open(context);
  await waitForQuestion(three, theirs.asked);
  assert.deepStrictEqual(await seen(three), theirs, 'a new tab brings back the run left unfinished');
  await two.reload();
  await waitForQuestion(two, theirs.asked);
  assert.deepStrictEqual(await seen(two), theirs, 'the copied tab\'s own run after a reload');
  await context.close();
});

test('a link opens offline on the installed site, and "Share link" gives the design\'s link', async () => {
  const context = await browser.newContext({ ...DESKTOP, acceptDownloads: true });
  await context.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, 'share', {
      configurable: true,
      value(data) {
        (window.shared = window.shared || []).push(data);
        return Promise.resolve();
      },
    });
  });
  const page = await open(context, site);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await save(page, 'typical_run');
  await cardOf(page).getByRole('button', { name: 'Share link' }).click();
  await entries(page).first().getByRole('button', { name: 'Share link' }).click();
  await page.waitForFunction(() => (window.shared || []).length === 2);
  const given = { title: 'Design 1', url: site + '#design=5.3.2.3' };
  assert.deepStrictEqual(await page.evaluate(() => window.shared), [given, given]);
  await context.setOffline(true);
  const offline = await open(context, given.url);
  await offline.locator('#so-far').getByText('POINTS: 64', { exact: true }).waitFor();
  assert.ok((await offline.getByRole('log').textContent()).endsWith('Choose Option: '), 'at the main menu');
  await type(offline, ['0']);
  await offline.getByRole('button', { name: 'Start again', disabled: false }).waitFor();
  await settled(offline);
  assert.strictEqual(await cardOf(offline).locator('pre').textContent(), TYPICAL);
  assert.deepStrictEqual([...page.errors, ...offline.errors], []);
  await context.close();
});

test('names, counts and a limit: shown as text, totalled, exported and brought back into a fresh profile', async () => {
  const mine = await browser.newContext({ ...DESKTOP, acceptDownloads: true });
  const page = await open(mine);
  await save(page, 'typical_run');
  await save(page, 'save_default_at_once');
  await save(page, 'typical_run');
  const third = entries(page).nth(2);
  await third.getByRole('button', { name: 'Remove' }).click();
  await settled(page);
  const name = '<b>Scout</b> / 2';
  await setField(entries(page).nth(0).getByRole('textbox', { name: 'Name' }), name);
  await settled(page);
  await setField(entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }), '2');
  await settled(page);
  await setField(entries(page).nth(1).getByRole('spinbutton', { name: 'Count' }), '150');
  await settled(page);
  assert.strictEqual(await entries(page).nth(1).getByRole('spinbutton', { name: 'Count' }).inputValue(), '99', 'at most 99');
  assert.strictEqual(await totalOf(page), 'Total: 128 points');
  await setField(list(page).getByRole('spinbutton', { name: 'Points limit' }), '100');
  assert.strictEqual(await totalOf(page), 'Total: 128 of 100 points, over the limit by 28');
  await setField(list(page).getByRole('spinbutton', { name: 'Points limit' }), '200');
  assert.strictEqual(await totalOf(page), 'Total: 128 of 200 points');

  // The name as text, in the list, on the card's download and after a reload.
  assert.deepStrictEqual(await titles(page), [name, 'Design 2']);
  assert.strictEqual(await entries(page).nth(0).locator('b *').count(), 0, 'no markup');
  await page.reload();
  await waitForQuestion(page, 1);
  await settled(page);
  assert.deepStrictEqual(await titles(page), [name, 'Design 2']);
  assert.strictEqual(await totalOf(page), 'Total: 128 of 200 points');
  const got = await downloadOf(page, entries(page).nth(0).getByRole('button', { name: 'Download' }));
  assert.strictEqual(got.name, 'VEHICLE-b-scout-b-2-64-points.txt');
  assert.strictEqual(got.bytes.toString('latin1'), TYPICAL);
  // Printed: names, counts and the total.
  await page.emulateMedia({ media: 'print' });
  await page.evaluate(() => document.documentElement.classList.add('print-list'));
  const printed = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.checkVisibility() && e.children.length === 0 && e.textContent.trim() !== '').map((e) => e.textContent));
  for (const row of [name, 'Count: 2', 'Count: 99', 'Total: 128 of 200 points']) assert.ok(printed.includes(row), row);
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(() => document.documentElement.classList.remove('print-list'));
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    assert.deepStrictEqual(await axe(page), [], colorScheme);
    await shot(page, `list-named-total-${colorScheme}`);
  }
  const exported = await downloadOf(page, list(page).getByRole('button', { name: 'Export designs' }));
  assert.match(exported.name, /^vehicle-designs-\d{4}-\d\d-\d\d\.txt$/);
  await mine.close();

  const fresh = await browser.newContext(DESKTOP);
  const theirs = await open(fresh);
  assert.strictEqual(await importFiles(theirs, [[exported.name, exported.bytes]]), '2 designs imported, and the points limit 200.');
  assert.deepStrictEqual(await titles(theirs), [name, 'Design 2']);
  assert.strictEqual(await totalOf(theirs), 'Total: 128 of 200 points');
  const counts = await entries(theirs).getByRole('spinbutton', { name: 'Count' }).evaluateAll((all) => all.map((f) => f.value));
  assert.deepStrictEqual(counts, ['2', '99']);
  const back = await downloadOf(theirs, entries(theirs).nth(1).getByRole('button', { name: 'Download' }));
  assert.strictEqual(back.bytes.toString('latin1'), DEFAULT);
  // The same file again adds nothing.
  assert.strictEqual(await importFiles(theirs, [[exported.name, exported.bytes]]), '2 designs were already kept.');
  assert.strictEqual(await entries(theirs).count(), 2);
  assert.deepStrictEqual(theirs.errors, []);
  await fresh.close();
});

test('design files are imported only as the program writes them, several at once, and a refusal changes nothing', async () => {
  for (const colorScheme of ['light', 'dark']) {
    const context = await browser.newContext({ ...DESKTOP, colorScheme });
    const page = await open(context);
    const crlf = TYPICAL.replace(/\n/g, '\r\n');
    assert.strictEqual(await importFiles(page, [['VEHICLE.TXT', crlf]]), '1 design imported.');
    assert.deepStrictEqual(await titles(page), ['Design 1']);
    const kept = await downloadOf(page, entries(page).nth(0).getByRole('button', { name: 'Download' }));
    assert.strictEqual(kept.bytes.toString('latin1'), TYPICAL, 'kept with the program\'s own line ends');
    const refusals = [
      [TYPICAL.replace('POINTS: 64', 'POINTS: 65'), 'its points line is not what the program writes'],
      [TYPICAL.replace('HMT', 'HTM'), 'its engine line is not what the program writes'],
      [TYPICAL + TYPICAL, 'it holds more than one design'],
      [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0xff]), 'it is not plain text'],
      [Buffer.from(TYPICAL, 'utf16le'), 'it is in UTF-16, not the program\'s plain text'],
      [Buffer.alloc(2 << 20, 0x20), 'it is too large to be designs'],
    ];
    for (const [text, why] of refusals) {
      assert.strictEqual(await importFiles(page, [['VEHICLE.TXT', text]]), '0 designs imported. VEHICLE.TXT not imported: ' + why + '.');
      assert.deepStrictEqual(await titles(page), ['Design 1'], why);
    }
    await shot(page, `import-refused-${colorScheme}`);
    assert.strictEqual(await importFiles(page, [['a.txt', DEFAULT], ['b.txt', TYPICAL], ['c.txt', 'no design\n']]),
      '1 design imported. 1 design was already kept. c.txt not imported: it is not a design file.');
    assert.deepStrictEqual(await titles(page), ['Design 1', 'Design 2']);
    assert.deepStrictEqual(page.errors, []);
    await context.close();
  }
});

test('storage refused: links, export, import and the total still work for the designs in memory', async () => {
  const context = await browser.newContext({ ...DESKTOP, acceptDownloads: true });
  await context.addInitScript(() => {
    Object.defineProperty(window, 'indexedDB', { get: () => { throw new Error('refused'); } });
    Storage.prototype.setItem = () => { throw new Error('refused'); };
  });
  const page = await open(context);
  assert.strictEqual(await page.getByText('Designs are not kept on this device.').count(), 1);
  assert.strictEqual(await importFiles(page, [['VEHICLE.TXT', TYPICAL]]), '1 design imported.');
  await setField(entries(page).nth(0).getByRole('spinbutton', { name: 'Count' }), '3');
  assert.strictEqual(await totalOf(page), 'Total: 192 points');
  const exported = await downloadOf(page, list(page).getByRole('button', { name: 'Export designs' }));
  assert.match(exported.bytes.toString(), /Design 1, count 3\n====================/);
  await context.close();
});

// The page in a real browser: headless Chromium, driven by playwright-core.
// The single-file page opened from disk with every network request refused,
// on a desktop and on phones (touch, small screens, both orientations); and
// the site served from 127.0.0.1, installed and played with the network cut.
// Sessions are those of the end-to-end fixtures: what the terminal shows is
// the fixture's output with each answer echoed where the program waited.
//   node --test web/browser_test.js
// VD_PAGE: the page (its directory holds site/ and npm/node_modules);
// CHROMIUM: the browser.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const cases = path.join(root, 'tests', 'e2e', 'cases');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const { chromium } = require(path.join(built, 'npm', 'node_modules', 'playwright-core'));

function fixture(name, file) {
  return fs.readFileSync(path.join(cases, name, file));
}

// The numbered choices of a piece of the program's output, as the page
// shows them: "N words".
function choiceLines(text) {
  return text.split('\n').filter((line) => /^\d+[. ]/.test(line)).map((line) => line.replace(/^(\d+)\.? +/, '$1 '));
}

// The longest line any screen shows.
const longestLine = fs.readdirSync(cases)
  .flatMap((name) => fixture(name, 'stdout').toString('latin1').split('\n'))
  .reduce((a, b) => (b.length > a.length ? b : a), '');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim();
    } catch (e) {
      // not this one
    }
  }
  throw new Error('no Chromium on PATH; set CHROMIUM');
}

const launchOptions = {
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
};
let browser;
const requests = [];

before(async () => {
  browser = await chromium.launch(launchOptions);
});

after(async () => {
  await browser.close();
});

const DESKTOP = { viewport: { width: 1280, height: 800 } };
function phone(width, height) {
  return { viewport: { width, height }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
}

async function openPage(options = DESKTOP) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto('file://' + pagePath);
  await waitForQuestion(page, 1);
  // Closes the page; no script failed and nothing was refused meanwhile.
  const close = async () => {
    await context.close();
    assert.deepStrictEqual(errors, []);
  };
  return { page, context, errors, close };
}

// The page's uncaught exceptions and the errors it logs, among them what its
// Content-Security-Policy refuses.
function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  return errors;
}

// How many times the program has waited for an answer since the page opened.
async function asked(page) {
  return Number(await page.locator('#terminal').getAttribute('data-asked'));
}

// Waits until the program has waited for its `count`-th answer with its
// screen drawn; returns how many bytes it had written by then.
async function waitForQuestion(page, count) {
  await page.waitForFunction((wanted) => {
    const box = document.getElementById('terminal');
    return Number(box.dataset.asked || 0) >= wanted;
  }, count, { timeout: 20000 });
  return Number(await page.locator('#terminal').getAttribute('data-written'));
}

async function waitForEnd(page) {
  await page.locator('#again').waitFor({ state: 'visible', timeout: 20000 });
}

// The terminal's text, line by line as the program wrote it (rows that
// wrap joined), without trailing blanks or empty lines.
async function screenLines(page) {
  const lines = await page.evaluate(() => {
    const buffer = window.vehicleDesignerTerminal.buffer.active;
    const out = [];
    for (let i = 0; i < buffer.length; ++i) {
      const row = buffer.getLine(i);
      if (row.isWrapped && out.length > 0) out[out.length - 1] += row.translateToString(true);
      else out.push(row.translateToString(true));
    }
    return out;
  });
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => line.replace(/\s+$/, ''));
}

// What the terminal shows after a session: the program's output with each
// line typed echoed where the program waited (at that many bytes).
function transcript(stdout, typed) {
  let text = '';
  let at = 0;
  for (const { written, line } of typed) {
    text += stdout.slice(at, written) + line + '\n';
    at = written;
  }
  text += stdout.slice(at);
  const lines = text.split('\n').map((line) => line.replace(/\s+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

async function type(page, text) {
  await page.locator('#terminal').click();
  await page.keyboard.type(text);
}

async function downloaded(page, tap) {
  const link = page.locator('#download');
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), tap ? link.tap() : link.click()]);
  assert.strictEqual(download.suggestedFilename(), 'VEHICLE.TXT');
  return fs.readFileSync(await download.path());
}

// Types a fixture's input at the terminal, one line each time the program
// waits, and returns what it typed and where.
async function typeSession(page, input) {
  const lines = input.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const typed = [];
  for (let k = 0; k < lines.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    await type(page, lines[k]);
    await page.keyboard.press('Enter');
    typed.push({ written, line: lines[k] });
  }
  return typed;
}

// Sessions of the fixtures typed at the desktop terminal: the screens, the
// end of the run and the design file are the fixture's.
for (const name of ['typical_run', 'typed_ahead', 'menu_not_a_number', 'save_default_at_once']) {
  test(`the ${name} session typed at the terminal matches its fixture`, async () => {
    const { page, close, errors } = await openPage();
    const typed = await typeSession(page, fixture(name, 'input').toString());
    await waitForEnd(page);
    assert.deepStrictEqual(await screenLines(page), transcript(fixture(name, 'stdout').toString(), typed));
    if (fs.existsSync(path.join(cases, name, 'VEHICLE.TXT'))) {
      assert.ok((await downloaded(page)).equals(fixture(name, 'VEHICLE.TXT')));
      assert.strictEqual(await page.locator('#state').textContent(), 'The design is saved.');
    } else {
      assert.ok(await page.locator('#download').isHidden());
    }
    assert.deepStrictEqual(errors, []);
    await close();
  });
}

test('on a desktop the terminal is 80 x 25 at its usual font, and Start again starts anew', async () => {
  const { page, close } = await openPage();
  assert.deepStrictEqual(await page.evaluate(() => {
    const term = window.vehicleDesignerTerminal;
    return [term.cols, term.rows, term.options.fontSize];
  }), [80, 25, 15]);
  await type(page, 'x');
  await page.keyboard.press('Enter');
  await waitForEnd(page);
  const second = (await asked(page)) + 1;
  await page.locator('#again').click();
  const first = await waitForQuestion(page, second);
  assert.ok(await page.locator('#again').isHidden());
  // Backspace takes back a typed character: 7 becomes 1, as in the typical
  // session, whose second screen follows.
  await type(page, '7');
  await page.keyboard.press('Backspace');
  await type(page, '1');
  await page.keyboard.press('Enter');
  const written = await waitForQuestion(page, second + 1);
  const typical = fixture('typical_run', 'stdout').toString();
  const want = transcript(typical.slice(0, written), [{ written: first, line: '1' }]);
  const screen = await screenLines(page);
  assert.deepStrictEqual(screen.slice(-want.length), want);
  await close();
});

test('Ctrl-D at the start of a line ends the input', async () => {
  const { page, close } = await openPage();
  await page.locator('#terminal').click();
  await page.keyboard.press('Control+D');
  await waitForEnd(page);
  const want = transcript(fixture('menu_end_of_input', 'stdout').toString(), []);
  assert.deepStrictEqual(await screenLines(page), want);
  assert.ok(await page.locator('#download').isHidden());
  await close();
});

test('the terminal is readable by assistive technology, the choices are buttons, and nothing was fetched', async () => {
  const { page, close } = await openPage();
  const written = await waitForQuestion(page, 1);
  const screen = fixture('typical_run', 'stdout').toString().slice(0, written);
  const prompt = screen.slice(screen.lastIndexOf('\n') + 1).trim();
  // The rows that a screen reader reads follow the screen.
  await page.waitForFunction((wanted) => {
    const tree = document.querySelector('.xterm-accessibility-tree');
    return tree !== null && tree.getAttribute('role') === 'list' && tree.textContent.includes(wanted);
  }, prompt, { timeout: 20000 });
  const names = await page.getByRole('group', { name: 'Choices on the screen' }).getByRole('button').allTextContents();
  assert.deepStrictEqual(names, choiceLines(screen));
  assert.deepStrictEqual(requests, []);
  await close();
});

// The fit, on phones in both orientations: no sideways scrolling, the whole
// terminal inside the screen, the longest line whole.
for (const [width, height] of [[320, 568], [360, 740], [390, 844], [412, 915], [844, 390], [740, 360], [568, 320]]) {
  test(`fits a ${width} x ${height} touch screen`, async () => {
    const { page, close, errors } = await openPage(phone(width, height));
    // The size screen holds the longest line.
    await page.getByRole('button', { name: /^1 / }).tap();
    await waitForQuestion(page, 2);
    const fit = await page.evaluate(() => {
      const box = document.getElementById('terminal').getBoundingClientRect();
      return {
        scrollWidth: document.documentElement.scrollWidth, innerWidth: window.innerWidth,
        innerHeight: window.innerHeight, left: box.left, right: box.right, top: box.top, bottom: box.bottom,
        font: window.vehicleDesignerTerminal.options.fontSize, cols: window.vehicleDesignerTerminal.cols,
      };
    });
    assert.ok(fit.scrollWidth <= fit.innerWidth, `the page is ${fit.scrollWidth} px wide`);
    assert.ok(fit.left >= 0 && fit.right <= fit.innerWidth && fit.top >= 0 && fit.bottom <= fit.innerHeight,
      `the terminal is at ${JSON.stringify(fit)}`);
    assert.ok(fit.font >= 10, `the font is ${fit.font} px`);
    // Whole, on one row from 360 px up, wrapping below.
    assert.ok((await screenLines(page)).includes(longestLine));
    if (width >= 360) assert.ok(fit.cols >= longestLine.length, `${fit.cols} columns`);
    for (const button of await page.locator('#choices button, #answer button, #answer input').all()) {
      const box = await button.boundingBox();
      assert.ok(box.width >= 44 && box.height >= 44, `a control is ${box.width} x ${box.height}`);
      assert.ok(box.x >= 0 && box.x + box.width <= fit.innerWidth);
    }
    assert.deepStrictEqual(errors, []);
    await close();
  });
}

test('the terminal follows rotation', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const portrait = await page.evaluate(() => window.vehicleDesignerTerminal.cols);
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForFunction((cols) => window.vehicleDesignerTerminal.cols > cols, portrait);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await close();
});

test('the typical session by touch alone: buttons for the choices, the answer field for the rest', async () => {
  const { page, close, errors } = await openPage(phone(390, 844));
  const field = page.locator('#answer-text');
  assert.strictEqual(await field.getAttribute('inputmode'), 'numeric');
  assert.ok(await field.getAttribute('enterkeyhint'));
  assert.ok(parseFloat(await field.evaluate((e) => getComputedStyle(e).fontSize)) >= 16);
  const stdout = fixture('typical_run', 'stdout').toString();
  const answers = fixture('typical_run', 'input').toString().split('\n').filter((a) => a !== '');
  const typed = [];
  let buttons = 0;
  for (let k = 0; k < answers.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    // The buttons are the choices of the screen on show, and no other.
    const screen = stdout.slice(typed.length > 0 ? typed[typed.length - 1].written : 0, written);
    const shown = await page.locator('#choices button').allTextContents();
    const listed = choiceLines(screen);
    const prompt = screen.slice(screen.lastIndexOf('\n') + 1);
    const toGoOn = /Enter (\d+) to (.*?):? *$/.exec(prompt);
    assert.deepStrictEqual(shown, toGoOn ? [...listed, toGoOn[1] + ' ' + toGoOn[2]] : listed);
    const button = page.getByRole('button', { name: new RegExp('^' + answers[k] + ' ') });
    if ((await button.count()) === 1) {
      await button.tap();
      buttons += 1;
    } else {
      await field.tap();
      await field.fill(answers[k]);
      await page.getByRole('button', { name: 'Enter', exact: true }).tap();
    }
    typed.push({ written, line: answers[k] });
  }
  assert.strictEqual(buttons, answers.length - 1, 'only the armour is typed');
  await waitForEnd(page);
  assert.strictEqual(await page.locator('#choices button').count(), 0);
  assert.deepStrictEqual(await screenLines(page), transcript(stdout, typed));
  assert.ok((await downloaded(page, true)).equals(fixture('typical_run', 'VEHICLE.TXT')));
  assert.deepStrictEqual(errors, []);
  await close();
});

test('the answer field hands over the line as typed, with the full keyboard at hand', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const field = page.locator('#answer-text');
  // A tap on the terminal goes to the answer field; the terminal's own text
  // area brings up no keyboard.
  await page.locator('#terminal').tap();
  assert.ok(await field.evaluate((e) => e === document.activeElement));
  assert.strictEqual(await page.locator('#terminal textarea').getAttribute('inputmode'), 'none');
  await page.locator('#keyboard').tap();
  assert.strictEqual(await field.getAttribute('inputmode'), 'text');
  // Letters end the run, as typed at the terminal.
  const line = fixture('menu_not_a_number', 'input').toString().trim();
  const written = Number(await page.locator('#terminal').getAttribute('data-written'));
  await field.fill(line);
  await field.press('Enter');
  await waitForEnd(page);
  const screen = await screenLines(page);
  assert.deepStrictEqual(screen, transcript(fixture('menu_not_a_number', 'stdout').toString(),
    [{ written, line }]));
  await close();
});

// The typical session's screens: what the program had written by its k-th
// read (from 1), and the answers.
const typical = fixture('typical_run', 'stdout').toString();
const typicalAnswers = fixture('typical_run', 'input').toString().split('\n').filter((a) => a !== '');

// Answers with the answer field and Enter, as a phone does.
async function answerInField(page, text) {
  const field = page.locator('#answer-text');
  await field.tap();
  await field.fill(text);
  await page.getByRole('button', { name: 'Enter', exact: true }).tap();
}

test('a button answers only the screen it was offered for, and not the second tap of a double tap', async () => {
  // Late activations: a tap at the same place as soon as the next screen is
  // up, and a click of the earlier screen's button.
  for (const late of ['tap again', 'earlier button']) {
    const { page, close } = await openPage(phone(390, 844));
    const first = await waitForQuestion(page, 1);
    const button = page.getByRole('button', { name: new RegExp('^' + typicalAnswers[0] + ' ') });
    const earlier = await button.elementHandle();
    const box = await button.boundingBox();
    await button.tap();
    const second = await waitForQuestion(page, 2);
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    if (late === 'tap again') {
      assert.ok(await page.evaluate(([px, py]) => document.elementFromPoint(px, py).closest('#choices button') !== null, [x, y]),
        'the next screen has a button there');
      await page.touchscreen.tap(x, y);
    } else {
      await earlier.evaluate((b) => b.click());
    }
    await answerInField(page, typicalAnswers[1]);
    const third = await waitForQuestion(page, 3);
    assert.strictEqual(await asked(page), 3, late);
    const want = transcript(typical.slice(0, third), [{ written: first, line: typicalAnswers[0] }, { written: second, line: typicalAnswers[1] }]);
    assert.deepStrictEqual(await screenLines(page), want, late);
    await close();
  }
});

test('a button or the answer field answers exactly its own text, whatever is half typed at the terminal', async () => {
  for (const by of ['button', 'field']) {
    const { page, close } = await openPage(phone(390, 844));
    const first = await waitForQuestion(page, 1);
    // A hardware keyboard at the terminal.
    await page.evaluate(() => window.vehicleDesignerTerminal.focus());
    await page.keyboard.type('5');
    if (by === 'button') await page.getByRole('button', { name: new RegExp('^' + typicalAnswers[0] + ' ') }).tap();
    else await answerInField(page, typicalAnswers[0]);
    const second = await waitForQuestion(page, 2);
    assert.deepStrictEqual(await screenLines(page),
      transcript(typical.slice(0, second), [{ written: first, line: typicalAnswers[0] }]), by);
    await close();
  }
});

test('keys that send escape sequences put nothing into the answer, and Tab leaves the terminal', async () => {
  const { page, close } = await openPage();
  const first = await waitForQuestion(page, 1);
  const choicesNow = choiceLines(typical.slice(0, first));
  for (const key of ['Tab', 'Shift+Tab', 'ArrowLeft', 'ArrowUp', 'F1', 'Alt+x', 'Home']) {
    await page.locator('#terminal').click();
    await page.keyboard.press(key);
    if (key === 'Tab') {
      assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), choicesNow[0]);
    } else if (key === 'Shift+Tab') {
      assert.ok(await page.evaluate(() => !document.getElementById('terminal').contains(document.activeElement)));
    }
  }
  await type(page, typicalAnswers[0]);
  await page.keyboard.press('Enter');
  const second = await waitForQuestion(page, 2);
  assert.deepStrictEqual(await screenLines(page),
    transcript(typical.slice(0, second), [{ written: first, line: typicalAnswers[0] }]));
  await close();
});

test('an empty answer keeps the screen and its buttons', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const first = await waitForQuestion(page, 1);
  for (const k of [2, 3]) {
    await answerInField(page, '');
    assert.strictEqual(await waitForQuestion(page, k), first);
    assert.deepStrictEqual(await page.locator('#choices button').allTextContents(), choiceLines(typical.slice(0, first)));
  }
  await page.getByRole('button', { name: new RegExp('^' + typicalAnswers[0] + ' ') }).tap();
  const second = await waitForQuestion(page, 4);
  assert.deepStrictEqual(await screenLines(page), transcript(typical.slice(0, second),
    [{ written: first, line: '' }, { written: first, line: '' }, { written: first, line: typicalAnswers[0] }]));
  await close();
});

test('an answer brings the new screen into view after scrolling back', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const view = () => page.evaluate(() => {
    const buffer = window.vehicleDesignerTerminal.buffer.active;
    return { top: buffer.viewportY, bottom: buffer.baseY };
  });
  for (let k = 0; k < 3; ++k) {
    await waitForQuestion(page, k + 1);
    await page.evaluate(() => window.vehicleDesignerTerminal.scrollToTop());
    if (k > 0) assert.ok((await view()).bottom > 0);
    const button = page.getByRole('button', { name: new RegExp('^' + typicalAnswers[k] + ' ') });
    if ((await button.count()) === 1) await button.tap();
    else await answerInField(page, typicalAnswers[k]);
    await waitForQuestion(page, k + 2);
    const { top, bottom } = await view();
    assert.strictEqual(top, bottom, `answer ${k + 1}`);
  }
  await close();
});

test('the pause after a refused save has a button to go on, and the session saves by touch', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const stdout = fixture('refusal_then_fix', 'stdout').toString();
  const answers = fixture('refusal_then_fix', 'input').toString().split('\n').filter((a) => a !== '');
  const typed = [];
  let paused = 0;
  for (let k = 0; k < answers.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    const screen = stdout.slice(typed.length > 0 ? typed[typed.length - 1].written : 0, written);
    if (screen.includes('Vehcile Not Saved: NOT A LEGAL VEHICLE.  See Summary')) {
      paused += 1;
      assert.deepStrictEqual(await page.locator('#choices button').allTextContents(), ['Continue']);
      await page.getByRole('button', { name: 'Continue' }).tap();
      typed.push({ written, line: '0' });
      continue;
    }
    const button = page.getByRole('button', { name: new RegExp('^' + answers[k] + ' ') });
    if ((await button.count()) === 1) await button.tap();
    else await answerInField(page, answers[k]);
    typed.push({ written, line: answers[k] });
  }
  assert.strictEqual(paused, 1);
  await waitForEnd(page);
  assert.deepStrictEqual(await screenLines(page), transcript(stdout, typed));
  assert.ok((await downloaded(page, true)).equals(fixture('refusal_then_fix', 'VEHICLE.TXT')));
  await close();
});

test('a button activated from the keyboard hands the focus to the next screen', async () => {
  const { page, close } = await openPage();
  const first = await waitForQuestion(page, 1);
  await page.locator('#terminal').click();
  await page.keyboard.press('Tab');
  let at = first;
  for (const [k, key] of [[2, 'Enter'], [3, 'Space']]) {
    await page.keyboard.press(key);
    const written = await waitForQuestion(page, k);
    const focused = await page.evaluate(() => document.activeElement.textContent);
    assert.strictEqual(focused, choiceLines(typical.slice(at, written))[0], key);
    at = written;
  }
  await close();
});

test('a run ended from a focused button leaves the focus on the design to download', async () => {
  const { page, close } = await openPage();
  const line = fixture('save_default_at_once', 'input').toString().trim();
  await page.locator('#terminal').click();
  const onIt = () => page.evaluate((wanted) => document.activeElement.textContent.startsWith(wanted + ' '), line);
  for (let n = 0; n < 20 && !(await onIt()); ++n) await page.keyboard.press('Tab');
  assert.ok(await onIt(), `a button answers ${line}`);
  await page.keyboard.press('Enter');
  await waitForEnd(page);
  assert.strictEqual(await page.evaluate(() => document.activeElement.id), 'download');
  await close();
});

// The site: served from 127.0.0.1 by the test, installable, and playing
// after a reload with the network gone.
function serve(dir, port = 0) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

test('the site is installable, plays offline once visited, and a new build replaces it', async () => {
  const site = path.join(built, 'site');
  const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
  assert.strictEqual(manifest.display, 'standalone');
  assert.deepStrictEqual(manifest.icons.map((icon) => icon.sizes), ['192x192', '512x512']);
  for (const icon of manifest.icons) {
    const png = fs.readFileSync(path.join(site, icon.src));
    assert.strictEqual(`${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`, icon.sizes);
  }

  const server = await serve(site);
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-profile-'));
  const newer = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-site-'));
  const context = await chromium.launchPersistentContext(profile, { ...launchOptions, acceptDownloads: true });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = watchErrors(page);
    await page.goto(url);
    await waitForQuestion(page, 1);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await context.newCDPSession(page);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepStrictEqual(installabilityErrors, []);

    await new Promise((resolve) => server.close(resolve));
    server.closeAllConnections();
    await context.setOffline(true);
    await page.reload();
    await waitForQuestion(page, 1);
    await page.getByRole('button', { name: /^0 / }).click();
    await waitForEnd(page);
    assert.ok((await downloaded(page)).equals(fixture('save_default_at_once', 'VEHICLE.TXT')));
    assert.deepStrictEqual(errors, []);

    // A new build, served at the same place: the next visit shows it, and
    // the one after that, offline, still has it.
    fs.cpSync(site, newer, { recursive: true });
    const index = path.join(newer, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>', '<title>newer '));
    const worker = path.join(newer, 'service-worker.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/const VERSION = '/, "$&newer-"));
    const again = await serve(newer, port);
    await context.setOffline(false);
    try {
      // One visit online shows it.
      await page.reload();
      assert.match(await page.title(), /^newer /);
      await waitForQuestion(page, 1);
    } finally {
      await new Promise((resolve) => again.close(resolve));
      again.closeAllConnections();
    }
    await context.setOffline(true);
    await page.reload();
    assert.match(await page.title(), /^newer /);
    await waitForQuestion(page, 1);
    assert.deepStrictEqual(errors, []);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(newer, { recursive: true, force: true });
  }
});

// The page in a real browser: headless Chromium, driven by playwright-core.
// The single-file page opened from disk with every network request refused,
// on a desktop at the keyboard and on phones by touch; and the site served
// from 127.0.0.1, installed, then played offline and against a server that
// never answers. Sessions are those of the end-to-end fixtures: the
// transcript is the fixture's output with each answer echoed where the
// program waited. The browser sees only the fonts of a font set of the
// test's own (a fontconfig file), and the fits are checked with two sets.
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
const modules = path.join(built, 'npm', 'node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const axeSource = fs.readFileSync(path.join(modules, 'axe-core', 'axe.min.js'), 'utf8');

function fixture(name, file) {
  return fs.readFileSync(path.join(cases, name, file));
}
function answersOf(name) {
  return fixture(name, 'input').toString().split('\n').filter((a) => a !== '');
}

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

// Font sets: each a fontconfig file that gives the browser one folder of
// fonts, its monospace face first.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-browser-'));
const FONT_SETS = {
  'DejaVu Sans Mono': '/usr/share/fonts/truetype/dejavu',
  'Noto Sans Mono': '/usr/share/fonts/truetype/noto',
};
function fontConfig(family) {
  const file = path.join(scratch, family.replace(/ /g, '-') + '.conf');
  const aliases = ['monospace', 'sans-serif', 'serif', 'system-ui']
    .map((generic) => `<alias><family>${generic}</family><prefer><family>${family}</family></prefer></alias>`).join('');
  fs.writeFileSync(file, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>` +
    `<dir>${FONT_SETS[family]}</dir><cachedir>${scratch}/fc-cache</cachedir>${aliases}</fontconfig>\n`);
  return file;
}

function launchOptions(family = 'DejaVu Sans Mono') {
  return {
    executablePath: findChromium(),
    headless: true,
    env: { ...process.env, FONTCONFIG_FILE: fontConfig(family) },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  };
}
let browser;
const requests = [];

before(async () => {
  browser = await chromium.launch(launchOptions());
});

after(async () => {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

const DESKTOP = { viewport: { width: 1280, height: 800 } };
function phone(width, height) {
  return { viewport: { width, height }, isMobile: width < 1000, hasTouch: true, deviceScaleFactor: 2 };
}
const SIZES = [[320, 568], [360, 740], [390, 844], [568, 320], [844, 390], [820, 1180], [1280, 800]];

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

async function openPage(options = DESKTOP, on = browser) {
  const context = await on.newContext({ acceptDownloads: true, ...options });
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

// How many times the program has waited for an answer since the run began.
async function asked(page) {
  return Number(await page.getByRole('log').getAttribute('data-asked'));
}

// Waits until the program waits for its `count`-th answer with its screen
// shown; returns how many bytes it had written by then.
async function waitForQuestion(page, count, timeout = 20000) {
  await page.waitForFunction((wanted) => Number(document.querySelector('[role=log]').dataset.asked || 0) >= wanted,
    count, { timeout });
  return Number(await page.getByRole('log').getAttribute('data-written'));
}

// Waits until the choices of the screen on show take taps.
async function settled(page) {
  await page.waitForFunction(() => document.querySelector('[role=log] [aria-disabled=true]') === null);
}

// Waits until the run has ended and its controls take taps.
async function waitForEnd(page) {
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor({ state: 'visible', timeout: 20000 });
}

// The transcript, exactly.
function shown(page) {
  return page.getByRole('log').textContent();
}

// What the transcript holds after a session: the program's output with each
// line sent echoed where the program waited (at that many bytes).
function transcript(stdout, typed) {
  let text = '';
  let at = 0;
  for (const { written, line } of typed) {
    text += stdout.slice(at, written) + line;
    at = written;
  }
  return text + stdout.slice(at);
}

// The numbered choices of a screen, and its prompt if that holds one
// number.
function choicesOf(screen) {
  const rows = screen.split('\n');
  const found = rows.filter((row) => /^\s*\d+\.? +\S/.test(row));
  const last = rows[rows.length - 1];
  return (last.match(/\d+/g) || []).length === 1 ? [...found, last.replace(/:?\s*$/, '')] : found;
}

// The button of a choice by its number, once it takes a tap: a numbered
// line, or a prompt that holds the one number.
function choice(page, number) {
  return page.getByRole('button', { name: new RegExp(`^(${number}\\.? |\\D*\\b${number}\\b\\D*$)`), disabled: false });
}

function field(page) {
  return page.getByRole('textbox');
}

async function downloaded(page, tap) {
  const link = page.getByRole('link', { name: 'Download VEHICLE.TXT', disabled: false });
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), tap ? link.tap() : link.click()]);
  assert.strictEqual(download.suggestedFilename(), 'VEHICLE.TXT');
  return fs.readFileSync(await download.path());
}

// Types a fixture's input at the keyboard, one line each time the program
// waits, and returns what it typed and where.
async function typeSession(page, lines) {
  const typed = [];
  for (let k = 0; k < lines.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    await page.keyboard.type(lines[k]);
    await page.keyboard.press('Enter');
    typed.push({ written, line: lines[k] + '\n' });
  }
  return typed;
}

// Sessions of the fixtures typed at the desktop keyboard: the transcript,
// the end of the run and the design file are the fixture's.
for (const name of ['typical_run', 'typed_ahead', 'menu_not_a_number', 'invalid_options', 'refusal_then_fix', 'save_default_at_once']) {
  test(`the ${name} session typed at the keyboard matches its fixture`, async () => {
    const { page, close } = await openPage();
    assert.ok(await field(page).evaluate((e) => e === document.activeElement), 'the input has the focus');
    const typed = await typeSession(page, answersOf(name));
    await waitForEnd(page);
    const expected = transcript(fixture(name, 'stdout').toString(), typed);
    assert.strictEqual(await shown(page), expected);
    // What is drawn, not only the text: the last screen shows each of its
    // lines in order.
    const drawn = (await page.getByRole('log').evaluate((log) => log.lastElementChild.innerText)).split('\n');
    let row = 0;
    const clear = [...expected.matchAll(/\n{24,}/g)].pop();
    for (const wanted of expected.slice(clear.index + clear[0].length).split('\n')) {
      if (wanted.trim() === '') continue;
      while (row < drawn.length && drawn[row].trimEnd() !== wanted.trimEnd()) ++row;
      assert.ok(row < drawn.length, `${name}: ${JSON.stringify(wanted)} is not drawn in its place`);
      ++row;
    }
    const state = page.getByRole('status');
    if (fs.existsSync(path.join(cases, name, 'VEHICLE.TXT'))) {
      assert.ok((await downloaded(page)).equals(fixture(name, 'VEHICLE.TXT')));
      assert.strictEqual(await state.textContent(), 'The design is saved.');
    } else {
      assert.strictEqual(await page.getByRole('link', { name: 'Download VEHICLE.TXT' }).count(), 0);
      assert.strictEqual(await state.textContent(), 'The run has ended.');
    }
    await close();
  });
}

test('Backspace edits the line, Ctrl-D at its start ends the input, and Start again starts anew', async () => {
  const { page, close } = await openPage();
  assert.strictEqual(await page.getByRole('status').textContent(), 'Running.');
  await page.keyboard.press('Control+D');
  await waitForEnd(page);
  assert.strictEqual(await shown(page), fixture('menu_end_of_input', 'stdout').toString());
  await page.getByRole('button', { name: 'Start again' }).click();
  const first = await waitForQuestion(page, 1);
  assert.strictEqual(await page.getByRole('button', { name: 'Start again' }).count(), 0);
  await field(page).focus();
  await page.keyboard.type('7');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('1');
  // Ctrl-D in mid-line sends the 1 with no line end: the program reads on
  // at its prompt, whose line now holds the 1 and is no button; an empty
  // line ends the number.
  await page.keyboard.press('Control+D');
  assert.strictEqual(await waitForQuestion(page, 2), first);
  assert.strictEqual(await page.getByRole('button', { name: /^Choose Option/ }).count(), 0);
  await page.keyboard.press('Enter');
  const written = await waitForQuestion(page, 3);
  const typical = fixture('typical_run', 'stdout').toString();
  assert.strictEqual(await shown(page), transcript(typical.slice(0, written), [{ written: first, line: '1' }, { written: first, line: '\n' }]));
  await close();
});

test('lines pasted at once go to the program one by one, each in its turn', async () => {
  const { page, close } = await openPage();
  const first = await waitForQuestion(page, 1);
  await field(page).evaluate((input) => {
    const data = new DataTransfer();
    data.setData('text/plain', '1\n5\n');
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  // The second line was there when the program read again: it waits next
  // at the menu after the size.
  const menu = await waitForQuestion(page, 2);
  const typical = fixture('typical_run', 'stdout').toString();
  assert.strictEqual(menu, typical.indexOf('Choose Option: ', typical.indexOf('Enter Size of Vehicle: ')) + 'Choose Option: '.length);
  assert.strictEqual(await shown(page), typical.slice(0, first) + '1\n5\n' + typical.slice(first, menu));
  await close();
});

// What reaches assistive technology: the log's text added at each stop, net
// of what the page replaced within the same stop.
async function watchLog(page) {
  await page.evaluate(() => {
    const log = document.querySelector('[role=log]');
    const added = new Set();
    window.heard = [];
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) added.add(node);
    }).observe(log, { childList: true, subtree: true });
    new MutationObserver(() => {
      const nodes = [...added].filter((node) => node.isConnected &&
        ![...added].some((other) => other !== node && other.contains(node)));
      nodes.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
      window.heard.push(nodes.map((node) => node.textContent).join(''));
      added.clear();
    }).observe(log, { attributes: true, attributeFilter: ['data-asked'] });
  });
}

test('each screen reaches the live log once, as text, title and prompt included', async () => {
  for (const name of ['typical_run', 'invalid_options']) {
    const { page, close } = await openPage();
    assert.strictEqual(await page.getByRole('main').count(), 1);
    await watchLog(page);
    const answers = answersOf(name);
    const stdout = fixture(name, 'stdout').toString();
    let at = await waitForQuestion(page, 1);
    for (let k = 0; k < answers.length - 1; ++k) {
      await page.keyboard.type(answers[k]);
      await page.keyboard.press('Enter');
      const written = await waitForQuestion(page, k + 2);
      const heard = await page.evaluate(() => window.heard[window.heard.length - 1]);
      assert.strictEqual(heard, answers[k] + '\n' + stdout.slice(at, written), `${name}, answer ${k + 1}`);
      if (name === 'invalid_options' && k < 3) assert.match(heard, /^\d+\nINVALID OPTION\n/);
      at = written;
    }
    await close();
  }
});

test('the live choices are the buttons of the screen on show, named by number and words, and nothing was fetched', async () => {
  const { page, close } = await openPage();
  const typical = fixture('typical_run', 'stdout').toString();
  const answers = answersOf('typical_run');
  let at = 0;
  for (let k = 0; k < 4; ++k) {
    const written = await waitForQuestion(page, k + 1);
    await settled(page);
    const live = await page.getByRole('log').getByRole('button', { disabled: false }).allTextContents();
    assert.deepStrictEqual(live, choicesOf(typical.slice(at, written)), `screen ${k + 1}`);
    // What the program refuses is marked with its answer.
    if (k === 0) assert.match(await choice(page, 5).evaluate((b) => getComputedStyle(b.firstChild, '::after').content), /INVALID OPTION/);
    await page.keyboard.type(answers[k]);
    await page.keyboard.press('Enter');
    at = written;
  }
  assert.deepStrictEqual(requests, []);
  await close();
});

// The typical session by touch alone at one size: every stop's choices and
// the input in view, the page no wider than the screen, text of 16 px, and
// the design downloaded as the fixture's.
async function touchSession(on, width, height) {
  const { page, close } = await openPage(phone(width, height), on);
  const where = `${width} x ${height}`;
  const stdout = fixture('typical_run', 'stdout').toString();
  const answers = answersOf('typical_run');
  const typed = [];
  let buttons = 0;
  let at = 0;
  for (let k = 0; k < answers.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    const look = await page.evaluate(() => {
      const inView = (e) => {
        const box = e.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 && box.right <= window.innerWidth;
      };
      const live = [...document.querySelectorAll('[role=log] button:not(:disabled)')];
      return {
        wide: document.documentElement.scrollWidth - window.innerWidth,
        font: parseFloat(getComputedStyle(document.querySelector('[role=log]')).fontSize),
        hidden: live.filter((e) => !inView(e)).map((e) => e.textContent),
        short: live.filter((e) => e.getBoundingClientRect().height < 44).map((e) => e.textContent),
        input: inView(document.querySelector('input[type=text]')),
        // The keypad is up only while the input has the focus.
        keypad: document.activeElement === document.querySelector('input[type=text]'),
        choices: live.length,
      };
    });
    assert.ok(look.wide <= 0, `${where}: the page is ${look.wide} px too wide`);
    assert.ok(look.font >= 16, `${where}: text of ${look.font} px`);
    assert.deepStrictEqual(look.hidden, [], `${where}, screen ${k + 1}: choices out of view`);
    assert.deepStrictEqual(look.short, [], `${where}, screen ${k + 1}: choices under 44 px`);
    assert.ok(look.input, `${where}, screen ${k + 1}: the input is out of view`);
    if (width < 1000) assert.ok(!(look.keypad && look.choices > 0), `${where}, screen ${k + 1}: the keypad is up over the choices`);
    await settled(page);
    const button = choice(page, answers[k]);
    const screen = stdout.slice(at, written);
    if (choicesOf(screen).some((c) => c.match(/\d+/)[0] === answers[k])) {
      await button.tap();
      buttons += 1;
    } else {
      await field(page).tap();
      await field(page).fill(answers[k]);
      await field(page).press('Enter');
    }
    typed.push({ written, line: answers[k] + '\n' });
    at = written;
  }
  assert.strictEqual(buttons, answers.length - 1, `${where}: only the armour is typed`);
  await waitForEnd(page);
  assert.strictEqual(await shown(page), transcript(stdout, typed));
  assert.ok((await downloaded(page, true)).equals(fixture('typical_run', 'VEHICLE.TXT')), where);
  const shift = await page.evaluate(() => new Promise((resolve) => {
    new PerformanceObserver((list) => resolve(list.getEntries().filter((e) => !e.hadRecentInput)
      .map((e) => ({ value: e.value, from: e.sources.map((s) => s.node && s.node.outerHTML.slice(0, 80)) }))))
      .observe({ type: 'layout-shift', buffered: true });
    setTimeout(() => resolve([]), 500);
  }));
  assert.deepStrictEqual(shift, [], `${where}: layout shift`);
  await close();
}

for (const family of Object.keys(FONT_SETS)) {
  test(`the typical session by touch alone, at seven sizes, in ${family}`, async () => {
    const fonts = await chromium.launch(launchOptions(family));
    try {
      for (const [width, height] of SIZES) await touchSession(fonts, width, height);
    } finally {
      await fonts.close();
    }
  });
}

test('a tap on a choice not live yet is not taken, and the choice says so', async () => {
  const { page, close } = await openPage(phone(360, 740));
  await choice(page, 1).waitFor();
  // An empty answer leaves the program at its prompt, and its choices live.
  const first = await waitForQuestion(page, 1);
  await field(page).tap();
  await field(page).press('Enter');
  await waitForQuestion(page, 2);
  await choice(page, 1).tap();
  const size = await waitForQuestion(page, 3);
  const typical = fixture('typical_run', 'stdout').toString();
  assert.strictEqual(await shown(page), transcript(typical.slice(0, size), [{ written: first, line: '\n' }, { written: first, line: '1\n' }]));
  await choice(page, 1).tap();
  await waitForQuestion(page, 4);
  await choice(page, 1).waitFor();
  // A double tap: the menu's 1, and at once the same place on the next
  // screen, which has just come up.
  const late = await page.evaluate(async () => {
    const log = document.querySelector('[role=log]');
    const tap = (button) => button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    const one = () => [...log.querySelectorAll('button:not(:disabled)')].find((b) => /^1 /.test(b.textContent));
    tap(one());
    await new Promise((resolve) => setTimeout(resolve));
    const next = one();
    const before = { asked: log.dataset.asked, disabled: next.getAttribute('aria-disabled') };
    tap(next);
    await new Promise((resolve) => setTimeout(resolve));
    return { ...before, after: log.dataset.asked, shows: next.classList.contains('early') };
  });
  assert.deepStrictEqual(late, { asked: '5', disabled: 'true', after: '5', shows: true });
  // Once live, it answers.
  await choice(page, 1).tap();
  await waitForQuestion(page, 6);
  await close();
});

test('the input brings up the number keypad, with the full keyboard at hand', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const input = field(page);
  assert.strictEqual(await input.getAttribute('inputmode'), 'numeric');
  assert.ok(await input.getAttribute('enterkeyhint'));
  // On a phone the keypad waits for a tap: the choices stay in view.
  assert.ok(await input.evaluate((e) => e !== document.activeElement));
  await input.tap();
  const keys = page.getByRole('button', { name: 'Full keyboard' });
  await keys.tap();
  assert.strictEqual(await input.getAttribute('inputmode'), 'text');
  assert.strictEqual(await keys.getAttribute('aria-pressed'), 'true');
  const line = answersOf('menu_not_a_number')[0];
  const written = Number(await page.getByRole('log').getAttribute('data-written'));
  await input.fill(line);
  await input.press('Enter');
  await waitForEnd(page);
  assert.strictEqual(await shown(page), transcript(fixture('menu_not_a_number', 'stdout').toString(), [{ written, line: line + '\n' }]));
  await close();
});

test('the pause after a refused save goes on from its line, and the session saves by touch', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const stdout = fixture('refusal_then_fix', 'stdout').toString();
  const answers = answersOf('refusal_then_fix');
  const typed = [];
  let paused = 0;
  let at = 0;
  for (let k = 0; k < answers.length; ++k) {
    const written = await waitForQuestion(page, k + 1);
    const screen = stdout.slice(at, written);
    at = written;
    const last = screen.slice(screen.lastIndexOf('\n') + 1);
    if (choicesOf(screen).length === 0 && !/:\s*$/.test(last)) {
      paused += 1;
      await page.getByRole('button', { name: last.trim(), disabled: false }).tap();
      typed.push({ written, line: '0\n' });
      continue;
    }
    if ((await choice(page, answers[k]).count()) === 1) await choice(page, answers[k]).tap();
    else {
      await field(page).fill(answers[k]);
      await field(page).press('Enter');
    }
    typed.push({ written, line: answers[k] + '\n' });
  }
  assert.strictEqual(paused, 1);
  await waitForEnd(page);
  assert.strictEqual(await shown(page), transcript(stdout, typed));
  assert.ok((await downloaded(page, true)).equals(fixture('refusal_then_fix', 'VEHICLE.TXT')));
  await close();
});

test('a choice activated from the keyboard hands the focus to the next screen, and the end to the download', async () => {
  const { page, close } = await openPage();
  const typical = fixture('typical_run', 'stdout').toString();
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  const tabTo = async (number, key) => {
    for (let n = 0; n < 20 && !new RegExp(`^${number}\\.? `).test(await focused()); ++n) await page.keyboard.press(key);
  };
  let at = await waitForQuestion(page, 1);
  await settled(page);
  await page.keyboard.press('Shift+Tab');
  for (const [k, key] of [[2, 'Enter'], [3, 'Space']]) {
    await tabTo(1, 'Shift+Tab');
    await page.keyboard.press(key);
    const written = await waitForQuestion(page, k);
    // The focus moves once the screen has settled, to a choice that is live.
    await settled(page);
    assert.strictEqual(await focused(), choicesOf(typical.slice(at, written))[0], key);
    at = written;
  }
  await page.keyboard.press('Enter'); // 1: the size screen
  await waitForQuestion(page, 4);
  await settled(page);
  await page.keyboard.press('Enter'); // size 1
  await waitForQuestion(page, 5);
  await settled(page);
  // Enter twice at once on 9: the second press is not taken by the summary.
  await tabTo(9, 'Tab');
  await page.keyboard.press('Enter');
  await page.waitForTimeout(30);
  await page.keyboard.press('Enter');
  await waitForQuestion(page, 6);
  await settled(page);
  assert.strictEqual(await asked(page), 6);
  assert.strictEqual(await focused(), 'Enter 99 to Continue');
  await page.keyboard.press('Enter');
  await waitForQuestion(page, 7);
  await settled(page);
  await tabTo(0, 'Tab');
  await page.keyboard.press('Enter');
  await waitForEnd(page);
  assert.strictEqual(await page.evaluate(() => document.activeElement.textContent), 'Download VEHICLE.TXT');
  await close();
});

// axe-core's rules on the menu, a choice screen, the summary and after the
// save, at a phone's size and a desktop's.
async function axe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

test('axe-core finds nothing on the menu, a choice screen, the summary and after the save', async () => {
  for (const options of [phone(360, 740), DESKTOP]) {
    const { page, close } = await openPage(options);
    assert.deepStrictEqual(await axe(page), [], 'menu');
    await choice(page, 1).click();
    await waitForQuestion(page, 2);
    assert.deepStrictEqual(await axe(page), [], 'size');
    await choice(page, 1).click();
    await waitForQuestion(page, 3);
    await choice(page, 9).click();
    await waitForQuestion(page, 4);
    assert.deepStrictEqual(await axe(page), [], 'summary');
    await choice(page, 99).click();
    await waitForQuestion(page, 5);
    await choice(page, 0).click();
    await waitForEnd(page);
    assert.deepStrictEqual(await axe(page), [], 'saved');
    await close();
  }
});

// The site: served from 127.0.0.1 by the test, installable, its page fetched
// once by the install, and playing with the network gone or stalled.
function serve(dir, port = 0) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
  const seen = [];
  const stalled = [];
  const server = http.createServer((request, response) => {
    const asked = new URL(request.url, 'http://localhost').pathname;
    seen.push(asked);
    const name = decodeURIComponent(asked).replace(/^\/+/, '') || 'index.html';
    if (server.stall) {
      stalled.push(response);
      return;
    }
    if (server.portal) {
      // A captive portal: its own page for every request.
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>Sign in</title><p>Sign in to use this network.');
      return;
    }
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    if (server.trickle && name === 'index.html') {
      // The headers and the first 2 KB of the page, then nothing.
      response.write(fs.readFileSync(file).subarray(0, 2048));
      stalled.push(response);
      return;
    }
    response.end(fs.readFileSync(file));
  });
  server.seen = seen;
  server.stop = () => {
    for (const response of stalled) response.destroy();
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

test('the site installs with one fetch of its page, keeps no other page as it, plays offline and against a stalled server, and a new build replaces it', async () => {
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
  const context = await chromium.launchPersistentContext(profile, { ...launchOptions(), acceptDownloads: true });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = watchErrors(page);
    await page.goto(url);
    await waitForQuestion(page, 1);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await context.newCDPSession(page);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepStrictEqual(installabilityErrors, []);
    // The page came twice, under one name: the visit, and the install.
    assert.deepStrictEqual(server.seen.filter((name) => /^\/(index\.html)?$/.test(name)), ['/', '/']);
    // Pages visited online that are not the game are never kept as it: an
    // icon opened as a page, a captive portal's own page.
    await page.goto(url + 'icon-192.png');
    server.portal = true;
    await page.goto(url);
    assert.strictEqual(await page.title(), 'Sign in');
    server.portal = false;

    await server.stop();
    await context.setOffline(true);
    await page.reload();
    await waitForQuestion(page, 1);
    await choice(page, 0).click();
    await waitForEnd(page);
    assert.ok((await downloaded(page)).equals(fixture('save_default_at_once', 'VEHICLE.TXT')));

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
      await page.reload();
      assert.match(await page.title(), /^newer /);
      await waitForQuestion(page, 1);
      // The new build's worker has kept it in place of the old one.
      await page.evaluate(async () => {
        for (let names = await caches.keys(); !(names.length === 1 && names[0].includes('newer-')); names = await caches.keys()) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      });
    } finally {
      await again.stop();
    }
    await context.setOffline(true);
    await page.reload();
    assert.match(await page.title(), /^newer /);
    await waitForQuestion(page, 1);

    // A server that takes the connection and never answers: the kept page
    // plays.
    await context.setOffline(false);
    const stalled = await serve(newer, port);
    stalled.stall = true;
    try {
      await page.reload();
      assert.match(await page.title(), /^newer /);
      await waitForQuestion(page, 1);
      assert.ok(stalled.seen.includes('/'), 'the visit went to the server');
    } finally {
      await stalled.stop();
    }
    // One that sends the headers and a little of the page, then stalls: the
    // kept page plays, soon after the network's time is up.
    const trickle = await serve(newer, port);
    trickle.trickle = true;
    try {
      await page.reload({ timeout: 5000 });
      assert.match(await page.title(), /^newer /);
      await waitForQuestion(page, 1, 2000);
      assert.ok(trickle.seen.includes('/'), 'the visit went to the server');
    } finally {
      await trickle.stop();
    }
    assert.deepStrictEqual(errors, []);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(newer, { recursive: true, force: true });
  }
});

// Lighthouse, mobile and desktop, on the site served from 127.0.0.1.
test('Lighthouse finds the page accessible and following best practices, on a phone and a desktop', async () => {
  const server = await serve(path.join(built, 'site'));
  try {
    const { scores } = require('./lighthouse_scores.js');
    const { env, executablePath } = launchOptions();
    for (const [form, found] of Object.entries(await scores(modules, `http://127.0.0.1:${server.address().port}/`, executablePath, env))) {
      console.log(`# Lighthouse ${form}: ${JSON.stringify(found)}`);
      assert.strictEqual(found.accessibility, 100, form);
      assert.strictEqual(found['best-practices'], 100, form);
    }
  } finally {
    await server.stop();
  }
});

// The page in a real browser: headless Chromium, driven by playwright-core.
// The single-file page opened from disk with every network request refused,
// on a desktop at the keyboard and on phones by touch, in light and dark,
// under forced colours, zoomed and with large text; and the site served
// from 127.0.0.1, installed, then played offline and against a server that
// never answers. Sessions are those of the end-to-end fixtures, played by
// web/play.js. The browser sees only the fonts of a font set of the test's
// own (a fontconfig file), and the fits are checked with two sets.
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
const { fixture, hasFixture, answersOf, transcript, choicesOf, clears, play, FONT_SETS, asked, waitForQuestion, shown,
  launchOptions: chromiumOptions } = require('./play.js');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const modules = path.join(built, 'npm', 'node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const axeSource = fs.readFileSync(path.join(modules, 'axe-core', 'axe.min.js'), 'utf8');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-browser-'));
function launchOptions(family) {
  return chromiumOptions(scratch, family);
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

// A test in each font set, each in a browser of its own.
function inEachFontSet(name, body) {
  for (const family of Object.keys(FONT_SETS)) {
    test(`${name}, in ${family}`, async () => {
      const fonts = await chromium.launch(launchOptions(family));
      try {
        await body(fonts);
      } finally {
        await fonts.close();
      }
    });
  }
}

const DESKTOP = { viewport: { width: 1280, height: 800 } };
function phone(width, height) {
  return { viewport: { width, height }, isMobile: width < 1000, hasTouch: true, deviceScaleFactor: 2 };
}
const SIZES = [[320, 568], [360, 740], [390, 844], [568, 320], [844, 390], [820, 1180], [1280, 800]];
// Zoomed to 400 %: a 1280 x 800 window is 320 x 200 CSS px.
const ZOOMED = { viewport: { width: 320, height: 200 }, deviceScaleFactor: 4 };
// The browser's text at 28 px, set before the page opens.
async function largeText(context, page) {
  const session = await context.newCDPSession(page);
  await session.send('Page.setFontSizes', { fontSizes: { standard: 28, fixed: 28 } });
}

// The page's uncaught exceptions and the errors it logs, among them what its
// Content-Security-Policy refuses.
function watchErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(`${message.text()} (${message.location().url})`);
  });
  return errors;
}

// `prepare(context, page)` runs before the page is opened.
async function openPage(options = DESKTOP, on = browser, prepare = null) {
  const context = await on.newContext({ acceptDownloads: true, ...options });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const errors = watchErrors(page);
  if (prepare) await prepare(context, page);
  await page.goto('file://' + pagePath);
  await waitForQuestion(page, 1);
  // Closes the page; no script failed and nothing was refused meanwhile.
  const close = async () => {
    await context.close();
    assert.deepStrictEqual(errors, []);
  };
  return { page, context, errors, close };
}

// Waits until the choices of the screen on show take taps.
async function settled(page) {
  await page.waitForFunction(() => document.querySelector('[role=log] [aria-disabled=true]') === null);
}

// Waits until the run has ended and its controls take taps.
async function waitForEnd(page) {
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor({ state: 'visible', timeout: 20000 });
}

// The button of a choice by its number, once it takes a tap: a numbered
// line, or a prompt that holds the one number.
function choice(page, number) {
  return page.getByRole('log').getByRole('button', { name: new RegExp(`^(${number}\\.? |\\D*\\b${number}\\b\\D*$)`), disabled: false });
}

function field(page) {
  return page.getByRole('log').getByRole('textbox');
}

// The saved design's card, once the run has saved it.
function card(page) {
  return page.getByRole('region', { name: 'The saved design' });
}

// The design downloaded from the card, once its Download takes a tap: its
// bytes. Its name tells it by its points.
async function downloaded(page, tap) {
  const button = card(page).getByRole('button', { name: 'Download', disabled: false });
  await button.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), tap ? button.tap() : button.click()]);
  const bytes = fs.readFileSync(await download.path());
  const points = bytes.toString('latin1').match(/^POINTS: *(-?\d+)/m)[1];
  assert.match(download.suggestedFilename(), new RegExp(`^VEHICLE-${points}-points-design-\\d+\\.txt$`));
  return bytes;
}

// Drivers of web/play.js. At the keyboard every answer is typed; by touch
// each is tapped where the stop has a button for it, the rest typed and
// sent with the input's Send. A session whose input ends while the
// program waits ends with Ctrl-D.
async function finish(page, count) {
  await page.waitForFunction((wanted) => !document.getElementById('again').hidden ||
    Number(document.querySelector('[role=log]').dataset.asked) >= wanted, count, { timeout: 20000 });
  if (await asked(page) < count) return;
  await field(page).focus();
  await page.keyboard.press('Control+D');
}
function atKeyboard(page, look) {
  return {
    question: (count) => waitForQuestion(page, count),
    finish: (count) => finish(page, count),
    look,
    answer: async ({ answer }) => {
      await page.keyboard.type(answer);
      await page.keyboard.press('Enter');
      return answer + '\n';
    },
  };
}
function byTouch(page, look) {
  return {
    question: (count) => waitForQuestion(page, count),
    finish: (count) => finish(page, count),
    look,
    answer: async ({ answer, how }) => {
      await settled(page);
      if (how === 'button') {
        await choice(page, answer).tap();
        return answer + '\n';
      }
      if (how === 'pause') {
        await page.getByRole('log').getByRole('button', { name: 'Continue', disabled: false }).tap();
        return '0\n';
      }
      await field(page).fill(answer);
      await page.getByRole('button', { name: 'Send' }).tap();
      return answer + '\n';
    },
  };
}

// What a player sees of the page at a stop: whether it is wider than the
// window, its text size, the live choices out of view or under 44 px, the
// input and its Send in view, whether the input has the focus, the words
// of the screen on show and of what the program said before its clear that
// are cut or broken over two rows (at a hyphen too), and how many columns
// its choices take.
function lookAt(page) {
  return page.evaluate(() => {
    const inView = (e) => {
      const box = e.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 && box.right <= window.innerWidth;
    };
    const live = [...document.querySelectorAll('[role=log] :is(button, .go):not(:disabled)')];
    const input = document.querySelector('input[type=text]');
    const send = document.getElementById('send');
    const screen = document.querySelector('[role=log]').lastElementChild;
    const broken = [];
    const note = screen.querySelector('[role=note]');
    for (const root of note ? [screen, note.shadowRoot] : [screen]) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        const cell = root === screen ? node.parentElement.closest('.line, .gap') : note;
        // A row of = is drawn to the width it has.
        if (cell === null || cell.matches('[aria-hidden]')) continue;
        broken.push(...brokenWords(node, cell));
      }
    }
    function brokenWords(node, cell) {
      const found = [];
      for (const word of node.data.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const rows = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        const box = range.getBoundingClientRect();
        const room = cell.getBoundingClientRect();
        if (rows.size > 1 || box.left < room.left - 1 || box.right > room.right + 1) found.push(word[0]);
      }
      return found;
    }
    return {
      // A phone's page may widen to what it holds: the screen's width is
      // the measure.
      wide: document.documentElement.scrollWidth - Math.min(window.innerWidth, window.screen.width),
      font: parseFloat(getComputedStyle(document.querySelector('[role=log]')).fontSize),
      hidden: live.filter((e) => !inView(e)).map((e) => e.textContent),
      short: live.filter((e) => e.getBoundingClientRect().height < 44).map((e) => e.textContent),
      input: inView(input),
      send: send === null || send.offsetParent === null ? null : { inView: inView(send), ...send.getBoundingClientRect().toJSON() },
      focused: document.activeElement === input,
      choices: live.length,
      broken,
      note: note ? inView(note) : null,
      columns: new Set([...screen.querySelectorAll('.choices .choice')].map((e) => Math.round(e.getBoundingClientRect().left))).size,
      // Whether the live choices can all be in view with the input: in
      // columns, or in one column of 44 px rows that the window holds.
      together: new Set(live.map((e) => Math.round(e.getBoundingClientRect().left))).size > 1 ||
        live.length * 44 + input.getBoundingClientRect().height <= window.innerHeight,
    };
  });
}

// Sessions of the fixtures typed at the desktop keyboard: the transcript,
// the end of the run and the design file are the fixture's.
for (const name of ['typical_run', 'typed_ahead', 'menu_not_a_number', 'invalid_options', 'refusal_then_fix',
  'save_default_at_once', 'two_problems']) {
  test(`the ${name} session typed at the keyboard matches its fixture`, async () => {
    const { page, close } = await openPage();
    assert.ok(await field(page).evaluate((e) => e === document.activeElement), 'the input has the focus');
    const { expected } = await play(name, atKeyboard(page));
    await waitForEnd(page);
    assert.strictEqual(await shown(page), expected);
    // What is drawn, not only the text: the last screen shows each of its
    // lines in order.
    const drawn = (await page.getByRole('log').evaluate((log) => log.lastElementChild.innerText)).split('\n');
    let row = 0;
    const clear = clears(expected).pop();
    for (const wanted of expected.slice(clear.index + clear[0].length).split('\n')) {
      if (wanted.trim() === '') continue;
      while (row < drawn.length && drawn[row].trimEnd() !== wanted.trimEnd()) ++row;
      assert.ok(row < drawn.length, `${name}: ${JSON.stringify(wanted)} is not drawn in its place`);
      ++row;
    }
    const state = page.getByRole('status');
    if (hasFixture(name, 'VEHICLE.TXT')) {
      assert.ok((await downloaded(page)).equals(fixture(name, 'VEHICLE.TXT')));
      assert.strictEqual(await state.textContent(), 'The design is saved.');
    } else {
      assert.strictEqual(await card(page).count(), 0);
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

// ---- Undo answer ----

// The run as the page shows it at a stop, once its screen has settled: the
// transcript, the stop it is at and how every screen is drawn.
async function seenAt(page, count) {
  await waitForQuestion(page, count);
  await settled(page);
  return { text: await shown(page), asked: await asked(page), drawn: await page.getByRole('log').innerHTML() };
}
function undoButton(page) {
  return page.getByRole('button', { name: 'Undo answer', exact: true });
}
// Undoes the last answer; the run is then at stop `count` of the new run.
async function undo(page, count) {
  await undoButton(page).click();
  return seenAt(page, count);
}
async function typeLine(page, text) {
  await field(page).fill(text);
  await field(page).press('Enter');
}
// Pastes lines into the input at once.
function paste(page, text) {
  return field(page).evaluate((input, lines) => {
    const data = new DataTransfer();
    data.setData('text/plain', lines);
    input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

test('Undo answer takes the last answer back, lines pasted at once as one, to the screen before it as drawn then, kept over a reload; none before an answer or after a save', async () => {
  const { page, close } = await openPage();
  const answers = answersOf('typical_run');
  const first = await seenAt(page, 1);
  assert.strictEqual(await undoButton(page).count(), 0, 'no undo before any answer');
  // The menu and the size pasted at once: one answer. Then the menu's 2 and
  // the armour's 3, each typed.
  await paste(page, '1\n5\n');
  const menu = await seenAt(page, 2);
  await typeLine(page, '2');
  const armour = await seenAt(page, 3);
  await typeLine(page, '3');
  await seenAt(page, 4);
  assert.deepStrictEqual(await undo(page, 3), armour, 'the armour typed undone');
  await page.reload();
  assert.deepStrictEqual(await seenAt(page, 3), armour, 'after a reload, the run as undone');
  assert.deepStrictEqual(await undo(page, 2), menu, 'the menu\'s 2 undone');
  assert.deepStrictEqual(await undo(page, 1), first, 'both lines pasted undone');
  assert.strictEqual(await undoButton(page).count(), 0, 'no undo at the first screen again');
  // The run plays on from there as any other, to the fixture's transcript
  // and design, and the end after a save offers no undo.
  const { expected } = await play('typical_run', atKeyboard(page));
  await waitForEnd(page);
  assert.strictEqual(await shown(page), expected);
  assert.ok((await downloaded(page)).equals(fixture('typical_run', 'VEHICLE.TXT')));
  assert.strictEqual(await undoButton(page).count(), 0, 'no undo after a save');
  assert.strictEqual(answers.length, 11);
  await close();
});

test('a mistyped answer ends the run as the program does, and Undo answer brings back the screen it was typed at, kept over a reload', async () => {
  const typical = fixture('typical_run', 'stdout').toString();
  // Answers that the program takes, then one line that ends the run.
  for (const [before, mistyped] of [[['1', '5', '2'], 'three'], [['1'], '3.5'], [['1', '5'], '2 three']]) {
    const where = JSON.stringify(mistyped);
    const { page, close } = await openPage();
    const written = [];
    for (let k = 0; k < before.length; ++k) {
      written.push({ written: await waitForQuestion(page, k + 1), line: before[k] + '\n' });
      await typeLine(page, before[k]);
    }
    const at = await seenAt(page, before.length + 1);
    await typeLine(page, mistyped);
    await waitForEnd(page);
    assert.strictEqual(await page.getByRole('status').textContent(), 'The run has ended.', where);
    assert.ok((await shown(page)).startsWith(at.text + mistyped + '\n'), where);
    assert.match(await shown(page), /raised TEXT_STREAM\.DATA_ERROR\n$/, where);
    await undoButton(page).and(page.getByRole('button', { disabled: false })).waitFor();
    assert.deepStrictEqual(await undo(page, at.asked), at, `${where} undone`);
    await page.reload();
    assert.deepStrictEqual(await seenAt(page, at.asked), at, `${where} undone, after a reload`);
    // The run goes on from there with the right answer.
    if (mistyped === 'three') {
      for (const [k, answer] of answersOf('typical_run').entries()) {
        if (k < before.length) continue;
        written.push({ written: await waitForQuestion(page, k + 1), line: answer + '\n' });
        await typeLine(page, answer);
      }
      await waitForEnd(page);
      assert.strictEqual(await shown(page), transcript(typical, written));
    }
    await close();
  }
});

// The store of runs and designs as the page calls it: a stand-in of the
// test's own, made by `make` before the page's scripts run, in the place of
// web/keep.js's own.
async function keepBy(context, make) {
  await context.addInitScript(`(() => {
    const standIn = (${make})();
    Object.defineProperty(window, 'vdKeep', { get: () => standIn, set: () => {} });
  })()`);
}

test('the store hears of each run, each line sent, each stop and the end, and the lines it gives back are played as if typed', async () => {
  const typical = fixture('typical_run', 'stdout').toString();
  const answers = answersOf('typical_run');
  const { page, close } = await openPage(DESKTOP, browser, (context) => keepBy(context, () => {
    window.keepHeard = [];
    const note = (...call) => window.keepHeard.push(call);
    return {
      begin: (fresh) => note('begin', fresh) && (fresh ? [] : ['1\n', '5\n']),
      sent: (text) => note('sent', text),
      stop: (text, isMenu) => note('stop', text, isMenu),
      ended: (status, saved) => note('ended', status, saved && Array.from(saved)),
    };
  }));
  // The two lines given back answered the menu and the size, echoed where
  // the program read them, at its first two stops; the program waits next at
  // the menu after them.
  const first = typical.indexOf('Choose Option: ') + 'Choose Option: '.length;
  const size = typical.indexOf('Enter Size of Vehicle: ') + 'Enter Size of Vehicle: '.length;
  const given = [{ written: first, line: '1\n' }, { written: size, line: '5\n' }];
  const typed = [];
  for (let k = 0; k < answers.length - 2; ++k) {
    const written = await waitForQuestion(page, k + 3);
    if (k === 0) assert.strictEqual(await shown(page), transcript(typical.slice(0, written), given));
    await page.keyboard.type(answers[k + 2]);
    await page.keyboard.press('Enter');
    typed.push({ written, line: answers[k + 2] + '\n' });
  }
  await waitForEnd(page);
  assert.strictEqual(await shown(page), transcript(typical, [...given, ...typed]));
  await page.getByRole('button', { name: 'Start again' }).click();
  await waitForQuestion(page, 1);
  assert.strictEqual(await asked(page), 1);
  const all = await page.evaluate(() => window.keepHeard);
  const endAt = all.findIndex((call) => call[0] === 'ended');
  assert.deepStrictEqual(all[endAt + 1], ['begin', true]);
  const heard = all.slice(0, endAt + 1);
  assert.deepStrictEqual(heard.shift(), ['begin', false]);
  const [status, saved] = heard.pop().slice(1);
  assert.strictEqual(status, 0);
  assert.ok(Buffer.from(saved).equals(fixture('typical_run', 'VEHICLE.TXT')));
  assert.deepStrictEqual(heard.filter((call) => call[0] === 'sent').map((call) => call[1]), typed.map((t) => t.line));
  // Each stop with its screen's text since the clear, and whether that is
  // the main menu.
  const stops = heard.filter((call) => call[0] === 'stop');
  assert.strictEqual(stops.length, typed.length);
  for (const [, text, isMenu] of stops) {
    assert.ok(typical.includes(text.replace(/^\n+/, '').replace(/Choose Option: \d+\n/, 'Choose Option: ')), text);
    assert.strictEqual(isMenu, /Choose Option: $/.test(text), text);
  }
  await close();
});

test('a store that fails at every call leaves the run as it is, and each failure is reported', async () => {
  const { page, errors, close } = await openPage(DESKTOP, browser, (context) => keepBy(context, () => {
    const fail = () => {
      throw new Error('no store here');
    };
    return { begin: fail, sent: fail, stop: fail, ended: fail };
  }));
  const { expected } = await play('typical_run', atKeyboard(page));
  await waitForEnd(page);
  assert.strictEqual(await shown(page), expected);
  assert.strictEqual(await page.getByRole('status').textContent(), 'The design is saved.');
  assert.ok(errors.length > 0 && errors.every((e) => /no store here/.test(e)), errors.join('\n'));
  errors.length = 0;
  await close();
});

// What reaches assistive technology at each stop: the text the log gained
// since the last one, as the accessibility tree has it (no earlier screen,
// no row of =, the text of a note in its shadow tree).
async function watchLog(page) {
  await page.evaluate(() => {
    const log = document.querySelector('[role=log]');
    const added = new Set();
    const speak = (node) => {
      if (node.nodeType === Node.TEXT_NODE) return node.data;
      if (node.getAttribute('aria-hidden') === 'true') return '';
      return (node.shadowRoot ? node.shadowRoot.textContent : '') + [...node.childNodes].map(speak).join('');
    };
    window.heard = [];
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) added.add(node);
    }).observe(log, { childList: true, subtree: true });
    new MutationObserver(() => {
      const nodes = [...added].filter((node) => node.isConnected && !node.parentElement.closest('[aria-hidden=true]') &&
        ![...added].some((other) => other !== node && other.contains(node)));
      nodes.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
      window.heard.push(nodes.map(speak).join(''));
      added.clear();
    }).observe(log, { attributes: true, attributeFilter: ['data-asked'] });
  });
}

// What a stop should reach assistive technology with, from the program's
// output since the last stop: after a clear, what the program wrote before
// it (its note) and the new screen, its title by its words and no row of =;
// with no clear, the answer's echo and what followed on the same screen.
function heardAt(output, answer) {
  const words = (text) => text.replace(/^=+\n/gm, '').replace(/^=+([^=\n]*[^=\s][^=\n]*)=+$/gm, '$1');
  const clear = clears(output).pop();
  if (!clear) return answer + '\n' + words(output);
  return output.slice(0, clear.index + 1).replace(/^\n$/, '') + words(output.slice(clear.index + clear[0].length));
}

test('each screen reaches the live log once, title and prompt included, with what was said before its clear and no history', async () => {
  for (const name of ['typical_run', 'invalid_options', 'two_problems']) {
    const { page, close } = await openPage();
    assert.strictEqual(await page.getByRole('main').count(), 1);
    await watchLog(page);
    let last = null;
    const look = async ({ k, screen }) => {
      if (k === 0) return;
      const heard = await page.evaluate(() => window.heard[window.heard.length - 1]);
      assert.strictEqual(heard.replace(/^\n+/, ''), heardAt(screen, last), `${name}, answer ${k}`);
      if (name === 'invalid_options') assert.match(heard, /^\n+INVALID OPTION\nMAIN MENU\n/);
    };
    await play(name, { ...atKeyboard(page, look), answer: async (stop) => {
      last = stop.answer;
      return atKeyboard(page).answer(stop);
    } });
    await close();
  }
});

test('the accessibility tree holds the buttons of the screen on show alone, its title as a heading and no row of =', async () => {
  const { page, close } = await openPage();
  const typical = fixture('typical_run', 'stdout').toString();
  const answers = answersOf('typical_run');
  let at = 0;
  for (let k = 0; k < 4; ++k) {
    const written = await waitForQuestion(page, k + 1);
    await settled(page);
    const screen = typical.slice(at, written);
    const log = page.getByRole('log');
    assert.deepStrictEqual(await log.getByRole('button').allTextContents(), choicesOf(screen), `screen ${k + 1}`);
    assert.deepStrictEqual(await log.getByRole('button', { disabled: false }).allTextContents(), choicesOf(screen));
    const title = [...screen.matchAll(/^=+([^=\n]*[^=\s][^=\n]*)=+$/gm)].pop();
    if (title) assert.deepStrictEqual(await log.getByRole('heading', { level: 2 }).allTextContents(), [title[0] + '\n']);
    if (title) assert.strictEqual(await log.getByRole('heading', { name: title[1], exact: true }).count(), 1);
    assert.doesNotMatch(await log.ariaSnapshot(), /==/);
    // What the program refuses is marked with its answer.
    if (k === 0) assert.match(await choice(page, 5).evaluate((b) => getComputedStyle(b.firstChild, '::after').content), /INVALID OPTION/);
    await page.keyboard.type(answers[k]);
    await page.keyboard.press('Enter');
    at = written;
  }
  assert.deepStrictEqual(requests, []);
  await close();
});

// The words of `text` in the window and in the accessibility tree: the
// note at the top of the screen on show, or the line itself.
async function inView(page, text) {
  const found = page.getByRole('log').getByText(text, { exact: true });
  const boxes = await found.evaluateAll((nodes) => nodes.map((node) => {
    const box = node.getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight && node.closest('[aria-hidden=true]') === null;
  }));
  return boxes.some(Boolean);
}

test('what the program says just before a screen clear stays in view with the next screen, in its words, until the next answer', async () => {
  const problems = ['To much armour on the Vehicle', "Powerplant ain't big enough for your mobility"];
  const cases = [
    // The legality check's problems, at the keyboard on a desktop; the
    // summary comes next.
    ['two_problems', DESKTOP, atKeyboard, 6, problems, 0],
    // A refused choice tapped, and numbers typed, on a phone; each is
    // refused in turn, and the note is the next one's.
    ['invalid_options', phone(360, 740), byTouch, 0, ['INVALID OPTION'], 1],
    ['invalid_options', phone(360, 740), byTouch, 3, ['INVALID OPTION'], 1],
    // With 28 px text and zoomed to 400 %, where the next screen is taller
    // than the window.
    ['two_problems', phone(390, 844), byTouch, 6, problems, 0, largeText],
    ['invalid_options', phone(320, 568), byTouch, 0, ['INVALID OPTION'], 1, largeText],
    ['two_problems', ZOOMED, atKeyboard, 6, problems, 0],
    ['invalid_options', ZOOMED, atKeyboard, 3, ['INVALID OPTION'], 1],
  ];
  for (const [name, options, driver, after, said, next, prepare] of cases) {
    const { page, close } = await openPage(options, browser, prepare);
    let seen = false;
    const look = async ({ k }) => {
      if (k === after + 1) {
        await settled(page);
        const where = `${name} at ${options.viewport.width} px${prepare ? ', 28 px text' : ''}`;
        for (const words of said) assert.ok(await inView(page, words), `${where}: ${words} in view after answer ${after + 1}`);
        seen = true;
      }
    };
    const played = driver(page, look);
    const { expected } = await play(name, { ...played, answer: async (stop) => {
      const line = await played.answer(stop);
      if (stop.k === after + 1) {
        await waitForQuestion(page, stop.k + 2);
        assert.strictEqual(await page.getByRole('note').count(), next, `${name}: the notes after the next answer`);
      }
      return line;
    } });
    assert.ok(seen);
    await waitForEnd(page);
    assert.strictEqual(await shown(page), expected, name);
    await close();
  }
});

// The typical session by touch alone at one size: every stop's choices and
// the input in view (all the choices where they can be in view with it), the input taking the focus on a screen with no
// choices, its Send at hand, the page no wider than the screen, text of 16
// px, and the design downloaded as the fixture's.
async function touchSession(on, width, height) {
  const { page, close } = await openPage(phone(width, height), on);
  const where = `${width} x ${height}`;
  const look = async ({ k, how }) => {
    const seen = await lookAt(page);
    assert.ok(seen.wide <= 0, `${where}: the page is ${seen.wide} px too wide`);
    assert.ok(seen.font >= 16, `${where}: text of ${seen.font} px`);
    if (seen.together) assert.deepStrictEqual(seen.hidden, [], `${where}, screen ${k + 1}: choices out of view`);
    assert.deepStrictEqual(seen.short, [], `${where}, screen ${k + 1}: choices under 44 px`);
    assert.ok(seen.input, `${where}, screen ${k + 1}: the input is out of view`);
    if (width < 1000) assert.strictEqual(seen.focused, seen.choices === 0, `${where}, screen ${k + 1}: the keypad is up only where there are no choices`);
    if (how === 'typed') {
      assert.ok(seen.send && seen.send.inView && seen.send.height >= 44 && seen.send.width >= 44, `${where}: Send ${JSON.stringify(seen.send)}`);
    }
  };
  const { expected, stops } = await play('typical_run', byTouch(page, look));
  assert.deepStrictEqual(stops.filter((s) => s.how !== 'button').map((s) => s.answer), ['3'], `${where}: only the armour is typed`);
  await waitForEnd(page);
  assert.strictEqual(await shown(page), expected);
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

inEachFontSet('the typical session by touch alone, at seven sizes', async (fonts) => {
  for (const [width, height] of SIZES) await touchSession(fonts, width, height);
});

// Zoomed to 400 % (a 1280 x 800 window is 320 x 200 CSS px), and with the
// browser's text at 28 px on a small phone: nothing wider than the window, no
// word of a screen or of what the program said before its clear cut or
// broken over two rows, the choices in one column, what was said in view,
// the text as large as asked.
inEachFontSet('zoomed to 400 % and with 28 px text, nothing is cut, broken or scrolls sideways', async (fonts) => {
  for (const [where, options, prepare, font] of [['400 %', ZOOMED, null, 16], ['28 px', phone(320, 568), largeText, 28]]) {
    for (const name of ['typical_run', 'two_problems', 'every_mobility_named']) {
      const { page, close } = await openPage(options, fonts, prepare);
      const look = async ({ k }) => {
        const seen = await lookAt(page);
        const at = `${where}, ${name}, screen ${k + 1}`;
        assert.ok(seen.wide <= 0, `${where}: the page is ${seen.wide} px too wide`);
        assert.strictEqual(seen.font, font, `${where}: text of ${seen.font} px`);
        assert.deepStrictEqual(seen.broken, [], `${at}: words cut or broken`);
        assert.ok(seen.columns <= 1, `${at}: choices in ${seen.columns} columns`);
        assert.notStrictEqual(seen.note, false, `${at}: what was said before the clear is out of view`);
        assert.ok(seen.input, `${at}: the input is out of view`);
      };
      const { expected } = await play(name, (options.hasTouch ? byTouch : atKeyboard)(page, look));
      await waitForEnd(page);
      assert.strictEqual(await shown(page), expected);
      await close();
    }
  }
});

// The live choices of the screen on show that something else lies over: at
// each choice's centre and a quarter of its size in from each side, within
// the window, the element there must be the choice itself.
function covered(page) {
  return page.evaluate(() => {
    const found = [];
    for (const live of document.querySelectorAll('[role=log] :is(button, .go):not(:disabled)')) {
      const box = live.getBoundingClientRect();
      const [x, y, w, h] = [box.left + box.width / 2, box.top + box.height / 2, box.width / 4, box.height / 4];
      for (const [px, py] of [[x, y], [box.left + w, y], [box.right - w, y], [x, box.top + h], [x, box.bottom - h]]) {
        if (px < 0 || py < 0 || px >= window.innerWidth || py >= window.innerHeight) continue;
        const there = document.elementFromPoint(px, py);
        if (there !== null && !live.contains(there)) found.push(`${live.textContent} under ${there.tagName}#${there.id}.${there.className}`);
      }
    }
    return found;
  });
}

// The design so far's key, in a window too narrow for the whole panel.
function key(page) {
  return page.getByRole('button', { name: /^The design so far POINTS:/ });
}

// Answers a stop by typing, once its choices take taps.
async function typeAnswer(page, count, text) {
  await waitForQuestion(page, count);
  await settled(page);
  await field(page).fill(text);
  await field(page).press('Enter');
}

// To the mobility screen with an illegal design (size 5, armour 9), then a
// mobility that makes its power plant too small as well: at each stop, with
// the panel closed and open, no live choice lies under it; open, it stays
// within the window and its own edges.
inEachFontSet('the design so far, closed or open, lies over no live choice and stays within the window', async (fonts) => {
  for (const [where, options, prepare] of [['360 x 740', phone(360, 740)], ['844 x 390', phone(844, 390)],
    ['820 x 1180', phone(820, 1180)], ['28 px text on 320 x 568', phone(320, 568), largeText], ['400 %', ZOOMED]]) {
    const { page, close } = await openPage(options, fonts, prepare);
    const answers = ['1', '5', '2', '9', '4'];
    for (let k = 0; k < answers.length; ++k) await typeAnswer(page, k + 1, answers[k]);
    await waitForQuestion(page, answers.length + 1);
    await settled(page);
    await key(page).waitFor();
    assert.deepStrictEqual(await covered(page), [], `${where}: closed`);
    await key(page).click();
    await page.waitForFunction(() => document.querySelector('[aria-expanded=true]') !== null);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.deepStrictEqual(await covered(page), [], `${where}: open`);
    const overflow = await page.getByRole('complementary', { name: 'The design so far' }).evaluate((panel) => {
      const lines = panel.querySelector('#so-far');
      const box = lines.getBoundingClientRect();
      return { left: box.left, right: box.right - window.innerWidth, past: lines.scrollWidth - lines.clientWidth };
    });
    assert.ok(overflow.left >= 0 && overflow.right <= 0 && overflow.past <= 0, `${where}: the open panel ${JSON.stringify(overflow)}`);
    // Open, the panel stays so at the next screen, and lies over nothing there either.
    await typeAnswer(page, answers.length + 1, '6');
    await waitForQuestion(page, answers.length + 2);
    await settled(page);
    assert.deepStrictEqual(await covered(page), [], `${where}: open, on the menu`);
    await key(page).click();
    await page.waitForFunction(() => document.querySelector('[aria-expanded=false]') !== null);
    assert.deepStrictEqual(await covered(page), [], `${where}: closed again`);
    await close();
  }
});

// The live choices of the screen on show and the lines of the design so far
// (when open) that are broken where a player would call it broken: a line
// on more than one row that fits the page's column on one, or with a word
// broken over two rows (at a hyphen too, or within a name); and the words so
// broken of the saved card's sheet and of the saved designs' rows.
function brokenLines(page) {
  return page.evaluate(() => {
    const main = getComputedStyle(document.querySelector('main'));
    const column = document.querySelector('main').clientWidth - parseFloat(main.paddingLeft) - parseFloat(main.paddingRight);
    const lines = [...document.querySelectorAll('[role=log] .choice:not(:disabled)'),
      ...document.querySelectorAll('[aria-expanded=true] + #so-far div'),
      ...document.querySelectorAll('#card:not([hidden]) pre, #design-list li > :is(b, span)')];
    const found = [];
    for (const line of lines) {
      if (line.matches('.choice, #so-far div')) {
        const text = line.matches('.choice') ? line.firstChild : line;
        const rows = Math.round(text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight));
        const was = line.style.whiteSpace;
        line.style.whiteSpace = 'pre';
        const oneRow = line.scrollWidth;
        line.style.whiteSpace = was;
        if (rows > 1 && oneRow <= column) found.push(`${line.textContent}: ${rows} rows, ${oneRow} px on one in a column of ${column} px`);
      }
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
        for (const word of node.data.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, word.index);
          range.setEnd(node, word.index + word[0].length);
          if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) found.push(`${word[0]} broken`);
        }
      }
    }
    return found;
  });
}

// The mobility screen, the panel closed and open, and the menu after a
// mobility of the longest name: every choice and every line of the panel on
// one row where the page's column holds it, and otherwise broken at blanks
// alone.
inEachFontSet('no choice and no line of the design so far is broken, at a hyphen either, at any text size', async (fonts) => {
  for (const [where, options, prepare] of [['320 x 568', phone(320, 568)], ['28 px text on 320 x 568', phone(320, 568), largeText],
    ['28 px text on 390 x 844', phone(390, 844), largeText], ['400 %', ZOOMED]]) {
    const { page, close } = await openPage(options, fonts, prepare);
    await typeAnswer(page, 1, '4');
    await waitForQuestion(page, 2);
    await settled(page);
    assert.deepStrictEqual(await brokenLines(page), [], `${where}: the mobility screen`);
    await key(page).click();
    await page.getByRole('complementary', { name: 'The design so far' }).getByText('LOW_MOBILITY_WHEELED').waitFor();
    assert.deepStrictEqual(await brokenLines(page), [], `${where}: the mobility screen, the panel open`);
    await typeAnswer(page, 2, '2');
    await waitForQuestion(page, 3);
    await page.getByRole('complementary', { name: 'The design so far' }).getByText('HIGH_MOBILITY_WHEELED').waitFor();
    await settled(page);
    assert.deepStrictEqual(await brokenLines(page), [], `${where}: the menu, the panel open`);
    await close();
  }
});

// Types the answers that save a design of the longest mobility's name, and
// waits for the end.
async function saveLongest(page) {
  const answers = ['4', '2', '9', '99', '3', '3', '0'];
  for (let k = 0; k < answers.length; ++k) await typeAnswer(page, k + 1, answers[k]);
  await waitForEnd(page);
}

// A design saved with the longest mobility's name, with large text and
// zoomed: the card's sheet and the saved designs' rows break no word (a row
// of =, the name), their text is 16 px or more, and nothing of the card or
// the list runs past the window.
inEachFontSet('the saved card and the list of saved designs break no word and stay within the window at any text size', async (fonts) => {
  for (const [where, options, prepare] of [['320 x 568', phone(320, 568)], ['28 px text on 320 x 568', phone(320, 568), largeText],
    ['28 px text on 390 x 844', phone(390, 844), largeText], ['400 %', ZOOMED]]) {
    const { page, close } = await openPage(options, fonts, prepare);
    await saveLongest(page);
    await card(page).getByText('HIGH_MOBILITY_WHEELED').waitFor();
    await page.getByRole('region', { name: 'Saved designs' }).getByRole('listitem').waitFor();
    assert.deepStrictEqual(await brokenLines(page), [], `${where}: the card and the list`);
    const seen = await page.evaluate((width) => ({
      past: [...document.querySelectorAll('#card *, #designs *')].filter((node) => node.getBoundingClientRect().right > width + 0.5)
        .map((node) => `${node.tagName} ${node.textContent.slice(0, 24)}`),
      wide: document.documentElement.scrollWidth - width,
      font: Math.min(...[...document.querySelectorAll('#card pre, #design-list li > span')].map((node) => parseFloat(getComputedStyle(node).fontSize))),
    }), options.viewport.width);
    assert.deepStrictEqual(seen.past, [], `${where}: past the window's edge`);
    assert.ok(seen.wide <= 0, `${where}: the page is ${seen.wide} px too wide`);
    assert.ok(seen.font >= 16, `${where}: text of ${seen.font} px`);
    await close();
  }
});

// Opening the design so far keeps what the program said last in view: its
// note of what it said before the clear, and its prompt (at sizes where
// they and the panel's key are in view together).
test('opening the design so far keeps the program\'s note and its prompt in view', async () => {
  const checked = ['1', '2', '2', '9', '8'];
  for (const [where, options, prepare, answers, said] of [['360 x 740', phone(360, 740), null, ['7'], 'INVALID OPTION'],
    ['820 x 1180', phone(820, 1180), null, ['7'], 'INVALID OPTION'],
    ['28 px text on 390 x 844', phone(390, 844), largeText, checked, 'To much armour on the Vehicle'],
    ['28 px text on 320 x 568', phone(320, 568), largeText, checked, 'To much armour on the Vehicle']]) {
    const { page, close } = await openPage(options, browser, prepare);
    for (let k = 0; k < answers.length; ++k) await typeAnswer(page, k + 1, answers[k]);
    await waitForQuestion(page, answers.length + 1);
    await settled(page);
    assert.ok(await inView(page, said), `${where}: ${said} in view before the panel opens`);
    await key(page).tap();
    await page.waitForFunction(() => document.querySelector('[aria-expanded=true]') !== null);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.ok(await inView(page, said), `${where}: ${said} in view`);
    assert.ok(await field(page).evaluate((input) => {
      const box = input.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    }), `${where}: the prompt in view`);
    await close();
  }
});

// On a desktop the panel is a column of its own, always open: its widest
// line, a mobility's name, within its edge and the window's.
test('on a desktop the design so far stays within its own edge, and lies over no choice', async () => {
  const { page, close } = await openPage(DESKTOP);
  await typeAnswer(page, 1, '4');
  await typeAnswer(page, 2, '2');
  await waitForQuestion(page, 3);
  const panel = page.getByRole('complementary', { name: 'The design so far' });
  await panel.getByText('HIGH_MOBILITY_WHEELED').waitFor();
  const box = await panel.evaluate((aside) => {
    const widest = Math.max(...[aside, ...aside.querySelectorAll('#so-far, #so-far div')].map((e) => e.scrollWidth - e.clientWidth));
    return { right: aside.getBoundingClientRect().right - window.innerWidth, widest };
  });
  assert.ok(box.right <= 0 && box.widest <= 0, JSON.stringify(box));
  assert.deepStrictEqual(await covered(page), []);
  await close();
});

// The key's text is the page's own size or more; it gives the points and,
// for an illegal design, how many problems the summary lists. Only its one
// live region speaks, once for each change of the key.
test('the design so far\'s key names the problems of an illegal design, at 16 px or more, and says each change once', async () => {
  const { page, close } = await openPage(phone(360, 740));
  await key(page).waitFor();
  await page.evaluate(() => {
    window.spoken = [];
    for (const region of document.querySelectorAll('#design-so-far [aria-live], #design-so-far[aria-live]')) {
      new MutationObserver(() => window.spoken.push(region.textContent)).observe(region, { childList: true, characterData: true, subtree: true });
    }
  });
  const wanted = [[/^POINTS: 0$/], ['1', '5'], [/^POINTS: 33$/], ['2', '9'], [/^POINTS: 91 · 1 problem$/], ['9', '99'], [/^POINTS: 91 · 1 problem$/],
    ['4', '6'], [/^POINTS: 126 · 2 problems$/]];
  let asked = 1;
  for (const step of wanted) {
    if (typeof step[0] === 'string') {
      for (const text of step) await typeAnswer(page, asked++, text);
      continue;
    }
    await waitForQuestion(page, asked);
    await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('so-far-open').textContent), step[0].source);
    const seen = await key(page).evaluate((button) => ({ text: button.textContent, size: parseFloat(getComputedStyle(button).fontSize) }));
    assert.match(seen.text, step[0]);
    assert.ok(seen.size >= 16, `the key's text is ${seen.size} px`);
  }
  assert.strictEqual(await page.locator('#design-so-far [aria-live]').count(), 1, 'one live region');
  assert.deepStrictEqual(await page.evaluate(() => window.spoken), ['POINTS: 33', 'POINTS: 91 · 1 problem', 'POINTS: 126 · 2 problems']);
  await close();
});

// Whether the whole of what `locator` finds lies within the window's height.
function wholeInView(locator) {
  return locator.evaluate((node) => {
    const box = node.getBoundingClientRect();
    return box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight;
  });
}
const frames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// A run kept by another build, the page opened with large text and zoomed,
// where the first screen is taller than the window: the note that the
// designer was updated is in view, its prompt following only where both fit.
inEachFontSet('the note that the designer was updated is in view as the page opens, with large text and zoomed', async (fonts) => {
  for (const [where, options, prepare] of [['28 px text on 320 x 568', phone(320, 568), largeText], ['400 %', ZOOMED]]) {
    const { page, close } = await openPage(options, fonts, prepare);
    await typeAnswer(page, 1, '1');
    await typeAnswer(page, 2, '5');
    await waitForQuestion(page, 3);
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('vd-run') || '{"lines":[]}').lines.length === 2);
    await page.evaluate(() => {
      for (const area of [sessionStorage, localStorage]) area.setItem('vd-run', JSON.stringify({ ...JSON.parse(area.getItem('vd-run')), build: 'another' }));
    });
    await page.reload();
    await waitForQuestion(page, 1);
    await settled(page);
    await frames(page);
    assert.ok(await wholeInView(page.getByRole('status').filter({ hasText: 'The designer was updated' })), where);
    await close();
  }
});

// Storage refused, with large text and zoomed: at the end the card says in
// view that the design is not kept.
inEachFontSet('with storage refused, the card says in view at the end that the design is not kept, with large text and zoomed', async (fonts) => {
  const refused = () => {
    for (const name of ['localStorage', 'sessionStorage', 'indexedDB']) {
      Object.defineProperty(window, name, {
        get: () => {
          throw new DOMException('refused', 'SecurityError');
        },
      });
    }
  };
  for (const [where, options, prepare] of [['400 %', ZOOMED], ['28 px text on 568 x 320', phone(568, 320), largeText]]) {
    const { page, close } = await openPage(options, fonts, async (context, opened) => {
      await context.addInitScript(refused);
      if (prepare) await prepare(context, opened);
    });
    await saveLongest(page);
    const unkept = card(page).getByText('Saved, but not kept on this device: download it.');
    await unkept.waitFor();
    await frames(page);
    assert.ok(await wholeInView(unkept), where);
    await close();
  }
});

// A reload once the run has ended, with the page scrolled to its end, opens
// at the top: the browser does not put back the old scroll.
test('a reload at the end of a run opens the page at its top', async () => {
  const { page, close } = await openPage(phone(360, 740));
  await typeAnswer(page, 1, '0');
  await waitForEnd(page);
  assert.ok(await page.evaluate(() => window.scrollY) > 0, 'the end is scrolled into view');
  await page.reload();
  await waitForQuestion(page, 1);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.strictEqual(await page.evaluate(() => window.scrollY), 0);
  await close();
});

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

test('the end\'s buttons, the card\'s among them, take no tap in the first moment after the last answer', async () => {
  const { page, close } = await openPage(phone(360, 740));
  await settled(page);
  let downloads = 0;
  page.on('download', () => ++downloads);
  // A double tap: the menu's 0, which saves, and at once the same place,
  // where the card's and the end's buttons have just come up.
  const late = await page.evaluate(async () => {
    const tap = (button) => button.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    tap([...document.querySelectorAll('[role=log] button:not(:disabled)')].find((b) => /^0 /.test(b.textContent)));
    await new Promise((resolve) => setTimeout(resolve));
    const ends = [...document.querySelectorAll('#card button, #again')];
    for (const button of ends) tap(button);
    await new Promise((resolve) => setTimeout(resolve));
    return ends.map((b) => [b.textContent, b.getAttribute('aria-disabled'), b.classList.contains('early')]);
  });
  assert.deepStrictEqual(late.map(([name]) => name).slice(-2), ['Print', 'Start again']);
  for (const [name, disabled, shows] of late) assert.deepStrictEqual([disabled, shows], ['true', true], name);
  assert.strictEqual(await page.getByRole('status').textContent(), 'The design is saved.');
  // Once live, they answer.
  assert.ok((await downloaded(page, true)).equals(fixture('save_default_at_once', 'VEHICLE.TXT')));
  assert.strictEqual(downloads, 1);
  await close();
});

test('the input brings up the number keypad, with the full keyboard and Send at hand', async () => {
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
  await page.getByRole('button', { name: 'Send' }).tap();
  await waitForEnd(page);
  assert.strictEqual(await shown(page), transcript(fixture('menu_not_a_number', 'stdout').toString(), [{ written, line: line + '\n' }]));
  await close();
});

test('the pause after a refused save is a button that continues, described by the refusal, and the session saves by touch', async () => {
  const { page, close } = await openPage(phone(390, 844));
  const session = await page.context().newCDPSession(page);
  let paused = 0;
  const look = async ({ how, screen }) => {
    if (how !== 'pause') return;
    paused += 1;
    // Chromium's own accessibility tree: the button's name and description.
    const { root } = await session.send('DOM.getDocument');
    const { nodes } = await session.send('Accessibility.queryAXTree', { nodeId: root.nodeId, role: 'button', accessibleName: 'Continue' });
    assert.strictEqual(nodes.length, 1);
    assert.strictEqual(nodes[0].description.value, screen.slice(screen.lastIndexOf('\n') + 1).replace(/\s+/g, ' ').trim());
  };
  const { expected } = await play('refusal_then_fix', byTouch(page, look));
  assert.strictEqual(paused, 1);
  await waitForEnd(page);
  assert.strictEqual(await shown(page), expected);
  assert.ok((await downloaded(page, true)).equals(fixture('refusal_then_fix', 'VEHICLE.TXT')));
  await close();
});

test('a choice activated from the keyboard hands the focus to the next screen, and the end to the saved design\'s first button', async () => {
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
  assert.ok(await card(page).getByRole('button').first().evaluate((e) => e === document.activeElement), await focused());
  await close();
});

// axe-core's rules (text contrast among them) on the menu, a prompt, a
// choice screen, the summary, a refused save and after the save, at a
// phone's size and a desktop's, in light and in dark.
async function axe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource });
  const result = await page.evaluate(() => window.axe.run(document));
  return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

test('axe-core finds nothing on any kind of screen, on a phone and a desktop, in light and dark', async () => {
  for (const colorScheme of ['light', 'dark']) {
    for (const options of [phone(360, 740), DESKTOP]) {
      for (const name of ['typical_run', 'refusal_then_fix']) {
        const { page, close } = await openPage({ ...options, colorScheme });
        const kinds = new Set();
        const look = async ({ screen, how }) => {
          const title = [...screen.matchAll(/^=+([^=\n]*[^=\s][^=\n]*)=+$/gm)].pop();
          const kind = how === 'pause' ? 'refused save' : title ? title[1] : 'prompt';
          if (kinds.has(kind)) return;
          kinds.add(kind);
          await settled(page);
          assert.deepStrictEqual(await axe(page), [], `${colorScheme}, ${options.viewport.width} px, ${name}: ${kind}`);
        };
        await play(name, (options.hasTouch ? byTouch : atKeyboard)(page, look));
        await waitForEnd(page);
        assert.deepStrictEqual(await axe(page), [], `${colorScheme}, ${name}: saved`);
        await close();
      }
    }
  }
});

// The colours of a screen's parts as drawn (the text, what is behind it,
// the border): a live choice, a spent one, one the program refuses and a
// line of text, where the page has them.
function colours(page) {
  return page.evaluate(() => {
    const log = document.querySelector('[role=log]');
    const behind = (node) => {
      const colour = getComputedStyle(node).backgroundColor;
      return /^rgba\(.*, 0\)$|^transparent$/.test(colour) && node.parentElement ? behind(node.parentElement) : colour;
    };
    const style = (node) => {
      if (node === null) return null;
      const s = getComputedStyle(node);
      return [s.color, behind(node), s.borderTopStyle === 'none' ? 'none' : `${s.borderTopStyle} ${s.borderTopColor}`].join(' ');
    };
    const html = getComputedStyle(document.documentElement);
    return {
      live: style(log.querySelector('.choice:not(:disabled)')),
      spent: style(log.querySelector('.choice:disabled')),
      refused: style(log.querySelector('.choice:has([data-answer]):not(:disabled)')),
      text: style(log.lastElementChild.querySelector('.line:not(.pick)')),
      background: html.backgroundColor,
      scheme: html.colorScheme,
      themes: [...document.querySelectorAll('meta[name=theme-color]')].map((m) => m.media),
    };
  });
}

test('the page follows the light and dark themes, and forced colours keep the live choices apart from the spent and the refused', async () => {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.match(/\d+/g).map((c) => Number(c) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  for (const [colorScheme, light] of [['light', true], ['dark', false]]) {
    const { page, close } = await openPage({ ...DESKTOP, colorScheme });
    await settled(page);
    await page.emulateMedia({ forcedColors: 'active' });
    const menu = await colours(page);
    assert.ok(menu.refused !== null && menu.live !== menu.refused, `forced colours: a live choice and a refused one, ${menu.live}`);
    await page.emulateMedia({ forcedColors: 'none' });
    await choice(page, 1).click();
    await waitForQuestion(page, 2);
    await settled(page);
    const seen = await colours(page);
    assert.strictEqual(luminance(seen.background) > 0.5, light, `${colorScheme}: ${seen.background}`);
    assert.match(seen.scheme, /light/);
    assert.match(seen.scheme, /dark/);
    assert.deepStrictEqual(seen.themes.sort(), ['(prefers-color-scheme: dark)', '(prefers-color-scheme: light)']);
    await page.emulateMedia({ forcedColors: 'active' });
    const forced = await colours(page);
    assert.notStrictEqual(forced.live, forced.spent, 'forced colours: a live choice and a spent one');
    assert.notStrictEqual(forced.live, forced.text, 'forced colours: a live choice and a line');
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
      // A captive portal: its own page for every request. Its icon is in
      // the page, or the browser would ask for /favicon.ico, through the
      // worker, at a time of its own, perhaps once the test has taken the
      // server away: a failed load in the game's console.
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><title>Sign in</title><link rel="icon" href="data:,"><p>Sign in to use this network.');
      return;
    }
    if (name === 'favicon.ico') {
      // Asked for by the browser at a time of its own while a page is still
      // arriving (the trickled one): answered with nothing, so that no
      // failed load reaches the console.
      response.writeHead(204);
      response.end();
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
    // The page came once: the install kept the visit's own copy.
    assert.deepStrictEqual(server.seen.filter((name) => /^\/(index\.html)?$/.test(name)), ['/']);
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

// How the browser tests play an end-to-end fixture's session on the page,
// whichever browser and driver they use: at each stop, the answer the
// fixture gives there, by the stop's own button where it has one, otherwise
// typed. What the page should hold then is the fixture's output with each
// line sent echoed where the program waited.
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const CHOICE_LINE = require('./choice_line.js');
const PROMPT = require('./prompt_rules.js');

const cases = path.resolve(__dirname, '..', 'tests', 'e2e', 'cases');

function fixture(name, file) {
  return fs.readFileSync(path.join(cases, name, file));
}
function hasFixture(name, file) {
  return fs.existsSync(path.join(cases, name, file));
}
function answersOf(name) {
  return fixture(name, 'input').toString().split('\n').filter((a) => a !== '');
}

// The program's output with each line sent echoed where the program waited
// (at that many bytes).
function transcript(stdout, typed) {
  let text = '';
  let at = 0;
  for (const { written, line } of typed) {
    text += stdout.slice(at, written) + line;
    at = written;
  }
  return text + stdout.slice(at);
}

// The numbered choices of a screen, and its prompt if that is a button of
// its own, by the page's rules.
function choicesOf(screen) {
  const found = screen.split('\n').filter((row) => CHOICE_LINE.test(row));
  const prompt = PROMPT.promptOf(screen);
  return PROMPT.numberOf(prompt) === null ? found : [...found, PROMPT.wordsOf(prompt)];
}

// Whether a stop is the pause after a refused save, by the page's rules.
function isPause(screen) {
  return PROMPT.isPause(PROMPT.promptOf(screen), choicesOf(screen).length);
}

// The runs of blank lines in `text` that clear the screen, by the page's rule.
function clears(text) {
  return [...text.matchAll(new RegExp('\\n{' + PROMPT.CLEAR + ',}', 'g'))];
}

// Plays fixture `name` through `driver`, whose
//   question(count): waits until the program waits for its count-th answer,
//     and gives how many bytes it had written by then;
//   look(stop): optional, looks at the stop before it is answered;
//   answer(stop): gives the stop's answer, and the line that reached the
//     program;
//   finish(count): optional, once the answers are given ends the input if
//     the program waits for its count-th answer (the fixture's input ends
//     there).
// A stop: { k, answer, screen (the output since the last one), written,
// how: 'button' | 'pause' | 'typed' }. Returns the transcript the page
// should hold at the end, and the stops.
async function play(name, driver) {
  const answers = answersOf(name);
  const stdout = fixture(name, 'stdout').toString();
  const typed = [];
  const stops = [];
  let at = 0;
  for (let k = 0; k < answers.length; ++k) {
    const written = await driver.question(k + 1);
    const screen = stdout.slice(at, written);
    const numbered = choicesOf(screen).some((c) => c.match(/\d+/)[0] === answers[k]);
    const how = isPause(screen) ? 'pause' : numbered ? 'button' : 'typed';
    const stop = { k, answer: answers[k], screen, written, how };
    stops.push(stop);
    if (driver.look) await driver.look(stop);
    typed.push({ written, line: await driver.answer(stop) });
    at = written;
  }
  if (driver.finish) await driver.finish(answers.length + 1);
  return { expected: transcript(stdout, typed), stops };
}

// Chromium for the tests: CHROMIUM, or the first of its names on PATH.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium on PATH; set CHROMIUM');
}

// Font sets: each a fontconfig file, written in `scratch`, that gives the
// browser one folder of fonts, its monospace face first.
const FONT_SETS = {
  'DejaVu Sans Mono': '/usr/share/fonts/truetype/dejavu',
  'Noto Sans Mono': '/usr/share/fonts/truetype/noto',
};
function fontConfig(scratch, family) {
  const file = path.join(scratch, family.replace(/ /g, '-') + '.conf');
  const aliases = ['monospace', 'sans-serif', 'serif', 'system-ui']
    .map((generic) => `<alias><family>${generic}</family><prefer><family>${family}</family></prefer></alias>`).join('');
  fs.writeFileSync(file, `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>` +
    `<dir>${FONT_SETS[family]}</dir><cachedir>${scratch}/fc-cache</cachedir>${aliases}</fontconfig>\n`);
  return file;
}

// How playwright-core starts Chromium with one font set.
function launchOptions(scratch, family = 'DejaVu Sans Mono') {
  return {
    executablePath: findChromium(),
    headless: true,
    env: { ...process.env, FONTCONFIG_FILE: fontConfig(scratch, family) },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  };
}

// What the page's transcript tells a test, read in the page from its log
// (role=log) in any browser: how many times the program has waited for an
// answer since the run began, how many bytes it had written by then, and
// the transcript's text, exactly.
function logState(log) {
  return { asked: Number(log.dataset.asked || 0), written: Number(log.dataset.written || 0), text: log.textContent };
}
// The same, of a Playwright page: how many times the program has waited; a
// wait until it waits for its `count`-th answer with its screen shown, which
// gives how many bytes it had written by then; and the transcript's text.
async function asked(page) {
  return (await page.getByRole('log').evaluate(logState)).asked;
}
async function waitForQuestion(page, count, timeout = 20000) {
  await page.waitForFunction(`(${logState})(document.querySelector('[role=log]')).asked >= ${Number(count)}`, null, { timeout });
  return (await page.getByRole('log').evaluate(logState)).written;
}
async function shown(page) {
  return (await page.getByRole('log').evaluate(logState)).text;
}

// The page's list of saved designs, and its designs.
const list = (page) => page.getByRole('region', { name: 'Saved designs' });
const entries = (page) => list(page).getByRole('listitem');
// Until every change of the list under way is kept and drawn.
const settled = (page) => list(page).and(page.locator(':not([aria-busy=true])')).waitFor();
// Types answers at the keyboard, each when the program waits for it.
async function type(page, answers) {
  for (const answer of answers) {
    const next = (await asked(page)) + 1;
    await page.getByRole('log').getByRole('textbox').fill(answer);
    await page.getByRole('log').getByRole('textbox').press('Enter');
    await page.waitForFunction((wanted) => Number(document.querySelector('[role=log]').dataset.asked || 0) >= wanted ||
      !document.querySelector('#again').hidden, next);
  }
}
// Whether what `locator` finds is wholly in the window, top to bottom.
const inView = (locator) => locator.evaluate((node) => {
  const box = node.getBoundingClientRect();
  return box.top >= 0 && box.bottom <= innerHeight && box.height > 0;
});

module.exports = {
  fixture, hasFixture, answersOf, transcript, choicesOf, clears, play, FONT_SETS, launchOptions, logState, asked,
  waitForQuestion, shown, list, entries, settled, type, inView,
};

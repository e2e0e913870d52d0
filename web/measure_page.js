// The page's figures, side by side in one run:
// - its size, and the site's first visit: how many times the page is sent
//   (the visit, and whatever the service worker's install fetches) and the
//   bytes sent in all;
// - its time to the first prompt beside a static page that holds the same
//   first screen and no program, both opened from disk in headless Chromium,
//   alternately, each load in a new context: on the page's own clock, from
//   the start of its navigation to the paint that shows the prompt and to
//   the prompt in the page, and on this script's, from asking for the page
//   to seeing the prompt;
// - the layout shift on every screen: the menu, a choice screen, a prompt,
//   the summary, a refused save and the end of a run, played by touch on a
//   phone and by mouse on a desktop, and the saved design's card and the
//   list of saved designs where the page has them;
// - Lighthouse's scores, mobile and desktop, with the layout shift it saw.
//   node web/measure_page.js [ROUNDS]   (ROUNDS: loads of each page, 60;
//   VD_PAGE: the page, beside npm/node_modules and site/; CHROMIUM: the browser)
'use strict';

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
const { scores } = require('./lighthouse_scores.js');
const rounds = Number(process.argv[2] || 60);
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const PAGE_GOAL = 80 * 1024; // bytes
const RATIO_GOAL = 1.5;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
const median = (values) => quantile(values, 0.5);
// The mean of the middle half: steadier than the median where the clock
// has a coarse grain (paint times come in steps of 4 ms).
function middleMean(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.slice(Math.floor(sorted.length / 4), Math.ceil(sorted.length * 3 / 4));
  return middle.reduce((sum, value) => sum + value, 0) / middle.length;
}
const spread = (values, digits) => `${quantile(values, 0.25).toFixed(digits)} to ${quantile(values, 0.75).toFixed(digits)}`;
const bytes = (n) => n.toLocaleString('en-US');

// Serves the site and notes what it sends.
function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const body = fs.readFileSync(file);
    server.sent.push({ url: request.url, bytes: body.length, by: request.headers['sec-fetch-dest'] });
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(body);
  });
  server.sent = [];
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Run in each page before its own scripts: notes when the program waits for
// its first answer with its screen in the page (the static page holds the
// same log, marked the same way), the first animation frame after that, and
// the first paint of text, all from the start of the navigation.
function noteFirstPrompt() {
  const ready = () => {
    const log = document.querySelector('[role=log]');
    return log !== null && log.dataset.asked === '1' && log.querySelector('.screen') !== null;
  };
  const marks = window.vdMarks = {};
  const seen = new MutationObserver(() => {
    if (marks.ready !== undefined || !ready()) return;
    marks.ready = performance.now();
    seen.disconnect();
    requestAnimationFrame(() => (marks.frame = performance.now()));
  });
  seen.observe(document, { subtree: true, childList: true, attributes: true });
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (entry.name === 'first-contentful-paint') marks.paint = entry.startTime;
  }).observe({ type: 'paint', buffered: true });
}

// Run in each page before its own scripts: keeps every layout shift, with
// what moved (inside the card, inside the list of designs, or elsewhere).
function noteShifts() {
  window.vdShifts = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      const moved = entry.sources.map((source) => {
        const node = source.node && (source.node.nodeType === 1 ? source.node : source.node.parentElement);
        if (!node) return 'gone';
        if (node.closest('#card')) return 'card';
        if (node.closest('#designs')) return 'designs';
        return node.outerHTML.slice(0, 60);
      });
      window.vdShifts.push({ value: entry.value, input: entry.hadRecentInput, moved });
    }
  }).observe({ type: 'layout-shift', buffered: true });
}

// Waits for the page to lay out and report what it has shifted so far, and
// takes those shifts.
async function takeShifts(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.waitForTimeout(100);
  return page.evaluate(() => window.vdShifts.splice(0));
}

function fixture(name, file) {
  return fs.readFileSync(path.join(cases, name, file));
}

// What kind of screen the program shows, from its output since the last
// answer.
function kindOf(screen) {
  const last = screen.slice(screen.lastIndexOf('\n') + 1).trim();
  if (!/:$/.test(last)) return 'refused save';
  if (/MAIN MENU/.test(screen)) return 'menu';
  if (/^Enter 99 to Continue/.test(last)) return 'summary';
  return /^\s*\d+\.? +\S/m.test(screen) ? 'choice screen' : 'prompt';
}

// Plays a fixture's session: each screen's choice by touch or mouse, a
// prompt typed. Adds the layout shift on each screen, from the answer that
// brought it until it has settled, to `found` by kind of screen.
async function play(page, name, touch, found) {
  const stdout = fixture(name, 'stdout').toString('latin1');
  const answers = fixture(name, 'input').toString().split('\n').filter((a) => a !== '');
  const press = (locator) => (touch ? locator.tap() : locator.click());
  const add = (kind, shifts) => (found[kind] = found[kind] || []).push(...shifts);
  let at = 0;
  for (let k = 0; k < answers.length; ++k) {
    await page.waitForFunction((wanted) => Number(document.querySelector('[role=log]').dataset.asked || 0) >= wanted, k + 1);
    await page.waitForFunction(() => document.querySelector('[role=log] [aria-disabled=true]') === null);
    const written = Number(await page.getByRole('log').getAttribute('data-written'));
    const screen = stdout.slice(at, written);
    at = written;
    const kind = kindOf(screen);
    add(kind, await takeShifts(page));
    const number = answers[k];
    // The pause after a refused save goes on from a button named Continue,
    // or named by the refusal.
    // The buttons are the log's: the design so far's key also names a number.
    const log = page.getByRole('log');
    const pause = log.getByRole('button', { name: 'Continue', exact: true, disabled: false });
    const button = kind !== 'refused save'
      ? log.getByRole('button', { name: new RegExp(`^(${number}\\.? |\\D*\\b${number}\\b\\D*$)`), disabled: false })
      : await pause.count() === 1 ? pause
        : log.getByRole('button', { name: screen.slice(screen.lastIndexOf('\n') + 1).trim(), disabled: false });
    if (await button.count() === 1) await press(button);
    else {
      await page.getByRole('log').getByRole('textbox').fill(number);
      await page.getByRole('log').getByRole('textbox').press('Enter');
    }
  }
  await page.getByRole('button', { name: 'Start again', disabled: false }).waitFor({ state: 'visible' });
  const shifts = await takeShifts(page);
  add('end of the run', shifts);
  return shifts;
}

(async () => {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args });
  const asked = () => document.querySelector('[role=log]').dataset.asked === '1';

  // The static page: the page's first screen as it is laid out, its styles,
  // and no script.
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-measure-'));
  const staticPath = path.join(scratch, 'static.html');
  {
    const page = await browser.newPage();
    await page.goto('file://' + pagePath);
    await page.waitForFunction(asked);
    const html = await page.evaluate(() => {
      for (const script of document.querySelectorAll('script')) script.remove();
      return '<!DOCTYPE html>\n' + document.documentElement.outerHTML;
    });
    fs.writeFileSync(staticPath, html);
    await page.close();
  }

  // The first prompt, the page and the static one in turn, after one load
  // of each that is not counted. Three clocks: the page's own, to the first
  // paint that shows the prompt (the first paint of text, or, were the text
  // painted before the prompt came, the next frame), and to the prompt in
  // the page; and this script's, from asking for the page to seeing the
  // prompt, which adds the driver's round trips to both.
  const clocks = { painted: { page: [], static: [] }, ready: { page: [], static: [] }, outside: { page: [], static: [] } };
  const ratios = { painted: [], ready: [], outside: [] };
  for (let i = -1; i < rounds; ++i) {
    const pair = {};
    for (const which of i % 2 === 0 ? ['page', 'static'] : ['static', 'page']) {
      const context = await browser.newContext();
      await context.addInitScript(noteFirstPrompt);
      const page = await context.newPage();
      const start = Date.now();
      await page.goto('file://' + (which === 'page' ? pagePath : staticPath));
      await page.waitForFunction(asked, null, { polling: 'raf', timeout: 20000 });
      const outside = Date.now() - start;
      await page.waitForFunction(() => window.vdMarks.frame !== undefined && window.vdMarks.paint !== undefined);
      const marks = await page.evaluate(() => window.vdMarks);
      pair[which] = { painted: marks.paint >= marks.ready ? marks.paint : marks.frame, ready: marks.ready, outside };
      await context.close();
    }
    if (i < 0) continue;
    for (const clock of Object.keys(clocks)) {
      for (const which of ['page', 'static']) clocks[clock][which].push(pair[which][clock]);
      ratios[clock].push(pair.page[clock] / pair.static[clock]);
    }
  }

  // The layout shift on every screen: the typical session and a refused
  // save, on a phone by touch and on a desktop by mouse. Then the page
  // opened again, with what it keeps of the designs saved.
  const sizes = [
    ['360x740', { viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }, true],
    ['1280x800', { viewport: { width: 1280, height: 800 } }, false],
  ];
  const shifts = {};
  const missing = { card: [], 'list of designs': [] }; // the sizes where the page had none
  for (const [size, options, touch] of sizes) {
    const context = await browser.newContext(options);
    await context.addInitScript(noteShifts);
    const page = await context.newPage();
    for (const name of ['typical_run', 'refusal_then_fix']) {
      await page.goto('file://' + pagePath);
      const end = await play(page, name, touch, shifts);
      if (name !== 'typical_run') continue;
      if (await page.locator('#card').count() === 0) missing.card.push(size);
      else (shifts.card = shifts.card || []).push(...end.filter((shift) => shift.moved.includes('card')));
    }
    await page.goto('file://' + pagePath);
    await page.waitForFunction(asked);
    const opened = await takeShifts(page);
    if (await page.locator('#designs').count() === 0) missing['list of designs'].push(size);
    else (shifts['list of designs'] = shifts['list of designs'] || []).push(...opened);
    await context.close();
  }

  // The site's first visit, the install with it.
  const server = await serve(path.join(built, 'site'));
  const url = `http://127.0.0.1:${server.address().port}/`;
  let kept;
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(asked);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForTimeout(1000);
    kept = await page.evaluate(async () => {
      const names = await caches.keys();
      const cache = await caches.open(names[0]);
      return (await cache.keys()).map((request) => new URL(request.url).pathname);
    });
    await context.close();
  }
  const visit = server.sent.slice();
  await browser.close();
  const found = await scores(modules, url, chromiumPath, process.env);
  await new Promise((resolve) => server.close(resolve));

  const size = fs.statSync(pagePath).size;
  const gzipped = execFileSync('gzip', ['-9c', pagePath]).length;
  const pageSent = visit.filter((sent) => /^\/(index\.html)?$/.test(sent.url));
  const ratio = (clock) => middleMean(clocks[clock].page) / middleMean(clocks[clock].static);
  const cls = (list) => list.filter((shift) => !shift.input).reduce((sum, shift) => sum + shift.value, 0);
  const afterInput = (list) => list.filter((shift) => shift.input).reduce((sum, shift) => sum + shift.value, 0);
  console.log(`vehicle-designer.html:  ${bytes(size)} bytes (${bytes(gzipped)} gzipped); goal at most 80 KB, ${bytes(PAGE_GOAL)}: ${size <= PAGE_GOAL ? 'met' : 'NOT met'}`);
  console.log(`site's first visit:     ${pageSent.length} request(s) for the page (goal 1), ${bytes(visit.reduce((sum, sent) => sum + sent.bytes, 0))} bytes in all: ` +
    visit.map((sent) => `${sent.url} ${sent.bytes} (${sent.by})`).join(', '));
  console.log(`kept by the install:    ${kept.join(', ')}`);
  const clockNames = { painted: 'painted (page\'s clock)', ready: 'in the page (page\'s clock)', outside: 'seen by the driver' };
  console.log(`first prompt, ${rounds} loads of each: the mean of the middle half, the median and the quartiles; the page against the static first screen (${bytes(fs.statSync(staticPath).size)} bytes), the ratio of the means and the median (quartiles) of each pair's ratio:`);
  const times = (values) => `${middleMean(values).toFixed(1)} ms (${median(values).toFixed(1)}; ${spread(values, 1)})`;
  for (const [clock, name] of Object.entries(clockNames)) {
    const { page, static: plain } = clocks[clock];
    console.log(`  ${name}: ${times(page)} against ${times(plain)}: ` +
      `${ratio(clock).toFixed(2)} x, pairs ${median(ratios[clock]).toFixed(2)} x (${spread(ratios[clock], 2)})`);
  }
  console.log(`  goal at most ${RATIO_GOAL} x, painted: ${ratio('painted') <= RATIO_GOAL ? 'met' : 'NOT met'}`);
  console.log(`layout shift, at ${sizes.map(([name]) => name).join(' and ')} (CLS, and in brackets the shift within 500 ms of a tap, which CLS leaves out):`);
  const kinds = ['menu', 'choice screen', 'prompt', 'summary', 'refused save', 'end of the run', 'card', 'list of designs'];
  for (const kind of kinds) {
    const list = shifts[kind];
    if (missing[kind] && missing[kind].length > 0) console.log(`  ${kind}: skipped, none on the page (${missing[kind].join(', ')})`);
    if (!list) continue;
    const moved = [...new Set(list.filter((shift) => !shift.input).flatMap((shift) => shift.moved))]
      .map((what) => what.replace(/\s+/g, ' '));
    console.log(`  ${kind}: ${cls(list).toFixed(4)} (${afterInput(list).toFixed(4)})${moved.length ? '; moved: ' + moved.join(', ') : ''}`);
  }
  for (const [form, score] of Object.entries(found)) console.log(`Lighthouse ${form}: ${JSON.stringify(score)}`);
  fs.rmSync(scratch, { recursive: true, force: true });
})();

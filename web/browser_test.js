// The page in a real browser: headless Chromium, driven by playwright-core,
// opens vehicle-designer.html from disk with every network request refused,
// and a person's sessions are typed into its terminal.
//   node --test web/browser_test.js   (VD_PAGE: the page; CHROMIUM: the browser)
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '..');
const cases = path.join(root, 'tests', 'e2e', 'cases');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));

// Every text after which the program waits for an answer.
const PROMPTS = /Choose Option: |Enter Size of Vehicle: |Enter Amount of Vehicle Armour: |Selcet Number of Engine: |Make Your Choice: |Enter 99 to Continue: |See Summary/g;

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

let browser;
const requests = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser.close();
});

async function openPage() {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + pagePath);
  await waitForPrompt(page);
  return { page, context, errors };
}

// The terminal's text, line by line, without trailing blanks or empty lines.
async function screenLines(page) {
  const lines = await page.evaluate(() => {
    const buffer = window.vehicleDesignerTerminal.buffer.active;
    const out = [];
    for (let i = 0; i < buffer.length; ++i) out.push(buffer.getLine(i).translateToString(true));
    return out;
  });
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

async function cursorLine(page) {
  return page.evaluate(() => {
    const buffer = window.vehicleDesignerTerminal.buffer.active;
    return buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(true);
  });
}

// Waits until the line the cursor is on ends with a prompt (or with `text`).
async function waitForPrompt(page, text) {
  await page.waitForFunction((wanted) => {
    const term = window.vehicleDesignerTerminal;
    if (!term) return false;
    const buffer = term.buffer.active;
    const line = buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(false).slice(0, buffer.cursorX);
    if (wanted) return line.endsWith(wanted);
    return /(: |Summary)$/.test(line);
  }, text || null, { timeout: 20000 });
}

async function waitForPromptCount(page, count) {
  await page.waitForFunction(([source, wanted]) => {
    const buffer = window.vehicleDesignerTerminal.buffer.active;
    let text = '';
    for (let i = 0; i < buffer.length; ++i) text += buffer.getLine(i).translateToString(true) + ' \n';
    const line = buffer.getLine(buffer.baseY + buffer.cursorY).translateToString(false).slice(0, buffer.cursorX);
    return (text.match(new RegExp(source, 'g')) || []).length >= wanted && /(: |Summary)$/.test(line);
  }, [PROMPTS.source, count], { timeout: 20000 });
}

async function waitForEnd(page) {
  await page.locator('#again').waitFor({ state: 'visible', timeout: 20000 });
}

async function type(page, text) {
  await page.locator('#terminal').click();
  await page.keyboard.type(text);
}

// What the terminal shows after a session: the program's output with each
// answer echoed after the prompt that asked for it.
function transcript(stdout, answers) {
  let k = 0;
  const text = stdout.replace(PROMPTS, (prompt) => prompt + (answers[k++] || '') + '\n');
  const lines = text.split('\n').map((line) => line.replace(/\s+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

test('the typical session, answer by answer, shows every screen and saves the design', async () => {
  const { page, context, errors } = await openPage();
  const input = fs.readFileSync(path.join(cases, 'typical_run', 'input'), 'utf8');
  const answers = input.split('\n').filter((a) => a !== '');
  for (let k = 0; k < answers.length; ++k) {
    // The k-th prompt has been drawn, and nothing typed after it yet.
    await waitForPromptCount(page, k + 1);
    await type(page, answers[k]);
    await page.keyboard.press('Enter');
  }
  await waitForEnd(page);
  const expected = transcript(fs.readFileSync(path.join(cases, 'typical_run', 'stdout'), 'utf8'), answers);
  assert.deepStrictEqual(await screenLines(page), expected);

  const link = page.getByText('Download VEHICLE.TXT');
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  assert.strictEqual(download.suggestedFilename(), 'VEHICLE.TXT');
  const saved = fs.readFileSync(await download.path());
  assert.ok(saved.equals(fs.readFileSync(path.join(cases, 'typical_run', 'VEHICLE.TXT'))));
  assert.deepStrictEqual(errors, []);
  await context.close();
});

test('a letter as an answer ends the run with DATA_ERROR, and Start again starts anew', async () => {
  const { page, context } = await openPage();
  await type(page, 'x');
  await page.keyboard.press('Enter');
  await waitForEnd(page);
  const lines = await screenLines(page);
  assert.strictEqual(lines[lines.length - 1], 'raised TEXT_STREAM.DATA_ERROR');
  assert.strictEqual(lines[lines.length - 2], '');
  assert.ok(await page.locator('#download').isHidden());

  await page.locator('#again').click();
  await waitForPrompt(page, 'Choose Option: ');
  assert.ok(await page.locator('#again').isHidden());
  // Backspace takes back a typed character: 7 becomes 1, the size screen.
  await type(page, '7');
  await page.keyboard.press('Backspace');
  await type(page, '1');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 'Enter Size of Vehicle: ');
  const screen = await screenLines(page);
  assert.ok(screen.includes('Choose Option: 1'), 'the edited line is echoed as 1');
  await context.close();
});

test('answers typed ahead on one line are taken one after another', async () => {
  const { page, context } = await openPage();
  await type(page, '1 5');
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 'Choose Option: ');
  await type(page, '0');
  await page.keyboard.press('Enter');
  await waitForEnd(page);
  const link = page.getByText('Download VEHICLE.TXT');
  await link.waitFor({ state: 'visible' });
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  const saved = fs.readFileSync(await download.path(), 'utf8');
  assert.match(saved, /^Size: 5$/m);
  await context.close();
});

test('Ctrl-D at the start of a line ends the input', async () => {
  const { page, context } = await openPage();
  await page.locator('#terminal').click();
  await page.keyboard.press('Control+D');
  await waitForEnd(page);
  const lines = await screenLines(page);
  assert.strictEqual(lines[lines.length - 1], 'raised TEXT_STREAM.END_ERROR');
  assert.ok(await page.locator('#download').isHidden());
  await context.close();
});

test('the terminal is readable by assistive technology, and nothing was fetched', async () => {
  const { page, context } = await openPage();
  // The rows that a screen reader reads follow the screen.
  await page.waitForFunction(() => {
    const tree = document.querySelector('.xterm-accessibility-tree');
    return tree !== null && tree.getAttribute('role') === 'list' && /Choose Option:/.test(tree.textContent);
  }, null, { timeout: 20000 });
  assert.deepStrictEqual(requests, []);
  await context.close();
});

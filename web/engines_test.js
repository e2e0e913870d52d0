// The page in the other browser engines: Firefox, driven over Marionette, and
// WebKit (WebKitGTK's MiniBrowser under WebKitWebDriver, on a virtual
// display), each opening vehicle-designer.html from disk at a phone's width
// (400 CSS px or less) and playing the typical session of the fixtures
// (web/play.js) by pointer, its choices by their buttons.
//   node --test web/engines_test.js
// VD_PAGE: the page; FIREFOX, WEBKIT_DRIVER, MINIBROWSER: the programs. A
// browser that is not installed is skipped.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { play, logState } = require('./play.js');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));

function which(name) {
  try {
    return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim();
  } catch {
    return null;
  }
}

function miniBrowser() {
  if (process.env.MINIBROWSER) return process.env.MINIBROWSER;
  for (const lib of ['/usr/lib', '/usr/libexec']) {
    if (!fs.existsSync(lib)) continue;
    for (const triplet of ['', ...fs.readdirSync(lib)]) {
      for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
        const file = path.join(lib, triplet, version, 'MiniBrowser');
        if (fs.existsSync(file)) return file;
      }
    }
  }
  return null;
}

const firefox = process.env.FIREFOX || which('firefox-esr') || which('firefox');
const webkitDriver = process.env.WEBKIT_DRIVER || which('WebKitWebDriver');
const xvfbRun = which('xvfb-run');
const minibrowser = miniBrowser();

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Run in the page: where the program is and the transcript (as web/play.js
// reads them), what a player sees of the screen on show (the one-number
// prompt's button as wide as its words, and the live choices something else
// lies over, among it), the card's buttons and how far the page is
// scrolled.
const STATE = `
  const page = window.wrappedJSObject || window;
  const doc = page.document;
  const log = doc.querySelector('[role=log]');
  const inView = (e) => {
    const box = e.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= page.innerHeight && box.left >= 0 && box.right <= page.innerWidth;
  };
  const live = Array.from(log.querySelectorAll('button:not(:disabled)'));
  const input = doc.querySelector('input[type=text]');
  const bare = live.filter((b) => b.classList.contains('bare'))
    .map((b) => b.getBoundingClientRect().width - b.firstChild.getBoundingClientRect().width);
  return JSON.stringify({
    ...(${logState})(log),
    ended: !doc.getElementById('again').hidden,
    state: doc.querySelector('[role=status]').textContent,
    card: Array.from(doc.querySelectorAll('#card:not([hidden]) button')).map((b) => [b.textContent, inView(b)]),
    buttons: live.map((b) => b.textContent),
    hidden: live.filter((b) => !inView(b)).map((b) => b.textContent),
    // Whether the live choices can all be in view with the input: in
    // columns, or in one column of 44 px rows that the window holds.
    together: new Set(live.map((b) => Math.round(b.getBoundingClientRect().left))).size > 1 ||
      live.length * 44 + (input === null ? 0 : input.getBoundingClientRect().height) <= page.innerHeight,
    height: page.innerHeight,
    covered: live.filter((b) => {
      const box = b.getBoundingClientRect();
      const there = doc.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return there !== null && !b.contains(there);
    }).map((b) => b.textContent),
    scrolled: page.scrollY,
    input: input !== null && inView(input),
    bare,
    wide: doc.documentElement.scrollWidth - page.innerWidth,
    width: page.innerWidth,
    widest: Array.from(doc.querySelectorAll('body *')).map((e) => [e.getBoundingClientRect().right, e.tagName + '.' + e.className + '#' + e.id]).sort((a, b) => b[0] - a[0]).slice(0, 4),
  });`;
// The live button that answers a number, as a WebDriver element: a
// numbered line, or a prompt that holds the one number.
const BUTTON = (number) => `
  const page = window.wrappedJSObject || window;
  const pattern = new RegExp('^(' + ${JSON.stringify(number)} + '\\\\.? |\\\\D*\\\\b' + ${JSON.stringify(number)} + '\\\\b\\\\D*$)');
  return Array.from(page.document.querySelectorAll('[role=log] button:not(:disabled)'))
    .find((b) => pattern.test(b.textContent)) || null;`;
const TYPE = (text) => `
  const page = window.wrappedJSObject || window;
  const input = page.document.querySelector('input[type=text]');
  input.value = ${JSON.stringify(text)};
  input.dispatchEvent(new page.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`;

// Plays the typical session in a window of a phone's width through
// `driver`: run(script) runs a script in the page and returns its result,
// click(element) clicks an element as a pointer does, reload() reloads the
// page. Every screen's choices (all of them where they can be in view with
// the input) and input are in view, under nothing else;
// the transcript is the fixture's; a reload at the end opens at the top.
async function playTypical(driver) {
  const state = async () => JSON.parse(await driver.run(STATE));
  let seen = null;
  const { expected } = await play('typical_run', {
    question: async (count) => {
      for (let n = 0; n < 200; ++n) {
        seen = await state();
        if (seen.asked >= count) break;
        await sleep(50);
      }
      assert.strictEqual(seen.asked, count, `the program asks for answer ${count}`);
      return seen.written;
    },
    look: ({ k }) => {
      assert.ok(seen.width <= 400, `a window ${seen.width} px wide`);
      assert.ok(seen.wide <= 0, `the page is ${seen.wide} px too wide at ${seen.width} px: ${JSON.stringify(seen.widest)}`);
      if (seen.together) assert.deepStrictEqual(seen.hidden, [], `screen ${k + 1}: choices out of view at ${seen.width} x ${seen.height} px`);
      assert.deepStrictEqual(seen.covered, [], `screen ${k + 1}: choices under something else at ${seen.width} px`);
      assert.ok(seen.input, `screen ${k + 1}: the input is out of view at ${seen.width} px`);
      for (const room of seen.bare) assert.ok(room <= 9, `screen ${k + 1}: the prompt's button is ${room} px wider than its words`);
    },
    answer: async ({ k, answer, how }) => {
      if (how !== 'button') {
        await driver.run(TYPE(answer));
        return answer + '\n';
      }
      // A tap before the choice is live is not taken: tap again.
      const button = await driver.run(BUTTON(answer));
      for (let n = 0; n < 40; ++n) {
        await driver.click(button);
        const now = await state();
        if (now.asked > k + 1 || now.ended) break;
        await sleep(100);
      }
      return answer + '\n';
    },
  });
  const cardInView = () => seen.card.some(([name, shown]) => name === 'Download' && shown);
  for (let k = 0; k < 200 && !(seen.ended && cardInView()); ++k) {
    await sleep(50);
    seen = await state();
  }
  assert.strictEqual(seen.state, 'The design is saved.');
  // The saved design's card, its Download in view.
  assert.deepStrictEqual(seen.card.find(([name]) => name === 'Download'), ['Download', true], JSON.stringify(seen.card));
  assert.strictEqual(seen.text, expected);
  // A reload at the end opens the new run at the page's top.
  await driver.reload();
  for (let k = 0; k < 200 && !(seen.asked >= 1 && seen.text !== expected); ++k) {
    await sleep(50);
    seen = await state().catch(() => seen);
  }
  assert.strictEqual(seen.scrolled, 0, 'the page after a reload at the end is scrolled');
  return seen.width;
}

// Marionette: length-prefixed JSON messages over TCP.
function marionette(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let data = '';
    let next = 1;
    const waiting = new Map();
    let greeted = null;
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      data += chunk.toString('utf8');
      for (;;) {
        const colon = data.indexOf(':');
        if (colon < 0) return;
        const length = Number(data.slice(0, colon));
        if (data.length < colon + 1 + length) return;
        const message = JSON.parse(data.slice(colon + 1, colon + 1 + length));
        data = data.slice(colon + 1 + length);
        if (!Array.isArray(message)) {
          greeted = message;
          resolve({ send, close: () => socket.destroy() });
        } else {
          const [, id, error, result] = message;
          const { ok, fail } = waiting.get(id);
          waiting.delete(id);
          if (error) fail(new Error(JSON.stringify(error)));
          else ok(result);
        }
      }
    });
    function send(command, parameters) {
      const id = next++;
      const text = JSON.stringify([0, id, command, parameters]);
      socket.write(Buffer.byteLength(text) + ':' + text);
      return new Promise((ok, fail) => waiting.set(id, { ok, fail }));
    }
    return greeted;
  });
}

test('Firefox plays the page from disk', { skip: !firefox && 'no Firefox' }, async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-firefox-'));
  const port = await freePort();
  fs.writeFileSync(path.join(profile, 'user.js'), `user_pref("marionette.port", ${port});\n`);
  const browser = spawn(firefox, ['--headless', '--marionette', '--remote-allow-system-access', '--no-remote', '--profile', profile],
    { stdio: 'ignore', env: { ...process.env, MOZ_HEADLESS: '1' } });
  try {
    let client = null;
    for (let k = 0; k < 100 && client === null; ++k) {
      await sleep(200);
      client = await marionette(port).catch(() => null);
    }
    assert.ok(client, 'Marionette answers');
    await client.send('WebDriver:NewSession', { capabilities: { alwaysMatch: { acceptInsecureCerts: true } } });
    // Firefox's window is at least 500 px wide: zoomed to 140 %, as a
    // player zooms, the page has 357 px.
    await client.send('WebDriver:SetWindowRect', { width: 500, height: 1036 });
    await client.send('WebDriver:Navigate', { url: 'file://' + pagePath });
    await client.send('Marionette:SetContext', { value: 'chrome' });
    await client.send('WebDriver:ExecuteScript', { script: 'FullZoom.setZoom(1.4);', args: [] });
    await client.send('Marionette:SetContext', { value: 'content' });
    // The zoom reaches the page in a moment of its own: the page has it, and
    // has fitted its screen to it, once its width is a phone's and two
    // frames have gone by (a resize is handled before a frame's callbacks).
    for (let k = 0; k < 100; ++k) {
      const { value } = await client.send('WebDriver:ExecuteAsyncScript', {
        script: 'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(innerWidth)));',
        args: [],
      });
      if (value <= 400) break;
      await sleep(50);
    }
    const width = await playTypical({
      run: async (script) => (await client.send('WebDriver:ExecuteScript', { script, args: [] })).value,
      click: (element) => client.send('WebDriver:ElementClick', { id: Object.values(element)[0] }),
      reload: () => client.send('WebDriver:Refresh', {}),
    });
    console.log(`# Firefox: a window ${width} px wide`);
    await client.send('WebDriver:DeleteSession', {});
    client.close();
  } finally {
    browser.kill();
    await new Promise((resolve) => browser.once('exit', resolve));
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('WebKit plays the page from disk', { skip: !(webkitDriver && xvfbRun && minibrowser) && 'no WebKitGTK driver, MiniBrowser or xvfb-run' }, async () => {
  const port = await freePort();
  // MiniBrowser's toolbar keeps its window 447 px wide or more; a GTK
  // stylesheet of the test's own lets it be a phone's width.
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-webkit-'));
  fs.mkdirSync(path.join(config, 'gtk-3.0'));
  fs.writeFileSync(path.join(config, 'gtk-3.0', 'gtk.css'), '* { min-width: 0; padding: 0; margin: 0; }\n');
  const driver = spawn(xvfbRun, ['-a', webkitDriver, '--port=' + port],
    { stdio: 'ignore', detached: true, env: { ...process.env, XDG_CONFIG_HOME: config } });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, url, body) => {
    const response = await fetch(base + url, {
      method, headers: { 'Content-Type': 'application/json' }, body: body && JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(JSON.stringify(reply));
    return reply.value;
  };
  try {
    let id = null;
    for (let k = 0; k < 100 && id === null; ++k) {
      await sleep(200);
      id = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: minibrowser, args: ['--automation'] } } },
      }).then((value) => value.sessionId).catch(() => null);
    }
    assert.ok(id, 'WebKitWebDriver starts a session');
    await call('POST', `/session/${id}/window/rect`, { width: 360, height: 740 });
    await call('POST', `/session/${id}/url`, { url: 'file://' + pagePath });
    const width = await playTypical({
      run: (script) => call('POST', `/session/${id}/execute/sync`, { script, args: [] }),
      click: (element) => call('POST', `/session/${id}/element/${Object.values(element)[0]}/click`, {}),
      reload: () => call('POST', `/session/${id}/refresh`, {}),
    });
    console.log(`# WebKit: a window ${width} px wide`);
    await call('DELETE', `/session/${id}`);
  } finally {
    process.kill(-driver.pid);
    fs.rmSync(config, { recursive: true, force: true });
  }
});

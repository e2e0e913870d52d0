// The page in the other browser engines: Firefox, driven over Marionette, and
// WebKit (WebKitGTK's MiniBrowser under WebKitWebDriver, on a virtual
// display), each opening vehicle-designer.html from disk and playing the
// shortest saving session of the fixtures by the page's buttons.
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

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const session = path.join(root, 'tests', 'e2e', 'cases', 'save_default_at_once');
const answer = fs.readFileSync(path.join(session, 'input'), 'utf8').trim();

function which(name) {
  try {
    return execFileSync('sh', ['-c', 'command -v ' + name]).toString().trim();
  } catch (e) {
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

// Run in the page: where the program is, and the terminal's lines.
const STATE = `
  const page = window.wrappedJSObject || window;
  const box = page.document.getElementById('terminal');
  const term = page.vehicleDesignerTerminal;
  const lines = [];
  if (term) {
    const buffer = term.buffer.active;
    for (let i = 0; i < buffer.length; ++i) lines.push(buffer.getLine(i).translateToString(true));
  }
  return JSON.stringify({
    asked: Number(box.dataset.asked || 0),
    written: Number(box.dataset.written || 0),
    ended: !page.document.getElementById('again').hidden,
    state: page.document.getElementById('state').textContent,
    buttons: Array.from(page.document.querySelectorAll('#choices button'), (b) => b.textContent),
    lines,
  });`;
const TAP = (number) => `
  const page = window.wrappedJSObject || window;
  for (const b of page.document.querySelectorAll('#choices button')) {
    if (b.textContent.startsWith(${JSON.stringify(number + ' ')})) { b.click(); return true; }
  }
  return false;`;

// Plays the session through `run` (a function that runs a script in the page
// and returns its result) and checks what the terminal shows.
async function play(run) {
  let state = null;
  for (let k = 0; k < 200; ++k) {
    state = JSON.parse(await run(STATE));
    if (state.asked >= 1) break;
    await sleep(50);
  }
  assert.strictEqual(state.asked, 1, 'the program asks for its first answer');
  assert.ok(state.buttons.length > 0, 'the choices are buttons');
  const written = state.written; // where the program waited
  assert.strictEqual(await run(TAP(answer)), true);
  for (let k = 0; k < 200 && !state.ended; ++k) {
    await sleep(50);
    state = JSON.parse(await run(STATE));
  }
  assert.strictEqual(state.state, 'The design is saved.');
  const trim = (lines) => {
    const out = lines.map((line) => line.replace(/\s+$/, ''));
    while (out.length > 0 && out[out.length - 1] === '') out.pop();
    return out;
  };
  const stdout = fs.readFileSync(path.join(session, 'stdout'), 'utf8');
  const want = trim((stdout.slice(0, written) + answer + '\n' + stdout.slice(written)).split('\n'));
  assert.deepStrictEqual(trim(state.lines), want);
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
  const browser = spawn(firefox, ['--headless', '--marionette', '--no-remote', '--profile', profile],
    { stdio: 'ignore', env: { ...process.env, MOZ_HEADLESS: '1' } });
  try {
    let client = null;
    for (let k = 0; k < 100 && client === null; ++k) {
      await sleep(200);
      client = await marionette(port).catch(() => null);
    }
    assert.ok(client, 'Marionette answers');
    await client.send('WebDriver:NewSession', { capabilities: { alwaysMatch: { acceptInsecureCerts: true } } });
    await client.send('WebDriver:Navigate', { url: 'file://' + pagePath });
    await play(async (script) => (await client.send('WebDriver:ExecuteScript', { script, args: [] })).value);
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
  const driver = spawn(xvfbRun, ['-a', webkitDriver, '--port=' + port], { stdio: 'ignore', detached: true });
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
    await call('POST', `/session/${id}/url`, { url: 'file://' + pagePath });
    await play((script) => call('POST', `/session/${id}/execute/sync`, { script, args: [] }));
    await call('DELETE', `/session/${id}`);
  } finally {
    process.kill(-driver.pid);
  }
});

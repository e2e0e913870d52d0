// The site's service worker against a host that lets the browser keep the
// page for an hour: the install takes the visit's own copy from the
// browser's cache, so the first visit sends the page once; a new build's
// install never keeps the older page that the browser's cache still holds,
// and the new build plays offline.
//   node --test web/site_test.js
// VD_PAGE: the page (its directory holds site/ and npm/node_modules);
// CHROMIUM: the browser.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const { chromium } = require(path.join(built, 'npm', 'node_modules', 'playwright-core'));
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();

// Serves `server.dir`, the page with a lifetime of an hour, and notes each
// path asked for.
function serve() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const asked = new URL(request.url, 'http://localhost').pathname;
    server.seen.push(asked);
    const name = decodeURIComponent(asked).replace(/^\/+/, '') || 'index.html';
    const file = path.join(server.dir, path.normalize(name));
    if (!file.startsWith(server.dir) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      ...(name === 'index.html' ? { 'Cache-Control': 'max-age=3600' } : {}),
    });
    response.end(fs.readFileSync(file));
  });
  server.seen = [];
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A new build of the site: its page retitled, and its worker a new version
// that names the new page's SHA-256, as build_page.js writes it.
function newBuild(site, into) {
  fs.cpSync(site, into, { recursive: true });
  const index = path.join(into, 'index.html');
  const page = fs.readFileSync(index, 'utf8').replace('<title>', '<title>newer ');
  fs.writeFileSync(index, page);
  const worker = path.join(into, 'service-worker.js');
  let text = fs.readFileSync(worker, 'utf8').replace(/const VERSION = '/, "$&newer-");
  const files = JSON.parse(/const FILES = (\{.*?\});/.exec(text)[1]);
  assert.ok(files['./'], 'the worker keeps the page under the folder\'s name');
  files['./'] = crypto.createHash('sha256').update(page).digest('hex');
  text = text.replace(/const FILES = \{.*?\};/, () => `const FILES = ${JSON.stringify(files)};`);
  fs.writeFileSync(worker, text);
}

const waitForPrompt = (page) => page.waitForFunction(() => document.querySelector('[role=log]').dataset.asked === '1');
const pageRequests = (server) => server.seen.filter((name) => /^\/(index\.html)?$/.test(name)).length;

test('the install keeps the visit\'s copy of the page, and a new build\'s install never keeps the older page the browser still holds', async () => {
  const site = path.join(built, 'site');
  const newer = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-site-'));
  newBuild(site, newer);
  const server = await serve();
  server.dir = site;
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu', '--disable-background-networking'] });
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const kept = () => page.evaluate(async () => {
      const names = await caches.keys();
      const found = names.length === 1 ? await (await caches.open(names[0])).match('./') : undefined;
      return { names, title: found ? /<title>([^<]*)/.exec(await found.text())[1] : null };
    });

    await page.goto(url);
    await waitForPrompt(page);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.evaluate(async () => {
      while ((await caches.keys()).length !== 1) await new Promise((resolve) => setTimeout(resolve, 100));
    });
    assert.strictEqual(pageRequests(server), 1, 'the first visit sends the page once in all');
    assert.strictEqual((await kept()).title, 'vehicle-designer');

    // A new build on the host. The browser still holds the older page, good
    // for an hour: the visit shows it, but the new worker keeps the new page.
    server.dir = newer;
    await page.goto(url);
    assert.strictEqual(await page.title(), 'vehicle-designer');
    await waitForPrompt(page);
    await page.evaluate(async () => {
      await (await navigator.serviceWorker.getRegistration()).update();
      for (let names = await caches.keys(); !(names.length === 1 && names[0].includes('newer-')); names = await caches.keys()) {
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    });
    assert.strictEqual((await kept()).title, 'newer vehicle-designer');

    await context.setOffline(true);
    await page.reload();
    assert.strictEqual(await page.title(), 'newer vehicle-designer');
    await waitForPrompt(page);
    assert.deepStrictEqual(errors, []);
    await context.close();
  } finally {
    await browser.close();
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
    fs.rmSync(newer, { recursive: true, force: true });
  }
});

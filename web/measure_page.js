// The page's figures: its size and the bytes of the site's first visit; its
// time to the first prompt beside a static page that holds the same first
// screen and no program (both opened from disk in headless Chromium,
// alternately, in one run; medians); and Lighthouse's scores, mobile and
// desktop, with the layout shift it saw.
//   node web/measure_page.js [ROUNDS]   (VD_PAGE: the page, beside npm/node_modules
//   and site/; CHROMIUM: the browser)
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const built = path.dirname(pagePath);
const modules = path.join(built, 'npm', 'node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const { scores } = require('./lighthouse_scores.js');
const rounds = Number(process.argv[2] || 30);
const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Serves the site and counts the bytes it sends.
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
    server.sent.push([request.url, body.length]);
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(body);
  });
  server.sent = [];
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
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

  const times = { page: [], static: [] };
  const ready = { page: asked, static: () => document.querySelector('[role=log] .screen') !== null };
  for (let i = 0; i < rounds; ++i) {
    for (const which of i % 2 === 0 ? ['page', 'static'] : ['static', 'page']) {
      const context = await browser.newContext();
      const page = await context.newPage();
      const start = Date.now();
      await page.goto('file://' + (which === 'page' ? pagePath : staticPath));
      await page.waitForFunction(ready[which], null, { polling: 'raf', timeout: 20000 });
      times[which].push(Date.now() - start);
      await context.close();
    }
  }

  // The site's first visit, the install with it.
  const server = await serve(path.join(built, 'site'));
  const url = `http://127.0.0.1:${server.address().port}/`;
  {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(asked);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForTimeout(1000);
    await context.close();
  }
  const visit = server.sent.slice();
  await browser.close();
  const found = await scores(modules, url, chromiumPath, process.env);
  await new Promise((resolve) => server.close(resolve));

  const page = fs.statSync(pagePath).size;
  const gzipped = execFileSync('gzip', ['-9c', pagePath]).length;
  console.log(`vehicle-designer.html: ${page} bytes (${gzipped} gzipped), first prompt after ${median(times.page)} ms (median of ${rounds})`);
  console.log(`static first screen:   ${fs.statSync(staticPath).size} bytes, shown after ${median(times.static)} ms (median of ${rounds})`);
  console.log(`ratio of the times:    ${(median(times.page) / median(times.static)).toFixed(2)}`);
  console.log(`site's first visit:    ${visit.reduce((sum, [, bytes]) => sum + bytes, 0)} bytes: ${visit.map(([name, bytes]) => `${name} ${bytes}`).join(', ')}`);
  for (const [form, score] of Object.entries(found)) console.log(`Lighthouse ${form}: ${JSON.stringify(score)}`);
  fs.rmSync(scratch, { recursive: true, force: true });
})();

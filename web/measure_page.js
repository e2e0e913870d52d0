// The page's size and its time to the first prompt, beside an empty page that
// holds only xterm.js and opens a terminal: both opened from disk in headless
// Chromium, alternately, in one run; prints the medians.
//   node web/measure_page.js [ROUNDS]   (VD_PAGE: the page, beside npm/node_modules;
//   CHROMIUM: the browser)
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const root = path.resolve(__dirname, '..');
const pagePath = path.resolve(process.env.VD_PAGE || path.join(root, 'build', 'web', 'vehicle-designer.html'));
const modules = path.join(path.dirname(pagePath), 'npm', 'node_modules');
const { chromium } = require(path.join(modules, 'playwright-core'));
const rounds = Number(process.argv[2] || 30);
const xterm = path.join(modules, '@xterm', 'xterm');

function emptyPage() {
  const css = fs.readFileSync(path.join(xterm, 'css', 'xterm.css'), 'utf8');
  const js = fs.readFileSync(path.join(xterm, 'lib', 'xterm.js'), 'utf8').replace(/<\/(script)/gi, '<\\/$1');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vd-page-')), 'empty.html');
  fs.writeFileSync(file, `<!DOCTYPE html><html><head><meta charset="utf-8"><style>${css}</style></head>` +
    `<body><div id="terminal"></div><script>${js}</script><script>` +
    `const t = new Terminal({cols: 80, rows: 25}); t.open(document.getElementById('terminal'));` +
    `t.write('ready: ', () => { window.ready = true; });</script></body></html>`);
  return file;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

(async () => {
  const chromiumPath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const empty = emptyPage();
  const times = { page: [], empty: [] };
  const ready = {
    // The program waits for its first answer, its screen in the terminal.
    page: () => document.getElementById('terminal').dataset.asked === '1',
    empty: () => window.ready === true,
  };
  for (let i = 0; i < rounds; ++i) {
    for (const which of i % 2 === 0 ? ['page', 'empty'] : ['empty', 'page']) {
      const context = await browser.newContext();
      const page = await context.newPage();
      const start = Date.now();
      await page.goto('file://' + (which === 'page' ? pagePath : empty));
      await page.waitForFunction(ready[which], null, { polling: 'raf', timeout: 20000 }).catch((e) => { throw new Error(which + ': ' + e.message); });
      times[which].push(Date.now() - start);
      await context.close();
    }
  }
  await browser.close();
  console.log(`vehicle-designer.html: ${fs.statSync(pagePath).size} bytes, first prompt after ${median(times.page)} ms (median of ${rounds})`);
  console.log(`empty xterm.js page:   ${fs.statSync(empty).size} bytes, terminal ready after ${median(times.empty)} ms (median of ${rounds})`);
  fs.rmSync(path.dirname(empty), { recursive: true, force: true });
})();

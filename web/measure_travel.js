// How long designs take to travel, in headless Chromium: a link's replay (a
// page opened with a design's link, to the main menu with the design in the
// panel, less the same page opened bare to its first screen) and imports
// of 50 and of 300 designs into a fresh profile (the file chosen, to the
// list drawn and the import said), each the median of RUNS runs, in ms.
//   node web/measure_travel.js [PAGE]
'use strict';

const path = require('path');
const os = require('os');
const fs = require('fs');
const { launchOptions, waitForQuestion } = require('./play.js');

const pagePath = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build', 'web', 'vehicle-designer.html'));
const { chromium } = require(path.join(path.dirname(pagePath), 'npm', 'node_modules', 'playwright-core'));
const RUNS = 7;
const median = (all) => all.slice().sort((a, b) => a - b)[all.length >> 1];

// An export of `count` designs, each a size of its own.
function exportOf(count) {
  const out = ['Vehicle designs, exported 2027-01-04', 'Points limit: none', 'Total: 0 points', ''];
  for (let k = 1; k <= count; ++k) {
    const lines = [];
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-measure-'));
    require('child_process').spawnSync(process.execPath, [path.join(path.dirname(pagePath), 'vehicle-designer.js')],
      { cwd: dir, input: `1\n${k}\n0\n` });
    lines.push(fs.readFileSync(path.join(dir, 'VEHICLE.TXT'), 'latin1').replace(/\n$/, ''));
    fs.rmSync(dir, { recursive: true, force: true });
    out.push(`Design ${k}, count 1: design ${k}`, ...lines, '');
  }
  return out.join('\n');
}

(async () => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-measure-'));
  const browser = await chromium.launch(launchOptions(scratch));
  const files = [50, 300].map((count) => ({ count, bytes: Buffer.from(exportOf(count), 'latin1'), times: [] }));
  const replay = [];
  for (let run = 0; run < RUNS; ++run) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto('file://' + pagePath);
    await waitForQuestion(page, 1);
    const bare = await page.evaluate(() => performance.now());
    await page.goto('file://' + pagePath + '#design=5.3.2.3');
    await page.waitForFunction(() => document.querySelector('#so-far-open').textContent === 'POINTS: 64');
    const linked = await page.evaluate(() => performance.now());
    replay.push(linked - bare);
    await context.close();
    for (const file of files) await timeImport(browser, file);
  }
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
  const figures = (all) => `median ${median(all).toFixed(1)} ms (${all.map((t) => t.toFixed(0)).join(', ')})`;
  console.log(`a link's replay, beyond the first screen: ${figures(replay)}`);
  for (const file of files) console.log(`an import of ${file.count} designs: ${figures(file.times)}`);
})();

// One import of `file` into a fresh profile.
async function timeImport(browser, file) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto('file://' + pagePath);
  await waitForQuestion(page, 1);
  await page.waitForFunction(() => document.querySelector('#designs').getAttribute('aria-busy') !== 'true');
  await page.evaluate(() => {
    const input = document.getElementById('import');
    input.addEventListener('change', () => {
      window.importStart = performance.now();
    }, { capture: true });
    new MutationObserver(() => {
      window.importEnd = performance.now();
    }).observe(document.getElementById('keep-said'), { childList: true, characterData: true, subtree: true });
  });
  await page.getByLabel('Import designs').setInputFiles({ name: 'designs.txt', mimeType: 'text/plain', buffer: file.bytes });
  await page.waitForFunction((told) => document.querySelector('#keep-said').textContent === told, `${file.count} designs imported.`,
    { timeout: 120000 });
  file.times.push(await page.evaluate(() => window.importEnd - window.importStart));
  await context.close();
}

// How long designs take to travel, in headless Chromium: a link's replay (a
// page opened with a design's link, to the main menu with the design in the
// panel, less the same page opened bare to its first screen) and an import
// of 50 designs (the file chosen, to the list drawn and the import said),
// each the median of RUNS runs, in ms.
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

// An export of 50 designs, each a size of its own.
function fiftyDesigns() {
  const out = ['Vehicle designs, exported 2027-01-04', 'Points limit: none', 'Total: 0 points', ''];
  for (let k = 1; k <= 50; ++k) {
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
  const file = Buffer.from(fiftyDesigns(), 'latin1');
  const replay = [];
  const imports = [];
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
    await page.evaluate(() => {
      const input = document.getElementById('import');
      input.addEventListener('change', () => {
        window.importStart = performance.now();
      }, { capture: true });
      new MutationObserver(() => {
        window.importEnd = performance.now();
      }).observe(document.getElementById('keep-said'), { childList: true, characterData: true, subtree: true });
    });
    await page.getByLabel('Import designs').setInputFiles({ name: 'fifty.txt', mimeType: 'text/plain', buffer: file });
    await page.waitForFunction(() => document.querySelector('#keep-said').textContent === '50 designs imported.');
    imports.push(await page.evaluate(() => window.importEnd - window.importStart));
    await context.close();
  }
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
  const figures = (all) => `median ${median(all).toFixed(1)} ms (${all.map((t) => t.toFixed(0)).join(', ')})`;
  console.log(`a link's replay, beyond the first screen: ${figures(replay)}`);
  console.log(`an import of 50 designs: ${figures(imports)}`);
})();

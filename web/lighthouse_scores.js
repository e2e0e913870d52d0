// Lighthouse's scores for a page, mobile and desktop, from the Lighthouse
// pinned in web/package-lock.json, in a Chromium of its own.
//   scores(NODE_MODULES, URL, CHROMIUM, ENV) -> { mobile: {...}, desktop: {...} }
// Each form's scores are percentages by category.
'use strict';

const path = require('path');
const { pathToFileURL } = require('url');

async function scores(modules, url, chromium, env) {
  const load = (...parts) => import(pathToFileURL(path.join(modules, ...parts)).href);
  const { default: lighthouse } = await load('lighthouse', 'core', 'index.js');
  const { default: desktop } = await load('lighthouse', 'core', 'config', 'desktop-config.js');
  const launcher = await load('chrome-launcher', 'dist', 'index.js');
  const found = {};
  for (const [form, config] of [['mobile', undefined], ['desktop', desktop]]) {
    const chrome = await launcher.launch({
      chromePath: chromium,
      envVars: env,
      chromeFlags: ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        // Chromium's sandbox refuses to start as root.
        ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])],
    });
    try {
      const result = await lighthouse(url, {
        port: chrome.port, output: 'json', logLevel: 'error',
        onlyCategories: ['performance', 'accessibility', 'best-practices'],
      }, config);
      found[form] = Object.fromEntries(Object.values(result.lhr.categories).map((c) => [c.id, Math.round(c.score * 100)]));
      found[form].cls = result.lhr.audits['cumulative-layout-shift'].numericValue;
    } finally {
      chrome.kill();
    }
  }
  return found;
}

module.exports = { scores };

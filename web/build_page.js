// Makes the one self-contained page: the template with xterm.js, its styles,
// the program (its WebAssembly deflated and inlined) and the page's own
// scripts (shrunk by the closure compiler) written into it, so that the page
// loads nothing from anywhere. Then the site: the same page as index.html with
// its web app manifest, icons and service worker.
//   node build_page.js PROGRAM_JS NODE_MODULES OUTPUT_HTML SITE_DIR
// PROGRAM_JS's WebAssembly is the .wasm file beside it.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const zlib = require('zlib');
const { iconPng } = require('./icon.js');

const [programPath, modules, outputPath, siteDir] = process.argv.slice(2);
const here = __dirname;
const xterm = path.join(modules, '@xterm', 'xterm');

// Text placed inside a <script> element must not close it early.
function scriptText(file) {
  return fs.readFileSync(file, 'utf8').replace(/<\/(script)/gi, '<\\/$1').replace(/\/\/# sourceMappingURL=\S+/g, '');
}

function fill(template, parts) {
  let text = template;
  for (const [mark, value] of Object.entries(parts)) {
    const at = text.indexOf(mark);
    if (at < 0) throw new Error('no ' + mark + ' in the template');
    text = text.slice(0, at) + value + text.slice(at + mark.length);
  }
  return text;
}

// The page's own scripts, local names shortened and comments dropped.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-page-'));
function shrunk(name, text) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, text);
  const closure = path.join(modules, '.bin', 'google-closure-compiler');
  return execFileSync(closure, ['--compilation_level', 'SIMPLE', '--language_out', 'ECMASCRIPT_2020',
    '--warning_level', 'QUIET', '--js', file]).toString().replace(/<\/(script)/gi, '<\\/$1');
}
// The inflater comes as a CommonJS module; the unpacker calls it `inflate`.
const inflater = '(function () { const module = {};\n' +
  fs.readFileSync(path.join(modules, 'tiny-inflate', 'index.js'), 'utf8') +
  '\nreturn module.exports; })()';

const wasm = fs.readFileSync(programPath.replace(/\.js$/, '.wasm'));
const template = fs.readFileSync(path.join(here, 'page.html'), 'utf8');
const parts = {
  '/*XTERM_CSS*/': fs.readFileSync(path.join(xterm, 'css', 'xterm.css'), 'utf8'),
  '/*PROGRAM_WASM_SIZE*/': String(wasm.length),
  '/*PROGRAM_WASM*/': zlib.deflateRawSync(wasm, { level: 9 }).toString('base64'),
  '/*UNPACK_JS*/': shrunk('unpack.js', '(function (inflate) {\n' + fs.readFileSync(path.join(here, 'unpack.js'), 'utf8') +
    '\n})(' + inflater + ');\n'),
  '/*XTERM_JS*/': scriptText(path.join(xterm, 'lib', 'xterm.js')),
  '/*PROGRAM_JS*/': scriptText(programPath),
  '/*TERMINAL_JS*/': shrunk('terminal.js', fs.readFileSync(path.join(here, 'terminal.js'), 'utf8')),
};
fs.rmSync(scratch, { recursive: true, force: true });
fs.writeFileSync(outputPath, fill(template, { '<!--SITE_HEAD-->\n': '', ...parts }));

// The site. Its files are named relative to the service worker, so the site
// works from any folder of a host.
const THEME = '#1d1f21';
const site = {
  'index.html': fill(template, {
    '<!--SITE_HEAD-->': '<link rel="manifest" href="manifest.webmanifest">\n' +
      '<link rel="icon" href="icon-192.png" sizes="192x192">\n' +
      '<link rel="apple-touch-icon" href="icon-192.png">',
    ...parts,
  }),
  'manifest.webmanifest': JSON.stringify({
    name: 'vehicle-designer: design one combat vehicle',
    short_name: 'Vehicles',
    description: 'Design one combat vehicle, answering its screens one by one, and save it.',
    start_url: './',
    scope: './',
    display: 'standalone',
    background_color: THEME,
    theme_color: THEME,
    icons: [192, 512].map((size) => ({
      src: `icon-${size}.png`, sizes: `${size}x${size}`, type: 'image/png', purpose: 'any',
    })),
  }, null, 2) + '\n',
  'icon-192.png': iconPng(192),
  'icon-512.png': iconPng(512),
};
const kept = ['./', ...Object.keys(site)];
const version = crypto.createHash('sha256');
for (const name of Object.keys(site)) version.update(name).update(site[name]);
site['service-worker.js'] = fill(fs.readFileSync(path.join(here, 'service_worker.js'), 'utf8'), {
  '/*SITE_VERSION*/': version.digest('hex').slice(0, 16),
  '/*SITE_FILES*/[]': JSON.stringify(kept),
});

fs.rmSync(siteDir, { recursive: true, force: true });
fs.mkdirSync(siteDir, { recursive: true });
for (const [name, content] of Object.entries(site)) fs.writeFileSync(path.join(siteDir, name), content);

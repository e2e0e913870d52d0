// Makes the one self-contained page: the template with the program (its
// WebAssembly deflated and inlined), its script and the page's own (shrunk by
// the closure compiler) written into it and its styles shrunk, so that the
// page loads nothing from
// anywhere. Then the site: the same page as index.html with its web app
// manifest, icons and service worker.
//   node build_page.js PROGRAM_JS NODE_PROGRAM NODE_MODULES OUTPUT_HTML SITE_DIR
// PROGRAM_JS's WebAssembly is the .wasm file beside it; NODE_PROGRAM is the
// Node.js edition, whose output tells the page what the program says.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const zlib = require('zlib');
const { iconPng } = require('./icon.js');
const CHOICE_LINE = require('./choice_line.js');
const { wasmText } = require('./wasm_text.js');
const { programNames } = require('./program_names.js');

const [programPath, nodeProgram, modules, outputPath, siteDir] = process.argv.slice(2);
const here = __dirname;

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

// A module of the page's that the build and the tests share, written into a
// page script as an expression: its exports.
function moduleText(name) {
  return '(() => { const module = {};\n' + fs.readFileSync(path.join(here, name), 'utf8') + '\nreturn module.exports; })()';
}

// The page's scripts, local names shortened and comments dropped.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-page-'));
function shrunk(name, text) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, text);
  const closure = path.join(modules, '.bin', 'google-closure-compiler');
  return execFileSync(closure, ['--compilation_level', 'SIMPLE', '--language_out', 'ECMASCRIPT_2020',
    '--warning_level', 'QUIET', '--js', file]).toString().replace(/<\/(script)/gi, '<\\/$1');
}

// What the program answers to the choices of its first screen that it
// refuses, learnt from the Node.js edition: each choice answered once, and a
// number the screen does not list. A choice whose run goes exactly as the
// unlisted number's is refused, with the line the program answers it with.
// The page recognises the screen by its text.
function programTexts() {
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-texts-'));
  const output = (answer) => spawnSync(process.execPath, [nodeProgram], { cwd: runDir, input: answer + '\n' })
    .stdout.toString('latin1');
  const first = output('');
  const numbers = first.split('\n').map((row) => CHOICE_LINE.exec(row)).filter(Boolean).map((m) => m[1]);
  if (numbers.length === 0) throw new Error('the first screen lists no choice');
  const unlisted = String(Math.max(...numbers.map(Number)) + 1);
  const runs = Object.fromEntries([...numbers, unlisted].map((n) => [n, output(n)]));
  fs.rmSync(runDir, { recursive: true, force: true });
  let common = runs[unlisted].length;
  for (const text of Object.values(runs)) {
    let k = 0;
    while (k < common && text[k] === runs[unlisted][k]) ++k;
    common = k;
  }
  const screen = runs[unlisted].slice(0, common);
  const said = runs[unlisted].slice(common).split('\n')[0].trim();
  const answers = {};
  for (const n of numbers) if (runs[n] === runs[unlisted]) answers[n] = said;
  if (Object.keys(answers).length === 0 || said === '') throw new Error('no refused choice on the first screen');
  return { screen: screen.replace(/^\n+/, ''), answers };
}

// The page's styles without their comments, the spaces that say nothing
// (none is inside a quoted string but those it keeps; a + between two
// lengths keeps its own) and the 0 before a decimal point; the markup
// without the line ends between its tags.
function shrunkStyle(html) {
  return html.replace(/<style>([^]*?)<\/style>/, (all, css) => '<style>' + css.split(/("[^"]*")/).map((part, k) => (k % 2 ? part
    : part.replace(/\/\*[^]*?\*\//g, '').replace(/\s+/g, ' ').replace(/ ?([{};,>]|\+(?! \d)|!important) ?/g, '$1')
      .replace(/: /g, ':').replace(/;}/g, '}').replace(/([^\w.])0\.(\d)/g, '$1.$2')))
    .join('').trim() + '</style>').replace(/>\n+</g, '><');
}

const wasm = fs.readFileSync(programPath.replace(/\.js$/, '.wasm'));
const template = shrunkStyle(fs.readFileSync(path.join(here, 'page.html'), 'utf8'));
const parts = {
  '/*PROGRAM_WASM_SIZE*/': String(wasm.length),
  '/*PROGRAM_WASM*/': wasmText(zlib.deflateRawSync(wasm, { level: 9 })),
  '/*UNPACK_JS*/': shrunk('unpack.js', fs.readFileSync(path.join(here, 'unpack.js'), 'utf8')),
  // The program's script: the page's runtime of it (web/runtime.js).
  '/*PROGRAM_JS*/': shrunk('program.js', scriptText(programPath)),
  // The store of runs and designs, which keeps a run only for the build of
  // the program that played it.
  '/*DESIGNS_JS*/': shrunk('designs.js', fs.readFileSync(path.join(here, 'designs.js'), 'utf8')),
  '/*KEEP_JS*/': shrunk('keep.js', fill(fs.readFileSync(path.join(here, 'keep.js'), 'utf8'), {
    "/*PROGRAM_NAMES*/{ engines: [], mobilities: [] }": JSON.stringify(programNames(nodeProgram)),
    '/*PROMPT_RULES*/null': moduleText('prompt_rules.js'),
    "/*PROGRAM_BUILD*/''": JSON.stringify(crypto.createHash('sha256').update(wasm).update(fs.readFileSync(programPath))
      .digest('hex').slice(0, 16)),
  })),
  '/*TRANSCRIPT_JS*/': shrunk('transcript.js', fill(fs.readFileSync(path.join(here, 'transcript.js'), 'utf8'), {
    "/*PROGRAM_TEXTS*/{ screen: '', answers: {} }": JSON.stringify(programTexts()),
    '/*CHOICE_LINE*/null': String(CHOICE_LINE),
    '/*PROMPT_RULES*/null': moduleText('prompt_rules.js'),
  })),
};
fs.rmSync(scratch, { recursive: true, force: true });
fs.writeFileSync(outputPath, fill(template, { '<!--SITE_HEAD-->': '', ...parts }));

// The site. Its files are named relative to the service worker, so the site
// works from any folder of a host.
const THEME = '#000000';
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
// The files the worker keeps, each with its SHA-256, by which the install
// knows the visit's own copy. The page is kept under one name, the site's
// folder, as the player opens it.
const sha256 = (content) => crypto.createHash('sha256').update(content).digest('hex');
const kept = Object.fromEntries(Object.keys(site).map((name) => [name === 'index.html' ? './' : name, sha256(site[name])]));
const version = crypto.createHash('sha256');
for (const name of Object.keys(site)) version.update(name).update(site[name]);
site['service-worker.js'] = fill(fs.readFileSync(path.join(here, 'service_worker.js'), 'utf8'), {
  '/*SITE_VERSION*/': version.digest('hex').slice(0, 16),
  '/*SITE_FILES*/{}': JSON.stringify(kept),
});

fs.rmSync(siteDir, { recursive: true, force: true });
fs.mkdirSync(siteDir, { recursive: true });
for (const [name, content] of Object.entries(site)) fs.writeFileSync(path.join(siteDir, name), content);

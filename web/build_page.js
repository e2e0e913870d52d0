// Makes the one self-contained page: the template with xterm.js, its styles,
// the program (its WebAssembly inlined) and the terminal script written into
// it, so that the page loads nothing from anywhere.
//   node build_page.js PROGRAM_JS OUTPUT_HTML
'use strict';

const fs = require('fs');
const path = require('path');

const [programPath, outputPath] = process.argv.slice(2);
const here = __dirname;
const xterm = path.join(here, 'node_modules', '@xterm', 'xterm');

// Text placed inside a <script> element must not close it early.
function scriptText(file) {
  return fs.readFileSync(file, 'utf8').replace(/<\/(script)/gi, '<\\/$1').replace(/\/\/# sourceMappingURL=\S+/g, '');
}

const parts = {
  '/*XTERM_CSS*/': fs.readFileSync(path.join(xterm, 'css', 'xterm.css'), 'utf8'),
  '/*XTERM_JS*/': scriptText(path.join(xterm, 'lib', 'xterm.js')),
  '/*PROGRAM_JS*/': scriptText(programPath),
  '/*TERMINAL_JS*/': scriptText(path.join(here, 'terminal.js')),
};

let page = fs.readFileSync(path.join(here, 'page.html'), 'utf8');
for (const [mark, text] of Object.entries(parts)) {
  const at = page.indexOf(mark);
  if (at < 0) throw new Error('no ' + mark + ' in the template');
  page = page.slice(0, at) + text + page.slice(at + mark.length);
}
fs.writeFileSync(outputPath, page);

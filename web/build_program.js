// Makes the page's program from the link's: its WebAssembly without the
// names of its functions, and web/runtime.js as its script, each $name there
// given the name its import or export has in the WebAssembly (the link
// shortens them). The link keeps the functions' names (--profiling-funcs) for
// this alone.
//   node build_program.js LINKED_JS RUNTIME_JS OUTPUT_JS
// LINKED_JS's WebAssembly is the .wasm file beside it, and OUTPUT_JS's is
// written beside it.
'use strict';

const fs = require('fs');

const [linkedPath, runtimePath, outputPath] = process.argv.slice(2);
const wasmOf = (file) => file.replace(/\.js$/, '.wasm');
const wasm = fs.readFileSync(wasmOf(linkedPath));

function fail(message) {
  throw new Error(`${linkedPath}: ${message}`);
}

// A reader of the WebAssembly's sections.
function reader(bytes, at = 0) {
  return {
    at,
    get done() { return this.at >= bytes.length; },
    byte() { return bytes[this.at++]; },
    number() {
      let value = 0;
      for (let shift = 0; ; shift += 7) {
        const b = this.byte();
        value += (b & 0x7f) * 2 ** shift;
        if (b < 0x80) return value;
      }
    },
    name() {
      const length = this.number();
      this.at += length;
      return bytes.subarray(this.at - length, this.at).toString('utf8');
    },
  };
}

if (wasm.readUInt32LE(0) !== 0x6d736100) fail('not WebAssembly');
const IMPORT = 2;
const EXPORT = 7;
const sections = [];
const kept = [wasm.subarray(0, 8)];
const r = reader(wasm, 8);
while (!r.done) {
  const start = r.at;
  const id = r.byte();
  const size = r.number();
  const body = wasm.subarray(r.at, r.at + size);
  r.at += size;
  const section = { id, body, name: id === 0 ? reader(body).name() : null };
  sections.push(section);
  if (id !== 0) kept.push(wasm.subarray(start, r.at));
}
const find = (test) => sections.find(test) || fail('a section is missing');

// The functions' imports, in order (their indices come first), and the one
// module they come from.
const imports = [];
const modules = new Set();
const importSection = reader(find((s) => s.id === IMPORT).body);
for (let count = importSection.number(); count > 0; --count) {
  const r = importSection;
  const from = r.name();
  const field = r.name();
  const kind = r.byte();
  if (kind !== 0) fail(`imports ${from}.${field}, which is no function`);
  r.number();
  imports.push(field);
  modules.add(from);
}
if (modules.size !== 1) fail('imports from more than one module');

// The function names, from the name section's subsection 1.
const functionNames = new Map();
const names = reader(find((s) => s.id === 0 && s.name === 'name').body);
names.name();
while (!names.done) {
  const part = names.byte();
  const size = names.number();
  const end = names.at + size;
  if (part === 1) {
    for (let count = names.number(); count > 0; --count) functionNames.set(names.number(), names.name());
  }
  names.at = end;
}

// Each import's field and each export's, by the name the runtime writes: a
// function's own name, `memory`, `table`.
const fields = new Map();
imports.forEach((field, index) => fields.set(functionNames.get(index) || fail(`import ${field} has no name`), field));
const exported = new Set();
const exportSection = reader(find((s) => s.id === EXPORT).body);
for (let count = exportSection.number(); count > 0; --count) {
  const r = exportSection;
  const field = r.name();
  const kind = r.byte();
  const index = r.number();
  const name = kind === 0 ? functionNames.get(index) : ['table', 'memory'][kind - 1];
  if (name) {
    fields.set(name, field);
    exported.add(name);
  }
}

let runtime = fs.readFileSync(runtimePath, 'utf8');
const used = new Set();
runtime = runtime.replace(/(\.)?\$(\w+)\b/g, (all, dot, name) => {
  const field = fields.get(name);
  if (field === undefined) fail(`has no import or export ${name}, which the runtime names`);
  used.add(name);
  return dot ? `[${JSON.stringify(field)}]` : JSON.stringify(field);
});
const unmet = imports.map((field, index) => functionNames.get(index)).filter((name) => !used.has(name));
if (unmet.length > 0) fail(`imports what the runtime does not give: ${unmet.join(', ')}`);
runtime = runtime.replace("'/*IMPORTS*/'", JSON.stringify([...modules][0]));

fs.writeFileSync(wasmOf(outputPath), Buffer.concat(kept));
fs.writeFileSync(outputPath, runtime);

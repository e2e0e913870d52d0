// What the program calls its power plants and its mobility kinds, in the
// order of their choices, learnt from the Node.js edition when the page is
// built: each choice answered in turn, and the name its summary gives, until
// a choice gives the first name again (any answer out of the list selects
// the first). The page reads design files and links by these names.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

function programNames(nodeProgram) {
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vd-names-'));
  const named = (option, answer, label) => {
    const out = spawnSync(process.execPath, [nodeProgram], { cwd: runDir, input: `${option}\n${answer}\n9\n` })
      .stdout.toString('latin1');
    const found = new RegExp('^' + label + ': (\\S+)$', 'm').exec(out);
    if (!found) throw new Error('no ' + label + ' line in the summary');
    return found[1];
  };
  const learn = (option, label) => {
    const names = [named(option, 1, label)];
    for (let answer = 2; answer <= 99; ++answer) {
      const name = named(option, answer, label);
      if (name === names[0]) return names;
      names.push(name);
    }
    throw new Error('no end to the ' + label + ' choices');
  };
  try {
    return { engines: learn(3, 'Engine'), mobilities: learn(4, 'Mobility') };
  } finally {
    fs.rmSync(runDir, { recursive: true, force: true });
  }
}

module.exports = { programNames };

// ESLint's rules for the page's JavaScript and the scripts around it: every
// web/*.js file is one of the page's scripts (in the browser, sharing the
// page's one global scope), the site's service worker, a Node.js script
// (the build, the tests, the figures), the Node.js edition's stream
// functions (inside the program's module), or the list of those functions
// that the closure compiler keeps. A page script is any file not named as
// one of the others. Its packages come from the build directory
// (.ci/steps/lint.sh puts them on NODE_PATH).
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

const NODE = ['build_page.js', 'build_program.js', 'choice_line.js', 'prompt_rules.js', 'icon.js', 'lighthouse_scores.js',
  'measure_page.js', 'measure_travel.js', 'play.js', 'program_names.js', 'wasm_text.js', 'eslint.config.js', '*_test.js'];
const BROWSER_DRIVERS = ['measure_page.js', 'measure_travel.js', 'play.js', '*_test.js'];
const WORKER = ['service_worker.js'];
const NODE_STREAMS = ['node_streams.js'];
const EXTERNS = ['streams.js'];

module.exports = [
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2022, sourceType: 'script' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'eqeqeq': ['error', 'always'],
      'no-var': 'error',
      'prefer-const': 'error',
      'strict': ['error', 'global'],
      'no-unused-vars': ['error', { caughtErrors: 'none' }],
      'no-throw-literal': 'error',
      // A name used before its declaration in the same scope (a let or const
      // there would throw); a function may use one declared later.
      'no-use-before-define': ['error', { functions: false, classes: true, variables: false }],
    },
  },
  {
    // The page's scripts: a name declared at their top would be shared by
    // all of them, so each keeps its names inside a function of its own.
    files: ['*.js'],
    ignores: [...NODE, ...WORKER, ...NODE_STREAMS, ...EXTERNS],
    languageOptions: {
      globals: {
        ...globals.browser,
        // Made by the program's script (createVehicleDesigner) and by
        // unpack.js (vehicleDesignerProgram).
        createVehicleDesigner: 'readonly',
        vehicleDesignerProgram: 'readonly',
      },
    },
    rules: { 'no-implicit-globals': 'error' },
  },
  {
    files: WORKER,
    languageOptions: { globals: globals.serviceworker },
  },
  {
    files: NODE,
    languageOptions: { sourceType: 'commonjs', globals: globals.node },
  },
  {
    // The functions these hand to a browser (page.evaluate) run in the page.
    files: BROWSER_DRIVERS,
    languageOptions: { globals: globals.browser },
  },
  {
    // A part of the Node.js edition's program script, which gives it Module,
    // its memory and require.
    files: NODE_STREAMS,
    languageOptions: { globals: { Module: 'readonly', HEAPU8: 'readonly', require: 'readonly' } },
    rules: { 'strict': 'off' },
  },
  {
    // Declarations for the closure compiler: the functions' parameters name
    // what the program passes.
    files: EXTERNS,
    languageOptions: { globals: { Module: 'readonly' } },
    rules: { 'no-unused-vars': ['error', { args: 'none' }], 'strict': 'off' },
  },
];

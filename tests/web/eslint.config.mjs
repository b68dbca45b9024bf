// The linter's rules for the page's scripts (browser and audio worklet) and the page's tests
// (node), run by tools/check-lint.sh from the top of the tree. Tests.
import js from '@eslint/js';
import globals from 'globals';

export default [
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  {
    // The page's scripts: classic scripts in the page, beside the program's korvessa.js.
    files: ['src/hosts/web/page/korvessa-page.js', 'src/hosts/web/page/korvessa-look.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, Module: 'writable' },
    },
  },
  {
    // The sound output: a module in the page's AudioWorkletGlobalScope.
    files: ['src/hosts/web/page/korvessa-audio.js'],
    languageOptions: { sourceType: 'module', globals: globals.audioWorklet },
  },
  {
    // The service worker: a classic script in its ServiceWorkerGlobalScope.
    files: ['src/hosts/web/page/service-worker.js'],
    languageOptions: { sourceType: 'script', globals: globals.serviceworker },
  },
  {
    // The tests run in node; the functions they hand to page.evaluate run in the page, where
    // they read its window and document.
    files: ['tests/web/*.mjs'],
    languageOptions: {
      sourceType: 'module',
      globals: { ...globals.node, window: 'readonly', document: 'readonly' },
    },
  },
];

import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  // The bundle, and the contract's types generated from the runtime's schema.
  globalIgnores(['dist/', 'src/contrat/genere.ts']),
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    rules: {
      // As for the compiler's own check, a name starting with an underscore is unused on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { varsIgnorePattern: '^_', argsIgnorePattern: '^_' }],
    },
  },
  {
    // The interface runs in the page; its tests in jsdom.
    files: ['src/**', 'tests/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    // The browser scenarios, the benches and the configurations run in node.
    files: ['e2e/**', 'bench/**', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    // The build's and the benches' scripts run in node, and hand functions to the page they drive.
    files: ['scripts/**'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
]);

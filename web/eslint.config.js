import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import js from '@eslint/js';
import { defineConfig, globalIgnores } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import folderCycles from './tooling/folder-cycles.js';

// Import boundaries. The app's code depends one way: app/ (routes) on features/, features/ on
// core/, and nothing on test/ but tests. A core module reaches another only through its index, so
// each module's files stay free to change behind it. The rule matches the import string, so the
// patterns name folders by the relative paths that lead to them.

const folders = (dir) =>
  readdirSync(join(import.meta.dirname, dir), { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name);
const coreModules = folders('core');
const featureAreas = folders('features');
const TESTS = ['**/*.test.{ts,tsx}'];

// Files another core module may import directly. Each imports nothing outside its own folder, and
// is there for code that must not load its module's index: the preview engine also runs in plain
// Node (the development service) without the build-time settings the API's index reads; the
// build's settings check in Node needs the cell and API base rules; logging, which the API client
// itself uses, needs cell addresses; and the preview engine is fetched only when first used, so
// everyone else reaches it through its loader and its constants.
const PLAIN_ENTRIES = [
  'api/api-error',
  'api/cells',
  'api/ids',
  'api/paths',
  'api/resolve-api-base',
  'api/types',
  'preview/constants',
  'preview/lazy',
];

const up = '^(?:\\.\\./)+';
const either = (names) => `(?:${names.join('|')})`;

const coreOutward = {
  regex: `${up}${either(['features', 'app'])}(?:/|$)`,
  message: 'Core code never imports features or app routes; they build on core, not the reverse.',
};
const coreDeep = {
  regex: `${up}(?!${either(PLAIN_ENTRIES)}$)${either(coreModules)}/`,
  message:
    "Import another core module through its index (e.g. '../session', not '../session/context').",
};
const noApp = {
  regex: `${up}app(?:/|$)`,
  message: 'Features never import app routes; the routes import the features.',
};
const noOtherFeature = (area) => ({
  regex: `${up}(?:features/)?${either(featureAreas.filter((other) => other !== area))}(?:/|$)`,
  message: 'A feature never imports another feature; move what they share into core.',
});
const noTestCode = {
  regex: `${up}test(?:/|$)`,
  message: 'Product code never imports test fakes or fixtures (web/test/).',
};

const boundaries = (...patterns) => ({
  'no-restricted-imports': ['error', { patterns }],
});

const importBoundaries = [
  { files: ['core/*.{ts,tsx}'], ignores: TESTS, rules: boundaries(coreOutward, noTestCode) },
  { files: ['core/*/**/*.{ts,tsx}'], rules: boundaries(coreOutward, coreDeep, noTestCode) },
  // Tests may check one module's answers against another's internal readers.
  { files: ['core/**/*.test.{ts,tsx}'], rules: boundaries(coreOutward) },
  ...featureAreas.flatMap((area) => [
    {
      files: [`features/${area}/**/*.{ts,tsx}`],
      rules: boundaries(noApp, noOtherFeature(area), noTestCode),
    },
    {
      files: [`features/${area}/**/*.test.{ts,tsx}`],
      rules: boundaries(noApp, noOtherFeature(area)),
    },
  ]),
  { files: ['app/**/*.{ts,tsx}'], ignores: TESTS, rules: boundaries(noTestCode) },
  {
    // Builds made for the browser tests add the extra routes in test/routes; the shipped build
    // drops them, because they are used only under a build-time flag that is false there.
    files: ['main.tsx'],
    rules: boundaries({ ...noTestCode, regex: '^\\./test/(?!routes$)' }),
  },
];

// The core's folders depend one way, too: an import that would close a chain of folders back to
// where it started is refused. The plain entries stand apart from their folders, which they never
// reach back into.
const folderDirection = {
  files: ['core/*/**/*.{ts,tsx}'],
  ignores: TESTS,
  plugins: { local: folderCycles },
  rules: {
    'local/no-folder-cycle': [
      'error',
      { root: join(import.meta.dirname, 'core'), entries: PLAIN_ENTRIES },
    ],
  },
};

export default defineConfig([
  globalIgnores(['dist/', 'node_modules/', 'coverage/']),
  js.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    extends: [tseslint.configs.strictTypeChecked, tseslint.configs.stylisticTypeChecked],
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
      },
      globals: globals.browser,
    },
    rules: {
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
    },
  },
  {
    files: ['**/*.tsx'],
    extends: [reactHooks.configs.flat['recommended-latest']],
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: {
      globals: globals.node,
    },
  },
  {
    files: ['vite.config.ts', 'tooling/**/*.ts', '**/*.test.{ts,tsx}'],
    languageOptions: {
      globals: globals.node,
    },
  },
  ...importBoundaries,
  folderDirection,
]);

// @vitest-environment node
// The rule that keeps the core's folders free of import cycles: on small trees written to a
// temporary folder, and on probes placed in this repository's own tree under its own config.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import tseslint from 'typescript-eslint';
import { afterAll, describe, expect, it } from 'vitest';
import folderCycles from './folder-cycles.js';

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));

type Tree = Readonly<Record<string, string>>;

const trees: string[] = [];
afterAll(() => {
  for (const tree of trees) rmSync(tree, { recursive: true, force: true });
});

/** Writes the tree under a new temporary folder; answers its root. */
function writeTree(tree: Tree): string {
  const dir = mkdtempSync(join(tmpdir(), 'kilu-folder-cycles-'));
  trees.push(dir);
  for (const [path, text] of Object.entries(tree)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  }
  return dir;
}

/** The rule's messages for one file of the tree (its text on disk, or `text` in its place). */
async function cycles(
  tree: Tree,
  file: string,
  options: { entries?: string[]; text?: string } = {},
): Promise<string[]> {
  const root = writeTree(tree);
  const eslint = new ESLint({
    cwd: root,
    overrideConfigFile: true,
    overrideConfig: [
      {
        files: ['**/*.ts', '**/*.tsx'],
        languageOptions: { parser: tseslint.parser },
        plugins: { local: folderCycles },
        rules: {
          'local/no-folder-cycle': ['error', { root, entries: options.entries ?? [] }],
        },
      },
    ],
  });
  const [result] = await eslint.lintText(options.text ?? tree[file] ?? '', {
    filePath: join(root, file),
  });
  if (result === undefined) throw new Error(`ESLint gave no result for ${file}`);
  const fatal = result.messages.filter((message) => message.fatal === true);
  if (fatal.length > 0) throw new Error(fatal.map((message) => message.message).join('\n'));
  return result.messages.map((message) => message.message);
}

const cycleOf = (messages: string[]) =>
  messages.map((message) => /cycle: (.*?) \(through/.exec(message)?.[1]);

describe('no-folder-cycle', () => {
  it.each([
    {
      case: 'two folders importing each other',
      tree: { 'a/index.ts': "export * from '../b';\n", 'b/index.ts': "import '../a';\n" },
      cycle: 'a → b → a',
    },
    {
      case: 'a chain of three',
      tree: {
        'a/index.ts': "import { b } from '../b';\nexport const a = b;\n",
        'b/index.ts': "export { c as b } from '../c/c';\n",
        'c/c.ts': "import { a } from '../a';\nexport const c = a;\n",
      },
      cycle: 'a → b → c → a',
    },
    {
      case: 'a chunk fetched on demand',
      tree: {
        'a/index.ts': "export const load = () => import('../b');\n",
        'b/index.ts': "import '../a';\n",
      },
      cycle: 'a → b → a',
    },
    {
      case: 'a type alone',
      tree: {
        'a/index.ts': "import type { B } from '../b';\nexport type A = B;\n",
        'b/index.ts': "import '../a';\nexport type B = string;\n",
      },
      cycle: 'a → b → a',
    },
    {
      case: 'an entry that reaches back into its folder',
      tree: {
        'a/index.ts': "import '../b/plain';\n",
        'b/plain.ts': "import './rest';\n",
        'b/rest.ts': "import '../a';\n",
      },
      entries: ['b/plain'],
      cycle: 'a → b/plain → b → a',
    },
    {
      case: 'a file at the root',
      tree: { 'a/index.ts': "import '../settings';\n", 'settings.ts': "import './a';\n" },
      cycle: 'a → settings → a',
    },
  ])('refuses $case', async ({ tree, entries, cycle }) => {
    expect(cycleOf(await cycles(tree, 'a/index.ts', entries ? { entries } : {}))).toEqual([cycle]);
  });

  it.each([
    {
      case: 'imports that run one way',
      tree: {
        'a/index.ts': "import '../b';\nimport '../c';\n",
        'b/index.ts': "import '../c';\n",
        'c/index.ts': "import './own';\nimport 'react';\n",
        'c/own.ts': '',
      },
    },
    {
      case: 'an entry that stays apart from its folder',
      tree: {
        'a/index.ts': "import '../b/plain';\n",
        'b/plain.ts': "import './leaf';\n",
        'b/leaf.ts': '',
        'b/index.ts': "import '../a';\nimport './plain';\n",
      },
      entries: ['b/plain', 'b/leaf'],
    },
    {
      case: 'a test that imports back',
      tree: {
        'a/index.ts': "import '../b';\n",
        'b/index.ts': '',
        'b/b.test.ts': "import '../a';\n",
      },
    },
    {
      case: 'a folder outside the root',
      tree: { 'a/index.ts': "import '../../elsewhere';\n" },
    },
  ])('allows $case', async ({ tree, entries }) => {
    expect(await cycles(tree, 'a/index.ts', entries ? { entries } : {})).toEqual([]);
  });

  it('reads the linted file from the text it is handed, not from the disk', async () => {
    const tree = { 'a/index.ts': '', 'b/index.ts': "import '../a';\n" };
    expect(cycleOf(await cycles(tree, 'a/index.ts', { text: "import '../b';\n" }))).toEqual([
      'a → b → a',
    ]);
    // A new file not yet on disk is part of the tree too.
    expect(cycleOf(await cycles(tree, 'a/new.ts', { text: "import '../b';\n" }))).toEqual([
      'a → b → a',
    ]);
  });

  it('names the files the cycle runs through', async () => {
    const [message] = await cycles(
      {
        'a/index.ts': "import '../b';\n",
        'b/index.ts': "export * from './reader';\n",
        'b/reader.ts': "import '../a';\n",
      },
      'a/index.ts',
    );
    expect(message).toContain('(through b/reader.ts)');
  });
});

describe('the core of this repository', () => {
  const eslint = new ESLint({
    cwd: webDir,
    overrideConfig: { files: ['**/*.{ts,tsx}'], ...tseslint.configs.disableTypeChecked },
  });

  async function probe(filePath: string, source: string): Promise<string[]> {
    const [result] = await eslint.lintText(source, { filePath });
    if (result === undefined) throw new Error(`ESLint gave no result for ${filePath}`);
    return cycleOf(
      result.messages
        .filter((message) => message.ruleId === 'local/no-folder-cycle')
        .map((message) => message.message),
    ).map(String);
  }

  it.each([
    // Sign-out clears the drafts through the session's registry; the session never imports them.
    ['core/session/probe.ts', "import '../drafts';\n", 'session → drafts → session'],
    // The theme sits below the shell and the update flow, which the shell fetches.
    ['core/theme/probe.ts', "import '../shell';\n", 'theme → shell → theme'],
    ['core/updates/probe.ts', "export const s = () => import('../shell');\n", 'updates → shell'],
  ])('%s may not import %s', async (filePath, source, cycle) => {
    const [found] = await probe(filePath, source);
    expect(found).toContain(cycle);
  });

  it.each([
    ['core/drafts/probe.ts', "import '../session';\n"],
    ['core/updates/probe.ts', "import '../theme';\n"],
    ['core/logging/probe.ts', "import '../api/cells';\n"],
    ['core/session/probe.test.ts', "import '../drafts';\n"],
  ])('%s may import %s', async (filePath, source) => {
    expect(await probe(filePath, source)).toEqual([]);
  });
});

// ESLint rule `no-folder-cycle`: the folders under a root (web/core) import each other one way.
// An import from folder A of folder B is refused when B already reaches A through the imports of
// the tree, so no chain of folders leads back to where it started. Every import counts: a type
// names the folder it comes from, and a chunk fetched on demand still depends on its folder.
//
// The tree is read from disk (each file's imports kept until the file changes); the file being
// linted is read from the text ESLint hands over, so an edit is checked before it is saved.
// Tests are left out: they may reach anything.
//
// Options: `root`, the folder whose subfolders are checked (absolute), and `entries`, files
// (relative to the root, without extension, such as "api/cells") that stand apart from their
// folder: other folders may import them without depending on the rest of it. Such a file is its
// own node, and reaches its folder only when it imports a file of its folder that is no entry.

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import ts from 'typescript';

const SOURCE = /\.tsx?$/;
const TEST = /\.test\.tsx?$/;
const EXTENSIONS = ['', '.ts', '.tsx', '/index.ts', '/index.tsx'];

/** Each file's import specifiers with their places, while its modification time stays the same. */
const parsed = new Map();

function importsOf(text) {
  return ts.preProcessFile(text, true, true).importedFiles.map((file) => ({
    specifier: file.fileName,
    start: file.pos,
    end: file.end,
  }));
}

function importsOnDisk(file) {
  const { mtimeMs } = statSync(file);
  const known = parsed.get(file);
  if (known !== undefined && known.mtimeMs === mtimeMs) return known.imports;
  const imports = importsOf(readFileSync(file, 'utf8'));
  parsed.set(file, { mtimeMs, imports });
  return imports;
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

function sourceFiles(dir, found = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules') sourceFiles(path, found);
    } else if (SOURCE.test(entry.name) && !TEST.test(entry.name) && !entry.name.endsWith('.d.ts')) {
      found.push(path);
    }
  }
  return found;
}

/** The file a relative specifier names (as written when no file answers to it). */
function target(from, specifier) {
  const base = resolve(dirname(from), specifier);
  for (const extension of EXTENSIONS) {
    if (isFile(base + extension)) return base + extension;
  }
  return base;
}

/** The node a file belongs to: its folder under the root, an entry of its own, or none. */
function nodeOf(root, entries, file) {
  const path = relative(root, file).split(sep).join('/');
  if (path === '' || path.startsWith('../')) return undefined;
  const bare = path.replace(/(?:\/index)?\.tsx?$/, '');
  if (entries.has(bare)) return bare;
  return bare.split('/')[0];
}

/** The folder graph: node → (node → the first file seen importing it). */
function folderGraph(root, entries, current, currentImports) {
  const graph = new Map();
  const files = sourceFiles(root);
  if (!files.includes(current)) files.push(current);
  for (const file of files) {
    const from = nodeOf(root, entries, file);
    if (from === undefined) continue;
    const imports = file === current ? currentImports : importsOnDisk(file);
    for (const { specifier } of imports) {
      if (!specifier.startsWith('.')) continue;
      const to = nodeOf(root, entries, target(file, specifier));
      if (to === undefined || to === from) continue;
      if (!graph.has(from)) graph.set(from, new Map());
      const edges = graph.get(from);
      if (!edges.has(to)) edges.set(to, relative(root, file).split(sep).join('/'));
    }
  }
  return graph;
}

/** The shortest chain of nodes from `start` to `goal`, or undefined when there is none. */
function chain(graph, start, goal) {
  const previous = new Map([[start, undefined]]);
  const queue = [start];
  while (queue.length > 0) {
    const node = queue.shift();
    if (node === goal) {
      const path = [];
      for (let at = goal; at !== undefined; at = previous.get(at)) path.unshift(at);
      return path;
    }
    for (const next of graph.get(node)?.keys() ?? []) {
      if (!previous.has(next)) {
        previous.set(next, node);
        queue.push(next);
      }
    }
  }
  return undefined;
}

const rule = {
  meta: {
    type: 'problem',
    docs: { description: 'Refuse an import that closes a cycle between folders.' },
    schema: [
      {
        type: 'object',
        properties: {
          root: { type: 'string' },
          entries: { type: 'array', items: { type: 'string' } },
        },
        required: ['root'],
        additionalProperties: false,
      },
    ],
    messages: {
      cycle:
        'Folders import each other in a cycle: {{cycle}} (through {{via}}). Turn one import the other way: move what both use below them, or let the lower folder keep a registry the higher one registers into.',
    },
  },
  create(context) {
    const [{ root: rootOption, entries: entryList = [] }] = context.options;
    const root = resolve(rootOption);
    const entries = new Set(entryList);
    const file = resolve(context.filename);
    const from = nodeOf(root, entries, file);
    if (from === undefined || TEST.test(file)) return {};
    return {
      'Program:exit'() {
        const text = context.sourceCode.text;
        const imports = importsOf(text);
        const graph = folderGraph(root, entries, file, imports);
        for (const { specifier, start, end } of imports) {
          if (!specifier.startsWith('.')) continue;
          const to = nodeOf(root, entries, target(file, specifier));
          if (to === undefined || to === from) continue;
          const back = chain(graph, to, from);
          if (back === undefined) continue;
          const via = back
            .slice(0, -1)
            .map((node, index) => graph.get(node).get(back[index + 1]))
            .join(', ');
          context.report({
            loc: {
              start: context.sourceCode.getLocFromIndex(start),
              end: context.sourceCode.getLocFromIndex(end),
            },
            messageId: 'cycle',
            data: { cycle: [from, ...back].join(' → '), via },
          });
        }
      },
    };
  },
};

export default { meta: { name: 'kilu-local' }, rules: { 'no-folder-cycle': rule } };

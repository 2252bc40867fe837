// The local development service runs this engine in plain Node, where the
// build-time constants of the web build do not exist. Everything the engine
// loads at run time must therefore be free of them: this walks the modules
// the engine imports (type-only imports are erased and do not count).

import { readFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const core = resolve(here, '..');

/** Modules outside the engine's folder that it may load: plain code without build-time values. */
const ALLOWED_OUTSIDE = ['api/api-error.ts', 'api/ids.ts', 'api/paths.ts'];

const RUNTIME_IMPORT = /^\s*(?:import|export)\s+(?!type\b)(?:[^'"]*?\bfrom\s+)?['"]([^'"]+)['"]/gm;

function runtimeImports(file: string): string[] {
  const source = readFileSync(file, 'utf8');
  return [...source.matchAll(RUNTIME_IMPORT)].map((match) => match[1] ?? '');
}

function loadedModules(entry: string): Set<string> {
  const seen = new Set<string>();
  const visit = (file: string): void => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const specifier of runtimeImports(file)) {
      if (!specifier.startsWith('.')) throw new Error(`${file} imports the package ${specifier}`);
      visit(resolve(dirname(file), `${specifier}.ts`));
    }
  };
  visit(entry);
  return seen;
}

describe('the preview engine in plain Node', () => {
  it('loads only its own modules and plain API modules', () => {
    const modules = [...loadedModules(resolve(here, 'index.ts'))].map((file) =>
      relative(core, file),
    );
    const outside = modules.filter((file) => !file.startsWith('preview/'));
    expect(outside.filter((file) => !ALLOWED_OUTSIDE.includes(file))).toEqual([]);
    expect(modules).toContain('preview/commands.ts');
    for (const file of modules) {
      const source = readFileSync(resolve(core, file), 'utf8');
      expect(source, file).not.toMatch(
        /__KILU_|import\.meta\.env|\b(?:window|document)\.[A-Za-z_]/,
      );
    }
  });
});

// @vitest-environment node
// The import boundaries of the web app, checked through the repository's own ESLint config on
// small snippets placed at paths in the tree. Type-aware linting is switched off for the probes:
// the files do not exist, and the boundaries need no types.

import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, expect, it } from 'vitest';

const webDir = dirname(dirname(fileURLToPath(import.meta.url)));

const eslint = new ESLint({
  cwd: webDir,
  overrideConfig: { files: ['**/*.{ts,tsx}'], ...tseslint.configs.disableTypeChecked },
});

/** The boundary messages ESLint gives for one import placed at a path under web/. */
async function boundaryErrors(filePath: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(`import * as probe from '${source}';\nvoid probe;\n`, {
    filePath,
  });
  if (result === undefined) throw new Error(`ESLint gave no result for ${filePath}`);
  const fatal = result.messages.filter((message) => message.fatal === true);
  if (fatal.length > 0) throw new Error(fatal.map((message) => message.message).join('\n'));
  return result.messages
    .filter((message) => message.ruleId === 'no-restricted-imports')
    .map((message) => message.message);
}

describe('import boundaries', () => {
  it.each([
    // Core never reaches up into features or app routes, nor into test code.
    ['core/live/probe.ts', '../../features/home', 'never imports features'],
    ['core/live/probe.ts', '../../features/sign-in/social-client', 'never imports features'],
    ['core/api/operations/probe.ts', '../../../app/home', 'never imports features'],
    ['core/probe.ts', '../features/home', 'never imports features'],
    ['core/live/probe.ts', '../../test/fake-service', 'never imports test'],
    ['core/live/live-provider.test.tsx', '../../app/home', 'never imports features'],
    // A core module reaches another only through its index.
    ['core/live/probe.ts', '../session/context', 'through its index'],
    ['core/outbox/probe.ts', '../resources/resource-cache', 'through its index'],
    ['core/shell/probe.tsx', '../api/base', 'through its index'],
    ['core/api/operations/probe.ts', '../../logging/app-log', 'through its index'],
    ['core/ui/probe.tsx', '../preview/world', 'through its index'],
    // Features stay out of app routes, other features and test code.
    ['features/home/probe.tsx', '../../app/home', 'never import app'],
    ['features/home/probe.tsx', '../sign-in', 'never imports another feature'],
    ['features/sign-in/probe.ts', '../../features/home/home-model', 'another feature'],
    ['features/home/home-screen.test.tsx', '../sign-in/social-client', 'another feature'],
    ['features/home/probe.tsx', '../../test/render-app', 'never imports test'],
    // Routes and the entry point are product code too.
    ['app/probe.tsx', '../test/render-app', 'never imports test'],
    ['main.tsx', './test/render-app', 'never imports test'],
  ])('%s may not import %s', async (filePath, source, reason) => {
    const errors = await boundaryErrors(filePath, source);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toContain(reason);
  });

  it.each([
    ['core/live/probe.ts', '../session'],
    ['core/live/probe.ts', './resource-list'],
    ['core/api/operations/probe.ts', '../types'],
    ['core/api/operations/probe.ts', '../../logging'],
    // Plain entries, for code that must not load their module's index.
    ['core/preview/probe.ts', '../api/api-error'],
    ['core/session/probe.ts', '../preview/lazy'],
    ['core/logging/probe.ts', '../api/cells'],
    // Tests may reach a module's internals and test code.
    ['core/preview/reads.test.ts', '../api/operations/account'],
    ['core/live/probe.test.ts', '../../test/fake-stream'],
    ['features/home/home-screen.test.tsx', '../../test/render-app'],
    ['features/home/probe.tsx', '../../core/shell'],
    ['features/home/probe.tsx', './home-model'],
    ['app/probe.tsx', '../features/home'],
    ['main.tsx', './test/routes'],
    ['test/probe.tsx', '../app/home'],
  ])('%s may import %s', async (filePath, source) => {
    expect(await boundaryErrors(filePath, source)).toEqual([]);
  });
});

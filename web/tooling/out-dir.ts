// Where `vite build` writes. The native build passes its own folder through
// KILU_WEB_OUT_DIR so the bundle lands in its build tree.

import { isAbsolute, relative, resolve } from 'node:path';

export function webOutDir(webDir: string, env: NodeJS.ProcessEnv = process.env): string {
  const fromEnv = env.KILU_WEB_OUT_DIR;
  if (fromEnv === undefined || fromEnv === '') {
    return resolve(webDir, 'dist');
  }
  if (!isAbsolute(fromEnv)) {
    throw new Error(`KILU_WEB_OUT_DIR must be an absolute path, got ${JSON.stringify(fromEnv)}`);
  }
  const outDir = resolve(fromEnv);
  // The folder is emptied before each build, so it must not hold the sources.
  const fromOutToWeb = relative(outDir, resolve(webDir));
  if (fromOutToWeb === '' || (!fromOutToWeb.startsWith('..') && !isAbsolute(fromOutToWeb))) {
    throw new Error(`KILU_WEB_OUT_DIR ${outDir} contains the web sources; pick a build folder`);
  }
  return outDir;
}

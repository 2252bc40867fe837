// Bundle benchmark: the JavaScript a page loads before it can draw (the entry script and the
// chunks it preloads), gzip-compressed, for the client web application and for a stub app
// holding only react, react-dom and react-router, built by the same toolchain in the same run.
//
// usage: node bench/bundle.mjs

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '../web');
const { build } = await import(createRequire(join(web, 'package.json')).resolve('vite'));

function initialJavaScript(out) {
  const html = readFileSync(join(out, 'index.html'), 'utf8');
  const files = new Set();
  for (const match of html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) files.add(match[1]);
  for (const match of html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)) files.add(match[1]);
  let raw = 0;
  let gzip = 0;
  for (const file of files) {
    const bytes = readFileSync(join(out, file.replace(/^\//, '')));
    raw += bytes.length;
    gzip += gzipSync(bytes, { level: 9 }).length;
  }
  return { files: files.size, raw, gzip };
}

const work = mkdtempSync(join(tmpdir(), 'kilu-bench-bundle-'));
try {
  // The application, built as it ships.
  const appOut = join(work, 'app');
  await build({ root: web, configFile: join(web, 'vite.config.ts'), logLevel: 'error', build: { outDir: appOut, emptyOutDir: true } });

  // The stub: one route drawn through the router, nothing else.
  const stub = join(web, 'node_modules', '.kilu-bench-stub');
  mkdirSync(stub, { recursive: true });
  writeFileSync(
    join(stub, 'index.html'),
    '<!doctype html><html lang="en"><head><meta charset="utf-8"><title>stub</title></head><body><div id="root"></div><script type="module" src="/main.tsx"></script></body></html>',
  );
  writeFileSync(
    join(stub, 'main.tsx'),
    `import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
const router = createBrowserRouter([{ path: '*', element: <p>stub</p> }]);
createRoot(document.getElementById('root')!).render(<RouterProvider router={router} />);
`,
  );
  const stubOut = join(work, 'stub');
  await build({ root: stub, configFile: false, logLevel: 'error', esbuild: { jsx: 'automatic' }, build: { outDir: stubOut, emptyOutDir: true } });
  rmSync(stub, { recursive: true, force: true });

  const app = initialJavaScript(appOut);
  const base = initialJavaScript(stubOut);
  const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
  console.log('initial JavaScript (entry and preloaded chunks), gzip level 9');
  console.log(`  client web application   ${kib(app.gzip).padStart(10)} gzip   ${kib(app.raw).padStart(10)} raw   ${app.files} files`);
  console.log(`  react + router stub      ${kib(base.gzip).padStart(10)} gzip   ${kib(base.raw).padStart(10)} raw   ${base.files} files`);
  console.log(`  ratio application / stub: ${(app.gzip / base.gzip).toFixed(2)}×`);
} finally {
  rmSync(work, { recursive: true, force: true });
}

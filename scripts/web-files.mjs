// How a build of the web application is served over plain HTTP on this machine, shared by
// `make web` (scripts/serve-web.mjs) and the browser tests: each file as it is, the host page
// for every in-app path, and the PDF reader's folder readable by the reader's sandboxed frame
// (an opaque origin, which reads the reader's own files as another origin would).

import { existsSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain',
  '.wasm': 'application/wasm',
  // The PDF reader's character maps and Type 1 standard fonts.
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/x-font-type1',
};

const isFile = (path) => existsSync(path) && statSync(path).isFile();

/**
 * The file of the build in `root` that answers the address path `path` (already decoded), and
 * the headers of that answer. Outside the folder, missing, or an in-app path: the host page.
 */
export function webFileFor(root, path) {
  const folder = resolve(root);
  let file = normalize(join(folder, path));
  if (!file.startsWith(folder + sep) || extname(file) === '' || !isFile(file)) file = join(folder, 'index.html');
  const headers = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
  if (file.startsWith(join(folder, 'pdf-reader') + sep)) headers['Access-Control-Allow-Origin'] = 'null';
  return { file, headers };
}

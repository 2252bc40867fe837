// Serves a build of the web application to a browser on this machine: its files as they are,
// the host page for every in-app path, and the PDF reader's folder readable by the reader's
// sandboxed frame (an opaque origin, which reads the reader's own files as another origin would).
//
//   node scripts/serve-web.mjs <build folder> <port>

import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

const [folder, portText] = process.argv.slice(2);
if (folder === undefined || !/^\d+$/.test(portText ?? '')) {
  console.error('usage: node scripts/serve-web.mjs <build folder> <port>');
  process.exit(2);
}
const root = resolve(folder);
const reader = join(root, 'pdf-reader') + sep;
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
  '.bcmap': 'application/octet-stream',
  '.pfb': 'application/x-font-type1',
};

const isFile = (path) => {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
};

const server = createServer((request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
  } catch {
    response.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Bad address.\n');
    return;
  }
  let file = normalize(join(root, path));
  // Outside the folder, missing, or an in-app path: the host page.
  if (!file.startsWith(root + sep) || extname(file) === '' || !isFile(file)) file = join(root, 'index.html');
  const headers = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' };
  if (file.startsWith(reader)) headers['Access-Control-Allow-Origin'] = 'null';
  response.writeHead(200, headers);
  createReadStream(file).pipe(response);
});
server.listen(Number(portText), '127.0.0.1', () => {
  console.log(`web: open http://127.0.0.1:${portText}/ in a browser (add ?desktopPreview=1 for the desktop layout)`);
});

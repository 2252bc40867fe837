// Serves a build of the web application to a browser on this machine (see web-files.mjs).
//
//   node scripts/serve-web.mjs <build folder> <port>

import { createReadStream } from 'node:fs';
import { createServer } from 'node:http';
import { webFileFor } from './web-files.mjs';

const [folder, portText] = process.argv.slice(2);
if (folder === undefined || !/^\d+$/.test(portText ?? '')) {
  console.error('usage: node scripts/serve-web.mjs <build folder> <port>');
  process.exit(2);
}

const server = createServer((request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
  } catch {
    response.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' }).end('Bad address.\n');
    return;
  }
  const { file, headers } = webFileFor(folder, path);
  response.writeHead(200, { ...headers, 'Cache-Control': 'no-store' });
  createReadStream(file).pipe(response);
});
server.listen(Number(portText), '127.0.0.1', () => {
  console.log(`web: open http://127.0.0.1:${portText}/ in a browser (add ?desktopPreview=1 for the desktop layout)`);
});

// PDF reader benchmark, in a release program that WebDriver may drive and that carries the
// test-only reader probe: a made-up PDF of 40 pages and about 5 MiB is handed to the reader
// framed by the application's page, timed from posting the bytes until the reader answers
// "kilu-pdf-ready" (its first page drawn); beside it, the same reader page opened on its own,
// handed the same bytes by itself, so the difference is the frame and the hand-over. The page
// times each run itself (performance.now); medians of several runs and the ratio are printed.
//
// usage: node bench/pdf.mjs [program built with KILU_ALLOW_AUTOMATION=ON and KILU_WEB_TEST_ROUTES=ON] [runs]

import assert from 'node:assert/strict';
import { resolve } from 'node:path';

const program = resolve(process.argv[2] ?? 'build-bench-save/kilu-clients-desktop');
const runs = Math.max(5, Number(process.argv[3] ?? 7));

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { launch, startDisplay, userFolders } = await import('../tests/desktop-e2e/harness.mjs');

const PAGES = 40;
const TARGET_BYTES = 5 * 1_048_576;

// Made in the page, so that 5 MiB never crosses WebDriver: every page draws its own lines of
// Helvetica text, enough of them that the file reaches the target size.
const makePdf = `(pages, target) => {
  const perPage = Math.ceil(target / pages);
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'];
  const kids = [];
  for (let page = 0; page < pages; page += 1) {
    let content = 'BT /F1 6 Tf 20 780 Td 7 TL ';
    let line = 0;
    while (content.length < perPage) {
      content += '(Page ' + (page + 1) + ' line ' + line + ' of the made-up report for the reader benchmark) Tj T* ';
      line += 1;
      if (line % 105 === 0) content += 'ET BT /F1 6 Tf 20 780 Td 7 TL ';
    }
    content += 'ET';
    objects.push('<< /Length ' + content.length + ' >>\\nstream\\n' + content + '\\nendstream');
    const contentRef = objects.length;
    objects.push('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ' + contentRef + ' 0 R >>');
    kids.push(objects.length + ' 0 R');
  }
  objects[1] = '<< /Type /Pages /Kids [' + kids.join(' ') + '] /Count ' + pages + ' >>';
  let body = '%PDF-1.4\\n';
  const offsets = [];
  objects.forEach((object, index) => {
    offsets.push(body.length);
    body += (index + 1) + ' 0 obj\\n' + object + '\\nendobj\\n';
  });
  const xref = body.length;
  body += 'xref\\n0 ' + (objects.length + 1) + '\\n0000000000 65535 f \\n';
  for (const offset of offsets) body += String(offset).padStart(10, '0') + ' 00000 n \\n';
  body += 'trailer\\n<< /Size ' + (objects.length + 1) + ' /Root 1 0 R >>\\nstartxref\\n' + xref + '\\n%%EOF\\n';
  return Uint8Array.from(body, (character) => character.charCodeAt(0));
}`;

// Posts the PDF to `target` (a window) and answers the milliseconds until "kilu-pdf-ready".
const timeReader = `(target, listener, done) => {
  const bytes = (${makePdf})(${PAGES}, ${TARGET_BYTES});
  // The buffer is moved to the reader, so its length is taken first.
  const size = bytes.byteLength;
  const nonce = crypto.randomUUID();
  const started = { at: 0 };
  const heard = (event) => {
    const data = event.data;
    // On its own the page hears its own hand-over too; only the reader's answers count.
    if (!data || data.nonce !== nonce || (data.type !== 'kilu-pdf-ready' && data.type !== 'kilu-pdf-error')) return;
    listener.removeEventListener('message', heard);
    if (data.type === 'kilu-pdf-ready') done({ ms: performance.now() - started.at, size });
    else done({ error: data.type + ' ' + (data.phase ?? '') });
  };
  listener.addEventListener('message', heard);
  started.at = performance.now();
  // The framed reader is sandboxed with an opaque origin, which only "*" addresses.
  target.postMessage({ type: 'kilu-private-pdf', nonce, name: 'Bench.pdf', bytes: bytes.buffer }, '*', [bytes.buffer]);
}`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const screen = await startDisplay();
const folders = userFolders();
const app = await launch({ display: screen.display, folders });
try {
  const framed = [];
  const alone = [];
  let size = 0;
  for (let run = 0; run < runs; run += 1) {
    // The reader framed by the application's page, freshly loaded for each run.
    await app.execute(`window.location.assign('/__test/pdf-reader'); return true;`);
    await app.element(`//button[normalize-space()='Send PDF' and not(@disabled)]`, { timeout: 30000 });
    const inFrame = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const frame = document.querySelector('iframe[title="PDF: Probe.pdf"]');
       (${timeReader})(frame.contentWindow, window, done);`,
    );
    assert.ok(inFrame.ms !== undefined, inFrame.error);
    framed.push(inFrame.ms);
    size = inFrame.size;

    // The same reader page on its own, handed the bytes by itself.
    await app.execute(`window.location.assign('/pdf-reader/index.html'); return true;`);
    await app.waitFor(
      `return location.pathname === '/pdf-reader/index.html' && document.readyState === 'complete'`,
      { timeout: 30000 },
    );
    const onItsOwn = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       (${timeReader})(window, window, done);`,
    );
    assert.ok(onItsOwn.ms !== undefined, onItsOwn.error);
    alone.push(onItsOwn.ms);
  }
  const inFrame = median(framed);
  const baseline = median(alone);
  console.log(`PDF of ${PAGES} pages, ${(size / 1_048_576).toFixed(2)} MiB, medians of ${runs} runs`);
  console.log(`  framed by the application, post to first page drawn: ${inFrame.toFixed(0)} ms`);
  console.log(`  the reader page on its own, same bytes:               ${baseline.toFixed(0)} ms`);
  console.log(`  ratio framed / on its own: ${(inFrame / baseline).toFixed(2)}×`);
} finally {
  await app.close();
  folders.remove();
  screen.stop();
}

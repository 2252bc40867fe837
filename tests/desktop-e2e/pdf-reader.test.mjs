// The protected PDF reader inside the real program: its files come from the program's own
// scheme with a policy that lets the application's page frame them, its module worker starts
// from that scheme, and a PDF handed over through the test route that frames it opens.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { textPdf } from "../support/pdf.mjs";
import { launch, startDisplay, userFolders } from "./harness.mjs";

const readerPolicy =
  "default-src 'none'; script-src 'self'; style-src 'self'; worker-src 'self'; connect-src 'self'; font-src 'self'; " +
  "img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'self'";

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

describe("the PDF reader in the program", () => {
  let folders;
  let app;
  before(async () => {
    folders = userFolders();
    app = await launch({ display: screen.display, folders });
  });
  after(async () => {
    await app?.close();
    folders?.remove();
  });

  test("the reader's files carry the reader's policy; the host page and its fallbacks keep the app's", async () => {
    const answers = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const paths = ['/pdf-reader/index.html', '/pdf-reader/vendor/pdf.worker.js',
         '/pdf-reader/vendor/cmaps/UniJIS-UTF16-H.bcmap', '/pdf-reader/vendor/standard_fonts/FoxitSerif.pfb',
         '/pdf-reader/no-such-screen', '/index.html'];
       Promise.all(paths.map((path) => fetch(path, { cache: 'no-store' }).then((response) => ({
         path, status: response.status, type: response.headers.get('Content-Type'),
         policy: response.headers.get('Content-Security-Policy') }))))
         .then(done, (error) => done(String(error)));`,
    );
    const byPath = Object.fromEntries(
      answers.map((answer) => [answer.path, answer]),
    );
    assert.equal(byPath["/pdf-reader/index.html"].policy, readerPolicy);
    assert.equal(byPath["/pdf-reader/index.html"].type, "text/html");
    assert.equal(
      byPath["/pdf-reader/vendor/pdf.worker.js"].policy,
      readerPolicy,
    );
    assert.equal(
      byPath["/pdf-reader/vendor/pdf.worker.js"].type,
      "text/javascript",
    );
    assert.equal(
      byPath["/pdf-reader/vendor/cmaps/UniJIS-UTF16-H.bcmap"].status,
      200,
    );
    assert.equal(
      byPath["/pdf-reader/vendor/standard_fonts/FoxitSerif.pfb"].type,
      "application/x-font-type1",
    );
    // A path without a file gets the host page, and with it the app's policy that no one may frame.
    assert.match(
      byPath["/pdf-reader/no-such-screen"].policy,
      /frame-ancestors 'none'$/,
    );
    assert.match(byPath["/index.html"].policy, /frame-ancestors 'none'$/);
  });

  test("a module worker starts from the program scheme", async () => {
    const answer = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const worker = new Worker('/pdf-reader/vendor/pdf.worker.js', { type: 'module', name: 'kilu-clients-pdf', credentials: 'omit' });
       const timer = setTimeout(() => done('no answer'), 20000);
       worker.addEventListener('error', () => { clearTimeout(timer); done('error'); });
       worker.addEventListener('message', (event) => {
         clearTimeout(timer);
         worker.terminate();
         done(event.data && event.data.action === 'ready' ? 'ready' : 'other');
       });`,
    );
    assert.equal(answer, "ready");
  });

  test("the application page frames the reader, hands it a PDF and hears it is ready", async () => {
    await app.execute(
      `window.location.assign('/__test/pdf-reader'); return true;`,
    );
    await app.element(
      `//button[not(@disabled)][normalize-space()='Send PDF']`,
      { timeout: 20000 },
    );
    await app.execute(
      `document.querySelector('textarea').value = arguments[0]; return true;`,
      [textPdf({ text: "Hello from the desktop reader" }).toString("base64")],
    );
    await app.clickButton("Send PDF");
    const answer = await app.waitFor(
      `const text = document.querySelector('output[aria-label="Reader answer"]').textContent;
       return text === '' ? null : text;`,
      { timeout: 30000 },
    );
    assert.equal(answer, "kilu-pdf-ready");
    const reader = await app.execute(
      `const page = document.querySelector('iframe').contentDocument;
       return { indicator: page.getElementById('pdf-page').textContent, title: page.title,
         canvas: page.getElementById('pdf-canvas').getAttribute('aria-label') };`,
    );
    assert.deepEqual(reader, {
      indicator: "Page 1 of 1",
      title: "Probe.pdf",
      canvas: "PDF page 1 of 1",
    });
    const text = await app.waitFor(
      `const page = document.querySelector('iframe').contentDocument;
       return page.getElementById('pdf-text').hidden ? null : page.getElementById('pdf-text-body').textContent;`,
      { timeout: 20000 },
    );
    assert.match(text, /Hello from the desktop reader/);
  });
});

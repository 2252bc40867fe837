// The protected PDF reader inside the real program: its files come from the program's own
// scheme with a policy that lets the application's page frame them, its worker starts from that
// scheme, and a PDF handed over through the test route that frames it opens. On the document
// screen, script in the reader's sandboxed frame reaches neither the page, its storage nor the
// desktop bridge, while the PDF renders.

import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startDevService } from "../support/devservice.mjs";
import { peakMemoryMiB, resetPeakMemory } from "../support/memory.mjs";
import {
  READER_REACH,
  REACHES_NOTHING,
  lineSegmentsPdf,
  nestedFormsPdf,
  textPdf,
} from "../support/pdf.mjs";
import { launch, startDisplay, userFolders } from "./harness.mjs";

const readerPolicy =
  "default-src 'none'; script-src 'self' kilu://localhost; style-src 'self' kilu://localhost; worker-src 'self' blob:; " +
  "connect-src 'self' kilu://localhost; font-src 'self' kilu://localhost; img-src 'self' data: blob:; base-uri 'none'; " +
  "form-action 'none'; frame-ancestors 'self'";

/**
 * Opens the test route's reader frame afresh in `app`, hands it `bytes` and answers its reply;
 * `beforeSend` runs just before the hand-over.
 */
async function handOver(app, bytes, beforeSend = () => {}) {
  await app.execute(
    `window.location.assign('/__test/pdf-reader'); return true;`,
  );
  await app.element(
    `//button[not(@disabled)][normalize-space()='Send PDF']`,
    { timeout: 20000 },
  );
  await app.execute(
    `document.querySelector('textarea').value = arguments[0]; return true;`,
    [bytes.toString("base64")],
  );
  beforeSend();
  await app.clickButton("Send PDF");
  return app.waitFor(
    `const text = document.querySelector('output[aria-label="Reader answer"]').textContent;
     return text === '' ? null : text;`,
    { timeout: 60000 },
  );
}

/** Runs `work` inside the reader's frame of the page `app` shows. */
async function inReader(app, work) {
  const frame = await app.command("POST", "/element", {
    using: "xpath",
    value: "//iframe",
  });
  await app.command("POST", "/frame", { id: frame });
  try {
    return await work();
  } finally {
    await app.command("POST", "/frame/parent", {});
  }
}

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
    const answer = await handOver(
      app,
      textPdf({ text: "Hello from the desktop reader" }),
    );
    assert.equal(answer, "kilu-pdf-ready");
    // Into the reader's own frame: its sandbox keeps the page from reaching into it.
    await inReader(app, async () => {
      const reader = await app.execute(
        `return { indicator: document.getElementById('pdf-page').textContent, title: document.title,
           canvas: document.getElementById('pdf-canvas').getAttribute('aria-label') };`,
      );
      assert.deepEqual(reader, {
        indicator: "Page 1 of 1",
        title: "Probe.pdf",
        canvas: "PDF page 1 of 1",
      });
      const text = await app.waitFor(
        `return document.getElementById('pdf-text').hidden ? null : document.getElementById('pdf-text-body').textContent;`,
        { timeout: 20000 },
      );
      assert.match(text, /Hello from the desktop reader/);
    });
  });
});

describe("hostile PDFs in the program", () => {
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

  test("a page that asks for millions of drawing steps fails with the page failure, and the web process stays small", async () => {
    const hostile = [
      ["a million strokes", lineSegmentsPdf({ segments: 1_000_000 })],
      ["forms drawn inside forms", nestedFormsPdf({ depth: 6, fanOut: 8 })],
    ];
    for (const [name, bytes] of hostile) {
      const answer = await handOver(app, bytes, resetPeakMemory);
      const peak = peakMemoryMiB();
      assert.equal(answer, "kilu-pdf-error", name);
      assert.equal(
        await inReader(app, () =>
          app.execute(`return document.getElementById('pdf-status').textContent;`),
        ),
        "This page could not be opened. Use Try PDF again or download the original.",
        name,
      );
      // Drawn in full, the first took this program's processes past 2 GiB.
      assert.ok(peak < 1500, `${name}: the program peaked at ${peak.toFixed(0)} MiB`);
    }
    // The same web process, never restarted, opens the next PDF.
    assert.equal(await handOver(app, textPdf()), "kilu-pdf-ready");
  });
});

describe("the reader frame on the document screen", () => {
  const HARBOR = "a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46";
  const SIZING = "document-2041-furnace-sizing-report";
  let service;
  let folders;
  let app;
  before(async () => {
    service = await startDevService();
    folders = userFolders();
    app = await launch({ display: screen.display, folders });
  });
  after(async () => {
    await app?.close();
    folders?.remove();
    service?.stop();
  });

  test("script in the reader reaches neither the page, its storage nor the bridge, and the PDF renders", async () => {
    const address = "dana.whitfield@example.com";
    await app.fill("Email or mobile number", address);
    service.clearCodes();
    await app.clickButton("Send me a code");
    await app.fill("Code", await service.codeFor(address));
    await app.clickButton("Sign in");
    await app.waitFor(`return location.pathname === '/home'`, {
      timeout: 15000,
    });
    const session = await app.invoke("client_store_read", {
      key: "kilu.client.session",
    });
    assert.equal(session.ok, true);
    assert.match(String(session.value), /kilu_client_/);

    await app.execute(
      `history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;`,
      [`/b/${HARBOR}/document/${SIZING}`],
    );
    const framed = `//iframe[@title='PDF: Furnace sizing report.pdf']`;
    await app.element(framed, { timeout: 15000 });
    const frame = await app.command("POST", "/element", {
      using: "xpath",
      value: framed,
    });
    await app.command("POST", "/frame", { id: frame });
    try {
      await app.waitFor(
        `return document.getElementById('pdf-page')?.textContent === 'Page 1 of 3'`,
        { timeout: 30000 },
      );
      assert.deepEqual(
        await app.execute(`return (${READER_REACH})();`),
        REACHES_NOTHING,
      );
      // The bridge, through the page's shim and straight at its scheme: neither reads the store.
      const bridge = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         const answer = (promise) => promise.then((value) => ({ answered: String(value) }), () => 'refused');
         const viaShim = () => {
           try {
             return answer(window.parent.__KILU_SHELL__.invoke('client_store_read', { key: 'kilu.client.session' }));
           } catch {
             return Promise.resolve('refused');
           }
         };
         const direct = answer(fetch('kilu-ipc://localhost/client_store_read', {
           method: 'POST', body: JSON.stringify({ key: 'kilu.client.session' }), cache: 'no-store',
         }).then((response) => response.ok ? response.text() : Promise.reject(new Error(String(response.status)))));
         Promise.all([viaShim(), direct, Promise.resolve(typeof window.__KILU_SHELL__)])
           .then(([shim, scheme, own]) => done({ shim, scheme, own }));`,
      );
      assert.deepEqual(bridge, {
        shim: "refused",
        scheme: "refused",
        own: "undefined",
      });
      await app.clickButton("Next PDF page");
      await app.waitFor(
        `return document.getElementById('pdf-page')?.textContent === 'Page 2 of 3'`,
        { timeout: 30000 },
      );
    } finally {
      await app.command("POST", "/frame/parent", {});
    }
    // The store still holds the session the page signed in with.
    assert.deepEqual(
      await app.invoke("client_store_read", { key: "kilu.client.session" }),
      session,
    );
  });
});

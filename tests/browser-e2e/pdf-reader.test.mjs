// The protected PDF reader page in Chromium, framed by the test route that hands it a PDF the
// way the document screen does: a small PDF opens, a PDF of too many pages and a PDF behind a
// password are refused in the document-open phase; a small hostile PDF that asks for millions of
// drawing steps fails with the page failure, its memory bounded. On the document screen, script in the
// reader's frame reaches neither the application's page nor any storage, while the PDF renders.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
import {
  assertAccessible,
  shot,
  signInWithCode,
  webAppForTests,
} from "../support/web-app.mjs";

const app = webAppForTests();

const hasQpdf = (() => {
  try {
    execFileSync("sh", ["-c", "command -v qpdf"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

/** Opens the probe, hands the reader `bytes` and answers the reader's reply and its frame. */
async function handOver(page, bytes) {
  await page.goto(app.at("/__test/pdf-reader"));
  const send = page.getByRole("button", { name: "Send PDF" });
  await send.waitFor();
  await page.waitForFunction(
    () => !document.querySelector('button[type="button"]')?.disabled,
  );
  await page
    .getByLabel("PDF as base64")
    .fill(Buffer.from(bytes).toString("base64"));
  await send.click();
  const answer = page.getByLabel("Reader answer");
  await page.waitForFunction(
    () =>
      document.querySelector('output[aria-label="Reader answer"]')
        ?.textContent !== "",
    null,
    {
      timeout: 30000,
    },
  );
  return {
    answer: await answer.textContent(),
    reader: page.frameLocator('iframe[title="PDF: Probe.pdf"]'),
  };
}

/** Collects the policy refusals the page and its frame report on the console. */
function watchPolicy(page) {
  const refusals = [];
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text()))
      refusals.push(message.text());
  });
  return refusals;
}

describe("the PDF reader page", () => {
  test("opens a one-page PDF handed over by its framing window and shows its text", async () => {
    const { page, errors, close } = await app.newPage();
    const refusals = watchPolicy(page);
    try {
      const { answer, reader } = await handOver(
        page,
        textPdf({ text: "Hello from the protected reader" }),
      );
      assert.equal(answer, "kilu-pdf-ready");
      await reader.getByText("Page 1 of 1").waitFor();
      await reader.getByRole("img", { name: "PDF page 1 of 1" }).waitFor();
      assert.equal(
        await reader
          .getByRole("button", { name: "Previous PDF page" })
          .isDisabled(),
        true,
      );
      assert.equal(
        await reader
          .getByRole("button", { name: "Next PDF page" })
          .isDisabled(),
        true,
      );
      assert.equal(
        await reader.getByRole("button", { name: "Rotate" }).isEnabled(),
        true,
      );
      await reader.getByText("Text on this page").click();
      await reader.getByText("Hello from the protected reader").waitFor();

      await reader.getByRole("button", { name: "Zoom in PDF" }).click();
      await reader.getByText("125%").waitFor();
      await reader.getByRole("button", { name: "Rotate" }).click();
      await reader.getByText("Page 1 of 1").waitFor();
      assert.equal(await reader.locator("#pdf-status").textContent(), "");

      const title = await page
        .frame({ url: /\/pdf-reader\/index\.html$/ })
        ?.title();
      assert.equal(title, "Probe.pdf");
      // Before the accessibility check, whose own script in the frame sets inline styles.
      assert.deepEqual(refusals, []);
      await assertAccessible(page, "pdf reader");
      await shot(page, "pdf-reader");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test("refuses a PDF of 10001 pages in the document-open phase", async () => {
    const { page, errors, close } = await app.newPage();
    try {
      const { answer, reader } = await handOver(
        page,
        textPdf({ pages: 10_001 }),
      );
      assert.equal(answer, "kilu-pdf-error document-open");
      await reader
        .getByText(
          "This PDF could not be opened. It may need a password or a separate PDF app.",
        )
        .waitFor();
      assert.equal(
        await reader.getByRole("button", { name: "Rotate" }).isDisabled(),
        true,
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test("a page that asks for millions of drawing steps fails with the page failure, in bounded memory", async () => {
    // Each file is a few dozen kilobytes at most; drawn in full, each took gigabytes.
    const hostile = [
      ["a million strokes", lineSegmentsPdf({ segments: 1_000_000 })],
      ["forms drawn inside forms", nestedFormsPdf({ depth: 6, fanOut: 8 })],
      [
        "one path of a million segments",
        lineSegmentsPdf({ segments: 1_000_000, shape: "path" }),
      ],
    ];
    const { page, errors, close } = await app.newPage();
    try {
      for (const [name, bytes] of hostile) {
        assert.ok(bytes.length < 64 * 1024, `${name} is a small file`);
        resetPeakMemory();
        const { answer, reader } = await handOver(page, bytes);
        assert.equal(answer, "kilu-pdf-error", name);
        await reader
          .getByText(
            "This page could not be opened. Use Try PDF again or download the original.",
          )
          .waitFor();
        const peak = peakMemoryMiB();
        assert.ok(peak < 900, `${name}: the browser peaked at ${peak.toFixed(0)} MiB`);
      }
      // The browser is still well: the next PDF opens in a fresh reader.
      const { answer } = await handOver(page, textPdf());
      assert.equal(answer, "kilu-pdf-ready");
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test(
    "refuses a password-protected PDF in the document-open phase",
    { skip: hasQpdf ? false : "qpdf is not installed" },
    async () => {
      const folder = mkdtempSync(join(tmpdir(), "kilu-pdf-"));
      const { page, close } = await app.newPage();
      try {
        writeFileSync(join(folder, "plain.pdf"), textPdf());
        execFileSync("qpdf", [
          "--encrypt",
          "secret",
          "owner-secret",
          "256",
          "--",
          join(folder, "plain.pdf"),
          join(folder, "locked.pdf"),
        ]);
        const { answer } = await handOver(
          page,
          readFileSync(join(folder, "locked.pdf")),
        );
        assert.equal(answer, "kilu-pdf-error document-open");
      } finally {
        await close();
        rmSync(folder, { recursive: true, force: true });
      }
    },
  );
});

describe("the reader frame of a shared PDF", () => {
  const HARBOR = "a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46";
  const SIZING = "document-2041-furnace-sizing-report";
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test("script in the reader reaches neither the application's page nor any storage, and the PDF still renders", async () => {
    const { page, errors, close } = await app.newPage();
    const refusals = watchPolicy(page);
    try {
      await page.goto(app.at("/?desktopPreview=1"));
      await signInWithCode(page, service, "dana.whitfield@example.com", {
        landing: app.at("/home"),
      });
      await page.goto(app.at(`/b/${HARBOR}/document/${SIZING}`));
      const reader = page.frameLocator(
        'iframe[title="PDF: Furnace sizing report.pdf"]',
      );
      await reader.getByText("Page 1 of 3").waitFor({ timeout: 30_000 });
      await reader.getByRole("img", { name: "PDF page 1 of 3" }).waitFor();

      const frame = page.frame({ url: /\/pdf-reader\/index\.html$/ });
      assert.ok(frame, "the reader frame is there");
      assert.deepEqual(
        await frame.evaluate(`(${READER_REACH})()`),
        REACHES_NOTHING,
      );
      // The page keeps its session to itself.
      const stored = await page.evaluate(() =>
        Object.keys(window.localStorage),
      );
      assert.ok(stored.length > 0, "the signed-in page keeps its session");

      await reader.getByRole("button", { name: "Next PDF page" }).click();
      await reader.getByText("Page 2 of 3").waitFor();
      await reader.getByText("Text on this page").click();
      await reader.getByText(/Heat loss/).first().waitFor();
      assert.deepEqual(errors, []);
      assert.deepEqual(refusals, []);
    } finally {
      await close();
    }
  });
});

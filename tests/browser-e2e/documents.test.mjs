// Shared documents in Debian's Chromium, driven by playwright-core, signed in as the sample
// client Dana against the development service: the document screen in both layouts, an image
// original previewed, a type only saved, and "Download original" as a browser download.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const PHOTO = 'document-2042-thermostat-wiring-photo';
const READINGS = 'document-2043-airflow-readings';
const SIZING = 'document-2041-furnace-sizing-report';
const document = (id) => app.at(`/b/${HARBOR}/document/${id}`);

async function signedIn(service, desktop, viewport) {
  const opened = await app.newPage(viewport);
  await opened.page.goto(app.at(`/?desktopPreview=${desktop ? 1 : 0}`));
  await signInWithCode(opened.page, service, DANA, { landing: app.at('/home') });
  return opened;
}

describe('shared documents against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  for (const desktop of [true, false]) {
    const layout = desktop ? 'desktop' : 'compact';
    test(`${layout} layout: from Files to an image original, previewed and downloaded`, async () => {
      const { page, errors, close } = await signedIn(
        service,
        desktop,
        desktop ? undefined : { width: 390, height: 844 },
      );
      try {
        await page.goto(app.at(`/b/${HARBOR}?s=document`));
        await page.getByRole('link', { name: /Thermostat wiring/ }).first().click();
        await page.waitForURL(document(PHOTO));
        await page.getByRole('heading', { name: 'Original file' }).waitFor();
        const picture = page.getByRole('region', { name: 'Shared with you' }).getByRole('img');
        await picture.waitFor();
        assert.match(await picture.getAttribute('src'), /^blob:/);
        assert.equal(await picture.evaluate((image) => image.complete && image.naturalWidth > 0), true);
        await assertAccessible(page, `document with an image original, ${layout} layout`);
        await shot(page, 'document-image');

        const downloading = page.waitForEvent('download');
        await page.getByRole('button', { name: 'Download original' }).click();
        const download = await downloading;
        const saved = await readFile(await download.path());
        assert.deepEqual([...saved.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
        await page.getByRole('status').filter({ hasText: /^Download started for Thermostat wiring/ }).waitFor();
        await assertAccessible(page, `document after a download, ${layout} layout`);
        await shot(page, 'document-downloaded', { fullPage: true });
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('an original the viewer cannot show is offered only to save', async () => {
    const { page, errors, close } = await signedIn(service, true);
    try {
      await page.goto(document(READINGS));
      await page.getByText('Save to open in a document viewer.').waitFor();
      await page.getByRole('button', { name: 'Download original' }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  for (const desktop of [true, false]) {
    const layout = desktop ? 'desktop' : 'compact';
    test(`${layout} layout: a PDF original read in the reader frame, page by page`, async () => {
      const { page, errors, close } = await signedIn(
        service,
        desktop,
        desktop ? undefined : { width: 390, height: 844 },
      );
      try {
        await page.goto(document(SIZING));
        const reader = page.frameLocator('iframe[title="PDF: Furnace sizing report.pdf"]');
        await reader.getByText('Page 1 of 3').waitFor({ timeout: 30_000 });
        await reader.getByRole('button', { name: 'Next PDF page' }).click();
        await reader.getByText('Page 2 of 3').waitFor();
        await reader.getByText('Text on this page').click();
        await reader.getByText(/Heat loss/).first().waitFor();
        await assertAccessible(page, `document with a PDF original, ${layout} layout`);
        await shot(page, 'document-pdf');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

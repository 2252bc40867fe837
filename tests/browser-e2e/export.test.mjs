// "Download my data" in Debian's Chromium, driven by playwright-core, signed in as the sample
// client Dana against the development service: the browser download of the JSON export, and the
// result line the page shows.

import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';

describe('exports in the browser', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test('Download my data saves the JSON export as a browser download', async () => {
    const { page, errors, close } = await app.newPage();
    try {
      await page.goto(app.at('/'));
      await signInWithCode(page, service, DANA, { landing: app.at('/home') });
      await page.goto(app.at('/__test/export'));
      const downloading = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Download my data', exact: true }).click();
      const download = await downloading;
      const today = new Date().toISOString().slice(0, 10);
      assert.equal(download.suggestedFilename(), `kilu-my-data-${today}.json`);
      const saved = JSON.parse(await readFile(await download.path(), 'utf8'));
      assert.equal(saved.format, 'kilu-client-export-v1');
      assert.equal(saved.you.email, DANA);
      assert.ok(saved.businesses.length > 0, 'Dana is connected to the sample businesses');

      const result = page.locator('output[aria-label="Export result"]');
      await page.waitForFunction(() => document.querySelector('output[aria-label="Export result"]').textContent !== '');
      assert.match(
        await result.textContent(),
        new RegExp(`^Download started for kilu-my-data-${today}\\.json: \\d+ business(es)? included[.;]`),
      );
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

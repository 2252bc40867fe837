// "Download my data" in Debian's Chromium, driven by playwright-core, signed in as the sample
// client Dana against the development service: the browser download of the JSON export, and the
// result line the page shows; the ZIP of records and originals checked by unzip against the
// bytes the service serves; and a project's records archive named by its audience.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const NORTHFIELD = 'b5d2f8e3-6c95-4a7b-8e31-8f2a4c6d9b57';

/** The session token the signed-in page holds, to fetch what the service serves it. */
const sessionOf = (page) =>
  page.evaluate(() => {
    for (const storage of [localStorage, sessionStorage]) {
      for (let i = 0; i < storage.length; i += 1) {
        const value = storage.getItem(storage.key(i)) ?? '';
        const found = /kilu_client_[A-Za-z0-9_-]+/.exec(value);
        if (found) return found[0];
      }
    }
    return '';
  });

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

  test('Download records and original files saves a ZIP whose manifest matches the served bytes', async () => {
    const { page, errors, close } = await app.newPage();
    const folder = await mkdtemp(join(tmpdir(), 'kilu-export-'));
    try {
      await page.goto(app.at('/'));
      await signInWithCode(page, service, DANA, { landing: app.at('/home') });
      const session = await sessionOf(page);
      assert.notEqual(session, '');
      await page.goto(app.at('/__test/export'));
      const downloading = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Download records and original files' }).click();
      const download = await downloading;
      const today = new Date().toISOString().slice(0, 10);
      assert.equal(download.suggestedFilename(), `kilu-my-data-${today}.zip`);
      const file = join(folder, 'export.zip');
      await download.saveAs(file);
      assert.match(execFileSync('unzip', ['-t', file], { encoding: 'utf8' }), /No errors detected/);
      const entries = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
      assert.deepEqual(entries.slice(-3), ['records.json', 'originals-manifest.json', 'README.txt']);

      const manifest = JSON.parse(execFileSync('unzip', ['-p', file, 'originals-manifest.json'], { encoding: 'utf8' }));
      assert.equal(manifest.format, 'kilu-client-originals-v1');
      assert.ok(manifest.files.length >= 3, 'the sample originals are in the archive');
      for (const entry of manifest.files) {
        const inside = execFileSync('unzip', ['-p', file, entry.path]);
        // A form shared for reading is exported with the document it shows, under its ask's id.
        const source = entry.sourceId.startsWith('ask-')
          ? `assignments/${entry.sourceId}/form`
          : `documents/${entry.sourceId}`;
        const served = await fetch(`${service.url}/client/t/${entry.tenantId}/${source}/original`, {
          headers: { 'X-Kilu-Client-Session': session, Origin: new URL(app.at('/')).origin },
        });
        const bytes = Buffer.from(await served.arrayBuffer());
        assert.equal(inside.length, entry.byteLength, entry.name);
        assert.ok(inside.equals(bytes), `${entry.name} is the served original`);
        assert.equal(createHash('sha256').update(bytes).digest('hex'), entry.sha256, entry.name);
      }
      assert.ok(manifest.unavailable.length > 0, 'an original the business did not make available is named');
      assert.deepEqual(errors, []);
    } finally {
      await rm(folder, { recursive: true, force: true });
      await close();
    }
  });

  for (const [audience, name] of [
    ['', 'Home-records.zip'],
    ['builder', 'Project-records.zip'],
  ]) {
    test(`a project's records archive is saved as ${name}`, async () => {
      const { page, errors, close } = await app.newPage();
      try {
        await page.goto(app.at('/'));
        await signInWithCode(page, service, DANA, { landing: app.at('/home') });
        await page.goto(app.at(`/__test/export?tenant=${NORTHFIELD}&work=work-nb-kitchen&audience=${audience}`));
        const downloading = page.waitForEvent('download');
        await page.getByRole('button', { name: 'Download records archive' }).click();
        const download = await downloading;
        assert.equal(download.suggestedFilename(), name);
        const bytes = await readFile(await download.path());
        assert.deepEqual([...bytes.subarray(0, 4)], [0x50, 0x4b, 0x03, 0x04]);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

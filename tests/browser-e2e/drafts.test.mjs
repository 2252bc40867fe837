// Protected drafts in Debian's Chromium, driven by playwright-core, signed in as the sample
// client Dana against the development service: what IndexedDB holds of a draft, the draft after
// a reload, and nothing of it after sign-out.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

// Harbor & Pine allows local drafts (web/core/preview/sample-world.ts).
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';
const DRAFTS_INDEX_KEY = 'kilu.client.protected-drafts.v1';

async function openProbe(page) {
  await page.goto(app.at(`/__test/drafts?tenant=${HARBOR}`));
  await page.getByText(`Business ${HARBOR}`, { exact: true }).waitFor();
}

// Presses a probe button and answers the report it leads to.
async function probe(page, button, fields = {}) {
  for (const [label, value] of Object.entries(fields)) await page.getByLabel(label, { exact: true }).fill(value);
  const report = page.locator('output[aria-label="Drafts report"]');
  await report.evaluate((output) => {
    output.textContent = '';
  });
  await page.getByRole('button', { name: button, exact: true }).click();
  await page.waitForFunction(() => document.querySelector('output[aria-label="Drafts report"]').textContent !== '');
  return report.textContent();
}

/**
 * Every key and value of every object store of every IndexedDB database of the page, with the
 * strings and the bytes found inside the values (ArrayBuffers and typed arrays as byte lists).
 */
const everything = (page) =>
  page.evaluate(async () => {
    const request = (req) =>
      new Promise((done, fail) => {
        req.onsuccess = () => done(req.result);
        req.onerror = () => fail(req.error);
      });
    const found = { keys: [], strings: [], bytes: [] };
    const walk = (value, seen) => {
      if (typeof value === 'string') found.strings.push(value);
      else if (value instanceof ArrayBuffer) found.bytes.push([...new Uint8Array(value)]);
      else if (ArrayBuffer.isView(value)) {
        found.bytes.push([...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)]);
      } else if (typeof value === 'object' && value !== null && !seen.has(value)) {
        seen.add(value);
        for (const inner of Object.values(value)) walk(inner, seen);
        if (value instanceof Map || value instanceof Set) for (const inner of value) walk(inner, seen);
      }
    };
    for (const { name } of await indexedDB.databases()) {
      const db = await request(indexedDB.open(name));
      for (const store of db.objectStoreNames) {
        const objects = db.transaction(store, 'readonly').objectStore(store);
        const keys = await request(objects.getAllKeys());
        const values = await request(objects.getAll());
        found.keys.push(...keys.map((key) => `${name}/${store}/${String(key)}`));
        for (const value of values) walk(value, new Set());
      }
      db.close();
    }
    return found;
  });

const containsBytes = (haystack, needle) => Buffer.from(haystack).includes(needle);

describe('protected drafts in the browser', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test('IndexedDB holds no plaintext, the draft survives a reload and is gone after sign-out', async () => {
    const { page, errors, close } = await app.newPage();
    const text = `Gate code 4471, café ✓ ${Date.now()}`;
    try {
      // The desktop layout, whose account menu holds sign-out.
      await page.goto(app.at('/?desktopPreview=1'));
      await signInWithCode(page, service, DANA, { landing: app.at('/home') });
      await openProbe(page);
      const saved = await probe(page, 'Save draft', { Record: 'furnace-notes', 'Draft text': text });
      assert.match(saved, /^saved: kilu\.client\.draft\.[0-9a-f]{64}$/);
      const key = saved.slice('saved: '.length);

      const stored = await everything(page);
      assert.ok(stored.keys.some((entry) => entry.endsWith(`/${key}`)), `no entry ${key} in ${stored.keys}`);
      assert.ok(stored.keys.some((entry) => entry.endsWith(`/${DRAFTS_INDEX_KEY}`)));
      assert.ok(stored.bytes.length > 0, 'the draft is kept as sealed bytes');
      for (const needle of [text, 'Gate code 4471']) {
        const utf8 = Buffer.from(needle, 'utf8');
        const utf16 = Buffer.from(needle, 'utf16le');
        assert.equal(stored.strings.some((value) => value.includes(needle)), false, `"${needle}" as a string`);
        for (const bytes of stored.bytes) {
          assert.equal(containsBytes(bytes, utf8), false, `"${needle}" as UTF-8`);
          assert.equal(containsBytes(bytes, utf16), false, `"${needle}" as UTF-16`);
        }
      }
      const local = await page.evaluate(() => Object.values(localStorage).join('\n') + Object.values(sessionStorage).join('\n'));
      assert.equal(local.includes('Gate code 4471'), false, 'nothing of it in web storage');

      await page.reload();
      await page.getByText(`Business ${HARBOR}`, { exact: true }).waitFor();
      assert.equal(await probe(page, 'Load draft', { Record: 'furnace-notes' }), `loaded: ${JSON.stringify(text)}`);

      await page.goto(app.at('/home'));
      await page.getByRole('button', { name: 'Your account' }).first().click();
      await page.getByRole('menuitem', { name: 'Sign out' }).click();
      await page.getByLabel('Email or mobile number').waitFor();
      // Sign-out clears the drafts before it removes the stored session.
      await page.waitForFunction(() => window.localStorage.getItem('kilu.client.session') === null);
      const left = await everything(page);
      assert.deepEqual(
        left.keys.filter((entry) => entry.includes('kilu.client.draft.') || entry.includes(DRAFTS_INDEX_KEY)),
        [],
      );

      // Signed in again, the draft does not come back.
      await signInWithCode(page, service, DANA, { landing: app.at('/home') });
      await openProbe(page);
      assert.equal(await probe(page, 'Load draft', { Record: 'furnace-notes' }), 'loaded: null');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

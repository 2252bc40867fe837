// What a business shares with a signed-in client, in Debian's Chromium against the local
// development service: a section's records on the business page, the learning guides and the
// guidance box.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot as layoutShot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

// Harbor & Pine Home Services, the sample business that shares every kind of record.
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';

// The whole page at the layout's own size.
const shot = (page, name) => layoutShot(page, name, { fullPage: true });

const app = webAppForTests();
let service;
before(async () => {
  service = await startDevService();
});
after(() => service?.stop());

const LAYOUTS = [
  { name: 'desktop', preview: '1', viewport: { width: 1440, height: 940 } },
  { name: 'compact', preview: '0', viewport: { width: 390, height: 844 } },
];

// A new tab in the layout, signed in as Dana with the code the development service prints.
async function signedInPage(layout) {
  const context = await app.browser.newContext({ viewport: layout.viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`http://localhost:${app.port}/?desktopPreview=${layout.preview}`);
  await signInWithCode(page, service, DANA, { landing: app.at('/home') });
  return { page, errors, close: () => context.close() };
}

const open = (page, path) => page.goto(`http://localhost:${app.port}${path}`);

// One signed-in tab per layout serves its cases: the service limits how often one address may
// ask for a sign-in code.
for (const layout of LAYOUTS) {
  describe(`what Harbor & Pine shares, ${layout.name} layout`, () => {
    let tab;
    before(async () => {
      tab = await signedInPage(layout);
    });
    after(() => tab?.close());

    test('learning: the guides, one guide, and back to all guides', async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}/learning`);
      const list = page.getByRole('region', { name: 'Learning guides' });
      for (const title of ['Caring for your new furnace', 'Changing the furnace filter', 'What to expect on install day']) {
        await list.getByRole('heading', { name: title }).waitFor();
      }
      await list.getByText('Maintenance · 3 min').waitFor();
      await assertAccessible(page, `learning, ${layout.name} layout`);
      await shot(page, `learning-${layout.name}`);

      await list.getByRole('button', { name: 'Read guide: Changing the furnace filter' }).click();
      const guide = page.getByRole('article', { name: 'Changing the furnace filter' });
      await guide.getByText('Maintenance · 3 min · Version 1').waitFor();
      await guide.getByText(/^Slide in the new 16 × 25 × 1 filter/).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('id'), 'guide-filter');
      assert.match(await page.title(), /^Changing the furnace filter/);
      await assertAccessible(page, `learning guide, ${layout.name} layout`);
      await shot(page, `learning-guide-${layout.name}`);

      await page.getByRole('button', { name: 'All guides' }).click();
      await list.getByRole('heading', { name: 'Caring for your new furnace' }).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('id'), null);
      assert.deepEqual(errors, []);
    });

    test('the Files section lists its records and a row opens its document', async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}?s=document`);
      const files = page.getByRole('list', { name: 'Files' });
      const rows = files.getByRole('link');
      await rows.first().waitFor();
      assert.ok((await rows.count()) > 0);
      await assertAccessible(page, `business page, Files, ${layout.name} layout`);
      await shot(page, `business-files-${layout.name}`);
      const href = await rows.first().getAttribute('href');
      assert.match(href, new RegExp(`^/b/${HARBOR}/document/`));
      await rows.first().click();
      await page.waitForURL(`http://localhost:${app.port}${href}`);
      assert.deepEqual(errors, []);
    });

    test("asking about what's shared answers with its sources", async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}`);
      await page.getByRole('button', { name: /^Ask about what’s shared/ }).click();
      await page.getByRole('textbox', { name: 'Your question' }).fill('How do I look after the furnace?');
      await page.getByRole('button', { name: 'Ask Kilu' }).click();
      const answer = page.getByRole('status').filter({ hasText: 'Sources:' });
      await answer.getByText(/^Sources: Caring for your new furnace · v3; /).waitFor();
      await assertAccessible(page, `guidance box, ${layout.name} layout`);
      await shot(page, `guidance-${layout.name}`);
      assert.deepEqual(errors, []);
    });
  });
}

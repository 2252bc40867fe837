// The requests a signed-in client sent to a business, in Debian's Chromium against the local
// development service, in both layouts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot as layoutShot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

// Harbor & Pine Home Services, the sample business that shares every kind of record.
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';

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

for (const layout of LAYOUTS) {
  describe(`Your requests, ${layout.name} layout`, () => {
    test('lists the requests sent, open ones first, and a job leads to Your jobs', async () => {
      const context = await app.browser.newContext({ viewport: layout.viewport });
      try {
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        await page.goto(`http://localhost:${app.port}/?desktopPreview=${layout.preview}`);
        await signInWithCode(page, service, DANA, { landing: app.at('/home') });

        await page.goto(`http://localhost:${app.port}/b/${HARBOR}/requests`);
        await page.getByRole('heading', { name: 'Your requests', level: 1 }).waitFor();
        await page.getByText('Sent to Harbor & Pine Home Services.').waitFor();
        const list = page.getByRole('list', { name: 'Your requests' });
        await list.waitFor();
        const rows = await list.getByRole('listitem').count();
        assert.ok(rows > 0, 'the sample business lists requests');

        // Every row names its receipt, and open requests come before finished ones.
        const texts = await list.getByRole('listitem').allTextContents();
        for (const text of texts) assert.match(text, /Receipt \S+/);
        const open = texts.map((text) => /(Received|Being reviewed) · /.test(text));
        assert.deepEqual(open, [...open].sort((a, b) => Number(b) - Number(a)));

        await assertAccessible(page, `requests, ${layout.name} layout`);
        await shot(page, `requests-${layout.name}`);

        // The sample business shows job status, and some of its requests became jobs.
        const job = list.getByRole('link').first();
        assert.ok((await list.getByRole('link').count()) > 0, 'a request that became a job opens');
        assert.equal(await job.getAttribute('href'), `/b/${HARBOR}?s=status`);
        await page.getByText('Opens where your jobs stand').first().waitFor();
        await job.click();
        await page.waitForURL((url) => url.search === '?s=status');
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  });
}

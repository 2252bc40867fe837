// The business page in Debian's Chromium, driven by playwright-core, served from a build made
// for the tests and signed in against the development service's sample world.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode as signInAt, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

const newPage = (viewport) => app.newPage(viewport);

// Signs in and lands on Home.
const signInWithCode = (page, service, address, typed) =>
  signInAt(page, service, address, { landing: app.at('/home'), ...(typed ? { typed } : {}) });


// The sample businesses (web/core/preview/sample-world.ts).
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const GREENLEAF = 'e1a5cb06-9fc8-4dae-b164-bc5d7f9ace8a';
const HARBOR_NAME = 'Harbor & Pine Home Services';

// The page's sections in the order it lists them, by label.
const SECTION_ORDER = [
  ['equipment_status', 'Equipment'],
  ['finding_approval', 'Work to approve'],
  ['staged_invoices', 'Invoices'],
  ['shared_records', 'Final records'],
  ['status', 'Your jobs'],
  ['decision', 'Estimates'],
  ['followup', 'Follow-ups'],
  ['appointment', 'Appointments'],
  ['message', 'Messages'],
  ['request', 'Requests'],
  ['document', 'Files'],
  ['payment', 'Payments'],
];

const business = (query = '') => `http://localhost:${app.port}/b/${HARBOR}${query}`;

describe('the business page against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test('desktop layout: the chooser, the route section, the welcome and a business not connected', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await signInWithCode(page, service, 'dana.whitfield@example.com');

      await page.goto(business());
      await page.getByRole('heading', { level: 1, name: HARBOR_NAME }).waitFor();
      const nav = page.getByRole('navigation', { name: 'Business sections' });
      await nav.waitFor();
      // Waiting counts, read out as "<n> need(s) you"; the first waiting section is selected.
      const waiting = [];
      for (const [, label] of SECTION_ORDER) {
        const button = nav.getByRole('button', { name: new RegExp(`^${label} \\d+ needs? you$`) });
        if ((await button.count()) > 0) waiting.push(label);
      }
      assert.ok(waiting.length > 0, 'some section of Harbor & Pine waits on Dana');
      const pressed = nav.locator('button[aria-pressed="true"]');
      assert.equal(await pressed.count(), 1);
      assert.match(await pressed.textContent(), new RegExp(`^${waiting[0]}`));
      await page.getByRole('heading', { level: 2, name: waiting[0], exact: true }).waitFor();
      await assertAccessible(page, 'business page, desktop layout');
      await shot(page, 'business');

      await page.goto(business('?s=document'));
      await nav.getByRole('button', { name: /^Files/, pressed: true }).waitFor();
      await page.getByRole('heading', { level: 2, name: 'Files', exact: true }).waitFor();

      await page.goto(business('?s=nope'));
      await nav.getByRole('button', { name: new RegExp(`^${waiting[0]}`), pressed: true }).waitFor();

      // Choosing a section puts it in the route.
      await nav.getByRole('button', { name: /^Payments/ }).click();
      await page.waitForURL(business('?s=payment'));

      await page.goto(business('?welcome=1'));
      await page.getByRole('heading', { name: "You're connected." }).waitFor();
      await page.getByText(`Here’s what you can access with ${HARBOR_NAME}`).waitFor();
      await page.getByRole('button', { name: 'Back to Home' }).waitFor();
      await assertAccessible(page, 'business welcome, desktop layout');
      await shot(page, 'business-welcome');
      await page.getByRole('contentinfo', { name: 'Current step actions' }).getByRole('button', { name: 'View shared work' }).click();
      await page.waitForURL(business());
      await nav.waitFor();
      assert.equal(await page.getByRole('heading', { name: "You're connected." }).count(), 0);

      await page.goto(`http://localhost:${app.port}/b/${GREENLEAF}`);
      await page.getByRole('heading', { name: "This isn't available to you" }).waitFor();
      assert.equal(await page.title(), 'Not available · Kilu Rezurod');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('compact layout: the chooser opens, lists the groups, and choosing closes it', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.goto(`http://localhost:${app.port}/?desktopPreview=0`);
      await signInWithCode(page, service, 'dana.whitfield@example.com');

      await page.goto(business());
      await page.getByRole('heading', { level: 1, name: HARBOR_NAME }).waitFor();
      const browse = page.getByRole('button', { name: 'Browse business sections' });
      assert.equal(await browse.getAttribute('aria-expanded'), 'false');
      await assertAccessible(page, 'business page, compact layout');
      await shot(page, 'business');

      await browse.click();
      for (const group of ['Work & requests', 'Decisions & payments', 'Messages & files']) {
        await page.getByRole('radiogroup', { name: group }).waitFor();
      }
      assert.equal(await page.getByRole('radio', { checked: true }).count(), 1);
      await assertAccessible(page, 'business sections, compact layout');
      await shot(page, 'business-sections');

      await page.getByRole('radiogroup', { name: 'Messages & files' }).getByRole('radio', { name: /^Files/ }).click();
      await page.waitForURL(business('?s=document'));
      assert.equal(await browse.getAttribute('aria-expanded'), 'false');
      assert.equal(await page.getByRole('radiogroup').count(), 0);
      assert.match(await browse.textContent(), /Files/);
      // The list chosen from closed: focus is on the new section's heading, not lost to the page.
      await page.waitForFunction(() => document.activeElement?.matches('h2') && document.activeElement.textContent === 'Files');
      await page.keyboard.press('Tab');
      assert.notEqual(await page.evaluate(() => document.activeElement?.tagName), 'BODY');
      await assertAccessible(page, 'business section chosen, compact layout');
      await shot(page, 'business-section-chosen');

      await page.goto(business('?welcome=1'));
      await page.getByRole('heading', { name: "You're connected." }).waitFor();
      await assertAccessible(page, 'business welcome, compact layout');
      await shot(page, 'business-welcome');
      await page.getByRole('button', { name: 'View shared work' }).click();
      await page.waitForURL(business());
      await browse.waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

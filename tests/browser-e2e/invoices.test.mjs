// Invoices in Debian's Chromium against the local development service, signed in as the sample
// client Dana: an invoice opened from Payments in both layouts, its payment status refreshed, and
// a staged invoice opened from the Invoices section; "Pay securely" pointing the window reserved
// at the click at the checked checkout address; and an invoice paid elsewhere read again when the
// tab has the focus back.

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
  service = await startDevService({ testControls: true });
});
after(() => service?.stop());

const LAYOUTS = [
  { name: 'desktop', preview: '1', viewport: { width: 1440, height: 940 } },
  { name: 'compact', preview: '0', viewport: { width: 390, height: 844 } },
];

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
  const desktop = layout.name === 'desktop';
  describe(`invoices from Harbor & Pine, ${layout.name} layout`, () => {
    let tab;
    before(async () => {
      tab = await signedInPage(layout);
    });
    after(() => tab?.close());

    test('INV-1187 opens from Payments, ready to pay, and its status refreshes', async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}?s=payment`);
      await page.getByRole('list', { name: 'Payments' }).getByRole('link', { name: 'Invoice INV-1187' }).click();
      await page.waitForURL(app.at(`/b/${HARBOR}/invoice/inv-hp-1187`));
      await page
        .getByRole('heading', { level: 1, name: desktop ? 'Invoice INV-1187' : 'Invoice INV-1187 · Stripe' })
        .waitFor();
      if (desktop) await page.getByText('Harbor & Pine Home Services · Stripe').waitFor();
      await page.getByText('For Furnace replacement, basement · estimate EST-2041').waitFor();
      await page.getByText('Payment due', { exact: true }).waitFor();
      const pay = page.getByRole('button', { name: 'Pay securely' });
      await pay.waitFor();
      await page.waitForFunction(
        () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Pay securely' && !b.disabled),
      );
      await page.getByText("Opens Stripe's secure checkout.").waitFor();
      await page.getByText(/^Payment status checked /).waitFor();
      await assertAccessible(page, `invoice, ${layout.name} layout`);
      await shot(page, `invoice-${layout.name}`);

      await page.getByRole('button', { name: 'Refresh payment status' }).click();
      await page.getByText('Payment status checked just now').waitFor();
      assert.deepEqual(errors, []);
    });

    test('a staged invoice opens from the Invoices section', async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}?s=staged_invoices`);
      await page.getByRole('list', { name: 'Invoices' }).getByRole('link', { name: 'Invoice INV-1190' }).click();
      await page.waitForURL(app.at(`/b/${HARBOR}/invoice/sinv-hp-1190`));
      await page
        .getByRole('heading', { level: 1, name: desktop ? 'Invoice INV-1190' : 'Invoice INV-1190 · Stripe' })
        .waitFor();
      await page.getByRole('button', { name: 'Pay securely' }).waitFor();
      await assertAccessible(page, `staged invoice, ${layout.name} layout`);
      assert.deepEqual(errors, []);
    });
  });
}

describe('paying INV-1187', () => {
  test('"Pay securely" points the reserved window at the checked checkout address', async () => {
    const { page, errors, close } = await signedInPage(LAYOUTS[0]);
    try {
      // Nothing leaves the machine: the provider's page is answered here.
      await page.context().route('https://invoice.stripe.com/**', (route) =>
        route.fulfill({ status: 200, contentType: 'text/html', body: '<title>Checkout</title>' }),
      );
      await open(page, `/b/${HARBOR}/invoice/inv-hp-1187`);
      const pay = page.getByRole('button', { name: 'Pay securely' });
      await page.waitForFunction(
        () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Pay securely' && !b.disabled),
      );
      const [popup] = await Promise.all([page.waitForEvent('popup'), pay.click()]);
      await popup.waitForURL(/^https:\/\/invoice\.stripe\.com\/i\/[A-Za-z0-9_-]+$/);
      // The window was cut off from the page that opened it.
      assert.equal(await popup.evaluate(() => window.opener), null);
      await page
        .getByText('Checkout opened. Refreshing the provider’s invoice status; closing checkout does not confirm payment.')
        .waitFor();
      await popup.close();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('paid elsewhere, it reads "There is no payment to make on this invoice." once the tab has the focus again', async () => {
    const { page, errors, close } = await signedInPage(LAYOUTS[0]);
    try {
      await open(page, `/b/${HARBOR}/invoice/inv-hp-1187`);
      await page.getByRole('button', { name: 'Pay securely' }).waitFor();
      const refreshes = [];
      page.on('request', (request) => {
        if (request.method() === 'POST' && request.url().endsWith('/invoices/inv-hp-1187/refresh'))
          refreshes.push(request.url());
      });
      await service.control.markInvoicePaid(HARBOR, 'inv-hp-1187');
      // Another tab takes the focus, then this one gets it back.
      const other = await page.context().newPage();
      await other.bringToFront();
      await page.bringToFront();
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await page.getByText('There is no payment to make on this invoice.').waitFor();
      assert.equal(await page.getByRole('button', { name: 'Pay securely' }).count(), 0);
      await other.close();
      assert.ok(refreshes.length >= 1, 'the payment status was read again');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

// Harbor & Pine's equipment service request form in Debian's Chromium, signed in as the sample
// client Dana against the development service: a form filled half-way survives a reload and is
// then sent and listed with its receipt; a send whose answer was lost is checked again under the
// same key and applied once; and an earlier send whose answer was lost is resolved through the
// earlier form request panel after a reload. The question step, the review and the sent state
// pass the accessibility check in both layouts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const BUSINESS = 'Harbor & Pine Home Services';
const SLUG = 'equipment-service';
const FORM_TITLE = 'Equipment service request';
const QUESTIONS = 10;
const NOT_CONFIRMED = 'The outcome of this action is not confirmed.';

const DESKTOP = { name: 'desktop', preview: 1, viewport: { width: 1440, height: 940 } };
const COMPACT = { name: 'compact', preview: 0, viewport: { width: 390, height: 844 } };

async function signedIn(service, layout) {
  const opened = await app.newPage(layout.viewport);
  await opened.page.goto(app.at(`/?desktopPreview=${layout.preview}`));
  await signInWithCode(opened.page, service, DANA, { landing: app.at('/home') });
  return opened;
}

/** The idempotency keys of the request sends the page made, in order. */
function sendKeys(page) {
  const keys = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/v1/client/commands') {
      const body = request.postDataJSON();
      if (body?.command?.type === 'client.request.submit') keys.push(request.headers()['idempotency-key']);
    }
  });
  return keys;
}

const next = (page) => page.getByRole('button', { name: 'Next', exact: true }).click();
const step = (page, n) => page.getByText(`Question ${n} of ${QUESTIONS}`, { exact: true }).waitFor();

/** Opens the form and answers its first three questions, leaving the client on the third. */
async function startForm(page) {
  await page.goto(app.at(`/b/${HARBOR}/request/${SLUG}`));
  await page.getByRole('heading', { level: 1, name: FORM_TITLE }).waitFor();
  await page.getByText(`Goes to ${BUSINESS}`).waitFor();
  await page.getByRole('button', { name: 'Start' }).click();
  // The service address is the business's own answer.
  await step(page, 1);
  await page.getByText('Filled by the business · Service address on file').waitFor();
  await next(page);
  // Nine pieces of equipment: the choice can be searched.
  await step(page, 2);
  await page.getByLabel('Find an option for Which equipment needs service?').fill('water');
  await page.getByRole('radio', { name: 'Water heater, 50 gallon' }).check();
  await next(page);
  await step(page, 3);
  await page.getByLabel('Your answer (required)').fill('It rumbles and the water is lukewarm.');
}

/** From the third question to review: urgency chosen, the other answers as the form has them. */
async function finishForm(page) {
  await next(page);
  await step(page, 4);
  await page.getByRole('radio', { name: 'This week, please' }).check();
  for (let n = 5; n <= QUESTIONS; n += 1) {
    await next(page);
    await step(page, n);
  }
  await next(page);
  await page.getByRole('heading', { name: 'Check your answers.' }).waitFor();
}

describe('the request form against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService({ testControls: true });
  });
  after(() => service?.stop());

  test('desktop layout: a half-filled form survives a reload, is sent, and is listed with its receipt', async () => {
    const { page, errors, close } = await signedIn(service, DESKTOP);
    try {
      await startForm(page);
      await assertAccessible(page, 'question step, desktop layout');
      // The draft is saved after each change; give the last one time to land before reloading.
      await page.waitForTimeout(1_000);
      await page.reload();
      await step(page, 3);
      assert.equal(await page.getByLabel('Your answer (required)').inputValue(), 'It rumbles and the water is lukewarm.');
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await step(page, 2);
      assert.equal(await page.getByRole('radio', { name: 'Water heater, 50 gallon' }).isChecked(), true);
      await next(page);
      await step(page, 3);

      await finishForm(page);
      await page.getByText('It rumbles and the water is lukewarm.').waitFor();
      await page.getByText('Water heater, 50 gallon').waitFor();
      await assertAccessible(page, 'review step, desktop layout');
      await shot(page, 'request-review');

      await page.getByRole('button', { name: 'Send request' }).click();
      await page.getByRole('heading', { name: `Sent to ${BUSINESS}.` }).waitFor();
      await page.getByText(/They'll follow up here and in the way they usually reach you\.$/).waitFor();
      await assertAccessible(page, 'sent request, desktop layout');
      await shot(page, 'request-sent');

      await page.getByRole('button', { name: 'See your requests' }).click();
      await page.waitForURL(app.at(`/b/${HARBOR}/requests`));
      const list = page.getByRole('list', { name: 'Your requests' });
      await list.waitFor();
      const first = await list.getByRole('listitem').first().textContent();
      assert.match(first, new RegExp(`^${FORM_TITLE}Received · sent .+Receipt \\S+$`));

      // The sent form's draft is gone: opening the form again starts afresh.
      await page.goto(app.at(`/b/${HARBOR}/request/${SLUG}`));
      await page.getByRole('button', { name: 'Start' }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('compact layout: the question step, the review and the sent state', async () => {
    const { page, errors, close } = await signedIn(service, COMPACT);
    try {
      await startForm(page);
      await assertAccessible(page, 'question step, compact layout');
      await finishForm(page);
      await assertAccessible(page, 'review step, compact layout');
      await shot(page, 'request-review');
      await page.getByRole('button', { name: 'Send request' }).click();
      await page.getByRole('heading', { name: `Sent to ${BUSINESS}.` }).waitFor();
      await assertAccessible(page, 'sent request, compact layout');
      await shot(page, 'request-sent');
      await page
        .getByRole('region', { name: `Sent to ${BUSINESS}.` })
        .getByRole('button', { name: `Back to ${BUSINESS}` })
        .click();
      await page.waitForURL((url) => url.pathname === `/b/${HARBOR}` && url.search === '?s=request');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a lost answer: the same send is checked again under the same key and applied once', async () => {
    const { page, errors, close } = await signedIn(service, DESKTOP);
    const keys = sendKeys(page);
    try {
      await startForm(page);
      await finishForm(page);
      await service.control.loseNextAnswer('POST', '/client/commands');
      await page.getByRole('button', { name: 'Send request' }).click();
      await page.getByText(NOT_CONFIRMED, { exact: false }).waitFor();
      // The answers are held until the outcome is known.
      const check = page.getByRole('button', { name: 'Check request' });
      assert.equal(await check.isEnabled(), true);
      assert.ok((await page.getByRole('button', { name: 'Checking request' }).count()) > 0);
      assert.equal(await page.getByRole('button', { name: 'Edit' }).count(), 0);

      await check.click();
      await page.getByRole('heading', { name: `Sent to ${BUSINESS}.` }).waitFor();
      assert.equal(keys.length, 2);
      assert.equal(keys[1], keys[0]);
      assert.equal(await service.control.applications(keys[0]), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('an earlier send whose answer was lost is checked through the earlier form request panel', async () => {
    const { page, errors, close } = await signedIn(service, DESKTOP);
    const keys = sendKeys(page);
    try {
      await startForm(page);
      await finishForm(page);
      await service.control.loseNextAnswer('POST', '/client/commands');
      await page.getByRole('button', { name: 'Send request' }).click();
      await page.getByText(NOT_CONFIRMED, { exact: false }).waitFor();

      // After a reload the unconfirmed send is still recorded; the restored answers are changed
      // and sent as a separate request, which the earlier one holds back.
      await page.reload();
      await page.getByRole('heading', { name: 'Check your answers.' }).waitFor();
      // The first row is the business's own answer; the second Edit opens the third question.
      await page.getByRole('button', { name: 'Edit' }).nth(1).click();
      await step(page, 3);
      await page.getByLabel('Your answer (required)').fill('It rumbles, and now it leaks too.');
      await page.getByRole('button', { name: 'Back to review' }).click();
      await page.getByRole('button', { name: 'Send request' }).click();
      const panel = page.getByRole('region', { name: 'Earlier form request' });
      await panel.waitFor();
      await panel.getByText('An earlier send is not confirmed. Check it before sending a separate reply.').waitFor();
      assert.equal(keys.length, 1);
      await assertAccessible(page, 'earlier form request panel, desktop layout');

      // The form is read again once the check has finished (its cached copy is dropped and it is
      // refreshed, two reads); both answers are lost, so sending waits for a read that succeeds.
      await service.control.loseNextAnswer('GET', '/client/t/:tenant/pages/forms');
      await service.control.loseNextAnswer('GET', '/client/t/:tenant/pages/forms');
      await panel.getByRole('button', { name: 'Check earlier action' }).click();
      // With nothing earlier left to check, the panel is about the current form.
      const current = page.getByRole('region', { name: 'Current form' });
      await current
        .getByText('The earlier request has finished. This does not confirm what answers were sent.')
        .waitFor();
      assert.equal(await service.control.applications(keys[0]), 1);
      // The read after the check was lost: sending waits until the form is read again.
      const send = page
        .locator('footer[aria-label="Current step actions"]')
        .getByRole('button', { name: /^(Send request|Try again)$/ });
      await current.getByText('Refresh the current form before sending a separate reply.').waitFor();
      assert.equal(await send.isEnabled(), false);
      await assertAccessible(page, 'current form to be read again, desktop layout');
      // A failed read is tried again on its own after a moment, so on a slow machine the form may
      // already have been read again by now; either way sending must open up.
      await current
        .getByRole('button', { name: 'Refresh current form' })
        .click({ timeout: 5_000 })
        .catch(() => {});
      await page.waitForFunction(() =>
        [...document.querySelectorAll('footer[aria-label="Current step actions"] button')].some(
          (button) => /^(Send request|Try again)$/.test(button.textContent) && !button.disabled,
        ),
      );
      await send.click();
      await page.getByRole('heading', { name: `Sent to ${BUSINESS}.` }).waitFor();
      assert.equal(keys.length, 2);
      assert.notEqual(keys[1], keys[0]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

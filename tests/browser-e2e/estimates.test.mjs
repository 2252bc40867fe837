// Estimates in Debian's Chromium, driven by playwright-core, signed in as the sample client Dana
// against the development service: Harbor & Pine's gas valve estimate (below the business's
// one-time-code threshold) accepted with a typed name and consent through the slide, worked by
// the keyboard; the attic insulation estimate (above it) declined with a reason and the code the
// service printed; a new revision of the furnace estimate arriving while consent is ticked, then
// accepted with a code; and the accessibility check of each state in both layouts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const GAS_VALVE = 'est-hp-2047';
const ATTIC = 'est-hp-2044';
const FURNACE = 'est-hp-2041';
const estimate = (id) => app.at(`/b/${HARBOR}/estimate/${id}`);

async function signedIn(service, desktop, viewport) {
  const opened = await app.newPage(viewport);
  await opened.page.goto(app.at(`/?desktopPreview=${desktop ? 1 : 0}`));
  await signInWithCode(opened.page, service, DANA, { landing: app.at('/home') });
  return opened;
}

describe('estimates against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test('compact layout: from Estimates to the gas valve estimate, accepted through the slide by keyboard', async () => {
    const { page, errors, close } = await signedIn(service, false, { width: 390, height: 844 });
    try {
      await page.goto(app.at(`/b/${HARBOR}?s=decision`));
      await page.getByRole('link', { name: 'Replace corroded gas shutoff valve' }).click();
      await page.waitForURL(estimate(GAS_VALVE));
      await page.getByRole('heading', { level: 1, name: 'Replace corroded gas shutoff valve' }).waitFor();
      await page.getByText('Choose Accept or Decline. Nothing is sent until you confirm.').waitFor();
      await assertAccessible(page, 'undecided estimate, compact layout');

      await page.getByRole('button', { name: 'Accept', exact: true }).click();
      const slider = page.getByRole('slider', { name: 'Type your name, tick the box' });
      await slider.waitFor();
      await page.getByLabel('Type your full name').fill('Dana Whitfield');
      await page
        .getByLabel('I accept revision 1 of estimate EST-2047 and its terms, and agree to do this electronically.')
        .check();
      const ready = page.getByRole('slider', { name: 'Slide to accept' });
      await ready.waitFor();
      await assertAccessible(page, 'estimate with Accept chosen, compact layout');
      await shot(page, 'estimate-accept');

      // The knob moves a step at a time and confirms once it is near the end of its travel.
      await ready.focus();
      await page.keyboard.press('ArrowRight');
      assert.equal(await ready.getAttribute('aria-valuenow'), '10');
      await page.keyboard.press('End');
      await page.getByRole('heading', { name: 'Accepted', exact: true }).waitFor();
      await page.getByText(/^You accepted this estimate on .+\. Your decision is recorded with Harbor & Pine Home Services\.$/).waitFor();
      await page.getByText(/Includes tax · 2 lines · revision 1 · Accepted/).waitFor();
      await assertAccessible(page, 'decided estimate, compact layout');
      await shot(page, 'estimate-accepted');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('desktop layout: the attic estimate, above the threshold, declined with a reason and a code', async () => {
    const { page, errors, close } = await signedIn(service, true);
    try {
      await page.goto(estimate(ATTIC));
      await page.getByRole('heading', { level: 1, name: 'Attic insulation top-up to R-49' }).waitFor();
      await assertAccessible(page, 'undecided estimate, desktop layout');

      await page.getByRole('button', { name: 'Decline', exact: true }).click();
      await page.getByRole('button', { name: 'Send decline' }).click();
      await page.getByText('Tell the business why, so they can revise it.').waitFor();
      await page.getByLabel('What should change?').fill('We would rather do the air sealing ourselves.');
      await assertAccessible(page, 'estimate with Decline chosen, desktop layout');
      service.clearCodes();
      await page.getByRole('button', { name: 'Send decline' }).click();

      // The service asks for a one-time code; the decline goes out again with the receipt.
      await page.getByRole('heading', { name: "Confirm it's you" }).waitFor();
      await page.getByRole('button', { name: 'Send code' }).click();
      const code = await service.stepUpCode(DANA);
      await page.getByText(/^Enter the 6-digit code we sent to .+\.$/).waitFor();
      await page.getByLabel('Code').fill(`${code.slice(0, 3)} ${code.slice(3)}`);
      await assertAccessible(page, 'step-up confirmation, desktop layout');
      await shot(page, 'estimate-step-up');
      await page.getByRole('button', { name: 'Confirm and decline' }).click();
      await page.getByRole('heading', { name: 'Declined', exact: true }).waitFor();
      await page
        .getByText('Harbor & Pine Home Services can send a new revision. It will appear on their page for you to review.')
        .waitFor();
      await assertAccessible(page, 'decided estimate, desktop layout');
      await shot(page, 'estimate-declined');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('a new revision and the one-time code', () => {
  let service;
  before(async () => {
    service = await startDevService({ testControls: true });
  });
  after(() => service?.stop());

  test('a revision arriving while consent is ticked clears the choice; the new one is accepted with a code', async () => {
    const { page, errors, close } = await signedIn(service, true);
    try {
      await page.goto(estimate(FURNACE));
      await page.getByText('EST-2041 · revision 2').waitFor();
      await page.getByRole('button', { name: 'Accept', exact: true }).click();
      await page.getByLabel('Type your full name').fill('Dana Whitfield');
      const consent = page.getByLabel(
        'I accept revision 2 of estimate EST-2041 and its terms, and agree to do this electronically.',
      );
      await consent.check();
      // The desktop layout confirms with a plain button in place of the slide.
      const acceptButton = page.getByRole('button', { name: 'Accept estimate' });
      assert.equal(await acceptButton.isEnabled(), true);

      // The business issues revision 3 while the box is ticked: the event stream brings it in.
      await service.control.reviseEstimate(HARBOR, FURNACE);
      await page.getByText('EST-2041 · revision 3').waitFor({ timeout: 20_000 });
      await page.getByText('Choose Accept or Decline. Nothing is sent until you confirm.').waitFor();
      assert.equal(await consent.count(), 0);

      await page.getByRole('button', { name: 'Accept', exact: true }).click();
      await page.getByLabel('Type your full name').fill('Dana Whitfield');
      const revised = page.getByLabel(
        'I accept revision 3 of estimate EST-2041 and its terms, and agree to do this electronically.',
      );
      await revised.check();
      service.clearCodes();
      await acceptButton.click();
      await page.getByRole('heading', { name: "Confirm it's you" }).waitFor();
      await page.getByRole('button', { name: 'Send code' }).click();
      const code = await service.stepUpCode(DANA);
      await page.getByLabel('Code').fill(code);
      // While the code is checked, the name and the consent the decision goes with hold still.
      await service.control.holdNextAnswer('POST', '/client/t/:tenant/decisions/:estimate/verify/complete');
      await page.getByRole('button', { name: 'Confirm and accept' }).click();
      while ((await service.control.heldAnswers()) < 1) await new Promise((resolve) => setImmediate(resolve));
      assert.equal(await page.getByLabel('Type your full name').isDisabled(), true);
      assert.equal(await revised.isDisabled(), true);
      assert.equal(await revised.isChecked(), true);
      assert.equal(await page.getByRole('button', { name: 'Decline', exact: true }).isDisabled(), true);
      await assertAccessible(page, 'step-up code being checked, desktop layout');
      await shot(page, 'estimate-step-up-checking');
      assert.equal(await service.control.releaseAnswers(), 1);
      await page.getByRole('heading', { name: 'Accepted', exact: true }).waitFor();
      await page.getByText(/revision 3 · Accepted/).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

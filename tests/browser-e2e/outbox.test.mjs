// Replies whose answers arrive late, in Debian's Chromium driven by playwright-core against the
// development service with its test controls: an answer held back while the person moves to
// another conversation, and a waiting reply removed in one tab while another tab sends.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

// The sample business (web/core/preview/sample-world.ts) and its conversations with Dana.
const HARBOR_NAME = 'Harbor & Pine Home Services';
const COMPOSER = `Message ${HARBOR_NAME}`;
const COMMANDS = '/client/commands';

const signIn = (page, service) =>
  signInWithCode(page, service, 'dana.whitfield@example.com', { landing: app.at('/home') });

/** Waits until the service holds this many answers back. */
async function heldAnswers(service, count) {
  while ((await service.control.heldAnswers()) < count) {
    await new Promise((resolve) => setImmediate(resolve));
  }
}

/** Whether the page has no action left whose outcome it does not know. */
const noUnsettledActions = () =>
  !Object.keys(localStorage).some((key) => key.startsWith('kilu.client.intent.'));

describe('late answers to replies against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService({ testControls: true });
  });
  after(() => service?.stop());

  test('a reply answered after its conversation was left is settled: the box is empty and the same text again is a new message', async () => {
    const { page, errors, close } = await app.newPage();
    try {
      await page.goto(app.at('/?desktopPreview=1'));
      await signIn(page, service);
      await page.goto(app.at('/inbox'));
      await page.getByRole('button', { name: /^Furnace replacement,/ }).click();
      const furnace = page.getByRole('region', { name: 'Furnace replacement' });
      await furnace.getByRole('list', { name: 'Messages' }).waitFor();
      // Opening the conversation marks it read; that command is done once the marker goes.
      await page.getByRole('button', { name: /^Showing: Furnace replacement,(?!.*new reply)/ }).waitFor();
      await page.waitForFunction(noUnsettledActions);

      const reply = `Sent on the way out. ${Date.now()}`;
      await service.control.holdNextAnswer('POST', COMMANDS);
      await furnace.getByRole('textbox', { name: COMPOSER }).fill(reply);
      await furnace.getByRole('button', { name: 'Send', exact: true }).click();
      await heldAnswers(service, 1);

      // Another conversation is chosen while the reply's answer is on its way.
      await page.getByRole('button', { name: /^Scheduling and billing,/ }).click();
      await page.getByRole('region', { name: 'Scheduling and billing' }).getByRole('list', { name: 'Messages' }).waitFor();
      assert.equal(await service.control.releaseHeldAnswers(), 1);
      await assert.doesNotReject(
        page.waitForFunction(noUnsettledActions, null, { timeout: 15_000 }),
        'the reply’s key is settled once its answer is in',
      );

      await page.getByRole('button', { name: /^Furnace replacement,/ }).click();
      const sent = furnace.getByRole('listitem').filter({ hasText: reply });
      await sent.waitFor();
      const composer = furnace.getByRole('textbox', { name: COMPOSER });
      assert.equal(await composer.inputValue(), '', 'the sent text is not offered again');
      assert.equal(await sent.count(), 1);

      // The same words again are a new message, not a replay of the first.
      await composer.fill(reply);
      await furnace.getByRole('button', { name: 'Send', exact: true }).click();
      await sent.nth(1).waitFor();
      assert.equal(await composer.inputValue(), '');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

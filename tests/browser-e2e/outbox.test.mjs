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
      assert.equal(await service.control.releaseAnswers(), 1);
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

  test('a waiting reply removed in one tab is not sent by the other tab', async () => {
    const { page, errors, close } = await app.newPage();
    try {
      await page.goto(app.at('/?desktopPreview=1'));
      await signIn(page, service);
      await page.goto(app.at('/inbox'));
      await page.getByRole('button', { name: /^Furnace replacement,/ }).click();
      const furnace = page.getByRole('region', { name: 'Furnace replacement' });
      await furnace.getByRole('list', { name: 'Messages' }).waitFor();
      await page.waitForFunction(noUnsettledActions);

      // Two replies written offline wait in this tab.
      const first = `First while offline. ${Date.now()}`;
      const second = `Second while offline. ${Date.now()}`;
      await page.context().setOffline(true);
      const waiting = furnace.getByRole('list', { name: 'Waiting to send' });
      for (const reply of [first, second]) {
        await furnace.getByRole('textbox', { name: COMPOSER }).fill(reply);
        await furnace.getByRole('button', { name: 'Send', exact: true }).click();
        await waiting.getByText(reply).waitFor();
      }

      // Back online, this tab sends the first and a second tab opens the conversation; the
      // service holds back the answers to both tabs' sends of the first and the second tab's read.
      for (let held = 0; held < 3; held += 1) await service.control.holdNextAnswer('POST', COMMANDS);
      await page.context().setOffline(false);
      await heldAnswers(service, 1);
      const other = await page.context().newPage();
      other.on('pageerror', (error) => errors.push(String(error)));
      await other.goto(app.at('/b/a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46/messages/conv-hp-furnace'));
      const otherWaiting = other.getByRole('list', { name: 'Waiting to send' });
      await otherWaiting.getByText(second).waitFor();
      await heldAnswers(service, 3);

      // "Don't send" in the second tab, while the first tab's send of the first reply waits.
      await otherWaiting
        .getByRole('listitem')
        .filter({ hasText: second })
        .getByRole('button', { name: "Don't send" })
        .click();
      await other.waitForFunction(
        (text) => !(localStorage.getItem('kilu.client.outbox') ?? '').includes(text),
        second,
      );
      assert.equal(await service.control.releaseAnswers(), 3);

      await waiting.waitFor({ state: 'detached' });
      await page.reload();
      const messages = page.getByRole('region', { name: 'Furnace replacement' }).getByRole('list', { name: 'Messages' });
      await messages.getByText(first).waitFor();
      assert.equal(await messages.getByText(first).count(), 1);
      assert.equal(await page.getByText(second).count(), 0, 'the removed reply was not sent');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

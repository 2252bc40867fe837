// A conversation in Debian's Chromium, driven by playwright-core, served from a build made for
// the tests and signed in against the development service's sample world: replying, the desktop
// inbox pane, a reply written offline, unsent text and guidance's prepared reply, and the
// client's own communication safety: blocking, unblocking and reporting.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode as signInAt, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

// The sample business (web/core/preview/sample-world.ts) and its conversations with Dana.
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const HARBOR_NAME = 'Harbor & Pine Home Services';
const FURNACE = 'conv-hp-furnace';
const COMPOSER = `Message ${HARBOR_NAME}`;

async function signedIn(desktop, viewport) {
  const opened = await app.newPage(viewport);
  await opened.page.goto(app.at(`/?desktopPreview=${desktop ? 1 : 0}`));
  return opened;
}

const signIn = (page, service) =>
  signInAt(page, service, 'dana.whitfield@example.com', { landing: app.at('/home') });

/** The time as the thread shows it under a message sent now. */
const clock = (page) =>
  page.evaluate(() => new Date().toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' }));

describe('a conversation against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  test('desktop layout: reply from the inbox, the route lands in the pane, unsent text and prepared replies', async () => {
    const { page, errors, close } = await signedIn(true);
    try {
      await signIn(page, service);
      await page.goto(app.at('/inbox'));
      const row = page.getByRole('button', { name: /^Furnace replacement,/ });
      await row.click();
      const pane = page.getByRole('region', { name: 'Furnace replacement' });
      await pane.getByRole('list', { name: 'Messages' }).waitFor();
      // Reading the conversation marks it read: its row loses the new-reply marker.
      await page.getByRole('button', { name: /^Showing: Furnace replacement,(?!.*new reply)/ }).waitFor();

      const reply = `The Tuesday slot works. ${Date.now()}`;
      await pane.getByRole('textbox', { name: COMPOSER }).fill(reply);
      await pane.getByRole('button', { name: 'Send', exact: true }).click();
      const sent = pane.getByRole('listitem').filter({ hasText: reply });
      await sent.waitFor();
      assert.match(await sent.textContent(), new RegExp(`You · ${await clock(page)}$`));
      assert.equal(await pane.getByRole('textbox', { name: COMPOSER }).inputValue(), '');
      await assertAccessible(page, 'conversation, desktop layout');
      await shot(page, 'conversation');

      // Unsent text stays with its conversation while the inbox is open.
      await pane.getByRole('textbox', { name: COMPOSER }).fill('Half a thought');
      await page.getByRole('button', { name: /^Scheduling and billing,/ }).click();
      const other = page.getByRole('region', { name: 'Scheduling and billing' });
      assert.equal(await other.getByRole('textbox', { name: COMPOSER }).inputValue(), '');
      await page.getByRole('button', { name: /^Furnace replacement,/ }).click();
      assert.equal(await pane.getByRole('textbox', { name: COMPOSER }).inputValue(), 'Half a thought');

      // Guidance inside the conversation prepares a reply for the box.
      const guidance = pane.getByRole('region', { name: 'Ask about what’s shared' });
      await guidance.getByRole('button', { expanded: false }).click();
      await guidance.getByLabel('Your question').fill('What should I tell Luis about maintenance?');
      await guidance.getByRole('button', { name: 'Ask Kilu' }).click();
      await guidance.getByRole('button', { name: 'Use prepared reply' }).click();
      assert.match(await pane.getByRole('textbox', { name: COMPOSER }).inputValue(), /^Thanks, Luis\./);

      // The conversation's own route opens the inbox with the conversation beside the list.
      await page.goto(app.at(`/b/${HARBOR}/messages/${FURNACE}`));
      await page.waitForURL(app.at(`/inbox?tenant=${HARBOR}&conversation=${FURNACE}`));
      await pane.getByText(reply).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('compact layout: the screen, and a reply written offline sent once when back online', async () => {
    const { page, errors, close } = await signedIn(false, { width: 390, height: 844 });
    try {
      await signIn(page, service);
      await page.goto(app.at(`/b/${HARBOR}/messages/${FURNACE}`));
      await page.getByRole('heading', { level: 1, name: 'Furnace replacement' }).waitFor();
      await page.getByRole('list', { name: 'Messages' }).waitFor();
      await page.getByRole('button', { name: 'Open Furnace sizing report.pdf' }).waitFor();
      await assertAccessible(page, 'conversation, compact layout');
      await shot(page, 'conversation');

      const reply = `Sent from the basement. ${Date.now()}`;
      await page.context().setOffline(true);
      await page.getByRole('textbox', { name: COMPOSER }).fill(reply);
      await page.getByRole('button', { name: 'Send', exact: true }).click();
      const waiting = page.getByRole('list', { name: 'Waiting to send' });
      await waiting.getByText(reply).waitFor();
      await waiting.getByRole('region', { name: "Will send when you're back online" }).waitFor();
      assert.equal(await page.getByRole('textbox', { name: COMPOSER }).inputValue(), '');
      await shot(page, 'conversation-offline');

      await page.context().setOffline(false);
      await waiting.waitFor({ state: 'detached', timeout: 30_000 });
      await page.reload();
      await page.getByRole('list', { name: 'Messages' }).getByText(reply).waitFor();
      assert.equal(await page.getByText(reply).count(), 1);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('compact layout in a wide window: the list and the conversation side by side, the reply box above the tabs', async () => {
    const { page, errors, close } = await signedIn(false, { width: 960, height: 900 });
    try {
      await signIn(page, service);
      await page.goto(app.at(`/inbox?tenant=${HARBOR}&conversation=${FURNACE}`));
      const pane = page.getByRole('region', { name: 'Furnace replacement' });
      for (const width of [960, 1280, 1440]) {
        await page.setViewportSize({ width, height: 900 });
        await pane.getByRole('list', { name: 'Messages' }).waitFor();
        const title = await pane.getByRole('heading', { name: 'Furnace replacement' }).boundingBox();
        const business = await pane.locator('header').getByText(HARBOR_NAME, { exact: true }).boundingBox();
        const composer = await pane.getByRole('textbox', { name: COMPOSER }).boundingBox();
        const tabs = await page.getByRole('navigation', { name: 'Tabs' }).boundingBox();
        const list = await page.getByRole('button', { name: /^Showing: Furnace replacement,/ }).boundingBox();
        assert.ok(title.width >= 150, `the title has room at ${width} px (${title.width} px)`);
        // The business's name stays on one line under the title.
        assert.ok(business.height < 30, `the business name is one line at ${width} px (${business.height} px)`);
        assert.ok(composer.y + composer.height <= tabs.y, `the reply box is above the tabs at ${width} px`);
        assert.ok(list.x + list.width <= composer.x, `the list is beside the conversation at ${width} px`);
        await assertAccessible(page, `conversation beside the inbox, compact layout at ${width} px`);
      }
      await shot(page, 'conversation-beside-inbox', { fullPage: true });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('safety: block a sender, sending refused, unblock; a report with consent; a refused text kept', async () => {
    const { page, errors, close } = await signedIn(true);
    try {
      await signIn(page, service);
      await page.goto(app.at(`/inbox?tenant=${HARBOR}&conversation=${FURNACE}`));
      const pane = page.getByRole('region', { name: 'Furnace replacement' });
      const said = pane.getByText(/^It does\. Removal and disposal/);
      const luis = pane.getByRole('listitem').filter({ hasText: /^It does\. Removal and disposal/ }).getByRole('button', { name: 'Message options' });
      // A message's text can be selected and copied.
      await said.click({ clickCount: 3 });
      assert.match(await page.evaluate(() => String(window.getSelection())), /^It does\. Removal and disposal/);
      // The options open from the keyboard on the first item; Escape closes them, back on the button.
      await luis.focus();
      await page.keyboard.press('Enter');
      const options = pane.getByRole('menu', { name: 'Message options' });
      await options.getByRole('menuitem', { name: 'Report' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Report');
      await page.keyboard.press('Escape');
      await options.waitFor({ state: 'detached' });
      assert.equal(await luis.evaluate((button) => button === document.activeElement), true);
      await page.keyboard.press('Enter');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      const block = page.getByRole('dialog', { name: 'Block this sender for you?' });
      await block.getByText(/^This hides their messages for your account/).waitFor();
      await assertAccessible(page, 'block dialog, desktop layout');
      await block.getByRole('button', { name: 'Block sender for me' }).click();
      await block.getByText(/Sender blocked for you\./).waitFor();
      assert.equal(await block.getByRole('button', { name: 'Block sender for me' }).isDisabled(), true);
      await block.getByRole('button', { name: 'Close' }).click();
      // The thread is read again: Luis's messages are hidden for Dana.
      await luis.waitFor({ state: 'detached' });
      await pane.getByText(/^Thanks Luis, that explains/).waitFor();

      await pane.getByRole('textbox', { name: COMPOSER }).fill('Are you there?');
      await pane.getByRole('button', { name: 'Send', exact: true }).click();
      await pane.getByText('Direct contact is blocked. Unblock this sender before sending.').waitFor();
      assert.equal(await pane.getByRole('textbox', { name: COMPOSER }).inputValue(), 'Are you there?');

      await pane.getByRole('button', { name: 'Reports & blocked senders' }).click();
      const manage = page.getByRole('dialog', { name: 'Your communication safety' });
      const blocked = manage.getByRole('region', { name: 'Blocked senders' });
      await blocked.getByText(/^Business team sender · blocked /).waitFor();
      await assertAccessible(page, 'safety dialog, desktop layout');
      // The rest of the window is out of reach while the dialog is open.
      for (let i = 0; i < 12; i += 1) await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.closest('dialog') !== null), true);
      assert.equal(await page.evaluate(() => document.querySelector('.klc-header')?.matches(':modal *') ?? false), false);
      await shot(page, 'conversation-safety');
      await blocked.getByRole('button', { name: 'Unblock' }).click();
      await blocked.getByText('No active personal blocks in the loaded page.').waitFor();
      await manage.getByRole('button', { name: 'Close' }).click();
      await luis.waitFor();

      // A report needs consent, and then goes to the business's reviewers.
      await luis.click();
      await options.getByRole('menuitem', { name: 'Report' }).click();
      const report = page.getByRole('dialog', { name: 'Report this message' });
      const submit = report.getByRole('button', { name: 'Submit report' });
      assert.equal(await submit.isDisabled(), true);
      await report.getByRole('radio', { name: 'Other' }).check();
      await report.getByRole('textbox', { name: 'Details (optional)' }).fill('Testing the report path.');
      await report.getByRole('checkbox', { name: 'I agree to share this message as evidence' }).check();
      await report.getByRole('checkbox', { name: 'Evidence sharing confirmed' }).waitFor();
      await submit.click();
      await report.getByText(/Report recorded/).waitFor();
      await report.getByRole('button', { name: 'Close' }).click();
      // Focus is back on the message the report was about.
      assert.equal(await luis.evaluate((button) => button === document.activeElement), true);
      await pane.getByRole('button', { name: 'Reports & blocked senders' }).click();
      await manage.getByRole('region', { name: 'Your reports' }).getByText('Other · received').waitFor();
      await manage.getByRole('button', { name: 'Close' }).click();

      // A text the content policy refuses stays in the box to be edited.
      const refused = 'I will burn down your house';
      await pane.getByRole('textbox', { name: COMPOSER }).fill(refused);
      await pane.getByRole('button', { name: 'Send', exact: true }).click();
      await pane.getByText(/language restricted by the content policy/).waitFor();
      assert.equal(await pane.getByRole('textbox', { name: COMPOSER }).inputValue(), refused);
      await pane.getByRole('button', { name: 'Retry sending' }).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('safety: the report dialog in the compact layout', async () => {
    const { page, errors, close } = await signedIn(false, { width: 390, height: 844 });
    try {
      await signIn(page, service);
      await page.goto(app.at(`/b/${HARBOR}/messages/${FURNACE}`));
      await page
        .getByRole('listitem')
        .filter({ hasText: /^One more thing before installation day/ })
        .getByRole('button', { name: 'Message options' })
        .click();
      // The last message's options open at the bottom of the list, scrolled into view whole.
      const last = page.getByRole('menuitem', { name: 'Block sender' });
      await last.waitFor();
      const seen = await last.evaluate((item) => {
        const box = item.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.bottom - 2);
        return hit !== null && item.contains(hit);
      });
      assert.equal(seen, true, 'the last option can be seen and pressed');
      await page.getByRole('menuitem', { name: 'Report' }).click();
      const report = page.getByRole('dialog', { name: 'Report this message' });
      await report.getByText(/^Urgent danger: contact emergency services/).waitFor();
      await assertAccessible(page, 'report dialog, compact layout');
      await shot(page, 'conversation-report');
      await report.getByRole('button', { name: 'Close' }).click();
      await report.waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

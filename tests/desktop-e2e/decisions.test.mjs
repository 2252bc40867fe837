// Estimates and invoices in the real program under Xvfb against the local development service,
// signed in as the sample client Dana: Harbor & Pine's gas valve estimate accepted with a typed
// name and consent; the attic estimate (above the business's one-time-code threshold) declined
// with a reason and the code the service printed; a new revision of the furnace estimate arriving
// while consent is ticked, then accepted with a code; the furnace invoice's secure checkout handed
// to the user's browser after the confirmation dialog, and the invoice read again when the window
// is focused after it was paid; a staged invoice of a business without Payments.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  answerBrowserConfirmation,
  browserConfirmations,
  launch,
  recordingBrowser,
  runOnDisplay,
  signInWithCode,
  sleep,
  startDisplay,
  userFolders,
} from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';
const quoted = (words) => JSON.stringify(words);

let screen;
let service;
let folders;
let browser;
let app;
before(async () => {
  screen = await startDisplay();
  service = await startDevService({ testControls: true });
  folders = userFolders();
  browser = recordingBrowser(folders);
  app = await launch({ display: screen.display, folders });
  await signInWithCode(app, service, DANA);
});
after(async () => {
  await app?.close();
  await service?.stop();
  screen?.stop();
});

const open = async (path) => {
  await app.execute(`window.location.assign(arguments[0]); return true;`, [path]);
};
const text = (words, { timeout = 15000 } = {}) =>
  app.element(`//*[not(self::script)][normalize-space()=${quoted(words)}]`, { timeout });
const absent = async (words) =>
  app.waitFor(
    `return !document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`,
    { args: [`//*[normalize-space()=${quoted(words)}]`], timeout: 15000 },
  );
const tick = async (label) => {
  const id = await app.element(`//input[@type='checkbox'][@id=//label[normalize-space()=${quoted(label)}]/@for]`);
  await app.command('POST', `/element/${id}/click`, {});
};
const fillArea = async (label, words) => {
  const id = await app.element(`//textarea[@id=//label[normalize-space()=${quoted(label)}]/@for]`);
  await app.command('POST', `/element/${id}/clear`, {});
  await app.command('POST', `/element/${id}/value`, { text: words });
};

// Asks for a one-time code in the step-up panel and confirms with the code the service printed,
// typed with a space between its groups as people copy it.
async function confirmWithCode(action) {
  await text("Confirm it's you");
  service.clearCodes();
  await app.clickButton('Send code');
  const code = await service.stepUpCode(DANA);
  await app.fill('Code', `${code.slice(0, 3)} ${code.slice(3)}`);
  await app.clickButton(action);
}

describe('estimates in the program', () => {
  test('the gas valve estimate is accepted with a typed name and consent', async () => {
    await open(`/b/${HARBOR}/estimate/est-hp-2047`);
    await text('EST-2047 · revision 1');
    await app.clickButton('Accept');
    await app.fill('Type your full name', 'Dana Whitfield');
    await tick('I accept revision 1 of estimate EST-2047 and its terms, and agree to do this electronically.');
    await app.clickButton('Accept estimate');
    await text('Accepted');
    await app.element(
      `//*[starts-with(normalize-space(), 'You accepted this estimate on ') and contains(., 'Your decision is recorded with Harbor & Pine Home Services.')]`,
    );
  });

  test('the attic estimate, above the threshold, is declined with a reason and a code', async () => {
    await open(`/b/${HARBOR}/estimate/est-hp-2044`);
    await text('EST-2044 · revision 1');
    await app.clickButton('Decline');
    await fillArea('What should change?', 'We would rather do the air sealing ourselves.');
    await app.clickButton('Send decline');
    await confirmWithCode('Confirm and decline');
    await text('Declined');
    await text('Harbor & Pine Home Services can send a new revision. It will appear on their page for you to review.');
  });

  test('a new revision clears a ticked consent; the new one is accepted with a code', async () => {
    await open(`/b/${HARBOR}/estimate/est-hp-2041`);
    await text('EST-2041 · revision 2');
    await app.clickButton('Accept');
    await app.fill('Type your full name', 'Dana Whitfield');
    const consent = 'I accept revision 2 of estimate EST-2041 and its terms, and agree to do this electronically.';
    await tick(consent);
    await service.control.reviseEstimate(HARBOR, 'est-hp-2041');
    await text('EST-2041 · revision 3', { timeout: 20000 });
    await text('Choose Accept or Decline. Nothing is sent until you confirm.');
    await absent(consent);

    await app.clickButton('Accept');
    await app.fill('Type your full name', 'Dana Whitfield');
    await tick('I accept revision 3 of estimate EST-2041 and its terms, and agree to do this electronically.');
    await app.clickButton('Accept estimate');
    await confirmWithCode('Confirm and accept');
    await text('Accepted');
  });
});

describe('invoices in the program', () => {
  const dialogs = (options) => browserConfirmations(screen.display, options);
  const answerDialog = (keys) => answerBrowserConfirmation(screen.display, keys);

  test('"Pay securely" hands the checked checkout address to the browser once confirmed', async () => {
    await open(`/b/${HARBOR}/invoice/inv-hp-1187`);
    await app.clickButton('Pay securely');
    const [id] = await dialogs({ timeout: 15000 });
    assert.ok(id, 'the confirmation dialog is shown');
    const title = await runOnDisplay(screen.display, 'xdotool', ['getwindowname', id]);
    assert.equal(title.trim(), 'Open invoice.stripe.com in your browser?');
    // Tab moves from "Cancel" to "Open".
    await answerDialog(['Tab', 'space']);
    for (let waited = 0; browser.opened().length === 0; waited += 100) {
      assert.ok(waited < 10000, 'the browser was handed the address');
      await sleep(100);
    }
    assert.match(browser.opened()[0], /^https:\/\/invoice\.stripe\.com\/i\/[A-Za-z0-9_-]+$/);
    // The notice begins with its mark.
    await app.element(`//*[@role='status' or self::p or self::div][contains(normalize-space(), ${quoted('Checkout opened. Refreshing the provider’s invoice status; closing checkout does not confirm payment.')})]`);
  });

  test('paid elsewhere, the invoice says so once the window has the focus again', async () => {
    await open(`/b/${HARBOR}/invoice/inv-hp-1187`);
    await app.element(`//button[not(@disabled)][normalize-space()='Pay securely']`, { timeout: 15000 });
    await service.control.markInvoicePaid(HARBOR, 'inv-hp-1187');
    // The focus goes to a dialog of the program and comes back when it is closed.
    const asked = app.invoke('client_open_url', { url: 'https://example.org/receipt' });
    await answerDialog(['Escape']);
    assert.deepEqual(await asked, { ok: true, value: false });
    await text('There is no payment to make on this invoice.');
    await absent('Pay securely');
  });

  test('a staged invoice opens', async () => {
    await open(`/b/${HARBOR}?s=staged_invoices`);
    const id = await app.element(`//a[normalize-space()='Invoice INV-1190' or @aria-label='Invoice INV-1190' or .//*[normalize-space()='Invoice INV-1190']]`, { timeout: 15000 });
    await app.command('POST', `/element/${id}/click`, {});
    await app.waitFor(`return location.pathname === arguments[0]`, { args: [`/b/${HARBOR}/invoice/sinv-hp-1190`] });
    await text('Invoice INV-1190');
    await app.element(`//button[not(@disabled)][normalize-space()='Pay securely']`, { timeout: 15000 });
  });
});

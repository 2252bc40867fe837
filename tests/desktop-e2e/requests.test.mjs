// Harbor & Pine's equipment service request form in the real program under Xvfb against the
// local development service, signed in as the sample client Dana: a form filled half-way is kept
// through a restart in the native sealed store, then sent and listed with its receipt; a send
// whose answer was lost is checked again under the same key and applied once; and a send whose
// answer was lost is resolved through the earlier form request panel after a reload.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, signInWithCode, sleep, startDisplay, userFolders } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const BUSINESS = 'Harbor & Pine Home Services';
const DANA = 'dana.whitfield@example.com';
const SLUG = 'equipment-service';
const QUESTIONS = 10;
const ANSWER = 'It rumbles and the water is lukewarm.';
const quoted = (words) => JSON.stringify(words);

let screen;
let service;
before(async () => {
  screen = await startDisplay();
  service = await startDevService({ testControls: true });
});
after(async () => {
  await service?.stop();
  screen?.stop();
});

const click = async (app, xpath) => {
  const id = await app.element(xpath, { timeout: 15000 });
  await app.command('POST', `/element/${id}/click`, {});
};
const text = (app, words) =>
  app.element(`//*[not(self::script)][normalize-space()=${quoted(words)}]`, { timeout: 15000 });
const step = (app, n) => text(app, `Question ${n} of ${QUESTIONS}`);
const next = (app) => app.clickButton('Next');
const field = (label) =>
  `//*[self::input or self::textarea][@id=//label[normalize-space()=${quoted(label)}]/@for]`;
const fillField = async (app, label, words) => {
  const id = await app.element(field(label));
  await app.command('POST', `/element/${id}/clear`, {});
  await app.command('POST', `/element/${id}/value`, { text: words });
};
const choose = (app, option) =>
  click(app, `//label[normalize-space()=${quoted(option)}]//input[@type='radio']`);

// Opens the form and answers its first three questions, leaving the client on the third.
async function startForm(app) {
  await app.execute(`window.location.assign(arguments[0]); return true;`, [`/b/${HARBOR}/request/${SLUG}`]);
  await app.clickButton('Start');
  await step(app, 1);
  await text(app, 'Filled by the business · Service address on file');
  await next(app);
  await step(app, 2);
  await fillField(app, 'Find an option for Which equipment needs service?', 'water');
  await choose(app, 'Water heater, 50 gallon');
  await next(app);
  await step(app, 3);
  await fillField(app, 'Your answer (required)', ANSWER);
}

// From the third question to review.
async function finishForm(app) {
  await next(app);
  await step(app, 4);
  await choose(app, 'This week, please');
  for (let n = 5; n <= QUESTIONS; n += 1) {
    await next(app);
    await step(app, n);
  }
  await next(app);
  await text(app, 'Check your answers.');
}

// The idempotency keys of the request sends the page made, recorded by the page itself.
const recordSendKeys = (app) =>
  app.execute(`
    window.__kiluSendKeys = [];
    const original = window.fetch;
    window.fetch = (input, init) => {
      const url = new URL(typeof input === 'string' ? input : input.url, location.href);
      if (url.pathname.endsWith('/client/commands') && typeof init?.body === 'string'
          && JSON.parse(init.body).command?.type === 'client.request.submit') {
        window.__kiluSendKeys.push(new Headers(init.headers).get('Idempotency-Key'));
      }
      return original(input, init);
    };
    return true;`);

// Signs in, fills the whole form and sends it while the service loses its answer: the request is
// applied, and the page is left with an outcome it cannot confirm.
async function sendWithItsAnswerLost(app) {
  await signInWithCode(app, service, DANA);
  await startForm(app);
  await finishForm(app);
  await recordSendKeys(app);
  await service.control.loseNextAnswer('POST', '/client/commands');
  await app.clickButton('Send request');
  await app.element(`//*[contains(normalize-space(), 'The outcome of this action is not confirmed.')]`, {
    timeout: 15000,
  });
}

describe('the request form in the program', () => {
  test('a half-filled form is kept through a restart, then sent and listed with its receipt', async () => {
    const folders = userFolders();
    let app = await launch({ display: screen.display, folders });
    try {
      await signInWithCode(app, service, DANA);
      await startForm(app);
      // The draft is saved after each change; give the last one time to reach the store.
      await sleep(1500);
    } finally {
      await app.close();
    }

    app = await launch({ display: screen.display, folders });
    try {
      await app.element(`//button[@aria-label='Your account']`, { timeout: 15000 });
      await app.execute(`window.location.assign(arguments[0]); return true;`, [`/b/${HARBOR}/request/${SLUG}`]);
      await step(app, 3);
      const kept = await app.waitFor(`return document.evaluate(arguments[0], document, null,
        XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.value || null`, {
        args: [field('Your answer (required)')],
        timeout: 15000,
      });
      assert.equal(kept, ANSWER);
      await finishForm(app);
      await text(app, 'Water heater, 50 gallon');
      await app.clickButton('Send request');
      await text(app, `Sent to ${BUSINESS}.`);
      await app.clickButton('See your requests');
      await app.waitFor(`return location.pathname === arguments[0]`, { args: [`/b/${HARBOR}/requests`] });
      const first = await app.waitFor(
        `return document.querySelector('ul[aria-label="Your requests"] li')?.textContent || null`,
        { timeout: 15000 },
      );
      assert.match(first, /^Equipment service requestReceived · sent .+Receipt \S+$/);
    } finally {
      await app.close();
    }
  });

  test('a lost answer: the same send is checked again under the same key and applied once', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await sendWithItsAnswerLost(app);
      await app.clickButton('Check request');
      await text(app, `Sent to ${BUSINESS}.`);
      const keys = await app.execute('return window.__kiluSendKeys');
      assert.equal(keys.length, 2);
      assert.equal(keys[1], keys[0]);
      assert.equal(await service.control.applications(keys[0]), 1);
    } finally {
      await app.close();
    }
  });

  test('a send whose answer was lost is checked through the earlier form request panel after a reload', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await sendWithItsAnswerLost(app);
      const [firstKey] = await app.execute('return window.__kiluSendKeys');
      assert.equal(typeof firstKey, 'string');

      // After a reload the answers come back at review; one is changed and sent as a separate
      // request, which the unconfirmed earlier send holds back.
      await app.execute('window.__kiluOldPage = true; location.reload(); return true;');
      await app.waitFor(`return window.__kiluOldPage === undefined && document.readyState === 'complete'`, {
        timeout: 30000,
      });
      await text(app, 'Check your answers.');
      await click(app, `(//button[normalize-space()='Edit'])[2]`);
      await step(app, 3);
      await fillField(app, 'Your answer (required)', 'It rumbles, and now it leaks too.');
      await app.clickButton('Back to review');
      await recordSendKeys(app);
      await app.clickButton('Send request');
      await text(app, 'Earlier form request');
      await text(app, 'An earlier send is not confirmed. Check it before sending a separate reply.');
      assert.deepEqual(await app.execute('return window.__kiluSendKeys'), []);
      await app.clickButton('Check earlier action');
      await app.element(
        `//*[contains(normalize-space(), 'The earlier request has finished. This does not confirm what answers were sent.')]`,
        { timeout: 15000 },
      );
      assert.equal(await service.control.applications(firstKey), 1);

      // Once the form has been read again, the separate request goes under a key of its own.
      await click(app, `//button[not(@disabled)][normalize-space()='Send request' or normalize-space()='Try again']`);
      await text(app, `Sent to ${BUSINESS}.`);
      const keys = await app.execute('return window.__kiluSendKeys');
      assert.equal(keys.length, 1);
      assert.notEqual(keys[0], firstKey);
    } finally {
      await app.close();
    }
  });
});

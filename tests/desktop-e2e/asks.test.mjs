// Harbor & Pine's follow-ups in the real program under Xvfb against the local development service,
// signed in as the sample client Dana, in one launch: a question answered while the service cannot
// be reached waits on the device and goes by itself once the service is back, applied once under
// its key; the pre-installation checklist is confirmed with the button the desktop layout shows in
// place of the slide; an offered time is booked; and the home systems questionnaire is filled in
// and sent. With KILU_SHOTS naming a folder, each kind of ask is saved there as the program drew it.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, saveProgramShot, signInWithCode, startDisplay, userFolders } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const BUSINESS = 'Harbor & Pine Home Services';
const DANA = 'dana.whitfield@example.com';
const ANSWERED = `Sent to ${BUSINESS} · they'll see it next`;
const WAITING = "Will send when you're back online";
const quoted = (words) => JSON.stringify(words);

// The sample asks (web/core/preview/sample-world.ts) these flows answer.
const ASKS = {
  question: { id: 'ask-hp-entrance', title: 'Which entrance should the crew use on installation day?' },
  acknowledge: { id: 'ask-hp-checklist', title: 'Read the pre-installation checklist' },
  appointment: { id: 'ask-hp-duct-inspection', title: 'Pick a time for the duct inspection' },
  form: { id: 'ask-hp-questionnaire', heading: 'Home systems questionnaire' },
};

let screen;
let service;
let folders;
let app;
before(async () => {
  screen = await startDisplay();
  service = await startDevService({ testControls: true });
  folders = userFolders();
  app = await launch({ display: screen.display, folders });
  await signInWithCode(app, service, DANA);
  await recordCommands();
});
after(async () => {
  await app?.close();
  await service?.stop();
  folders?.remove();
  screen?.stop();
});

/**
 * Records, in the page, every command it sends through the window's fetch (which the web app
 * sends through), with its idempotency key and how its request ended. The screens are opened
 * inside the page from here on, so the record lasts the whole file.
 */
const recordCommands = () =>
  app.execute(`
    window.__kiluCommands = [];
    const original = window.fetch;
    window.fetch = (input, init) => {
      const url = new URL(typeof input === 'string' ? input : input.url, location.href);
      let command;
      if (url.pathname.endsWith('/client/commands') && typeof init?.body === 'string') {
        try { command = JSON.parse(init.body).command; } catch { command = undefined; }
      }
      const sent = original(input, init);
      if (command !== undefined) {
        const entry = { command, key: new Headers(init.headers).get('Idempotency-Key'), ended: '' };
        window.__kiluCommands.push(entry);
        sent.then((response) => { entry.ended = String(response.status); }, () => { entry.ended = 'failed'; });
      }
      return sent;
    };
    return true;`);
const commands = (type) =>
  app.execute('return window.__kiluCommands.filter((entry) => entry.command?.type === arguments[0]);', [type]);

/** Opens a screen the way a link in the app would, without loading the page again. */
const open = (path) =>
  app.execute(
    `history.pushState(null, '', arguments[0]); window.dispatchEvent(new PopStateEvent('popstate')); return true;`,
    [path],
  );

const xpathCount = (xpath) =>
  app.execute(
    `return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;`,
    [xpath],
  );
const text = (words, { within = '', timeout = 15000 } = {}) =>
  app.element(`${within}//*[not(self::script)][normalize-space()=${quoted(words)}]`, { timeout });
const click = async (xpath) => {
  const id = await app.element(xpath, { timeout: 15000 });
  await app.command('POST', `/element/${id}/click`, {});
};
const choose = (option) => click(`//label[normalize-space()=${quoted(option)}]//input[@type='radio']`);
const fillField = async (label, words) => {
  const id = await app.element(
    `//*[self::input or self::textarea][@id=//label[normalize-space()=${quoted(label)}]/@for]`,
  );
  await app.command('POST', `/element/${id}/clear`, {});
  await app.command('POST', `/element/${id}/value`, { text: words });
};

/** The card an answered ask shows, by its heading. */
const answeredCard = `//section[h2[normalize-space()=${quoted(ANSWERED)}]]`;

/** Opens an ask and waits until it shows its kind's part. */
async function openAsk(kind) {
  const ask = ASKS[kind];
  await open(`/b/${HARBOR}/ask/${ask.id}`);
  await app.waitFor(`return location.pathname === arguments[0]`, { args: [`/b/${HARBOR}/ask/${ask.id}`] });
  if (kind === 'form') await app.element(`//*[self::h1 or self::h2][normalize-space()=${quoted(ask.heading)}]`, { timeout: 20000 });
  else await app.element(`//h1[normalize-space()=${quoted(ask.title)}]`, { timeout: 20000 });
  await app.element(`//ul[@aria-label='Where it stands']`);
}

const shot = (name) => saveProgramShot(app, screen.display, name);

/** Waits until a command of this type has been sent and its request has ended. */
async function untilEnded(type) {
  await app.waitFor(
    `return window.__kiluCommands.some((entry) => entry.command?.type === arguments[0] && entry.ended !== '');`,
    { args: [type], timeout: 15000 },
  );
}

describe('asks in the program', () => {
  test('a question answered while the service cannot be reached waits, then goes once, by itself', async () => {
    await openAsk('question');
    // The ask is marked seen on opening; that goes first, while the service still answers.
    await untilEnded('client.assignment.seen');
    await shot('ask-question');

    await service.unreachable();
    await choose('Garage');
    await app.clickButton('Send answer');
    const queued = `//section[h2[normalize-space()='Your answer']][.//button[normalize-space()='Change my answer']]`;
    await text('Garage', { within: queued });
    await app.element(`${queued}//section[@aria-label=${quoted(WAITING)}]`);
    await shot('ask-question-queued');
    const [failed] = await commands('client.assignment.submit');
    assert.equal(failed.ended, 'failed', 'the first send could not reach the service');
    assert.deepEqual(failed.command, {
      type: 'client.assignment.submit',
      tenantId: HARBOR,
      assignmentId: ASKS.question.id,
      expectedVersion: 2,
      answer: 'Garage',
    });

    // Nothing is pressed: the waiting answer goes when the program next reaches the service.
    await service.reachable();
    await text('Garage', { within: answeredCard, timeout: 90000 });
    await app.waitFor(`return !document.evaluate(arguments[0], document, null,
      XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue`, { args: [queued] });
    await shot('ask-question-answered');

    const sends = await commands('client.assignment.submit');
    assert.ok(sends.length >= 2, 'sent again once the service was back');
    assert.deepEqual(new Set(sends.map((entry) => entry.key)), new Set([failed.key]), 'every send under one key');
    assert.equal(sends.at(-1).ended, '200');
    assert.equal(await service.control.applications(failed.key), 1);
  });

  test('the checklist is confirmed with the button the desktop layout shows in place of the slide', async () => {
    await openAsk('acknowledge');
    await text('Please read');
    await fillField('Add a note (optional)', 'The dog will be upstairs.');
    const confirm = `//button[not(@disabled)][normalize-space()=${quoted("Confirm I've read it")}]`;
    await app.element(confirm);
    assert.equal(await xpathCount(`//*[@role='slider']`), 0, 'no slide in the desktop layout');
    assert.equal(await xpathCount(`//button[normalize-space()='Use a button instead']`), 0);
    await shot('ask-acknowledge');
    await click(confirm);
    await text('Confirmed. The dog will be upstairs.', { within: answeredCard });
    await shot('ask-acknowledge-confirmed');
    const sends = (await commands('client.assignment.submit')).filter(
      (entry) => entry.command.assignmentId === ASKS.acknowledge.id,
    );
    assert.equal(sends.length, 1);
    const [confirmed] = sends;
    assert.equal(confirmed.command.answer, 'The dog will be upstairs.');
    assert.equal(await service.control.applications(confirmed.key), 1);
  });

  test('an offered time is picked and booked', async () => {
    await openAsk('appointment');
    const first = `(//*[@role='radiogroup']//label)[1]`;
    await app.element(first);
    await shot('ask-appointment');
    const label = await app.execute(
      `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.textContent;`,
      [first],
    );
    await click(`${first}//input[@type='radio']`);
    await app.clickButton(`Confirm ${label}`);
    await app.element(`${answeredCard}//h3[normalize-space()='Time you chose']`, { timeout: 15000 });
    await text(label, { within: answeredCard });
    await app.element(`${answeredCard}//*[starts-with(normalize-space(), '✓ Booked.')]`);
    await shot('ask-appointment-booked');
  });

  test('the home systems questionnaire is filled in and sent', async () => {
    await openAsk('form');
    await shot('ask-form');
    await app.clickButton('Start');
    await fillField('Your answer (optional)', '12');
    await app.clickButton('Next');
    await choose('Dogs');
    await app.clickButton('Next');
    await fillField('Your answer (optional)', '16 x 25 x 1');
    await app.clickButton('Next');
    await fillField('Your answer (required)', 'Dana.Whitfield@Example.com');
    await app.clickButton('Next');
    await text('Check your answers.');
    await shot('ask-form-review');
    await app.clickButton('Send answers');
    await text(`Your form answers are with ${BUSINESS}.`);
    await shot('ask-form-sent');
    const sends = (await commands('client.assignment.submit')).filter(
      (entry) => entry.command.assignmentId === ASKS.form.id,
    );
    assert.deepEqual(
      sends.map((entry) => entry.command),
      [
        {
          type: 'client.assignment.submit',
          tenantId: HARBOR,
          assignmentId: ASKS.form.id,
          expectedVersion: 1,
          answers: [
            { questionId: 'q-age', value: '12' },
            { questionId: 'q-pets', value: 'Dogs' },
            { questionId: 'q-filter', value: '16 x 25 x 1' },
            { questionId: 'q-summary', value: 'dana.whitfield@example.com' },
          ],
        },
      ],
    );
    assert.equal(await service.control.applications(sends[0].key), 1);
  });
});

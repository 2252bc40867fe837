// Harbor & Pine's follow-ups for the sample client Dana in Debian's Chromium against the
// development service: every kind of ask opens and passes the accessibility check in both
// layouts; a question is answered; a question answered while the service cannot be reached waits
// on the device and goes once it can; the pre-installation checklist is confirmed; an offered
// time is booked; and the home systems questionnaire is filled in and sent.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const BUSINESS = 'Harbor & Pine Home Services';
const ANSWERED = `Sent to ${BUSINESS} · they'll see it next`;

const DESKTOP = { name: 'desktop', preview: 1, viewport: { width: 1440, height: 940 } };
const COMPACT = { name: 'compact', preview: 0, viewport: { width: 390, height: 844 } };

// The sample asks (web/core/preview/sample-world.ts), by kind.
const ASKS = {
  form: { id: 'ask-hp-questionnaire', title: 'Fill in the home systems questionnaire', heading: 'Home systems questionnaire' },
  upload: { id: 'ask-hp-thermostat-photos', title: 'Send photos of your thermostat wiring' },
  question: { id: 'ask-hp-entrance', title: 'Which entrance should the crew use on installation day?' },
  decision: { id: 'ask-hp-attic-decision', title: 'Decide on the attic insulation estimate' },
  appointment: { id: 'ask-hp-duct-inspection', title: 'Pick a time for the duct inspection' },
  acknowledge: { id: 'ask-hp-checklist', title: 'Read the pre-installation checklist' },
  payment: { id: 'ask-hp-pay-diagnostic', title: 'Pay the diagnostic visit invoice' },
};

const askPath = (id) => app.at(`/b/${HARBOR}/ask/${id}`);

async function signedIn(service, layout) {
  const opened = await app.newPage(layout.viewport);
  await opened.page.goto(app.at(`/?desktopPreview=${layout.preview}`));
  await signInWithCode(opened.page, service, DANA, { landing: app.at('/home') });
  return opened;
}

/** Opens an ask and waits for what it shows first. */
async function openAsk(page, kind) {
  const ask = ASKS[kind];
  await page.goto(askPath(ask.id));
  if (kind === 'form') await page.getByRole('heading', { name: ask.heading }).first().waitFor();
  else await page.getByRole('heading', { level: 1, name: ask.title }).waitFor();
  await page.getByRole('list', { name: 'Where it stands' }).waitFor();
}

/** The answers the page sent, by command type. */
function sentCommands(page) {
  const sent = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/v1/client/commands') {
      sent.push(request.postDataJSON()?.command);
    }
  });
  return sent;
}

describe('asks against the development service', () => {
  // One signed-in page per layout for the whole file: sign-in codes are limited per address.
  let service;
  const pages = {};
  before(async () => {
    service = await startDevService({ testControls: true });
    pages.desktop = await signedIn(service, DESKTOP);
    pages.compact = await signedIn(service, COMPACT);
  });
  after(async () => {
    await pages.desktop?.close();
    await pages.compact?.close();
    await service?.stop();
  });

  for (const layout of [DESKTOP, COMPACT]) {
    test(`${layout.name} layout: every kind of ask opens and passes the accessibility check`, async () => {
      const { page, errors } = pages[layout.name];
      {
        for (const kind of Object.keys(ASKS)) {
          await openAsk(page, kind);
          if (kind === 'payment') await page.getByRole('list', { name: 'Payments' }).waitFor();
          if (kind === 'appointment') await page.getByRole('radiogroup', { name: 'Offered times' }).waitFor();
          await assertAccessible(page, `${kind} ask, ${layout.name} layout`);
          await shot(page, `ask-${kind}-${layout.name}`, { fullPage: true });
        }
        assert.deepEqual(errors, []);
      }
    });
  }

  test('desktop layout: a question is answered, and the answered card shows what was sent', async () => {
    const { page, errors } = pages.desktop;
    {
      const sent = sentCommands(page);
      await openAsk(page, 'question');
      await page.getByRole('button', { name: 'Send answer' }).click();
      await page.getByText('Choose one of the offered answers.').waitFor();
      await page.getByRole('radio', { name: 'Side gate' }).check();
      await page.getByRole('button', { name: 'Send answer' }).click();
      const card = page.getByRole('region', { name: ANSWERED });
      await card.waitFor();
      await card.getByText('Side gate', { exact: true }).waitFor();
      await card.getByText(/^✓ Sent to the business\./).waitFor();
      await assertAccessible(page, 'answered question, desktop layout');
      await shot(page, 'ask-question-answered');
      assert.deepEqual(
        sent.filter((command) => command?.type === 'client.assignment.submit'),
        [{ type: 'client.assignment.submit', tenantId: HARBOR, assignmentId: ASKS.question.id, expectedVersion: 2, answer: 'Side gate' }],
      );
      assert.deepEqual(errors, []);
    }
  });

  test('compact layout: the checklist is confirmed with a note', async () => {
    const { page, errors } = pages.compact;
    {
      await openAsk(page, 'acknowledge');
      await page.getByRole('heading', { name: 'Please read' }).waitFor();
      await page.getByLabel('Add a note (optional)').fill('The dog will be upstairs.');
      await page.getByRole('button', { name: 'Use a button instead' }).click();
      await page.getByRole('button', { name: "Confirm I've read it" }).click();
      const card = page.getByRole('region', { name: ANSWERED });
      await card.getByText('Confirmed. The dog will be upstairs.').waitFor();
      await assertAccessible(page, 'confirmed checklist, compact layout');
      await shot(page, 'ask-acknowledge-confirmed');
      assert.deepEqual(errors, []);
    }
  });

  test('desktop layout: an offered time is booked', async () => {
    const { page, errors } = pages.desktop;
    {
      await openAsk(page, 'appointment');
      const times = page.getByRole('radiogroup', { name: 'Offered times' }).getByRole('radio');
      await times.first().check();
      const label = await page.getByRole('radiogroup', { name: 'Offered times' }).locator('label').first().textContent();
      await page.getByRole('button', { name: `Confirm ${label}` }).click();
      const card = page.getByRole('region', { name: ANSWERED });
      await card.getByRole('heading', { name: 'Time you chose' }).waitFor();
      await card.getByText(label, { exact: true }).waitFor();
      await card.getByText(/^✓ Booked\./).waitFor();
      await assertAccessible(page, 'booked time, desktop layout');
      await shot(page, 'ask-appointment-booked');
      assert.deepEqual(errors, []);
    }
  });

  test('compact layout: the questionnaire is filled in and sent', async () => {
    const { page, errors } = pages.compact;
    {
      const sent = sentCommands(page);
      await openAsk(page, 'form');
      await page.getByRole('button', { name: 'Start' }).click();
      await page.getByLabel('Your answer (optional)').fill('12');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await page.getByRole('radio', { name: 'Dogs' }).check();
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await page.getByLabel('Your answer (optional)').fill('16 x 25 x 1');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await page.getByLabel('Your answer (required)').fill('Dana.Whitfield@Example.com');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await page.getByRole('heading', { name: 'Check your answers.' }).waitFor();
      await assertAccessible(page, 'questionnaire review, compact layout');
      await shot(page, 'ask-form-review');
      await page.getByRole('button', { name: 'Send answers' }).click();
      await page.getByText(`Your form answers are with ${BUSINESS}.`).waitFor();
      await assertAccessible(page, 'sent questionnaire, compact layout');
      await shot(page, 'ask-form-sent');
      const submits = sent.filter((command) => command?.type === 'client.assignment.submit');
      assert.deepEqual(submits, [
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
      ]);
      assert.deepEqual(errors, []);
    }
  });
});

describe('a question answered while the service cannot be reached', () => {
  let service;
  before(async () => {
    service = await startDevService({ testControls: true });
  });
  after(() => service?.stop());

  test('compact layout: the answer waits on the device and is sent once the service is back', async () => {
    const { page, errors, close } = await signedIn(service, COMPACT);
    try {
      await openAsk(page, 'question');
      // The ask is marked seen on opening; that command is done once its marker goes.
      await page.waitForFunction(() => !Object.keys(localStorage).some((key) => key.startsWith('kilu.client.intent.')));
      await page.context().setOffline(true);
      await page.getByRole('radio', { name: 'Garage' }).check();
      await page.getByRole('button', { name: 'Send answer' }).click();
      const queued = page.getByRole('region', { name: 'Your answer' });
      await queued.getByRole('region', { name: "Will send when you're back online" }).waitFor();
      await queued.getByText('Garage', { exact: true }).waitFor();
      await queued.getByRole('button', { name: 'Change my answer' }).waitFor();
      await assertAccessible(page, 'queued answer, compact layout');
      await shot(page, 'ask-question-queued');

      await page.context().setOffline(false);
      const card = page.getByRole('region', { name: ANSWERED });
      await card.getByText('Garage', { exact: true }).waitFor({ timeout: 60_000 });
      await queued.waitFor({ state: 'detached' });
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

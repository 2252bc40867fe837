import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FORM_CHANGED_WHILE_PINNED, KEEP_ORIGINAL_ANSWERS } from '../../../core/forms';
import {
  EARLIER_FINISHED,
  EARLIER_NOT_CONFIRMED,
  EARLIER_TITLE,
  REFRESH_CURRENT_FORM,
} from '../../../core/forms/earlier-form-request';
import { json, type FakeHandler } from '../../../test/fake-service';
import { connectionDrops } from '../../../test/form-command-support';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { elsewhere, renderApp, type RenderedApp } from '../../../test/render-app';
import {
  FOLLOW_UP,
  FORM_GONE_BODY,
  FORM_NOT_OPEN,
  NOT_OPEN_BODY,
  RequestScreen,
} from './request-screen';

const SLUG = 'kitchen-repair';
const HOME = 'GET /client/home';
const FORMS = `GET /client/t/${NORTH}/pages/forms`;
const COMMANDS = 'POST /client/commands';
const INTENT_STATUS = 'POST /client/command-intents/status';
const routes = [{ path: 'b/:tenantId/request/:slug', element: <RequestScreen /> }];

type Fields = Record<string, unknown>;

/** A two-question form; the phone number is filled in by the business until the client types. */
function form(overrides: Fields = {}, phone = '+1 312 555 0142'): Fields {
  return {
    tenantId: NORTH,
    formId: 'form-kitchen',
    formVersion: 3,
    slug: SLUG,
    title: 'Kitchen repair',
    description: 'Tell us what needs fixing.',
    questions: [
      { id: 'q-what', label: 'What needs fixing?', kind: 'short_text', required: true },
      { id: 'q-phone', label: 'Best phone', kind: 'phone', required: true },
    ],
    noticeVersion: '2025-03',
    purpose: 'client_input',
    context: {
      digest: 'd'.repeat(64),
      recipientName: 'Dana W.',
      fields: [
        {
          questionId: 'q-phone',
          readonly: false,
          suggestedValue: phone,
          options: [],
          provenance: { label: 'Your contact details' },
        },
      ],
    },
    ...overrides,
  };
}

const page = (items: unknown[]) => json(200, { items, nextCursor: null, revision: 1 });
const received = () => json(200, { ok: true, message: 'Request received.' });
const withRequests = connection({ scopes: ['requests'], blocks: ['request'] });

function open(answers: Record<string, FakeHandler> = {}, desktop = true): RenderedApp {
  return renderApp(
    `/b/${NORTH}/request/${SLUG}`,
    {
      [HOME]: answersHome(snapshot({ connections: [withRequests] })),
      [FORMS]: () => page([form()]),
      [COMMANDS]: received,
      ...answers,
    },
    { desktop, routes },
  );
}

const press = (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
};

/** Answers the form and reaches review. */
async function fill(what = 'The tap drips') {
  fireEvent.click(await screen.findByRole('button', { name: 'Start' }));
  fireEvent.change(screen.getByLabelText('Your answer (required)'), { target: { value: what } });
  press('Next');
  press('Next');
  await screen.findByRole('heading', { name: 'Check your answers.' });
}

const sent = (app: RenderedApp) =>
  app.requestsTo(COMMANDS).map((request) => ({
    key: request.headers.get('Idempotency-Key'),
    command: (request.json as { command: Fields }).command,
  }));

/**
 * Waits until the send's connection was lost: the answers stay held, and the button checks the
 * same send again.
 */
async function unconfirmed(app: RenderedApp) {
  await waitFor(() => {
    expect(sent(app)).toHaveLength(1);
    const check = screen.getByRole('button', { name: 'Check request' });
    expect((check as HTMLButtonElement).disabled).toBe(false);
  });
  expect(screen.getAllByRole('button', { name: 'Checking request' })).toHaveLength(2);
}

describe('The request screen', () => {
  it.each([true, false])(
    'sends the answers and says where they went (desktop %s)',
    async (desktop) => {
      const app = open({}, desktop);
      expect(await screen.findByRole('heading', { level: 1, name: 'Kitchen repair' })).toBeTruthy();
      await waitFor(() => {
        expect(document.title).toMatch(/^Kitchen repair · /);
      });
      const read = app.requestsTo(FORMS)[0];
      expect(new URL(read?.url ?? '').searchParams.toString()).toBe(`limit=1&slug=${SLUG}`);
      await fill();
      press('Send request');

      expect(await screen.findByRole('heading', { name: 'Sent to North Build.' })).toBeTruthy();
      expect(screen.getByText(`Request received. ${FOLLOW_UP}`)).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Send request' })).toBeNull();
      expect(sent(app).map((entry) => entry.command)).toEqual([
        {
          type: 'client.request.submit',
          tenantId: NORTH,
          slug: SLUG,
          answers: [
            { questionId: 'q-what', value: 'The tap drips' },
            { questionId: 'q-phone', value: '+1 312 555 0142' },
          ],
          noticeVersion: '2025-03',
        },
      ]);
      const done = screen.getByRole('region', { name: 'Sent to North Build.' });
      expect(within(done).getByRole('button', { name: 'Back to North Build' })).toBeTruthy();
      press('See your requests');
      await waitFor(() => {
        expect(elsewhere()).toBe(`/b/${NORTH}/requests`);
      });
      // The sent screen is replaced, so going back does not reopen it.
      expect(app.router.state.historyAction).toBe('REPLACE');
    },
  );

  it('goes back to the business from the sent screen', async () => {
    open();
    await fill();
    press('Send request');
    const done = await screen.findByRole('region', { name: 'Sent to North Build.' });
    fireEvent.click(within(done).getByRole('button', { name: 'Back to North Build' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${NORTH}?s=request`);
    });
  });

  it('retries an unconfirmed send only with its original answers, under the same key', async () => {
    const app = open({ [COMMANDS]: connectionDrops });
    await fill();
    press('Send request');
    // The outcome is unknown: the answers are held and the send can only be checked again.
    await unconfirmed(app);
    expect(screen.getAllByRole('button', { name: 'Checking request' }).length).toBe(2);

    // The business changed the phone number it fills in; the answer shown follows it, so the
    // same send would now carry other answers.
    app.answer(FORMS, () => page([form({}, '+1 312 555 0199')]));
    app.answer(COMMANDS, received);
    press('Refresh');
    await screen.findByText('+1 312 555 0199');
    press('Check request');
    expect(await screen.findByText(KEEP_ORIGINAL_ANSWERS, { exact: false })).toBeTruthy();
    expect(sent(app)).toHaveLength(1);

    // With the original answers back, the same command goes again under the same key.
    app.answer(FORMS, () => page([form()]));
    press('Refresh');
    await screen.findByText('+1 312 555 0142');
    press('Check request');
    expect(await screen.findByRole('heading', { name: 'Sent to North Build.' })).toBeTruthy();
    const [first, second] = sent(app);
    expect(second?.key).toBe(first?.key);
    expect(second?.command).toEqual(first?.command);
  });

  it('disables sending when the form changed while a send is unconfirmed', async () => {
    const app = open({ [COMMANDS]: connectionDrops });
    await fill();
    press('Send request');
    await unconfirmed(app);

    app.answer(FORMS, () => page([form({ formVersion: 4 })]));
    press('Refresh');
    const reason = await screen.findByText(FORM_CHANGED_WHILE_PINNED, { exact: false });
    const button = screen.getByRole('button', { name: 'Check request' });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(button.getAttribute('aria-describedby')).toContain(reason.id);
    expect(sent(app)).toHaveLength(1);
  });

  it.each([
    // The same send now carries the new answer and is refused on pressing it.
    ['its business-filled answer changed', form({}, '+1 312 555 0199'), '+1 312 555 0199', true],
    // The same send is disabled at once.
    ['its form changed', form({ formVersion: 4 }), FORM_CHANGED_WHILE_PINNED, false],
  ] as const)(
    'offers a way out of a held review when %s',
    async (_case, changed, shown, pressable) => {
      const app = open({ [COMMANDS]: connectionDrops });
      await fill();
      press('Send request');
      await unconfirmed(app);

      // The business keeps its change: the held send can never be repeated as it was, so the
      // earlier send is offered for checking.
      app.answer(FORMS, () => page([changed]));
      press('Refresh');
      await screen.findByText(shown, { exact: false });
      const check = screen.getByRole('button', { name: 'Check request' });
      expect((check as HTMLButtonElement).disabled).toBe(!pressable);
      if (pressable) {
        fireEvent.click(check);
        expect(await screen.findByText(KEEP_ORIGINAL_ANSWERS, { exact: false })).toBeTruthy();
      }
      const earlier = await screen.findByRole('region', { name: EARLIER_TITLE });
      expect(within(earlier).getByText(EARLIER_NOT_CONFIRMED)).toBeTruthy();

      app.answer(INTENT_STATUS, () => json(200, { status: 'closed' }));
      fireEvent.click(within(earlier).getByRole('button', { name: 'Check earlier action' }));
      expect(await screen.findByText(EARLIER_FINISHED, { exact: false })).toBeTruthy();
      const [first] = sent(app);
      expect(app.requestsTo(INTENT_STATUS).map((request) => request.json)).toEqual([
        { tenantId: NORTH, key: first?.key },
      ]);

      // Review lets go once the form was read again: the answers can be edited and sent anew.
      app.answer(COMMANDS, received);
      const send = await screen.findByRole('button', { name: 'Send request' });
      await waitFor(() => {
        expect((send as HTMLButtonElement).disabled).toBe(false);
      });
      for (const edit of screen.getAllByRole('button', { name: 'Edit' })) {
        expect((edit as HTMLButtonElement).disabled).toBe(false);
      }
      fireEvent.click(send);
      expect(await screen.findByRole('heading', { name: 'Sent to North Build.' })).toBeTruthy();
      const second = sent(app)[1];
      expect(second?.key).not.toBe(first?.key);
      expect(second?.command.answers).toEqual([
        { questionId: 'q-what', value: 'The tap drips' },
        { questionId: 'q-phone', value: pressable ? shown : '+1 312 555 0142' },
      ]);
    },
  );

  it.each([
    ['the form was closed', FORMS, () => page([]), FORM_GONE_BODY],
    [
      'the business stopped showing request forms',
      HOME,
      answersHome(snapshot({ connections: [connection({ scopes: ['requests'], blocks: [] })] })),
      NOT_OPEN_BODY,
    ],
  ] as const)(
    'checks an earlier send of a form that is no longer open (%s)',
    async (_case, route, answer, body) => {
      const app = open({ [COMMANDS]: connectionDrops });
      await fill();
      press('Send request');
      await unconfirmed(app);

      app.answer(route, answer);
      press('Refresh');
      expect(await screen.findByRole('heading', { name: FORM_NOT_OPEN })).toBeTruthy();
      expect(screen.getByText(body)).toBeTruthy();
      const earlier = await screen.findByRole('region', { name: EARLIER_TITLE });
      app.answer(INTENT_STATUS, () => json(200, { status: 'closed' }));
      fireEvent.click(within(earlier).getByRole('button', { name: 'Check earlier action' }));
      expect(await screen.findByText(EARLIER_FINISHED, { exact: false })).toBeTruthy();
      const [first] = sent(app);
      expect(app.requestsTo(INTENT_STATUS).map((request) => request.json)).toEqual([
        { tenantId: NORTH, key: first?.key },
      ]);
      expect(within(earlier).queryByRole('button', { name: 'Check earlier action' })).toBeNull();
      // Nothing can be sent here, so no refresh is asked for once the form was read again, or
      // when there is no form to read.
      await waitFor(() => {
        expect(screen.queryByText(REFRESH_CURRENT_FORM)).toBeNull();
      });
      expect(screen.getByText(body)).toBeTruthy();
    },
  );

  it('says a form that is not open any more is not open', async () => {
    const app = open({ [FORMS]: () => page([form({ slug: 'other-form' })]) });
    expect(await screen.findByRole('heading', { name: FORM_NOT_OPEN })).toBeTruthy();
    expect(screen.getByText(FORM_GONE_BODY)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Start' })).toBeNull();
    expect(app.requestsTo(COMMANDS)).toHaveLength(0);
  });

  it('says no form is open when the business does not show request forms, without reading one', async () => {
    const app = open({
      [HOME]: answersHome(
        snapshot({ connections: [connection({ scopes: ['messages'], blocks: ['message'] })] }),
      ),
    });
    expect(await screen.findByRole('heading', { name: FORM_NOT_OPEN })).toBeTruthy();
    expect(screen.getByText(NOT_OPEN_BODY)).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1, name: 'Request' })).toBeTruthy();
    // Nothing earlier is waiting, so the panel says nothing.
    expect(screen.queryByRole('heading', { name: EARLIER_TITLE })).toBeNull();
    expect(app.requestsTo(FORMS)).toHaveLength(0);
  });

  it('is not available for a business the client is not connected to', async () => {
    const app = open({ [HOME]: answersHome(snapshot({ connections: [] })) });
    await screen.findByRole('heading', { name: "This isn't available to you" });
    expect(app.requestsTo(FORMS)).toHaveLength(0);
  });
});

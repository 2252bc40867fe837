import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FORM_CHANGED_WHILE_PINNED, KEEP_ORIGINAL_ANSWERS } from '../../../core/forms';
import { EARLIER_TITLE } from '../../../core/forms/earlier-form-request';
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

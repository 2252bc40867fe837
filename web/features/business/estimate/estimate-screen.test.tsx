import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NEEDS_CONNECTION } from '../../../core/outbox';
import {
  ENTER_CODE,
  STEP_UP_HEADING,
  STEP_UP_UNREACHABLE,
  STEP_UP_UNSUPPORTED,
  codeSentTo,
} from '../../../core/step-up';
import { CODE_HINT } from '../../../core/ui';
import { formatDate } from '../../../core/vocabulary';
import { json, type FakeHandler } from '../../../test/fake-service';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { renderApp, type RenderedApp } from '../../../test/render-app';
import { EstimateScreen } from './estimate-screen';
import {
  CHOOSE_FIRST,
  ESTIMATE_GONE,
  NAME_AND_BOX,
  NAME_AND_BOX_REASON,
  NAME_NEEDED,
  REASON_NEEDED,
  SLIDE_TO_ACCEPT,
  WAITING_FOR_CONNECTION,
} from './estimate-model';

const EST = 'est-1';
const HASH = 'c'.repeat(64);
const HOME = 'GET /client/home';
const DECISIONS = `GET /client/t/${NORTH}/pages/decisions`;
const COMMANDS = 'POST /client/commands';
const VERIFY = `POST /client/t/${NORTH}/decisions/${EST}/verify`;
const COMPLETE = `POST /client/t/${NORTH}/decisions/${EST}/verify/complete`;
const routes = [{ path: 'b/:tenantId/estimate/:estimateId', element: <EstimateScreen /> }];

type Fields = Record<string, unknown>;

function estimate(overrides: Fields = {}): Fields {
  return {
    tenantId: NORTH,
    estimateId: EST,
    version: 3,
    revision: 2,
    number: 'EST-1001',
    title: 'Kitchen cabinets',
    terms: 'Half on acceptance.',
    subtotalCents: 150_000,
    taxCents: 12_375,
    taxBps: 825,
    totalCents: 162_375,
    currency: 'USD',
    lines: [
      { description: 'Cabinet boxes', quantity: 6, unitCents: 20_000 },
      { description: 'Fitting', quantity: 1, unitCents: 30_000, amountCents: 30_000, taxBps: 800 },
    ],
    status: 'sent',
    issuedAt: '2026-03-02T10:00:00.000Z',
    decidedAt: '',
    decision: '',
    contentHash: HASH,
    ...overrides,
  };
}

const page = (items: unknown[]) => json(200, { items, nextCursor: null, revision: 1 });
const ok = (message = 'Accepted.') => json(200, { ok: true, message });
const refused = (status: number, code: string, message: string) =>
  json(status, { ok: false, code, message });
const STEP_UP = () => refused(403, 'STEP_UP_REQUIRED', 'This decision needs a one-time code.');

function open(answers: Record<string, FakeHandler> = {}, desktop = true): RenderedApp {
  return renderApp(
    `/b/${NORTH}/estimate/${EST}`,
    {
      [HOME]: answersHome(snapshot()),
      [DECISIONS]: () => page([estimate()]),
      [COMMANDS]: () => ok(),
      ...answers,
    },
    { desktop, routes },
  );
}

const decisions = (app: RenderedApp) =>
  app.requestsTo(COMMANDS).map((request) => (request.json as { command: Fields }).command);

const opened = () => screen.findByRole('heading', { level: 1, name: 'Kitchen cabinets' });

function choose(option: 'Accept' | 'Decline'): void {
  fireEvent.click(screen.getByRole('button', { name: option }));
}

function accept(name: string, tick = true): void {
  choose('Accept');
  fireEvent.change(screen.getByLabelText('Type your full name'), { target: { value: name } });
  if (tick) fireEvent.click(screen.getByRole('checkbox'));
}

const confirmAccept = () => {
  fireEvent.click(screen.getByRole('button', { name: 'Accept estimate' }));
};

function decline(reason: string): void {
  choose('Decline');
  fireEvent.change(screen.getByLabelText('What should change?'), { target: { value: reason } });
}

afterEach(() => {
  vi.useRealTimers();
});

describe('The estimate', () => {
  it.each([true, false])(
    'shows its header, total, lines, sums and terms (desktop %s)',
    async (desktop) => {
      open(
        {
          [DECISIONS]: () =>
            page([
              estimate({
                projectScope: {
                  contentHash: 'd'.repeat(64),
                  recordRevision: 4,
                  title: 'Kitchen refit',
                  location: '12 Elm St',
                  reference: 'JOB-77',
                  description: 'Base and wall units.',
                },
              }),
            ]),
        },
        desktop,
      );
      await opened();
      // The page title follows the screen's first render.
      await waitFor(() => {
        expect(document.title).toMatch(/^Estimate EST-1001 · /);
      });
      const header = (await opened()).closest('header');
      if (header === null) throw new Error('no header');
      expect(within(header).getByText('North Build')).toBeTruthy();
      expect(screen.getByText(`Issued ${formatDate('2026-03-02T10:00:00.000Z')}`)).toBeTruthy();
      expect(screen.getByText('EST-1001 · revision 2')).toBeTruthy();
      const total = screen.getByRole('region', { name: 'Total' });
      expect(within(total).getByText('.75').parentElement?.textContent).toBe('$1,623.75');
      expect(
        within(total).getByText('Includes tax · 2 lines · revision 2 · waiting for your decision'),
      ).toBeTruthy();
      expect(
        within(screen.getByRole('list', { name: 'Estimate lines' }))
          .getAllByRole('listitem')
          .map((line) => line.textContent),
      ).toEqual(['6×Cabinet boxes$200.00 each$1,200.00', '1×Fitting$300.00 each · Tax 8%$300.00']);
      expect(screen.getByText('Subtotal').nextSibling?.textContent).toBe('$1,500.00');
      expect(screen.getByText('Tax (8.25%)').nextSibling?.textContent).toBe('$123.75');
      expect(screen.getByRole('region', { name: 'Terms' }).textContent).toContain(
        'Half on acceptance.',
      );
      const scope = screen.getByRole('region', { name: 'Project scope · revision 4' });
      expect(within(scope).getByText('12 Elm St · JOB-77')).toBeTruthy();
      expect(screen.getByText(CHOOSE_FIRST)).toBeTruthy();
    },
  );

  it('says "No tax" and "Tax" without a rate, and leaves out what the estimate does not say', async () => {
    open({
      [DECISIONS]: () =>
        page([
          estimate({
            taxCents: 0,
            taxBps: undefined,
            subtotalCents: undefined,
            terms: '',
            issuedAt: '',
            lines: [{ description: 'Survey', quantity: 1, unitCents: 162_375 }],
          }),
        ]),
    });
    await opened();
    expect(
      screen.getByText('No tax · 1 line · revision 2 · waiting for your decision'),
    ).toBeTruthy();
    expect(screen.getByText('Tax').nextSibling?.textContent).toBe('$0.00');
    expect(screen.queryByText('Subtotal')).toBeNull();
    expect(screen.queryByRole('region', { name: 'Terms' })).toBeNull();
    expect(screen.getByText('Issued recently')).toBeTruthy();
    choose('Accept');
    expect(
      screen.getByLabelText(
        'I accept revision 2 of estimate EST-1001, and agree to do this electronically.',
      ),
    ).toBeTruthy();
  });

  it.each([
    [
      'the business does not show estimates',
      { [HOME]: answersHome(snapshot({ connections: [connection({ blocks: ['message'] })] })) },
    ],
    ['the business is not connected', { [HOME]: answersHome(snapshot({ connections: [] })) }],
  ])('is not available when %s', async (_case, answers) => {
    const app = open(answers);
    await screen.findByRole('heading', { name: "This isn't available to you" });
    expect(app.requestsTo(DECISIONS)).toHaveLength(0);
  });

  it('says when the estimate is gone, with a way to the current ones', async () => {
    const app = open({ [DECISIONS]: () => page([]) });
    await screen.findByRole('heading', { name: ESTIMATE_GONE });
    const asked = new URL(app.requestsTo(DECISIONS)[0]?.url ?? '').searchParams;
    expect([asked.get('id'), asked.get('limit')]).toEqual([EST, '1']);
    fireEvent.click(screen.getByRole('button', { name: 'View current estimates' }));
    await waitFor(() => {
      expect(app.router.state.location.search).toBe('?s=decision');
    });
  });

  it('shows a decided estimate as decided, with the way back', async () => {
    const app = open({
      [DECISIONS]: () =>
        page([
          estimate({
            decision: 'declined',
            status: 'declined',
            decidedAt: '2026-03-04T12:00:00.000Z',
          }),
        ]),
    });
    await screen.findByRole('heading', { name: 'Declined' });
    expect(
      screen.getByText(
        `You declined this estimate on ${formatDate('2026-03-04T12:00:00.000Z')}. Your decision is recorded with North Build.`,
      ),
    ).toBeTruthy();
    expect(
      screen.getByText(
        'North Build can send a new revision. It will appear on their page for you to review.',
      ),
    ).toBeTruthy();
    expect(screen.queryByRole('group', { name: 'Your decision' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back to North Build' }));
    await waitFor(() => {
      expect(`${app.router.state.location.pathname}${app.router.state.location.search}`).toBe(
        `/b/${NORTH}?s=decision`,
      );
    });
  });
});

describe('Accepting', () => {
  it('sends exactly this revision with the typed name, then reads the estimate and home again', async () => {
    const app = open();
    await opened();
    choose('Accept');
    expect(document.documentElement.dataset.swipeBack).toBe('off');
    expect(screen.getByRole('heading', { name: 'Accept $1,623.75' })).toBeTruthy();
    const slide = screen.getByRole('button', { name: 'Accept estimate' });
    expect(slide.hasAttribute('disabled')).toBe(true);
    expect(screen.getByText(NAME_AND_BOX_REASON)).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Type your full name'), {
      target: { value: '  Dana Whitfield ' },
    });
    fireEvent.click(
      screen.getByLabelText(
        'I accept revision 2 of estimate EST-1001 and its terms, and agree to do this electronically.',
      ),
    );
    const homeReads = app.requestsTo(HOME).length;
    const estimateReads = app.requestsTo(DECISIONS).length;
    app.answer(DECISIONS, () =>
      page([
        estimate({
          decision: 'accepted',
          status: 'accepted',
          version: 4,
          decidedAt: '2026-03-05T09:00:00.000Z',
        }),
      ]),
    );
    confirmAccept();
    await screen.findByRole('heading', { name: 'Accepted' });
    expect(decisions(app)).toEqual([
      {
        type: 'client.estimate.decide',
        tenantId: NORTH,
        estimateId: EST,
        expectedVersion: 3,
        decision: 'accept',
        reason: '',
        consent: true,
        signer: 'Dana Whitfield',
        contentHash: HASH,
        totalCents: 162_375,
      },
    ]);
    expect(app.requestsTo(DECISIONS).length).toBeGreaterThan(estimateReads);
    expect(app.requestsTo(HOME).length).toBeGreaterThan(homeReads);
    expect(screen.getByRole('status').textContent).toBe('✓ Accepted.');
    expect(
      screen.getByText(
        'North Build will be in touch about the work. Updates and messages appear on their page.',
      ),
    ).toBeTruthy();
    expect(document.documentElement.dataset.swipeBack).toBeUndefined();
  });

  it('slides in the compact layout, and the keyboard moves the slide', async () => {
    const app = open({}, false);
    await opened();
    accept('Dana Whitfield');
    const knob = screen.getByRole('slider', { name: SLIDE_TO_ACCEPT });
    fireEvent.keyDown(knob, { key: 'End' });
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(1);
    });
  });

  it.each([
    ['a name of spaces', '   ', true, NAME_NEEDED],
    ['no consent', 'Dana Whitfield', false, undefined],
  ])('is refused with %s', async (_case, name, tick, message) => {
    const app = open();
    await opened();
    accept(name, tick);
    if (message === undefined) {
      // Without the box ticked the slide cannot be used at all.
      expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
        true,
      );
      expect(screen.getByText(NAME_AND_BOX_REASON)).toBeTruthy();
    } else {
      confirmAccept();
      expect((await screen.findByRole('alert')).textContent).toBe(message);
    }
    expect(decisions(app)).toEqual([]);
  });

  it('keeps the inputs and shows a refusal, re-reading after a version conflict', async () => {
    const app = open({
      [COMMANDS]: () =>
        refused(409, 'VERSION_CONFLICT', 'This estimate changed. Reload to see it.'),
    });
    await opened();
    accept('Dana Whitfield');
    const reads = app.requestsTo(DECISIONS).length;
    confirmAccept();
    await screen.findByText('This estimate changed. Reload to see it.', { exact: false });
    await waitFor(() => {
      expect(app.requestsTo(DECISIONS).length).toBeGreaterThan(reads);
    });
    expect(screen.getByLabelText<HTMLInputElement>('Type your full name').value).toBe(
      'Dana Whitfield',
    );
    expect(screen.getByRole<HTMLInputElement>('checkbox').checked).toBe(true);
  });

  it('lets a new revision untick the consent and clear the choice', async () => {
    const app = open();
    await opened();
    accept('Dana Whitfield');
    expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
      false,
    );
    app.answer(DECISIONS, () =>
      page([estimate({ version: 4, revision: 3, contentHash: 'e'.repeat(64) })]),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByText(CHOOSE_FIRST);
    expect(screen.getByRole('button', { name: 'Accept' }).getAttribute('aria-pressed')).toBe(
      'false',
    );
    choose('Accept');
    expect(screen.getByRole<HTMLInputElement>('checkbox').checked).toBe(false);
    // The name typed is kept; only the choice and the consent were bound to the old revision.
    expect(screen.getByLabelText<HTMLInputElement>('Type your full name').value).toBe(
      'Dana Whitfield',
    );
    expect(screen.getByText(NAME_AND_BOX_REASON)).toBeTruthy();
    expect(decisions(app)).toEqual([]);
  });
});

describe('Declining', () => {
  it('needs a reason, then sends it trimmed, signed with the account name', async () => {
    const app = open({ [COMMANDS]: () => ok('Declined.') });
    await opened();
    expect(document.documentElement.dataset.swipeBack).toBeUndefined();
    decline('   ');
    fireEvent.click(screen.getByRole('button', { name: 'Send decline' }));
    expect((await screen.findByRole('alert')).textContent).toBe(REASON_NEEDED);
    expect(decisions(app)).toEqual([]);
    expect(screen.getByLabelText('What should change?').getAttribute('aria-describedby')).toContain(
      screen.getByRole('alert').id,
    );

    fireEvent.change(screen.getByLabelText('What should change?'), {
      target: { value: ' Use oak doors instead. ' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Send decline' }));
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(1);
    });
    expect(decisions(app)[0]).toMatchObject({
      decision: 'decline',
      reason: 'Use oak doors instead.',
      signer: 'Dana Whitfield',
      consent: true,
    });
  });
});

describe('Holds', () => {
  it('holds every decision while offline, saying why once a choice is made', async () => {
    const app = open();
    await opened();
    act(() => {
      app.stream.last().close();
    });
    expect(screen.queryByText(NEEDS_CONNECTION.decision)).toBeNull();
    accept('Dana Whitfield');
    expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
      true,
    );
    expect(screen.getByText(NEEDS_CONNECTION.decision)).toBeTruthy();
    decline('Too dear.');
    const send = screen.getByRole('button', { name: 'Send decline' });
    expect(send.hasAttribute('disabled')).toBe(true);
    expect(screen.getByText(NEEDS_CONNECTION.decision).id).toBe(
      send.getAttribute('aria-describedby'),
    );
    expect(decisions(app)).toEqual([]);
  });

  it.each([
    [
      'an unreachable service',
      () => Promise.reject(new TypeError('Failed to fetch')),
      NEEDS_CONNECTION.decision,
    ],
    [
      'another failure',
      () => refused(400, 'BAD_CURSOR', 'The list could not be read.'),
      "That didn't go through. Pull down or try again to check this is the latest version before you decide.",
    ],
  ])('holds the decision after a failed read of %s', async (_case, failing, reason) => {
    const app = open();
    await opened();
    app.answer(DECISIONS, failing);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByText('This is what was last loaded.', { exact: false });
    accept('Dana Whitfield');
    expect(screen.getByText(reason)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
      true,
    );
    expect(decisions(app)).toEqual([]);
  });

  it('labels the slide by what is missing, or by the hold', async () => {
    const app = open({}, false);
    await opened();
    choose('Accept');
    expect(screen.getByRole('slider', { name: NAME_AND_BOX })).toBeTruthy();
    act(() => {
      app.stream.last().close();
    });
    expect(screen.getByRole('slider', { name: WAITING_FOR_CONNECTION })).toBeTruthy();
    expect(screen.getByText(NEEDS_CONNECTION.decision)).toBeTruthy();
  });
});

const stepUpAnswers = (
  complete: FakeHandler = () => json(200, { receipt: 'receipt-1', expiresInSeconds: 300 }),
) => ({
  [VERIFY]: () => json(200, { verificationId: 'ver-1', destination: 'd•••@example.com' }),
  [COMPLETE]: complete,
});

async function confirmWithCode(typed: string, action = 'Confirm and accept'): Promise<void> {
  fireEvent.click(await screen.findByRole('button', { name: 'Send code' }));
  await screen.findByText(codeSentTo('d•••@example.com'));
  fireEvent.change(screen.getByLabelText('Code'), { target: { value: typed } });
  fireEvent.click(screen.getByRole('button', { name: action }));
}

describe('The step-up confirmation', () => {
  it('asks for a code, and re-sends the decision with the receipt it gives', async () => {
    let sends = 0;
    const app = open({
      ...stepUpAnswers(),
      [COMMANDS]: () => {
        sends += 1;
        return sends === 1 ? STEP_UP() : ok();
      },
    });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await screen.findByRole('heading', { name: STEP_UP_HEADING });
    expect(
      screen.getByText(
        "Decisions of this size need a one-time code. We'll send it to the email or phone you sign in with.",
      ),
    ).toBeTruthy();
    await confirmWithCode('123 456');
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(2);
    });
    expect(app.requestsTo(COMPLETE).map((request) => request.json)).toEqual([
      { verificationId: 'ver-1', code: '123456' },
    ]);
    expect(decisions(app)[0]).not.toHaveProperty('stepUpReceipt');
    expect(decisions(app)[1]).toEqual({ ...decisions(app)[0], stepUpReceipt: 'receipt-1' });
    await waitFor(() => {
      expect(screen.queryByRole('heading', { name: STEP_UP_HEADING })).toBeNull();
    });
  });

  it('keeps the receipt after a later refusal, and sends it again without a new code until it runs out', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const checked = Date.UTC(2026, 2, 5, 9, 0, 0);
    vi.setSystemTime(checked);
    const answers: (() => Response)[] = [
      STEP_UP,
      () => refused(422, 'SIGNER_INVALID', 'Type the name you use with North Build.'),
      () => refused(422, 'SIGNER_INVALID', 'Type the name you use with North Build.'),
      STEP_UP,
    ];
    const app = open({
      ...stepUpAnswers(() => json(200, { receipt: 'receipt-1', expiresInSeconds: 75 })),
      [COMMANDS]: () => (answers.shift() ?? ok)(),
    });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await confirmWithCode('123456');
    await screen.findByText('Type the name you use with North Build.', { exact: false });
    expect(screen.queryByRole('heading', { name: STEP_UP_HEADING })).toBeNull();

    // Sent again a minute later: the held receipt goes along, and no new code is asked for.
    vi.setSystemTime(checked + 59_999);
    confirmAccept();
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(3);
    });
    expect(decisions(app).map((command) => command.stepUpReceipt)).toEqual([
      undefined,
      'receipt-1',
      'receipt-1',
    ]);
    expect(app.requestsTo(VERIFY)).toHaveLength(1);

    // At its end (15 s before the service's) it is no longer sent.
    vi.setSystemTime(checked + 60_000);
    await screen.findByRole('button', { name: 'Accept estimate' });
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
        false,
      );
    });
    confirmAccept();
    await screen.findByRole('heading', { name: STEP_UP_HEADING });
    expect(decisions(app)[3]).not.toHaveProperty('stepUpReceipt');
  });

  it('keeps the name and consent as they stood while the code is checked, and sends just those', async () => {
    let release!: () => void;
    const checked = new Promise<void>((resolve) => {
      release = resolve;
    });
    let sends = 0;
    const app = open({
      ...stepUpAnswers(async () => {
        await checked;
        return json(200, { receipt: 'receipt-1', expiresInSeconds: 300 });
      }),
      [COMMANDS]: () => {
        sends += 1;
        return sends === 1 ? STEP_UP() : ok();
      },
    });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await confirmWithCode('123456');
    await waitFor(() => {
      expect(app.requestsTo(COMPLETE)).toHaveLength(1);
    });
    const name = screen.getByLabelText('Type your full name');
    const box = screen.getByRole('checkbox');
    expect(name.hasAttribute('disabled')).toBe(true);
    expect(box.hasAttribute('disabled')).toBe(true);
    for (const option of ['Accept', 'Decline']) {
      expect(screen.getByRole('button', { name: option }).hasAttribute('disabled')).toBe(true);
    }
    // Whatever reaches the inputs while they are frozen changes neither the screen nor the send.
    fireEvent.click(box);
    fireEvent.change(name, { target: { value: 'Someone Else' } });
    expect((box as HTMLInputElement).checked).toBe(true);
    expect((name as HTMLInputElement).value).toBe('Dana Whitfield');
    release();
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(2);
    });
    expect(decisions(app)[1]).toMatchObject({
      consent: true,
      signer: 'Dana Whitfield',
      stepUpReceipt: 'receipt-1',
    });
  });

  it('keeps a fresh receipt when the decision then needs fixing, so no new code is asked for', async () => {
    const app = open({
      ...stepUpAnswers(),
      [COMMANDS]: () => (decisions(app).length === 1 ? STEP_UP() : ok()),
    });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await screen.findByRole('heading', { name: STEP_UP_HEADING });
    // Unticked while the code panel is open, before the code is checked.
    fireEvent.click(screen.getByRole('checkbox'));
    await confirmWithCode('123456');
    await screen.findByText('Tick the box to confirm.');
    expect(decisions(app)).toHaveLength(1);
    fireEvent.click(screen.getByRole('checkbox'));
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Accept estimate' }).hasAttribute('disabled')).toBe(
        false,
      );
    });
    confirmAccept();
    await waitFor(() => {
      expect(decisions(app)).toHaveLength(2);
    });
    expect(decisions(app)[1]).toMatchObject({ consent: true, stepUpReceipt: 'receipt-1' });
    expect(app.requestsTo(COMPLETE)).toHaveLength(1);
  });

  it('asks again, with the refusal, when the business refuses the receipt itself', async () => {
    const answers: (() => Response)[] = [
      STEP_UP,
      () => refused(403, 'STEP_UP_REQUIRED', 'That code has expired. Ask for a new one.'),
    ];
    const app = open({ ...stepUpAnswers(), [COMMANDS]: () => (answers.shift() ?? ok)() });
    await opened();
    decline('Use oak doors instead.');
    fireEvent.click(screen.getByRole('button', { name: 'Send decline' }));
    await screen.findByRole('heading', { name: STEP_UP_HEADING });
    await confirmWithCode('123456', 'Confirm and decline');
    expect(
      (await screen.findByText('That code has expired. Ask for a new one.')).getAttribute('role'),
    ).toBe('alert');
    expect(screen.getByRole('button', { name: 'Send code' })).toBeTruthy();
    expect(decisions(app).map((command) => command.stepUpReceipt)).toEqual([
      undefined,
      'receipt-1',
    ]);
  });

  it('draws the decline action in the destructive style', async () => {
    open({ ...stepUpAnswers(), [COMMANDS]: STEP_UP });
    await opened();
    decline('Too dear.');
    fireEvent.click(screen.getByRole('button', { name: 'Send decline' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Send code' }));
    const action = await screen.findByRole('button', { name: 'Confirm and decline' });
    expect(action.getAttribute('data-destructive')).toBe('true');
    expect(screen.getByRole('button', { name: 'Send a new code' })).toBeTruthy();
  });

  it('checks the code before sending it', async () => {
    const app = open({ ...stepUpAnswers(), [COMMANDS]: STEP_UP });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await confirmWithCode('12345');
    expect((await screen.findByRole('alert')).textContent).toBe(ENTER_CODE);
    fireEvent.change(screen.getByLabelText('Code'), { target: { value: '12a' } });
    expect(screen.getByText(CODE_HINT)).toBeTruthy();
    expect(app.requestsTo(COMPLETE)).toHaveLength(0);
  });

  it.each([
    [
      'a service without the call',
      () => json(501, { code: 'NOT_IMPLEMENTED', message: 'No route.' }),
      STEP_UP_UNSUPPORTED,
    ],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), STEP_UP_UNREACHABLE],
    [
      'a refusal',
      () => json(429, { code: 'RATE_LIMITED', message: 'Too many codes. Wait a few minutes.' }),
      'Too many codes. Wait a few minutes.',
    ],
  ])('says what went wrong with %s', async (_case, verify, message) => {
    open({ [VERIFY]: verify, [COMMANDS]: STEP_UP });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    fireEvent.click(await screen.findByRole('button', { name: 'Send code' }));
    expect((await screen.findByRole('alert')).textContent).toBe(message);
  });

  it('is gone when the choice changes', async () => {
    open({ ...stepUpAnswers(), [COMMANDS]: STEP_UP });
    await opened();
    accept('Dana Whitfield');
    confirmAccept();
    await screen.findByRole('heading', { name: STEP_UP_HEADING });
    choose('Decline');
    expect(screen.queryByRole('heading', { name: STEP_UP_HEADING })).toBeNull();
  });
});

import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { json, type FakeHandler } from '../../../test/fake-service';
import { connectionDrops } from '../../../test/form-command-support';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { TOKEN, renderApp, type RenderedApp } from '../../../test/render-app';
import { OFFLINE_REASON } from './acknowledge-ask';
import { CHECK_EARLIER_TIME, checkEarlierTime } from './appointment-ask';
import {
  FOLLOW_UP_GONE,
  FOLLOW_UP_NOT_OPEN,
  OPENING_FOLLOW_UP,
  WAITING_FOR_VIEW,
  offeredTimes,
} from './ask-model';
import { AskScreen } from './ask-screen';
import { ORIGINAL_NOT_AVAILABLE } from './form-ask';
import { CHOOSE_AN_OFFERED, WRITE_FIRST } from './question-ask';

const ASK = 'ask-1';
const HOME = 'GET /client/home';
const ASKS = `GET /client/t/${NORTH}/pages/assignments`;
const FORM = `GET /client/t/${NORTH}/assignments/${ASK}/form`;
const COMMANDS = 'POST /client/commands';
const routes = [{ path: 'b/:tenantId/ask/:assignmentId', element: <AskScreen /> }];

type Fields = Record<string, unknown>;

const DAY = 86_400_000;
const future = (days: number, hour = 15) => {
  const at = new Date(Date.now() + days * DAY);
  at.setUTCHours(hour, 0, 0, 0);
  return at.toISOString();
};

function ask(overrides: Fields = {}): Fields {
  return {
    tenantId: NORTH,
    businessName: 'North Build',
    timezone: 'America/Chicago',
    assignmentId: ASK,
    version: 2,
    kind: 'question',
    title: 'Which entrance should the crew use?',
    instructions: 'We arrive at eight.',
    status: 'seen',
    dueDate: '',
    returnReason: '',
    workTitle: 'Kitchen remodel',
    workId: 'work-1',
    sentAt: new Date(Date.now() - 2 * DAY).toISOString(),
    submittedAt: '',
    seenByTeamAt: '',
    slug: '',
    estimateId: '',
    uploadMin: 0,
    uploadMax: 0,
    uploadedNames: [],
    choices: [],
    answer: '',
    slotStarts: [],
    slotMinutes: 0,
    pickedStart: '',
    formPurpose: '',
    contextRequired: false,
    ...overrides,
  };
}

const page = (items: unknown[]) => json(200, { items, nextCursor: null, revision: 1 });
const ok = (message = 'Sent to the business.') => json(200, { ok: true, message });
const refused = (code: string, message: string) => json(409, { ok: false, code, message });
const withFollowUps = connection({
  scopes: ['decisions', 'messages', 'requests'],
  blocks: ['followup', 'message', 'payment'],
});

/** The ask route over a service whose ask reads give `asks` in turn (the last one repeats). */
function open(
  asks: Fields[],
  answers: Record<string, FakeHandler> = {},
  desktop = false,
): RenderedApp {
  let read = 0;
  return renderApp(
    `/b/${NORTH}/ask/${ASK}`,
    {
      [HOME]: answersHome(snapshot({ connections: [withFollowUps] })),
      [ASKS]: () => {
        const shown = asks[Math.min(read, asks.length - 1)];
        read += 1;
        return page(shown === undefined ? [] : [shown]);
      },
      [COMMANDS]: () => ok(),
      ...answers,
    },
    { desktop, routes },
  );
}

const sent = (app: RenderedApp, type = 'client.assignment.submit') =>
  app
    .requestsTo(COMMANDS)
    .map((request) => ({
      key: request.headers.get('Idempotency-Key'),
      command: (request.json as { command: Fields }).command,
    }))
    .filter((entry) => entry.command.type === type);

const press = (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
};

describe('Opening an ask', () => {
  it('reads the one ask by its id, and says so when the business has none', async () => {
    const app = open([]);
    expect(await screen.findByText(FOLLOW_UP_GONE)).toBeTruthy();
    const url = new URL(app.requestsTo(ASKS)[0]?.url ?? '');
    expect(url.searchParams.get('id')).toBe(ASK);
    expect(url.searchParams.get('limit')).toBe('1');
    expect(sent(app, 'client.assignment.seen')).toEqual([]);
  });

  it('shows the waiting and failed reads', async () => {
    let fail = true;
    open([ask()], {
      [ASKS]: () =>
        fail
          ? json(500, { code: 'INTERNAL', message: 'Broken.' })
          : page([ask({ title: 'Back again' })]),
    });
    expect(await screen.findByRole('progressbar', { name: `${OPENING_FOLLOW_UP}…` })).toBeTruthy();
    const retry = await screen.findByRole('button', { name: /Try again/ });
    fail = false;
    fireEvent.click(retry);
    expect(await screen.findByRole('heading', { level: 1, name: 'Back again' })).toBeTruthy();
  });

  it('shows only earlier form sends when the business does not show Follow-ups', async () => {
    renderApp(
      `/b/${NORTH}/ask/${ASK}`,
      { [HOME]: answersHome(snapshot({ connections: [connection()] })) },
      { routes },
    );
    expect(await screen.findByText(FOLLOW_UP_NOT_OPEN)).toBeTruthy();
  });

  it('tells the business once that the ask was seen, and reads it again when it was new', async () => {
    const app = open([ask({ status: 'sent' }), ask({ status: 'seen' })]);
    await screen.findByRole('heading', { level: 1 });
    await waitFor(() => {
      expect(app.requestsTo(ASKS)).toHaveLength(2);
    });
    expect(sent(app, 'client.assignment.seen').map((entry) => entry.command)).toEqual([
      { type: 'client.assignment.seen', tenantId: NORTH, assignmentId: ASK },
    ]);
    expect(app.requestsTo(HOME).length).toBeGreaterThanOrEqual(2);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => {
      expect(app.requestsTo(ASKS)).toHaveLength(3);
    });
    expect(sent(app, 'client.assignment.seen')).toHaveLength(1);
  });

  it('heads the ask with where it stands, the returned reason and the instructions', async () => {
    open([
      ask({
        status: 'returned',
        returnReason: 'Say which side gate.',
        dueDate: '2020-01-02',
        seenByTeamAt: new Date(Date.now() - DAY).toISOString(),
      }),
    ]);
    const header = await screen.findByRole('list', { name: 'Where it stands' });
    expect(
      within(header)
        .getAllByRole('listitem')
        .map((tag) => tag.textContent),
    ).toEqual(['● Sent back to you', 'Was due Jan 2, 2020', '✓ Seen by the team', 'Sent 2 d ago']);
    expect(screen.getByText('North Build · Answer a question · Kitchen remodel')).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Sent back to you' }).textContent).toContain(
      'Say which side gate.',
    );
    expect(screen.getByRole('region', { name: 'From the business' }).textContent).toContain(
      'We arrive at eight.',
    );
  });

  it('shows an answered ask with its receipts and what was sent', async () => {
    open([
      ask({
        status: 'submitted',
        answer: 'Side gate',
        submittedAt: new Date(Date.now() - DAY).toISOString(),
      }),
    ]);
    const card = await screen.findByRole('region', {
      name: "Sent to North Build · they'll see it next",
    });
    expect(within(card).getByText('Sent 1 d ago')).toBeTruthy();
    expect(within(card).getByText(WAITING_FOR_VIEW)).toBeTruthy();
    expect(within(card).getByText('Side gate')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Send answer' })).toBeNull();
  });
});

describe('A question', () => {
  it.each([
    [[], WRITE_FIRST],
    [['Front door', 'Garage'], CHOOSE_AN_OFFERED],
  ])('refuses a blank answer (choices %j)', async (choices, message) => {
    const app = open([ask({ choices })]);
    await screen.findByRole('heading', { level: 1 });
    press('Send answer');
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(sent(app)).toEqual([]);
  });

  it('sends the trimmed answer and shows the answered card once the ask is read again', async () => {
    const answered = ask({ status: 'submitted', version: 3, answer: 'Use the side gate' });
    const app = open([ask(), answered]);
    fireEvent.change(await screen.findByRole('textbox', { name: 'Your answer' }), {
      target: { value: '  Use the side gate  ' },
    });
    press('Send answer');
    const card = await screen.findByRole('region', {
      name: "Sent to North Build · they'll see it next",
    });
    expect(within(card).getByText('Use the side gate')).toBeTruthy();
    expect(within(card).getByText(/Sent to the business\./)).toBeTruthy();
    expect(sent(app).map((entry) => entry.command)).toEqual([
      {
        type: 'client.assignment.submit',
        tenantId: NORTH,
        assignmentId: ASK,
        expectedVersion: 2,
        answer: 'Use the side gate',
      },
    ]);
  });

  it('shows what changed only once the ask was read again after the answer', async () => {
    let release: () => void = () => undefined;
    let reads = 0;
    const answered = ask({ status: 'submitted', version: 3, answer: 'Front door' });
    const app = open([], {
      [ASKS]: () => {
        reads += 1;
        if (reads === 1) return page([ask()]);
        return new Promise<Response>((resolve) => {
          release = () => {
            resolve(page([answered]));
          };
        });
      },
    });
    fireEvent.change(await screen.findByRole('textbox', { name: 'Your answer' }), {
      target: { value: 'Front door' },
    });
    press('Send answer');
    await waitFor(() => {
      expect(reads).toBe(2);
    });
    // The answer is in, its read is not: the ask is not shown as answered from the old read.
    expect(sent(app)).toHaveLength(1);
    expect(screen.queryByRole('region', { name: /^Sent to North Build/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Sending…' })).toBeTruthy();
    act(() => {
      release();
    });
    const card = await screen.findByRole('region', { name: /^Sent to North Build/ });
    expect(within(card).getByText('Front door')).toBeTruthy();
  });

  it('reads the ask again when it changed under the answer', async () => {
    const app = open([ask({ choices: ['Front door', 'Garage'] })], {
      [COMMANDS]: (request) =>
        (request.json as { command: Fields }).command.type === 'client.assignment.submit'
          ? refused('VERSION_CONFLICT', 'This ask changed since you opened it.')
          : ok(),
    });
    fireEvent.click(await screen.findByRole('radio', { name: 'Garage' }));
    const reads = app.requestsTo(ASKS).length;
    press('Send answer');
    expect((await screen.findByRole('alert')).textContent).toBe(
      'This ask changed since you opened it. The latest version is shown now.',
    );
    await waitFor(() => {
      expect(app.requestsTo(ASKS).length).toBeGreaterThan(reads);
    });
  });

  it('keeps an answer that cannot reach the business, and "Change my answer" takes it back', async () => {
    const app = open([ask()], {
      [COMMANDS]: (request) =>
        (request.json as { command: Fields }).command.type === 'client.assignment.submit'
          ? connectionDrops(request)
          : ok(),
    });
    app.outbox.setSession(TOKEN, null, () => 'partition', ['partition']);
    fireEvent.change(await screen.findByRole('textbox', { name: 'Your answer' }), {
      target: { value: 'Front door' },
    });
    press('Send answer');
    const queued = await screen.findByRole('region', { name: 'Your answer' });
    expect(within(queued).getByText('Front door')).toBeTruthy();
    expect(
      within(queued).getByRole('region', { name: "Will send when you're back online" }),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Send answer' })).toBeNull();
    // An answer waiting on the device means the ask no longer waits on the client.
    const tags = () =>
      within(screen.getByRole('list', { name: 'Where it stands' }))
        .getAllByRole('listitem')
        .map((tag) => tag.textContent);
    expect(tags()[0]).toBe('Needs you');

    fireEvent.click(within(queued).getByRole('button', { name: 'Change my answer' }));
    expect(await screen.findByRole('button', { name: 'Send answer' })).toBeTruthy();
    expect(tags()[0]).toBe('● Needs you');
    expect(app.outbox.snapshot().items).toEqual([]);
  });
});

describe('Read and confirm', () => {
  it('needs a connection, and says so', async () => {
    const app = open([ask({ kind: 'acknowledge' })], {}, true);
    const button = await screen.findByRole('button', { name: "Confirm I've read it" });
    expect(screen.getByRole('heading', { name: 'Please read' })).toBeTruthy();
    act(() => {
      app.stream.last().close();
    });
    await waitFor(() => {
      expect(button.hasAttribute('disabled')).toBe(true);
    });
    expect(screen.getByText(OFFLINE_REASON)).toBeTruthy();
    fireEvent.click(button);
    expect(sent(app)).toEqual([]);
  });

  it('confirms with the trimmed note', async () => {
    const app = open([ask({ kind: 'acknowledge' })], {}, true);
    fireEvent.change(await screen.findByLabelText('Add a note (optional)'), {
      target: { value: ' Pets will be upstairs. ' },
    });
    press("Confirm I've read it");
    await waitFor(() => {
      expect(sent(app).map((entry) => entry.command.answer)).toEqual(['Pets will be upstairs.']);
    });
  });
});

describe('Pick a time', () => {
  it('gives two times that read alike their longer labels', () => {
    const start = '2031-03-09T15:00:00.000Z';
    const times = offeredTimes(
      [start, '2031-03-09T15:00:30.000Z', '2031-03-09T15:00:30.000+00:00', '2031-03-10T15:00:00Z'],
      'America/Chicago',
      Date.parse('2031-01-01T00:00:00Z'),
    );
    expect(times.map((time) => time.label)).toEqual([
      'Sun, Mar 9, 2031, 10:00:00 AM GMT-5',
      'Sun, Mar 9, 2031, 10:00:30 AM GMT-5 · 2031-03-09T15:00:30.000Z',
      'Sun, Mar 9, 2031, 10:00:30 AM GMT-5 · 2031-03-09T15:00:30.000+00:00',
      'Mon, Mar 10 · 10:00 AM',
    ]);
  });

  it('says when every offered time has passed', async () => {
    open([ask({ kind: 'appointment', slotStarts: ['2020-01-01T15:00:00Z'], slotMinutes: 60 })]);
    expect(
      await screen.findByText('These times have passed. Message North Build for new times.'),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Message North Build' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Pick a time' }).hasAttribute('disabled')).toBe(true);
    expect(
      screen.getByText('Every offered time has passed. Ask North Build for new times.'),
    ).toBeTruthy();
  });

  it('holds a pick whose outcome is unknown and checks that same pick again', async () => {
    const first = future(3);
    const second = future(4);
    let drop = true;
    const app = open([ask({ kind: 'appointment', slotStarts: [first, second], slotMinutes: 60 })], {
      [COMMANDS]: (request) => {
        if ((request.json as { command: Fields }).command.type !== 'client.assignment.submit')
          return ok();
        return drop ? connectionDrops(request) : ok('Booked.');
      },
    });
    expect(await screen.findByText('60 min each · times in Central Time')).toBeTruthy();
    press('Pick a time');
    expect((await screen.findByRole('alert')).textContent).toBe('Pick one of the offered times.');
    const label = offeredTimes([first], 'America/Chicago', Date.now())[0]?.label ?? '';
    fireEvent.click(screen.getByRole('radio', { name: label }));
    press(`Confirm ${label}`);

    const check = await screen.findByRole('button', { name: CHECK_EARLIER_TIME });
    expect(screen.getByRole('status', { name: '' }).textContent).toBe(
      `! ${checkEarlierTime(label)}`,
    );
    const other = screen.getAllByRole('radio')[1] as HTMLInputElement;
    expect(other.disabled).toBe(true);

    drop = false;
    fireEvent.click(check);
    await screen.findByText(/Booked\./);
    const picks = sent(app);
    expect(picks.map((entry) => entry.command.pickedStart)).toEqual([first, first]);
    expect(picks[1]?.key).toBe(picks[0]?.key);
  });
});

describe('A form ask', () => {
  const formOf = (context?: Fields): Fields => ({
    tenantId: NORTH,
    formId: 'form-home',
    formVersion: 4,
    slug: 'home-systems',
    title: 'Home systems',
    description: '',
    questions: [
      { id: 'q-age', label: 'How old is the furnace?', kind: 'short_text', required: true },
    ],
    noticeVersion: '2025-03',
    purpose: 'client_input',
    ...(context === undefined ? {} : { context }),
  });

  async function answerForm() {
    fireEvent.click(await screen.findByRole('button', { name: 'Start' }));
    fireEvent.change(screen.getByLabelText('Your answer (required)'), {
      target: { value: 'Twelve years' },
    });
    press('Next');
    await screen.findByRole('heading', { name: 'Check your answers.' });
    press('Send answers');
  }

  it.each([
    [
      false,
      undefined,
      {
        type: 'client.assignment.submit',
        tenantId: NORTH,
        assignmentId: ASK,
        expectedVersion: 2,
        answers: [{ questionId: 'q-age', value: 'Twelve years' }],
      },
    ],
    [
      true,
      { digest: 'd'.repeat(64), recipientName: 'Dana W.', fields: [] },
      {
        type: 'client.assignment.submitContextual',
        tenantId: NORTH,
        assignmentId: ASK,
        expectedVersion: 2,
        answers: [{ questionId: 'q-age', value: 'Twelve years' }],
        contextDigest: 'd'.repeat(64),
      },
    ],
  ])(
    'sends the answers as the ask’s answer (context required: %s)',
    async (required, context, command) => {
      const app = open(
        [
          ask({ kind: 'form', slug: 'home-systems', contextRequired: required }),
          ask({ kind: 'form', status: 'submitted', version: 3 }),
        ],
        { [FORM]: () => json(200, formOf(context)) },
        true,
      );
      await answerForm();
      expect(await screen.findByText('Your form answers are with North Build.')).toBeTruthy();
      expect(sent(app, command.type).map((entry) => entry.command)).toEqual([command]);
    },
  );

  it('shows a form shared for reading with its original, or says the original is missing', async () => {
    const path = `/client/t/${NORTH}/assignments/${ASK}/form/original`;
    const shared = (displayDocument: Fields) =>
      json(200, { ...formOf(), purpose: 'display', displayDocument });
    const app = open(
      [ask({ kind: 'form', formPurpose: 'display', status: 'sent', slug: 'home-systems' })],
      {
        [FORM]: () =>
          shared({
            originalContentPath: path,
            name: 'notes.txt',
            mime: 'text/plain',
            unavailableReason: '',
          }),
      },
      true,
    );
    expect(await screen.findByRole('heading', { name: 'Original file' })).toBeTruthy();
    expect(screen.getByText('● For your information')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Start' })).toBeNull();

    app.answer(FORM, () =>
      shared({ originalContentPath: 'https://elsewhere.test/x', name: 'x', mime: 'text/plain' }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(await screen.findByText(ORIGINAL_NOT_AVAILABLE)).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Original file' })).toBeNull();
  });

  it('shows a changed-ask refusal as given and reads the ask again', async () => {
    const app = open(
      [ask({ kind: 'form', slug: 'home-systems' })],
      {
        [FORM]: () => json(200, formOf()),
        [COMMANDS]: (request) =>
          (request.json as { command: Fields }).command.type === 'client.assignment.submit'
            ? refused('FORM_CONTEXT_CHANGED', 'The business changed this form.')
            : ok(),
      },
      true,
    );
    const reads = () => app.requestsTo(ASKS).length;
    await answerForm();
    expect(await screen.findByText(/The business changed this form\./)).toBeTruthy();
    expect(screen.queryByText(/The latest version is shown now/)).toBeNull();
    await waitFor(() => {
      expect(reads()).toBeGreaterThan(1);
    });
  });
});

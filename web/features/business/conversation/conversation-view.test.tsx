import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OutboxItem } from '../../../core/outbox';
import { dayLabel, formatDateTime, formatTime } from '../../../core/vocabulary';
import { json, type FakeRequest } from '../../../test/fake-service';
import { NORTH, answersHome, connection, item, snapshot } from '../../../test/home-fixture';
import { TOKEN, renderApp, type RenderedApp } from '../../../test/render-app';
import { first } from '../../../test/sign-in-fixture';
import { ConversationScreen } from './conversation-screen';
import { QueuedList } from './conversation-view';

const HOME = 'GET /client/home';
const CONVERSATIONS = `GET /client/t/${NORTH}/pages/conversations`;
const messagesRoute = (id: string) => `GET /client/t/${NORTH}/conversations/${id}/messages`;
const MESSAGES = messagesRoute('conv-1');
const COMMANDS = 'POST /client/commands';
const ASSIST = `POST /client/t/${NORTH}/assist`;
const routes = [{ path: 'b/:tenantId/messages/:conversationId', element: <ConversationScreen /> }];

type Fields = Record<string, unknown>;

function message(id: string, sentAt: string, overrides: Fields = {}): Fields {
  return {
    id,
    tenantId: NORTH,
    version: 1,
    conversationId: 'conv-1',
    author: { kind: 'member', id: 'member-luis' },
    body: `Body of ${id}`,
    attachments: [],
    sentAt,
    editedAt: '',
    deletedAt: '',
    draftStatus: 'sent',
    ...overrides,
  };
}

const mine = { author: { kind: 'contact', id: 'contact-1' } };
const at = (day: number, hour: number, minute = 0): string =>
  new Date(2026, 2, day, hour, minute).toISOString();

function entry(id: string, title: string, lastMessageAt: string, messages: Fields[] = []) {
  return {
    conversation: {
      id,
      tenantId: NORTH,
      version: 1,
      title,
      anchor: null,
      createdAt: at(1, 9),
      archivedAt: '',
      lastMessageAt,
    },
    messages,
  };
}

const page = (items: unknown[], nextCursor: string | null = null) =>
  json(200, { items, nextCursor, revision: 1 });

const params = (request: FakeRequest): URLSearchParams => new URL(request.url).searchParams;

/** The conversation lookup, answering each conversation of the table by id. */
const conversations =
  (table: Record<string, ReturnType<typeof entry>>) => (request: FakeRequest) => {
    const found = table[params(request).get('id') ?? ''];
    return page(found === undefined ? [] : [found]);
  };

const homeWith = (overrides: Parameters<typeof connection>[0] = {}) =>
  answersHome(
    snapshot({
      connections: [connection(overrides)],
      items: [
        item({ kind: 'message', id: 'conv-1', title: 'Deck plans', needsAction: true }),
        item({ kind: 'message', id: 'conv-2', title: 'Window order', needsAction: false }),
      ],
    }),
  );

const commandsOf = (app: RenderedApp, type: string) =>
  app
    .requestsTo(COMMANDS)
    .map((request) => (request.json as { command: Fields }).command)
    .filter((command) => command.type === type);

const ok = () => json(200, { ok: true, message: 'Done.' });

function open(
  desktop: boolean,
  answers: Record<string, (request: FakeRequest) => Response | Promise<Response>>,
  conversationId = 'conv-1',
): RenderedApp {
  const path = desktop
    ? `/inbox?tenant=${NORTH}&conversation=${conversationId}`
    : `/b/${NORTH}/messages/${conversationId}`;
  return renderApp(path, { [HOME]: homeWith(), [COMMANDS]: ok, ...answers }, { desktop, routes });
}

const composer = (business = 'North Build') =>
  screen.findByRole<HTMLTextAreaElement>('textbox', { name: `Message ${business}` });

function type(box: HTMLTextAreaElement, value: string): void {
  fireEvent.change(box, { target: { value } });
}

afterEach(() => {
  vi.useRealTimers();
});

describe('The conversation', () => {
  it.each([false, true])(
    'shows only delivered messages in order, with day headings and who wrote them (desktop %s)',
    async (desktop) => {
      const late = at(3, 23, 30);
      const early = at(4, 0, 30);
      open(desktop, {
        [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', early) }),
        // The service pages newest first; the thread reads oldest first.
        [MESSAGES]: () =>
          page([
            message('m-b', early, { body: 'Same moment, later id' }),
            message('m-a', early, { ...mine, body: 'Same moment, earlier id' }),
            message('m-edit', late, { body: 'The current wording', editedAt: early }),
            message('m-sys', late, { author: { kind: 'system', id: '' }, body: 'Visit booked' }),
            message('m-draft', late, { draftStatus: 'draft', body: 'Unsent draft' }),
            message('m-gone', late, { deletedAt: early, body: 'Deleted words' }),
            message('m-ai', late, {
              author: { kind: 'ai_draft', id: '' },
              body: 'Assistant draft',
            }),
            message('m-other', at(3, 8), {
              author: { kind: 'contact', id: 'contact-2' },
              body: 'From a neighbour',
            }),
          ]),
      });
      const list = await screen.findByRole('list', { name: 'Messages' });
      await within(list).findByText('Same moment, earlier id');
      const lines = within(list)
        .getAllByRole('listitem')
        .filter((row) => within(row).queryByRole('heading') === null)
        .map((row) => row.textContent);
      expect(lines).toEqual([
        'From a neighbourAnother participant · ' + formatTime(at(3, 8)),
        // Sent at the same moment: by id.
        `The current wordingNorth Build · ${formatTime(late)}`,
        `Visit booked · ${formatDateTime(late)}`,
        `Same moment, earlier idYou · ${formatTime(early)}`,
        `Same moment, later idNorth Build · ${formatTime(early)}`,
      ]);
      // Headings before the first message of each local day, across midnight.
      expect(
        within(list)
          .getAllByRole('heading')
          .map((h) => h.textContent),
      ).toEqual([dayLabel(late, Date.now()), dayLabel(early, Date.now())]);
      for (const hidden of ['Unsent draft', 'Deleted words', 'Assistant draft'])
        expect(screen.queryByText(hidden)).toBeNull();
    },
  );

  it('shows the messages of the conversation entry until the paged read answers', async () => {
    let answer: (response: Response) => void = () => undefined;
    open(false, {
      [CONVERSATIONS]: conversations({
        'conv-1': entry('conv-1', 'Deck plans', at(3, 9), [message('m-1', at(3, 9))]),
      }),
      [MESSAGES]: () =>
        new Promise<Response>((resolve) => {
          answer = resolve;
        }),
    });
    expect(await screen.findByText('Body of m-1')).toBeTruthy();
    act(() => {
      answer(page([]));
    });
    expect(await screen.findByText('No messages yet. Say hello.')).toBeTruthy();
  });

  it('says so when the conversation is not among the answer', async () => {
    const app = open(false, { [CONVERSATIONS]: conversations({}) });
    expect(await screen.findByText("This conversation isn't available")).toBeTruthy();
    expect(screen.getByText('It may have been closed by the business.')).toBeTruthy();
    // Without the conversation there are no messages to read and nothing to mark read.
    expect(app.requestsTo(MESSAGES)).toHaveLength(0);
    expect(commandsOf(app, 'client.conversation.read')).toHaveLength(0);
  });

  it('loads older messages page by page', async () => {
    const app = open(false, {
      [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
      [MESSAGES]: (request) =>
        params(request).get('cursor') === 'older'
          ? page([message('m-1', at(2, 9), { body: 'Oldest' })])
          : page([message('m-2', at(3, 9), { body: 'Newest' })], 'older'),
    });
    expect(await screen.findByText('Newest')).toBeTruthy();
    expect(screen.getByText('Showing loaded messages. More remain available.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Load older messages' }));
    expect(await screen.findByText('Oldest')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Load older messages' })).toBeNull();
    expect(app.requestsTo(MESSAGES).map((r) => params(r).toString())).toEqual([
      'limit=50',
      'limit=50&cursor=older',
    ]);
  });

  it('opens an attachment as a document', async () => {
    const app = open(false, {
      [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
      [MESSAGES]: () =>
        page([
          message('m-1', at(3, 9), {
            attachments: [{ documentId: 'doc-7', name: 'Deck drawing.pdf' }],
          }),
        ]),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Open Deck drawing.pdf' }));
    await waitFor(() => {
      expect(app.router.state.location.pathname).toBe(`/b/${NORTH}/document/doc-7`);
    });
  });

  it('keeps every message’s text selectable, with the options of someone else’s on a button of their own', async () => {
    open(false, {
      [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
      [MESSAGES]: () =>
        page([
          message('m-1', at(3, 9), { body: 'The gate code is 4417.' }),
          message('m-2', at(3, 10), { ...mine, body: 'From me' }),
        ]),
    });
    const text = await screen.findByText('The gate code is 4417.');
    // The text is plain text a person can select and copy, not the label of a control.
    expect(text.closest('button')).toBeNull();
    expect(text.style.userSelect).toBe('text');
    const options = screen.getByRole('button', {
      name: 'Message options',
      description: 'The gate code is 4417.',
    });
    expect(screen.getAllByRole('button', { name: 'Message options' })).toHaveLength(1);

    // The keyboard opens the options on the first one, moves through them, and Escape closes
    // them with focus back on the button.
    options.focus();
    fireEvent.click(options);
    expect(options.getAttribute('aria-expanded')).toBe('true');
    const menu = screen.getByRole('menu', { name: 'Message options' });
    const items = within(menu).getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual(['Report', 'Block sender']);
    expect(document.activeElement).toBe(items[0]);
    fireEvent.keyDown(document.activeElement ?? menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[1]);
    fireEvent.keyDown(document.activeElement ?? menu, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items[0]);
    fireEvent.keyDown(document.activeElement ?? menu, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(options);

    // A press elsewhere closes them too.
    fireEvent.click(options);
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.pointerDown(text);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

describe('Marking the conversation read', () => {
  it('sends one read for each last message, then refreshes the home snapshot', async () => {
    let last = at(3, 9);
    const app = open(false, {
      [CONVERSATIONS]: () => page([entry('conv-1', 'Deck plans', last)]),
      [MESSAGES]: () => page([message('m-1', at(3, 9))]),
    });
    await screen.findByText('Body of m-1');
    await waitFor(() => {
      expect(commandsOf(app, 'client.conversation.read')).toEqual([
        { type: 'client.conversation.read', tenantId: NORTH, conversationId: 'conv-1' },
      ]);
    });
    await waitFor(() => {
      expect(app.requestsTo(HOME).length).toBeGreaterThanOrEqual(2);
    });

    fireEvent.click(screen.getByRole('button', { name: /^Refresh/ }));
    await waitFor(() => {
      expect(app.requestsTo(CONVERSATIONS)).toHaveLength(2);
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(commandsOf(app, 'client.conversation.read')).toHaveLength(1);

    last = at(3, 11);
    fireEvent.click(screen.getByRole('button', { name: /^Refresh/ }));
    await waitFor(() => {
      expect(commandsOf(app, 'client.conversation.read')).toHaveLength(2);
    });
  });
});

describe('Replying', () => {
  const thread = {
    [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
    [MESSAGES]: () => page([message('m-1', at(3, 9))]),
  };

  it.each([
    ['exactly 4000 characters after trimming', `${'a'.repeat(4000)} `, undefined],
    ['4001 characters', 'a'.repeat(4001), 'Keep it under 4000 characters.'],
    ['only spaces', '   ', 'Write a message first.'],
  ])('checks the text before sending: %s', async (_name, value, refused) => {
    const app = open(false, thread);
    const box = await composer();
    type(box, value);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    if (refused === undefined) {
      await waitFor(() => {
        expect(commandsOf(app, 'client.message.send')).toEqual([
          {
            type: 'client.message.send',
            tenantId: NORTH,
            conversationId: 'conv-1',
            body: 'a'.repeat(4000),
          },
        ]);
      });
      await waitFor(() => {
        expect(box.value).toBe('');
      });
    } else {
      expect(await screen.findByRole('alert')).toHaveProperty('textContent', refused);
      expect(commandsOf(app, 'client.message.send')).toHaveLength(0);
      expect(box.value).toBe(value);
      // Typing clears the complaint.
      type(box, 'Hello');
      expect(screen.queryByRole('alert')).toBeNull();
    }
  });

  it('cuts the box at 4001 characters and acts only on a filled box', async () => {
    open(false, thread);
    const box = await composer();
    expect(screen.getByRole('button', { name: 'Send' })).toHaveProperty('disabled', true);
    type(box, 'b'.repeat(4100));
    expect(box.value).toHaveLength(4001);
    expect(screen.getByRole('button', { name: 'Send' })).toHaveProperty('disabled', false);
  });

  it('keeps a refused text, offers to retry, and clears the refusal on typing', async () => {
    open(false, {
      ...thread,
      [COMMANDS]: (request) =>
        (request.json as { command: Fields }).command.type === 'client.message.send'
          ? json(422, { ok: false, code: 'CONTENT_POLICY', message: 'That message can’t be sent.' })
          : ok(),
    });
    const box = await composer();
    type(box, 'Hello there');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(await screen.findByText(/That message can’t be sent\./)).toBeTruthy();
    expect(box.value).toBe('Hello there');
    expect(screen.getByRole('button', { name: 'Retry sending' })).toBeTruthy();
    type(box, 'Hello there!');
    expect(screen.queryByText(/That message can’t be sent\./)).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it.each([
    ['sent', false, () => json(200, { ok: true, message: 'Sent.' })],
    ['sent', true, () => json(200, { ok: true, message: 'Sent.' })],
    ['queued', false, () => Promise.reject(new TypeError('Failed to fetch'))],
    ['queued', true, () => Promise.reject(new TypeError('Failed to fetch'))],
  ] as const)(
    'a %s reply clears the box only when its text is unchanged (typed on: %s)',
    async (outcome, typedOn, reply) => {
      let answer: () => void = () => undefined;
      const app = open(false, {
        ...thread,
        [COMMANDS]: (request) => {
          if ((request.json as { command: Fields }).command.type !== 'client.message.send')
            return ok();
          return new Promise<Response>((resolve, reject) => {
            answer = () => {
              Promise.resolve().then(reply).then(resolve, reject);
            };
          });
        },
      });
      // A signed-in outbox, so that a reply that cannot reach the service waits on this device.
      app.outbox.setSession(TOKEN, null, () => 'partition', ['partition']);
      const box = await composer();
      type(box, 'On my way');
      fireEvent.click(screen.getByRole('button', { name: 'Send' }));
      expect(await screen.findByRole('button', { name: 'Sending' })).toBeTruthy();
      await waitFor(() => {
        expect(commandsOf(app, 'client.message.send')).toHaveLength(1);
      });
      if (typedOn) type(box, 'On my way, 10 minutes');
      act(() => {
        answer();
      });
      await screen.findByRole('button', { name: 'Send' });
      if (outcome === 'queued') {
        const waiting = await screen.findByRole('list', { name: 'Waiting to send' });
        expect(within(waiting).getByText('On my way')).toBeTruthy();
        expect(
          within(waiting).getByRole('region', { name: "Will send when you're back online" }),
        ).toBeTruthy();
        expect(within(waiting).getByRole('button', { name: "Don't send" })).toBeTruthy();
      }
      expect(box.value).toBe(typedOn ? 'On my way, 10 minutes' : '');
      expect(screen.queryByText(/Will send when you're back online\./)).toBeNull();
    },
  );

  it('drops a send’s late answer once the access behind the conversation changed', async () => {
    let answer: () => void = () => undefined;
    const app = open(false, {
      ...thread,
      [COMMANDS]: (request) => {
        if ((request.json as { command: Fields }).command.type !== 'client.message.send')
          return ok();
        return new Promise<Response>((resolve) => {
          answer = () => {
            resolve(json(409, { ok: false, code: 'CONFLICT', message: 'Too late for this.' }));
          };
        });
      },
    });
    const box = await composer();
    type(box, 'Hello');
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => {
      expect(commandsOf(app, 'client.message.send')).toHaveLength(1);
    });
    const reads = app.requestsTo(MESSAGES).length;

    app.answer(HOME, homeWith({ capabilityVersion: 3 }));
    fireEvent.click(screen.getByRole('button', { name: /^Refresh/ }));
    // The new access reads the thread afresh ...
    await waitFor(() => {
      expect(app.requestsTo(MESSAGES).length).toBeGreaterThan(reads);
    });
    await screen.findByText('Body of m-1');
    // ... and what the old one was waiting for no longer shows.
    act(() => {
      answer();
    });
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByText(/Too late for this/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Send' })).toBeTruthy();
  });

  it('puts guidance’s prepared reply into the box', async () => {
    open(false, {
      ...thread,
      [ASSIST]: () =>
        json(200, {
          status: 'answered',
          reply: 'The deck is planned for May.',
          model: null,
          sources: [],
          draftReply: 'Thanks, May works for us.',
        }),
    });
    const box = await composer();
    const guidance = screen.getByRole('region', { name: 'Ask about what’s shared' });
    fireEvent.click(first(within(guidance).getAllByRole('button')));
    fireEvent.change(await within(guidance).findByLabelText('Your question'), {
      target: { value: 'When is the deck built?' },
    });
    fireEvent.click(within(guidance).getByRole('button', { name: 'Ask Kilu' }));
    fireEvent.click(await within(guidance).findByRole('button', { name: 'Use prepared reply' }));
    expect(box.value).toBe('Thanks, May works for us.');
  });
});

describe('Unsent text in the desktop inbox', () => {
  const both = {
    [CONVERSATIONS]: conversations({
      'conv-1': entry('conv-1', 'Deck plans', at(3, 9)),
      'conv-2': entry('conv-2', 'Window order', at(3, 8)),
    }),
    [MESSAGES]: () => page([message('m-1', at(3, 9))]),
    [messagesRoute('conv-2')]: () => page([message('m-2', at(3, 8), { conversationId: 'conv-2' })]),
  };

  it('keeps the text across conversations, only while the access stays the same', async () => {
    const app = open(true, both);
    type(await composer(), 'Half a thought');

    fireEvent.click(await screen.findByRole('button', { name: /^Window order,/ }));
    await screen.findByText('Body of m-2');
    expect((await composer()).value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: /^Deck plans,/ }));
    await screen.findByText('Body of m-1');
    expect((await composer()).value).toBe('Half a thought');

    // Text typed under other access is not brought back.
    fireEvent.click(screen.getByRole('button', { name: /^Window order,/ }));
    await screen.findByText('Body of m-2');
    app.answer(HOME, homeWith({ capabilityVersion: 3 }));
    fireEvent.click(first(screen.getAllByRole('button', { name: /^Refresh/ })));
    await waitFor(() => {
      expect(app.requestsTo(messagesRoute('conv-2')).length).toBeGreaterThan(1);
    });
    fireEvent.click(screen.getByRole('button', { name: /^Deck plans,/ }));
    await screen.findByText('Body of m-1');
    expect((await composer()).value).toBe('');
  });
});

describe('The conversation route', () => {
  it('leads to the inbox with the conversation open in the desktop layout', async () => {
    const app = renderApp(
      `/b/${NORTH}/messages/conv-1`,
      {
        [HOME]: homeWith(),
        [COMMANDS]: ok,
        [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
        [MESSAGES]: () => page([message('m-1', at(3, 9))]),
      },
      { desktop: true, routes },
    );
    const pane = await screen.findByRole('region', { name: 'Deck plans' });
    expect(await within(pane).findByText('Body of m-1')).toBeTruthy();
    expect(app.router.state.location.pathname).toBe('/inbox');
    expect(Object.fromEntries(new URLSearchParams(app.router.state.location.search))).toEqual({
      tenant: NORTH,
      conversation: 'conv-1',
    });
  });

  it('shows the compact screen with its frame, heading and tags', async () => {
    open(false, {
      [CONVERSATIONS]: conversations({ 'conv-1': entry('conv-1', 'Deck plans', at(3, 9)) }),
      [MESSAGES]: () => page([message('m-1', at(3, 9))]),
    });
    expect(await screen.findByRole('heading', { level: 1, name: 'Deck plans' })).toBeTruthy();
    const tags = screen.getByRole('list', { name: 'About this conversation' });
    expect(
      within(tags)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['Renovation', 'Replies from people in this conversation']);
    expect(screen.getByRole('button', { name: /North Build/ })).toBeTruthy();
  });

  it('is not available for a business without messages', async () => {
    renderApp(
      `/b/${NORTH}/messages/conv-1`,
      { [HOME]: homeWith({ blocks: ['decision'] }) },
      { routes },
    );
    expect(await screen.findByText("This isn't available to you")).toBeTruthy();
  });
});

describe('Replies waiting on this device', () => {
  function queued(id: string, status: OutboxItem['status'], body: string): OutboxItem {
    return {
      id,
      key: `msg-${id}`,
      partition: 'p',
      tenantId: NORTH,
      subject: `thread:${NORTH}:conv-1`,
      label: 'Message',
      command: { type: 'client.message.send', tenantId: NORTH, conversationId: 'conv-1', body },
      createdAt: at(3, 9),
      attempts: status === 'failed' ? 3 : 0,
      status,
      failure: status === 'failed' ? 'The business refused it.' : '',
    };
  }

  it('shows an item behind a failed one as held, and removes on "Don\'t send"', () => {
    const onRemove = vi.fn();
    render(
      <QueuedList
        items={[queued('q1', 'failed', 'First'), queued('q2', 'waiting', 'Second')]}
        held={new Set(['q2'])}
        storageProblem="Kilu could not save waiting messages on this device."
        onRetry={vi.fn()}
        onRemove={onRemove}
      />,
    );
    const rows = screen.getAllByRole('listitem').map((row) => within(row));
    expect(first(rows).getByRole('region', { name: "Couldn't send" })).toBeTruthy();
    const note = within(
      first(rows.slice(1)).getByRole('region', { name: 'Waiting for an earlier message' }),
    );
    expect(note.getByRole('button', { name: 'Try now' })).toHaveProperty('disabled', true);
    fireEvent.click(note.getByRole('button', { name: "Don't send" }));
    expect(onRemove).toHaveBeenCalledWith('q2');
    expect(screen.getByText(/Kilu could not save waiting messages on this device\./)).toBeTruthy();
  });
});

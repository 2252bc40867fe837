import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { SafetyBlock, SafetyReport } from '../../../core/api';
import { PUBLIC_PAGES } from '../../../core/shell';
import { json, type FakeRequest } from '../../../test/fake-service';
import { NORTH, answersHome, connection, item, snapshot } from '../../../test/home-fixture';
import { TOKEN, renderApp, type RenderedApp } from '../../../test/render-app';
import { ConversationScreen } from './conversation-screen';
import {
  SAFETY_LIST_MISMATCH,
  allOwnEntries,
  isThreadReadOf,
  reasonLabel,
  safetyListKeys,
} from './safety-model';

const HOME = 'GET /client/home';
const CONVERSATIONS = `GET /client/t/${NORTH}/pages/conversations`;
const MESSAGES = `GET /client/t/${NORTH}/conversations/conv-1/messages`;
const SAFETY = `GET /client/t/${NORTH}/safety`;
const COMMANDS = 'POST /client/commands';
const routes = [{ path: 'b/:tenantId/messages/:conversationId', element: <ConversationScreen /> }];

type Fields = Record<string, unknown>;

const at = (hour: number): string => new Date(2026, 2, 3, hour).toISOString();

function message(id: string, overrides: Fields = {}): Fields {
  return {
    id,
    tenantId: NORTH,
    version: 2,
    conversationId: 'conv-1',
    author: { kind: 'member', id: 'member-luis' },
    body: `Body of ${id}`,
    attachments: [],
    sentAt: at(9),
    editedAt: '',
    deletedAt: '',
    draftStatus: 'sent',
    ...overrides,
  };
}

const page = (items: unknown[], nextCursor: string | null = null) =>
  json(200, { items, nextCursor, revision: 1 });

const conversation = {
  conversation: {
    id: 'conv-1',
    tenantId: NORTH,
    version: 1,
    title: 'Deck plans',
    anchor: null,
    createdAt: at(8),
    archivedAt: '',
    lastMessageAt: at(9),
  },
  messages: [],
};

function block(id: string, overrides: Partial<SafetyBlock> = {}): SafetyBlock {
  return {
    id,
    tenantId: NORTH,
    version: 1,
    reporter: { kind: 'contact', id: 'contact-1' },
    sender: { kind: 'member', id: 'member-luis' },
    sourceMessageId: 'm-1',
    sourceMessageVersion: 2,
    createdAt: new Date(2026, 2, 3, 10).toISOString(),
    releasedAt: '',
    ...overrides,
  };
}

function report(id: string, overrides: Partial<SafetyReport> = {}): SafetyReport {
  return {
    id,
    tenantId: NORTH,
    version: 1,
    conversationId: 'conv-1',
    messageId: 'm-1',
    messageVersion: 2,
    reporter: { kind: 'contact', id: 'contact-1' },
    reportedAuthor: { kind: 'member', id: 'member-luis' },
    reason: 'sexual_content',
    description: '',
    status: 'investigating',
    createdAt: at(10),
    updatedAt: at(10),
    ...overrides,
  };
}

const homeAnswer = answersHome(
  snapshot({
    connections: [connection()],
    items: [item({ kind: 'message', id: 'conv-1', title: 'Deck plans', needsAction: true })],
  }),
);

interface Lists {
  blocks: unknown[];
  reports: unknown[];
}

function open(
  lists: Lists = { blocks: [], reports: [] },
  commands: (request: FakeRequest) => Response | Promise<Response> = () =>
    json(200, { ok: true, message: 'Done.' }),
): RenderedApp {
  return renderApp(
    `/b/${NORTH}/messages/conv-1`,
    {
      [HOME]: homeAnswer,
      [COMMANDS]: commands,
      [CONVERSATIONS]: () => page([conversation]),
      [MESSAGES]: () =>
        page([
          message('m-1', { body: 'From the business' }),
          message('m-2', { author: { kind: 'contact', id: 'contact-1' }, body: 'From me' }),
        ]),
      [SAFETY]: (request) => {
        const kind = new URL(request.url).searchParams.get('kind');
        return page(kind === 'blocks' ? lists.blocks : lists.reports);
      },
    },
    { routes },
  );
}

const commandsOf = (app: RenderedApp) =>
  app.requestsTo(COMMANDS).map((request) => (request.json as { command: Fields }).command);

/** The options button of the business's message. */
const optionsOfTheirs = () =>
  screen.findByRole('button', { name: 'Message options', description: 'From the business' });

async function chooseOption(name: 'Report' | 'Block sender'): Promise<HTMLElement> {
  fireEvent.click(await optionsOfTheirs());
  fireEvent.click(screen.getByRole('menuitem', { name }));
  return screen.findByRole('dialog');
}

describe('The safety words and keys', () => {
  it('names a reason with its first letter capitalised and underscores as spaces', () => {
    expect(['harassment', 'sexual_content', 'other'].map(reasonLabel)).toEqual([
      'Harassment',
      'Sexual content',
      'Other',
    ]);
  });

  it.each([
    ['every entry is the client’s own', [block('b-1'), report('r-1')], true],
    ['nothing is loaded', [], true],
    [
      'a block filed by another contact',
      [block('b-1'), block('b-2', { reporter: { kind: 'contact', id: 'contact-2' } })],
      false,
    ],
    ['a report at another business', [report('r-1', { tenantId: 'tenant-other' })], false],
    [
      'an entry filed by a member with the client’s id',
      [block('b-1', { reporter: { kind: 'member', id: 'contact-1' } })],
      false,
    ],
  ])('checks the loaded entries are the client’s own: %s', (_name, entries, own) => {
    expect(allOwnEntries(entries, NORTH, 'contact-1')).toBe(own);
  });

  it.each([
    [`conversations:${TOKEN}:${NORTH}:conv-1:fence:api`, true],
    [`pages:conversationMessages:${TOKEN}:${NORTH}:conv-1:fence:api`, true],
    [`pages:${safetyListKeys(`${TOKEN}:api`, NORTH).blocks}`, true],
    [`pages:${safetyListKeys(`${TOKEN}:api`, NORTH).reports}`, true],
    // Another business's thread, and this business's other reads, stay.
    [`conversations:${TOKEN}:tenant-other:conv-1:fence:api`, false],
    [`pages:document:${TOKEN}:${NORTH}`, false],
    [`home:${TOKEN}`, false],
  ])('a block or unblock makes %s wrong: %s', (key, dropped) => {
    expect(isThreadReadOf(key, NORTH)).toBe(dropped);
  });
});

describe('Reporting a message', () => {
  it('sends nothing without consent, then the report with the chosen reason and details', async () => {
    const app = open();
    const dialog = await chooseOption('Report');
    expect(within(dialog).getByRole('heading', { name: 'Report this message' })).toBeTruthy();
    expect(within(dialog).getByText('Message version 2')).toBeTruthy();
    const reasons = within(dialog).getAllByRole<HTMLInputElement>('radio');
    expect(reasons.map((radio) => radio.labels?.[0]?.textContent)).toEqual([
      'Harassment',
      'Hate',
      'Threat',
      'Sexual content',
      'Other',
    ]);
    expect(reasons.filter((radio) => radio.checked).map((radio) => radio.value)).toEqual([
      'harassment',
    ]);

    const submit = within(dialog).getByRole('button', { name: 'Submit report' });
    expect(submit).toHaveProperty('disabled', true);
    fireEvent.submit(within(dialog).getByRole('form', { name: 'Report this message' }));
    expect(commandsOf(app)).toEqual([
      expect.objectContaining({ type: 'client.conversation.read' }),
    ]);

    fireEvent.click(within(dialog).getByRole('radio', { name: 'Threat' }));
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Details (optional)' }), {
      target: { value: `  ${'x'.repeat(1200)}` },
    });
    fireEvent.click(
      within(dialog).getByRole('checkbox', { name: 'I agree to share this message as evidence' }),
    );
    expect(
      within(dialog).getByRole<HTMLInputElement>('checkbox', { name: 'Evidence sharing confirmed' })
        .checked,
    ).toBe(true);
    fireEvent.click(submit);

    await within(dialog).findByText(/Done\./);
    const sent = commandsOf(app).filter((command) => command.type === 'client.message.report');
    expect(sent).toEqual([
      {
        type: 'client.message.report',
        tenantId: NORTH,
        messageId: 'm-1',
        expectedVersion: 2,
        reason: 'threat',
        // At most 1000 characters are taken, then trimmed.
        description: `  ${'x'.repeat(998)}`.trim(),
        consentToShareEvidence: true,
      },
    ]);
    // A report made stays made: its button does not come back.
    expect(submit).toHaveProperty('disabled', true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    // Focus comes back to the message the dialog was about.
    expect(document.activeElement).toBe(await optionsOfTheirs());
  });

  it('shows a refusal and cannot be closed while the report is being sent', async () => {
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => {
      release = resolve;
    });
    open(undefined, async (request) => {
      const command = (request.json as { command: Fields }).command;
      if (command.type !== 'client.message.report') return json(200, { ok: true, message: '' });
      await held;
      return json(422, {
        ok: false,
        code: 'VALIDATION',
        message: 'Choose a reason and consent to share the evidence.',
      });
    });
    const dialog = await chooseOption('Report');
    fireEvent.click(within(dialog).getByRole('checkbox', { name: /I agree to share/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Submit report' }));
    await within(dialog).findByRole('button', { name: 'Submitting' });
    expect(within(dialog).getByRole('button', { name: 'Close' })).toHaveProperty('disabled', true);
    fireEvent(dialog, new Event('cancel', { cancelable: true }));
    expect(screen.getByRole('dialog')).toBe(dialog);

    release();
    await within(dialog).findByText(/Choose a reason and consent to share the evidence\./);
    // A refused report may be sent again.
    expect(within(dialog).getByRole('button', { name: 'Submit report' })).toHaveProperty(
      'disabled',
      false,
    );
    // Escape closes it once nothing runs.
    fireEvent(dialog, new Event('cancel', { cancelable: true }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('Blocking a sender', () => {
  it('drops and re-reads the thread and the home snapshot once the block holds', async () => {
    const app = open(undefined, (request) => {
      const command = (request.json as { command: Fields }).command;
      return json(200, {
        ok: true,
        message: command.type === 'client.message.sender.block' ? 'Sender blocked for you.' : '',
      });
    });
    const dialog = await chooseOption('Block sender');
    expect(
      within(dialog).getByRole('heading', { name: 'Block this sender for you?' }),
    ).toBeTruthy();
    await waitFor(() => {
      expect(app.requestsTo(HOME).length).toBeGreaterThanOrEqual(2);
    });
    const before = {
      home: app.requestsTo(HOME).length,
      thread: app.requestsTo(CONVERSATIONS).length,
      messages: app.requestsTo(MESSAGES).length,
    };
    fireEvent.click(within(dialog).getByRole('button', { name: 'Block sender for me' }));
    await within(dialog).findByText(/Sender blocked for you\./);
    expect(
      commandsOf(app).filter((command) => command.type === 'client.message.sender.block'),
    ).toEqual([
      {
        type: 'client.message.sender.block',
        tenantId: NORTH,
        messageId: 'm-1',
        expectedVersion: 2,
      },
    ]);
    await waitFor(() => {
      expect(app.requestsTo(CONVERSATIONS).length).toBe(before.thread + 1);
      expect(app.requestsTo(MESSAGES).length).toBe(before.messages + 1);
      expect(app.requestsTo(HOME).length).toBeGreaterThan(before.home);
    });
    expect(within(dialog).getByRole('button', { name: 'Block sender for me' })).toHaveProperty(
      'disabled',
      true,
    );
    expect(within(dialog).getByText(/^Urgent danger: contact emergency services\./)).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: PUBLIC_PAGES.support })).toBeTruthy();
  });
});

describe('Managing blocks and reports', () => {
  it('lists the active blocks and the reports, and unblocks with the block’s version', async () => {
    const lists: Lists = {
      blocks: [
        block('b-1', { version: 3 }),
        block('b-2', { sender: { kind: 'contact', id: 'contact-9' } }),
        block('b-old', { releasedAt: at(11) }),
      ],
      reports: [report('r-1')],
    };
    const app = open(lists, (request) => {
      const command = (request.json as { command: Fields }).command;
      if (command.type === 'client.message.sender.unblock') {
        lists.blocks = lists.blocks.filter((entry) => (entry as SafetyBlock).id !== 'b-1');
        return json(200, { ok: true, message: 'Sender unblocked.' });
      }
      return json(200, { ok: true, message: '' });
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Reports & blocked senders' }));
    const dialog = await screen.findByRole('dialog', { name: 'Your communication safety' });
    const blocks = await within(dialog).findByRole('region', { name: 'Blocked senders' });
    const date = new Date(2026, 2, 3, 10).toISOString();
    const { formatDate } = await import('../../../core/vocabulary');
    await waitFor(() => {
      expect(
        within(blocks)
          .getAllByRole('listitem')
          .map((row) => row.textContent),
      ).toEqual([
        `Business team sender · blocked ${formatDate(date)}Unblock`,
        `Client sender · blocked ${formatDate(date)}Unblock`,
      ]);
    });
    // The lists are read under keys that hold the session, which never reaches the page.
    expect(dialog.outerHTML).not.toContain(TOKEN);
    const reports = within(dialog).getByRole('region', { name: 'Your reports' });
    expect(within(reports).getByRole('listitem').textContent).toBe(
      'Sexual content · investigatingSubmitted message version 2',
    );

    const reads = app.requestsTo(SAFETY).length;
    const [first] = within(blocks).getAllByRole('button', { name: 'Unblock' });
    if (first === undefined) throw new Error('no block to lift');
    fireEvent.click(first);
    await within(dialog).findByText(/Sender unblocked\./);
    expect(
      commandsOf(app).filter((command) => command.type === 'client.message.sender.unblock'),
    ).toEqual([
      {
        type: 'client.message.sender.unblock',
        tenantId: NORTH,
        blockId: 'b-1',
        expectedVersion: 3,
      },
    ]);
    await waitFor(() => {
      expect(within(blocks).getAllByRole('listitem')).toHaveLength(1);
    });
    expect(app.requestsTo(SAFETY).length).toBeGreaterThanOrEqual(reads + 2);
  });

  it('shows nothing but the mismatch when a loaded entry was filed by someone else', async () => {
    open({
      blocks: [block('b-1'), block('b-2', { reporter: { kind: 'contact', id: 'contact-2' } })],
      reports: [report('r-1')],
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Reports & blocked senders' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText(SAFETY_LIST_MISMATCH);
    expect(within(dialog).queryByRole('button', { name: 'Unblock' })).toBeNull();
    expect(within(dialog).queryByText(/investigating/)).toBeNull();
    expect(within(dialog).queryByRole('region')).toBeNull();
  });

  it('says what went wrong when a list cannot be read, and offers more pages', async () => {
    const app = open();
    app.answer(SAFETY, (request) => {
      const params = new URL(request.url).searchParams;
      if (params.get('kind') === 'reports')
        return json(200, { items: [{ id: 'forged' }], nextCursor: null, revision: 1 });
      return params.get('cursor') === 'next' ? page([block('b-2')]) : page([block('b-1')], 'next');
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Reports & blocked senders' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText(
      'The safety list could not be verified. Refresh and try again.',
    );
    const more = await within(dialog).findByRole('button', { name: 'Load more blocks' });
    fireEvent.click(more);
    const blocks = within(dialog).getByRole('region', { name: 'Blocked senders' });
    await waitFor(() => {
      expect(within(blocks).getAllByRole('listitem')).toHaveLength(2);
    });
    expect(within(dialog).queryByRole('button', { name: 'Load more blocks' })).toBeNull();
  });
});

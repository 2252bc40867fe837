import { describe, expect, it } from 'vitest';
import { commandAnswerOf } from '../api/operations/commands';
import type { ClientApi, CommandAnswer } from '../api/types';
import { createPreviewApi } from './api';
import { PREVIEW_CONNECTED_TOKEN, PREVIEW_SUFFIX } from './constants';
import { PREVIEW_INVITE_CODE } from './sample-world';
import {
  BUILDER,
  HOME_SERVICES,
  INVITING,
  JOIN_CLOSED,
  JOIN_OPEN,
  businessOf,
  previewFixture,
  send,
  type PreviewFixture,
} from '../../test/preview-fixture';

const A = HOME_SERVICES;
const DAY = 86_400_000;

const message = (body: string) => ({
  type: 'client.message.send',
  tenantId: A,
  conversationId: 'conv-hp-furnace',
  body,
});

async function ask(api: ClientApi, tenantId: string, id: string) {
  const page = await api.page(tenantId, 'assignments', { id, limit: 1 });
  const found = page.items[0];
  if (found === undefined) throw new Error(`no ask ${id}`);
  return found as unknown as { version: number; slotStarts: string[]; status: string };
}

async function blockLuis(f: PreviewFixture): Promise<CommandAnswer> {
  return send(f.dana, {
    type: 'client.message.sender.block',
    tenantId: A,
    messageId: 'msg-hp-105',
    expectedVersion: 1,
  });
}

/** The answer as the HTTP client reads it back from the service's JSON and status. */
function overHttp(answer: CommandAnswer): CommandAnswer {
  return commandAnswerOf(JSON.parse(JSON.stringify(answer)), answer.status ?? 0);
}

describe('idempotency', () => {
  const cases: {
    name: string;
    second: (api: ClientApi) => Promise<CommandAnswer>;
    expected: 'first' | { code: string; message: string };
    messagesAdded: number;
  }[] = [
    {
      name: 'the same key with the same command answers the first result',
      second: (api) => api.command(message('Hallway wall, please.'), 'same-key'),
      expected: 'first',
      messagesAdded: 1,
    },
    {
      name: 'the same command with its fields in another order is the same action',
      second: (api) =>
        api.command(
          {
            body: 'Hallway wall, please.',
            conversationId: 'conv-hp-furnace',
            tenantId: A,
            type: 'client.message.send',
          },
          'same-key',
        ),
      expected: 'first',
      messagesAdded: 1,
    },
    {
      name: 'the same key with another command is refused and changes nothing',
      second: (api) => api.command(message('Living room instead.'), 'same-key'),
      expected: {
        code: 'IDEMPOTENCY_CONFLICT',
        message: 'This key was already used for a different action.',
      },
      messagesAdded: 1,
    },
    {
      name: 'another key sends again',
      second: (api) => api.command(message('Hallway wall, please.'), 'other-key'),
      expected: 'first',
      messagesAdded: 2,
    },
  ];

  it.each(cases)('$name', async ({ second, expected, messagesAdded }) => {
    const f = previewFixture();
    const before = businessOf(f.world, A).conversations[0]?.messages.length ?? 0;
    const first = await f.dana.command(message('Hallway wall, please.'), 'same-key');
    expect(first.ok).toBe(true);
    const again = await second(f.dana);
    if (expected === 'first') {
      expect(again.ok).toBe(true);
      expect(again.message).toBe(first.message);
    } else {
      expect(again).toEqual({ ok: false, ...expected });
      expect(again.status).toBe(409);
    }
    expect(businessOf(f.world, A).conversations[0]?.messages.length).toBe(before + messagesAdded);
  });

  it('answers the stored result even when the world would now refuse the command', async () => {
    const f = previewFixture();
    const first = await f.dana.command(message('See you Thursday.'), 'k-thursday');
    await blockLuis(f);
    expect(await send(f.dana, message('Are you there?'))).toMatchObject({
      ok: false,
      code: 'CONTACT_UNAVAILABLE',
    });
    const again = await f.dana.command(message('See you Thursday.'), 'k-thursday');
    expect(again).toEqual(first);
    expect(again.status).toBe(200);
  });

  it('keeps results per API object', async () => {
    const f = previewFixture();
    const other = createPreviewApi(PREVIEW_CONNECTED_TOKEN, f.world);
    await f.dana.command(message('First.'), 'shared-key');
    expect((await other.command(message('Second.'), 'shared-key')).ok).toBe(true);
  });

  it('runs a command once when the same key arrives twice at the same time', async () => {
    const f = previewFixture();
    const command = {
      type: 'client.message.report',
      tenantId: A,
      messageId: 'msg-hp-105',
      expectedVersion: 1,
      reason: 'other',
      description: '',
      consentToShareEvidence: true,
    };
    const [one, two] = await Promise.all([
      f.dana.command(command, 'report-once'),
      f.dana.command(command, 'report-once'),
    ]);
    expect(one).toEqual(two);
    const reports = await f.dana.safetyPage(A, { kind: 'reports' });
    expect(reports.items).toHaveLength(1);
  });

  it('answers earlier actions by key, and refuses a key stopped before use', async () => {
    const f = previewFixture();
    await f.dana.command(message('Thanks!'), 'used-key');
    expect(await f.dana.intentStatus(A, 'used-key')).toBe('closed');
    expect(await f.dana.cancelIntent(A, 'used-key')).toBe('closed');
    expect(await f.dana.intentStatus(A, 'never-sent')).toBe('unconfirmed');
    expect(await f.dana.cancelIntent(A, 'never-sent')).toBe('cancelled');
    expect(await f.dana.intentStatus(A, 'never-sent')).toBe('cancelled');
    expect(await f.dana.command(message('Late.'), 'never-sent')).toMatchObject({
      ok: false,
      code: 'INTENT_CANCELLED',
    });
    await expect(f.dana.intentStatus('not-a-tenant', 'k')).rejects.toMatchObject({
      kind: 'invalid',
      message: 'Reopen this earlier action.',
    });
  });
});

interface RefusalCase {
  readonly name: string;
  readonly run: (f: PreviewFixture) => Promise<CommandAnswer>;
  readonly code: string;
  readonly message: string;
}

const NOT_OFFERED = 'Not offered.';

const refusals: RefusalCase[] = [
  // Message bodies and the content policy
  {
    name: 'message send: a blank body',
    run: (f) => send(f.dana, message('   ')),
    code: 'VALIDATION',
    message: 'A message of up to 4000 characters is required.',
  },
  {
    name: 'conversation start: a body over 4000 characters',
    run: (f) =>
      send(f.dana, {
        type: 'client.conversation.start',
        tenantId: A,
        workId: '',
        body: 'x'.repeat(4001),
      }),
    code: 'VALIDATION',
    message: 'A message of up to 4000 characters is required.',
  },
  {
    name: 'message send: language the content policy restricts',
    run: (f) => send(f.dana, message("I'll kill you if the heat goes out again")),
    code: 'CONTENT_POLICY',
    message:
      'This message contains language restricted by the content policy. Edit it before sending or contact support.',
  },
  // Invitations, receipts and requests to connect
  {
    name: 'invite open: not the person’s invitation',
    run: (f) =>
      send(f.dana, { type: 'client.invite.open', tenantId: INVITING, grantId: 'grant-gl-marcus' }),
    code: 'NOT_FOUND',
    message: 'This invitation is not available to you.',
  },
  {
    name: 'receipt claim: a business neither connected nor inviting',
    run: (f) =>
      send(f.marcus, { type: 'client.receipt.claim', tenantId: JOIN_CLOSED, receiptCode: 'PV-SX' }),
    code: 'NOT_FOUND',
    message: 'This business is not available to you.',
  },
  {
    name: 'receipt claim: an invite-only business',
    run: (f) =>
      send(f.marcus, { type: 'client.receipt.claim', tenantId: BUILDER, receiptCode: 'PV-SX' }),
    code: 'POLICY_DENIED',
    message: 'This business connects clients by invitation only. Ask them to invite you.',
  },
  {
    name: 'receipt claim: a receipt sent from another e-mail address',
    run: async (f) => {
      const receipt = await f.marcus.submitPublic('preview-service-request', {
        clientKey: 'fill-someone-else',
        respondentEmail: 'someone.else@example.com',
      });
      return send(f.marcus, {
        type: 'client.receipt.claim',
        tenantId: A,
        receiptCode: receipt.receiptCode,
      });
    },
    code: 'NOT_FOUND',
    message: 'No request with that receipt code was sent from your email.',
  },
  {
    name: 'join request: a business without a join code',
    run: (f) => send(f.marcus, { type: 'client.join.request', tenantId: INVITING, note: '' }),
    code: 'NO_GRANT',
    message: 'This business is not available to you.',
  },
  {
    name: 'join request: a closed join link',
    run: (f) => send(f.marcus, { type: 'client.join.request', tenantId: JOIN_CLOSED, note: '' }),
    code: 'JOIN_CLOSED',
    message: 'This business is not taking requests to connect right now. Ask them to invite you.',
  },
  {
    name: 'join request: already connected',
    run: async (f) => {
      await send(f.dana, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
      f.advance(20_000);
      await f.dana.home();
      return send(f.dana, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
    },
    code: 'ALREADY_CONNECTED',
    message: 'You are already connected to Brightwater Window Cleaning.',
  },
  {
    name: 'join request: an invitation from the business is waiting',
    run: (f) => {
      f.world.people[1]?.invites.push({
        tenantId: JOIN_OPEN,
        grantId: 'grant-bw-marcus',
        inviteCode: 'BW-1000',
        scopes: ['requests'],
        openedAt: '',
      });
      return send(f.marcus, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
    },
    code: 'INVITE_WAITING',
    message:
      'Brightwater Window Cleaning already invited you. Accept the invitation on your home screen instead.',
  },
  {
    name: 'join request: one is already waiting',
    run: async (f) => {
      await send(f.marcus, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
      return send(f.marcus, { type: 'client.join.request', tenantId: JOIN_OPEN, note: 'Again' });
    },
    code: 'JOIN_PENDING',
    message: 'You already asked Brightwater Window Cleaning. They have not answered yet.',
  },
  {
    name: 'join request: a note over 280 characters',
    run: (f) =>
      send(f.marcus, {
        type: 'client.join.request',
        tenantId: JOIN_OPEN,
        note: ` ${'n'.repeat(281)} `,
      }),
    code: 'VALIDATION',
    message: 'Note must be at most 280 characters.',
  },
  {
    name: 'join withdraw: not the person’s request',
    run: (f) =>
      send(f.marcus, {
        type: 'client.join.withdraw',
        tenantId: JOIN_OPEN,
        requestId: 'preview-join-99',
      }),
    code: 'NOT_FOUND',
    message: 'This request is not available to you.',
  },
  {
    name: 'join withdraw: already answered',
    run: async (f) => {
      const asked = await send(f.marcus, {
        type: 'client.join.request',
        tenantId: JOIN_OPEN,
        note: '',
      });
      const withdraw = {
        type: 'client.join.withdraw',
        tenantId: JOIN_OPEN,
        requestId: asked.ok ? asked.targetId : '',
      };
      await send(f.marcus, withdraw);
      return send(f.marcus, withdraw);
    },
    code: 'INVALID_TRANSITION',
    message: 'This request was already answered.',
  },
  {
    name: 'join dismiss: always unavailable',
    run: (f) =>
      send(f.marcus, { type: 'client.join.dismiss', tenantId: JOIN_OPEN, requestId: 'x' }),
    code: 'NOT_FOUND',
    message: 'This request is not available to you.',
  },
  {
    name: 'grant accept: no invitation from the business',
    run: (f) =>
      send(f.dana, {
        type: 'client.grant.accept',
        tenantId: INVITING,
        inviteCode: PREVIEW_INVITE_CODE,
      }),
    code: 'NOT_FOUND',
    message: 'No invitation for that business.',
  },
  {
    name: 'grant accept: the wrong code',
    run: (f) =>
      send(f.marcus, { type: 'client.grant.accept', tenantId: INVITING, inviteCode: 'GREEN-0000' }),
    code: 'INVITE_INVALID',
    message: "That invite code doesn't match.",
  },
  // Business commands
  {
    name: 'any business command: a business the person is not connected to',
    run: (f) =>
      send(f.marcus, {
        type: 'client.estimate.decide',
        tenantId: A,
        estimateId: 'est-hp-2041',
        expectedVersion: 4,
        decision: 'accept',
      }),
    code: 'NOT_FOUND',
    message: 'Not found',
  },
  {
    name: 'project respond: no shared project items',
    run: (f) => send(f.dana, { type: 'client.project.respond', tenantId: BUILDER, id: 'x' }),
    code: 'NOT_FOUND',
    message: 'This sample has no shared project item to respond to. Nothing was sent.',
  },
  {
    name: 'request submit: no open form with that slug',
    run: (f) =>
      send(f.dana, {
        type: 'client.request.submit',
        tenantId: A,
        slug: 'closed-form',
        answers: [],
      }),
    code: 'NOT_FOUND',
    message: "That form isn't open.",
  },
  {
    name: 'finding decide: the business does not offer findings',
    run: (f) => send(f.dana, { type: 'client.finding.decide', tenantId: BUILDER, findingId: 'x' }),
    code: 'SCOPE_DENIED',
    message: NOT_OFFERED,
  },
  {
    name: 'finding decide: an unknown finding',
    run: (f) => send(f.dana, { type: 'client.finding.decide', tenantId: A, findingId: 'x' }),
    code: 'NOT_FOUND',
    message: 'Finding not available.',
  },
  {
    name: 'finding decide: another finding revision',
    run: (f) => send(f.dana, finding({ findingRevision: 2 })),
    code: 'VERSION_CONFLICT',
    message: 'The finding or estimate changed. Review both again.',
  },
  {
    name: 'finding decide: no consent',
    run: (f) => send(f.dana, finding({ consent: false })),
    code: 'CONSENT_REQUIRED',
    message: 'Confirm electronic recording with your name.',
  },
  {
    name: 'finding decide: a signer name over 100 characters',
    run: (f) => send(f.dana, finding({ signer: 'D'.repeat(101) })),
    code: 'CONSENT_REQUIRED',
    message: 'Confirm electronic recording with your name.',
  },
  {
    name: 'finding decide: already decided',
    run: async (f) => {
      await send(f.dana, finding({}));
      return send(f.dana, finding({ decision: 'decline' }));
    },
    code: 'INVALID_TRANSITION',
    message: 'This already has a decision.',
  },
  {
    name: 'record acknowledge: the business does not share final records',
    run: (f) =>
      send(f.dana, { type: 'client.record.acknowledge', tenantId: BUILDER, recordId: 'x' }),
    code: 'SCOPE_DENIED',
    message: NOT_OFFERED,
  },
  {
    name: 'record acknowledge: an unknown record',
    run: (f) => send(f.dana, { type: 'client.record.acknowledge', tenantId: A, recordId: 'x' }),
    code: 'NOT_FOUND',
    message: 'Record not available.',
  },
  {
    name: 'record acknowledge: another content hash',
    run: (f) => send(f.dana, record({ contentHash: '0'.repeat(64) })),
    code: 'VERSION_CONFLICT',
    message: 'This shared record changed.',
  },
  {
    name: 'estimate decide: an unknown estimate',
    run: (f) => send(f.dana, estimate({ estimateId: 'est-none' })),
    code: 'NOT_FOUND',
    message: 'Estimate not found.',
  },
  {
    name: 'estimate decide: another version',
    run: (f) => send(f.dana, estimate({ expectedVersion: 3 })),
    code: 'VERSION_CONFLICT',
    message: 'This estimate changed. Reload to see the latest revision.',
  },
  {
    name: 'estimate decide: already decided',
    run: (f) => send(f.dana, estimate({ estimateId: 'est-hp-2036', expectedVersion: 2 })),
    code: 'INVALID_TRANSITION',
    message: 'This estimate is no longer waiting for a decision.',
  },
  {
    name: 'estimate decide: the content hash matches but the total does not',
    run: async (f) => {
      const [current] = (await f.dana.page(A, 'decisions', { id: 'est-hp-2041' })).items;
      return send(
        f.dana,
        estimate({
          contentHash: current?.contentHash,
          totalCents: Number(current?.totalCents) + 1,
        }),
      );
    },
    code: 'CONTENT_CHANGED',
    message: 'This estimate changed since you opened it. Review the latest version and try again.',
  },
  {
    name: 'sender unblock: an unknown block',
    run: (f) =>
      send(f.dana, {
        type: 'client.message.sender.unblock',
        tenantId: A,
        blockId: 'x',
        expectedVersion: 1,
      }),
    code: 'NOT_FOUND',
    message: 'This block is unavailable.',
  },
  {
    name: 'sender unblock: another version of the block',
    run: async (f) => {
      const blocked = await blockLuis(f);
      return send(f.dana, {
        type: 'client.message.sender.unblock',
        tenantId: A,
        blockId: blocked.ok ? blocked.targetId : '',
        expectedVersion: 2,
      });
    },
    code: 'VERSION_CONFLICT',
    message: 'This block changed. Reload first.',
  },
  {
    name: 'message report: a deleted message',
    run: (f) => send(f.dana, report({ messageId: 'msg-hp-003' })),
    code: 'NOT_FOUND',
    message: 'This message is unavailable.',
  },
  {
    name: 'sender block: a machine draft',
    run: (f) =>
      send(f.dana, {
        type: 'client.message.sender.block',
        tenantId: A,
        messageId: 'msg-hp-104',
        expectedVersion: 1,
      }),
    code: 'NOT_FOUND',
    message: 'This message is unavailable.',
  },
  {
    name: 'message report: another version of the message',
    run: (f) => send(f.dana, report({ expectedVersion: 2 })),
    code: 'VERSION_CONFLICT',
    message: 'The message changed. Reload first.',
  },
  {
    name: 'sender block: a system message',
    run: (f) =>
      send(f.dana, {
        type: 'client.message.sender.block',
        tenantId: A,
        messageId: 'msg-hp-001',
        expectedVersion: 1,
      }),
    code: 'VALIDATION',
    message: 'Choose a message from a person.',
  },
  {
    name: 'message report: the person’s own message',
    run: (f) => send(f.dana, report({ messageId: 'msg-hp-102' })),
    code: 'VALIDATION',
    message: 'You cannot report or block yourself.',
  },
  {
    name: 'message report: no consent to share the evidence',
    run: (f) => send(f.dana, report({ consentToShareEvidence: false })),
    code: 'VALIDATION',
    message: 'Choose a reason and consent to share the evidence.',
  },
  {
    name: 'message report: an unknown reason',
    run: (f) => send(f.dana, report({ reason: 'spam' })),
    code: 'VALIDATION',
    message: 'Choose a reason and consent to share the evidence.',
  },
  {
    name: 'message send: an unknown conversation',
    run: (f) => send(f.dana, { ...message('Hello'), conversationId: 'conv-none' }),
    code: 'NOT_FOUND',
    message: 'Conversation not found.',
  },
  {
    name: 'message send: the person blocks a member of the business',
    run: async (f) => {
      await blockLuis(f);
      return send(f.dana, { ...message('Hello'), conversationId: 'conv-hp-office' });
    },
    code: 'CONTACT_UNAVAILABLE',
    message: 'Direct contact is blocked. Unblock this sender before sending.',
  },
  {
    name: 'notice choices: another version',
    run: (f) =>
      send(f.dana, {
        type: 'client.notice.choices',
        tenantId: A,
        expectedVersion: 1,
        push: true,
        email: true,
        text: false,
      }),
    code: 'VERSION_CONFLICT',
    message: 'Your notification choices changed. Review them and try again.',
  },
  {
    name: 'notice choices: texts on without consent',
    run: (f) =>
      send(f.dana, {
        type: 'client.notice.choices',
        tenantId: A,
        expectedVersion: 2,
        push: true,
        email: true,
        text: true,
      }),
    code: 'CONSENT_REQUIRED',
    message: 'Agree to receive texts from this business before turning them on.',
  },
  {
    name: 'appointment cancel: an unknown booking',
    run: (f) =>
      send(f.dana, {
        type: 'client.appointment.cancel',
        tenantId: A,
        bookingId: 'x',
        expectedVersion: 1,
      }),
    code: 'NOT_FOUND',
    message: 'Appointment not found.',
  },
  {
    name: 'appointment cancel: another version',
    run: (f) =>
      send(f.dana, {
        type: 'client.appointment.cancel',
        tenantId: A,
        bookingId: 'appt-hp-install',
        expectedVersion: 2,
        reason: 'Away',
      }),
    code: 'VERSION_CONFLICT',
    message: 'This appointment changed. Reload and try again.',
  },
  {
    name: 'ask seen: an unknown ask',
    run: (f) => send(f.dana, { type: 'client.assignment.seen', tenantId: A, assignmentId: 'x' }),
    code: 'NOT_FOUND',
    message: "This ask isn't available.",
  },
  {
    name: 'ask submit contextual: never in preview',
    run: (f) =>
      send(f.dana, {
        type: 'client.assignment.submitContextual',
        tenantId: A,
        assignmentId: 'ask-hp-questionnaire',
      }),
    code: 'UNAVAILABLE',
    message:
      'Recipient-bound forms require a current signed-in business connection. No answers were sent.',
  },
  {
    name: 'ask submit: an unknown ask',
    run: (f) => send(f.dana, answer('x', 1, {})),
    code: 'NOT_FOUND',
    message: "This ask isn't available.",
  },
  {
    name: 'ask submit: another version',
    run: (f) => send(f.dana, answer('ask-hp-entrance', 1, { answer: 'Garage' })),
    code: 'VERSION_CONFLICT',
    message: 'This ask changed since you opened it. Reload to see the latest version.',
  },
  {
    name: 'ask submit: already submitted',
    run: (f) => send(f.dana, answer('ask-hp-filter-size', 2, { answer: '20 x 25 x 1' })),
    code: 'INVALID_TRANSITION',
    message: 'You already sent this. The team is reviewing it.',
  },
  {
    name: 'ask submit: closed',
    run: async (f) => {
      await send(f.dana, estimate({ estimateId: 'est-hp-2044', expectedVersion: 1 }));
      return send(f.dana, answer('ask-hp-attic-decision', 2, {}));
    },
    code: 'INVALID_TRANSITION',
    message: 'This ask is closed.',
  },
  {
    name: 'upload ask: too few files',
    run: (f) => send(f.dana, answer('ask-hp-thermostat-photos', 3, { files: [] })),
    code: 'VALIDATION',
    message: 'Send between 1 and 3 files.',
  },
  {
    name: 'upload ask: exactly one file asked for, two sent',
    run: (f) => {
      const photos = businessOf(f.world, A).assignments.find(
        (entry) => entry.assignmentId === 'ask-hp-thermostat-photos',
      );
      if (photos !== undefined) photos.uploadMax = 1;
      const file = { name: 'wiring.jpg', content: 'bytes' };
      return send(f.dana, answer('ask-hp-thermostat-photos', 3, { files: [file, file] }));
    },
    code: 'VALIDATION',
    message: 'Send 1 file.',
  },
  {
    name: 'upload ask: a file without a name',
    run: (f) =>
      send(
        f.dana,
        answer('ask-hp-thermostat-photos', 3, { files: [{ name: '  ', content: 'bytes' }] }),
      ),
    code: 'VALIDATION',
    message: 'Each file needs a name.',
  },
  {
    name: 'question ask: an answer that is not offered',
    run: (f) => send(f.dana, answer('ask-hp-entrance', 2, { answer: 'Back door' })),
    code: 'VALIDATION',
    message: 'Choose one of the offered answers.',
  },
  {
    name: 'question ask: a blank answer',
    run: (f) => send(f.dana, answer('ask-hp-entrance', 2, { answer: '   ' })),
    code: 'VALIDATION',
    message: 'Answer is required.',
  },
  {
    name: 'appointment ask: a time that was not offered',
    run: (f) =>
      send(
        f.dana,
        answer('ask-hp-duct-inspection', 1, { pickedStart: new Date(f.now() + DAY).toISOString() }),
      ),
    code: 'VALIDATION',
    message: 'Pick one of the offered times.',
  },
  {
    name: 'appointment ask: an offered time that has passed',
    run: async (f) => {
      const { slotStarts } = await ask(f.dana, A, 'ask-hp-duct-inspection');
      f.advance(3 * DAY);
      return send(f.dana, answer('ask-hp-duct-inspection', 1, { pickedStart: slotStarts[0] }));
    },
    code: 'INVALID_TRANSITION',
    message: 'That time has passed. Ask the business for new times.',
  },
  {
    name: 'appointment ask: a time the business booked meanwhile',
    run: async (f) => {
      const { slotStarts } = await ask(f.dana, A, 'ask-hp-duct-inspection');
      const start = Date.parse(slotStarts[1] ?? '');
      businessOf(f.world, A).appointments.push({
        tenantId: A,
        bookingId: 'appt-other-client',
        version: 1,
        title: 'Another visit',
        start: new Date(start + 30 * 60_000).toISOString(),
        end: new Date(start + 90 * 60_000).toISOString(),
        timezone: 'America/Chicago',
        status: 'scheduled',
        preferredStarts: [],
        note: '',
        workId: '',
      });
      return send(f.dana, answer('ask-hp-duct-inspection', 1, { pickedStart: slotStarts[1] }));
    },
    code: 'BOOKING_CONFLICT',
    message: 'That time was just taken. Pick another of the offered times.',
  },
  {
    name: 'form ask: answers that are not a list',
    run: (f) => send(f.dana, answer('ask-hp-questionnaire', 1, { answers: {} })),
    code: 'VALIDATION',
    message: 'The form answers were not recorded.',
  },
  {
    name: 'form ask: the form was closed',
    run: (f) => {
      const business = businessOf(f.world, A);
      business.forms = business.forms.filter((form) => form.slug !== 'home-systems-questionnaire');
      return send(f.dana, answer('ask-hp-questionnaire', 1, { answers: [] }));
    },
    code: 'NOT_FOUND',
    message: "That form isn't open.",
  },
  {
    name: 'decision ask: decided on the estimate instead',
    run: (f) => send(f.dana, answer('ask-hp-attic-decision', 1, {})),
    code: 'INVALID_TRANSITION',
    message: 'Decide on the estimate itself.',
  },
  {
    name: 'payment ask: no payments in preview',
    run: (f) => send(f.dana, answer('ask-hp-pay-diagnostic', 1, {})),
    code: 'MODULE_UNAVAILABLE',
    message: 'Preview mode does not process payments.',
  },
  {
    name: 'appointment request: an unknown job',
    run: (f) => send(f.dana, timeRequest(f, { workId: 'work-none' })),
    code: 'NOT_FOUND',
    message: 'This job is no longer available.',
  },
  {
    name: 'appointment request: six times',
    run: (f) =>
      send(
        f.dana,
        timeRequest(f, {
          preferredStarts: [1, 2, 3, 4, 5, 6].map((d) => new Date(f.now() + d * DAY).toISOString()),
        }),
      ),
    code: 'VALIDATION',
    message: 'Offer between one and five times that suit you.',
  },
  {
    name: 'appointment request: a time in the past',
    run: (f) =>
      send(f.dana, timeRequest(f, { preferredStarts: [new Date(f.now() - 1).toISOString()] })),
    code: 'VALIDATION',
    message: 'Preferred times must be in the future.',
  },
  {
    name: 'conversation start: an unknown job',
    run: (f) =>
      send(f.dana, {
        type: 'client.conversation.start',
        tenantId: A,
        workId: 'work-none',
        body: 'Hello',
      }),
    code: 'NOT_FOUND',
    message: 'This job is no longer available.',
  },
  {
    name: 'conversation start: the person blocks a member of the business',
    run: async (f) => {
      await blockLuis(f);
      return send(f.dana, {
        type: 'client.conversation.start',
        tenantId: A,
        workId: '',
        body: 'Hello',
      });
    },
    code: 'CONTACT_UNAVAILABLE',
    message: 'Direct contact is blocked. Unblock this sender before sending.',
  },
  {
    name: 'an unknown command type',
    run: (f) => send(f.dana, { type: 'client.teleport', tenantId: A }),
    code: 'UNSUPPORTED_COMMAND',
    message: "This action isn't available in the product preview. Nothing was sent.",
  },
];

function finding(fields: Record<string, unknown>) {
  return {
    type: 'client.finding.decide',
    tenantId: A,
    findingId: 'finding-hp-gas-valve',
    findingRevision: 1,
    estimateId: 'est-hp-2047',
    estimateRevision: 1,
    decision: 'accept',
    consent: true,
    signer: 'Dana Whitfield',
    ...fields,
  };
}

function record(fields: Record<string, unknown>) {
  return {
    type: 'client.record.acknowledge',
    tenantId: A,
    recordId: 'rec-hp-pressure-test',
    expectedVersion: 1,
    documentId: 'doc-hp-pressure',
    expectedDocumentVersion: 1,
    contentHash: '9ab05055d8300b9a982290667b90f77fbc6b7aa4fe241be1942076d32e72a543',
    ...fields,
  };
}

function estimate(fields: Record<string, unknown>) {
  return {
    type: 'client.estimate.decide',
    tenantId: A,
    estimateId: 'est-hp-2041',
    expectedVersion: 4,
    decision: 'accept',
    reason: '',
    consent: true,
    signer: 'Dana Whitfield',
    ...fields,
  };
}

function report(fields: Record<string, unknown>) {
  return {
    type: 'client.message.report',
    tenantId: A,
    messageId: 'msg-hp-105',
    expectedVersion: 1,
    reason: 'harassment',
    description: '',
    consentToShareEvidence: true,
    ...fields,
  };
}

function answer(assignmentId: string, expectedVersion: number, fields: Record<string, unknown>) {
  return {
    type: 'client.assignment.submit',
    tenantId: A,
    assignmentId,
    expectedVersion,
    ...fields,
  };
}

function timeRequest(f: PreviewFixture, fields: Record<string, unknown>) {
  return {
    type: 'client.appointment.request',
    tenantId: A,
    workId: 'work-hp-inspection',
    preferredStarts: [new Date(f.now() + DAY).toISOString()],
    note: '',
    ...fields,
  };
}

describe('command refusals', () => {
  it.each(refusals)('$name → $code', async ({ run, code, message: text }) => {
    const answer = await run(previewFixture());
    expect(answer).toEqual({ ok: false, code, message: text });
    // A service serving this answer over HTTP gives the client the same refusal.
    expect(overHttp(answer)).toEqual(answer);
    expect(overHttp(answer).status).toBe(answer.status);
  });

  it('refuses a session that names no preview person before anything else', async () => {
    const api = createPreviewApi('', previewFixture().world);
    await expect(
      api.command({ type: 'client.message.send', tenantId: A }, 'k'),
    ).rejects.toMatchObject({
      kind: 'unauthorized',
      message: 'Choose a preview client.',
      status: 401,
    });
  });
});

describe('command successes', () => {
  it('ends every success that would reach a business with the preview suffix', async () => {
    const f = previewFixture();
    const answers = [
      await send(f.dana, message('Hallway wall, please.')),
      await send(f.dana, finding({})),
      await send(f.dana, record({})),
      await send(f.dana, estimate({ decision: 'decline', reason: 'Too much this year' })),
    ];
    expect(answers.map((entry) => entry.message)).toEqual([
      `Message added to the preview. ${PREVIEW_SUFFIX}`,
      `Decision recorded. ${PREVIEW_SUFFIX}`,
      `Record acknowledged. ${PREVIEW_SUFFIX}`,
      `Declined. ${PREVIEW_SUFFIX}`,
    ]);
    for (const entry of answers) expect(overHttp(entry)).toEqual(entry);
    expect(await send(f.dana, { type: 'client.conversation.read', tenantId: A })).toEqual({
      ok: true,
      message: 'Marked read.',
    });
  });
});

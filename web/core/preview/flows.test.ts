import { describe, expect, it } from 'vitest';
import type { ClientApi, JsonRecord, TenantEntry } from '../api/types';
import {
  PREVIEW_FORM_SLUG,
  PREVIEW_JOIN_CODE,
  PREVIEW_SUFFIX,
  PREVIEW_TEAM_SEES_AFTER_MS,
} from './constants';
import { safetyPageOf } from '../api/operations/safety';
import { PREVIEW_INVITE_CODE } from './sample-world';
import {
  HOME_SERVICES,
  INVITING,
  JOIN_OPEN,
  businessOf,
  previewFixture,
  send,
} from '../../test/preview-fixture';
import { connectionFor } from './views';

const A = HOME_SERVICES;

async function one(
  api: ClientApi,
  tenantId: string,
  list: string,
  id: string,
): Promise<JsonRecord> {
  const [item] = (await api.page(tenantId, list, { id, limit: 1 })).items;
  if (item === undefined) throw new Error(`${list} has no ${id}`);
  return item;
}

const connectionOf = (entries: readonly TenantEntry[], tenantId: string) =>
  entries.find((entry) => entry.tenantId === tenantId);

describe('requests to connect', () => {
  it('are approved 20 seconds later: the next home read shows the business connected with requests only', async () => {
    const f = previewFixture();
    const page = await f.marcus.joinPage(` ${PREVIEW_JOIN_CODE.toUpperCase()} `);
    expect(page).toMatchObject({ open: true, tenantId: JOIN_OPEN });
    const asked = await send(f.marcus, {
      type: 'client.join.request',
      tenantId: page.tenantId,
      note: 'We met at the spring fair.',
    });
    expect(asked).toEqual({
      ok: true,
      message: `Sent. Brightwater Window Cleaning will see your request. You are connected once they approve it. ${PREVIEW_SUFFIX}`,
      targetId: 'preview-join-1',
    });

    f.advance(PREVIEW_TEAM_SEES_AFTER_MS - 1);
    let home = await f.marcus.home();
    expect(home.connections).toEqual([]);
    expect(home.joinRequests).toEqual([
      expect.objectContaining({
        tenantId: JOIN_OPEN,
        requestId: 'preview-join-1',
        businessName: 'Brightwater Window Cleaning',
        status: 'pending',
      }),
    ]);

    f.advance(1);
    home = await f.marcus.home();
    expect(home.joinRequests).toEqual([]);
    expect(connectionOf(home.connections, JOIN_OPEN)).toMatchObject({
      grantId: `preview-grant-form-${JOIN_OPEN}`,
      clientName: 'Marcus Reyes',
      scopes: ['requests'],
      blocks: ['request', 'followup'],
      unread: 0,
    });
    // Restricted to requests, the business's other lists stay closed to the person.
    expect((await f.marcus.appointments(JOIN_OPEN)).length).toBe(0);
    expect((await f.marcus.page(JOIN_OPEN, 'forms')).items).toEqual([]);
  });

  it('a withdrawn request is never approved', async () => {
    const f = previewFixture();
    await send(f.marcus, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
    expect(
      await send(f.marcus, {
        type: 'client.join.withdraw',
        tenantId: JOIN_OPEN,
        requestId: 'preview-join-1',
      }),
    ).toEqual({ ok: true, message: `Request withdrawn. ${PREVIEW_SUFFIX}` });
    f.advance(60_000);
    const home = await f.marcus.home();
    expect(home.connections).toEqual([]);
    expect(home.joinRequests).toEqual([]);
  });
});

describe('asks', () => {
  it('a submitted ask is seen by the team 20 seconds after submission', async () => {
    const f = previewFixture();
    const submitted = await send(f.dana, {
      type: 'client.assignment.submit',
      tenantId: A,
      assignmentId: 'ask-hp-entrance',
      expectedVersion: 2,
      answer: ' Side gate ',
    });
    expect(submitted).toEqual({
      ok: true,
      message: `Sent to the business. You will see when they have looked at it. ${PREVIEW_SUFFIX}`,
      targetId: 'ask-hp-entrance',
    });
    const submittedAt = new Date(f.now()).toISOString();
    expect(await one(f.dana, A, 'assignments', 'ask-hp-entrance')).toMatchObject({
      status: 'submitted',
      version: 3,
      answer: 'Side gate',
      submittedAt,
      seenByTeamAt: '',
    });

    f.advance(PREVIEW_TEAM_SEES_AFTER_MS - 1);
    expect(await one(f.dana, A, 'assignments', 'ask-hp-entrance')).toMatchObject({
      seenByTeamAt: '',
    });
    f.advance(5_000);
    const seen = new Date(Date.parse(submittedAt) + PREVIEW_TEAM_SEES_AFTER_MS).toISOString();
    expect(await one(f.dana, A, 'assignments', 'ask-hp-entrance')).toMatchObject({
      status: 'submitted',
      seenByTeamAt: seen,
    });
    expect(
      (await f.dana.assignments(A)).find((entry) => entry.assignmentId === 'ask-hp-entrance'),
    ).toMatchObject({ seenByTeamAt: seen });
  });

  it('accepting the estimate of a decision ask marks that ask accepted', async () => {
    const f = previewFixture();
    const estimate = await one(f.dana, A, 'decisions', 'est-hp-2044');
    const decided = await send(f.dana, {
      type: 'client.estimate.decide',
      tenantId: A,
      estimateId: 'est-hp-2044',
      expectedVersion: estimate.version,
      decision: 'accept',
      reason: '',
      consent: true,
      signer: 'Dana Whitfield',
      contentHash: estimate.contentHash,
      totalCents: estimate.totalCents,
    });
    expect(decided).toEqual({ ok: true, message: `Accepted. ${PREVIEW_SUFFIX}` });
    expect(await one(f.dana, A, 'decisions', 'est-hp-2044')).toMatchObject({
      decision: 'accepted',
      decidedAt: new Date(f.now()).toISOString(),
    });
    expect(await one(f.dana, A, 'assignments', 'ask-hp-attic-decision')).toMatchObject({
      status: 'accepted',
      version: 2,
    });
    const items = (await f.dana.home()).items.filter((item) =>
      ['est-hp-2044', 'ask-hp-attic-decision'].includes(item.id as string),
    );
    expect(items.map((item) => [item.kind, item.needsAction])).toEqual([
      ['decision', false],
      ['followup', false],
    ]);
  });

  const answers: {
    name: string;
    assignmentId: string;
    version: number;
    fields: Record<string, unknown>;
    records: Record<string, unknown>;
    message: string;
  }[] = [
    {
      name: 'an upload ask records the file names',
      assignmentId: 'ask-hp-thermostat-photos',
      version: 3,
      fields: {
        files: [
          { name: ' wiring-flash.jpg ', content: 'jpeg bytes' },
          { name: 'terminals.jpg', content: 'jpeg bytes' },
        ],
      },
      records: {
        uploadedNames: ['wiring-flash.jpg', 'terminals.jpg'],
        returnReason: '',
        version: 4,
      },
      message: 'Sent to the business. You will see when they have looked at it.',
    },
    {
      name: 'an acknowledgement records the note after "Confirmed."',
      assignmentId: 'ask-hp-checklist',
      version: 1,
      fields: { answer: '  The dog will be at the neighbours.  ' },
      records: { answer: 'Confirmed. The dog will be at the neighbours.' },
      message: 'Sent to the business. You will see when they have looked at it.',
    },
    {
      name: 'an acknowledgement without a note is just confirmed',
      assignmentId: 'ask-hp-checklist',
      version: 1,
      fields: { answer: '' },
      records: { answer: 'Confirmed.' },
      message: 'Sent to the business. You will see when they have looked at it.',
    },
    {
      name: 'a form ask takes a list of answers',
      assignmentId: 'ask-hp-questionnaire',
      version: 1,
      fields: { answers: [{ questionId: 'q-pets', value: 'Dogs' }] },
      records: { status: 'submitted' },
      message: 'Sent to the business. You will see when they have looked at it.',
    },
  ];

  it.each(answers)('$name', async ({ assignmentId, version, fields, records, message }) => {
    const f = previewFixture();
    const answer = await send(f.dana, {
      type: 'client.assignment.submit',
      tenantId: A,
      assignmentId,
      expectedVersion: version,
      ...fields,
    });
    expect(answer).toEqual({
      ok: true,
      message: `${message} ${PREVIEW_SUFFIX}`,
      targetId: assignmentId,
    });
    expect(await one(f.dana, A, 'assignments', assignmentId)).toMatchObject({
      status: 'submitted',
      ...records,
    });
  });

  it('picking an offered time books it on the business schedule', async () => {
    const f = previewFixture();
    const ask = await one(f.dana, A, 'assignments', 'ask-hp-duct-inspection');
    const [pick] = ask.slotStarts as string[];
    const answer = await send(f.dana, {
      type: 'client.assignment.submit',
      tenantId: A,
      assignmentId: 'ask-hp-duct-inspection',
      expectedVersion: 1,
      pickedStart: pick,
    });
    expect(answer).toMatchObject({
      ok: true,
      message: `Booked. The business sees it on their schedule. ${PREVIEW_SUFFIX}`,
    });
    const booked = (await f.dana.appointments(A)).find((entry) => entry.start === pick);
    expect(booked).toMatchObject({
      title: 'Furnace replacement, basement · Pick a time for the duct inspection',
      end: new Date(Date.parse(pick ?? '') + 60 * 60_000).toISOString(),
      status: 'scheduled',
    });
  });

  it('marking an ask seen changes only a sent ask', async () => {
    const f = previewFixture();
    const seen = await send(f.dana, {
      type: 'client.assignment.seen',
      tenantId: A,
      assignmentId: 'ask-hp-checklist',
    });
    expect(seen).toEqual({ ok: true, message: '' });
    expect(await one(f.dana, A, 'assignments', 'ask-hp-checklist')).toMatchObject({
      status: 'seen',
      version: 1,
    });
    await send(f.dana, {
      type: 'client.assignment.seen',
      tenantId: A,
      assignmentId: 'ask-hp-thermostat-photos',
    });
    expect(await one(f.dana, A, 'assignments', 'ask-hp-thermostat-photos')).toMatchObject({
      status: 'returned',
    });
  });
});

describe('restricted scopes', () => {
  const scopeCases: { scopes: string[]; blocks: string[] }[] = [
    { scopes: ['requests'], blocks: ['followup', 'request'] },
    { scopes: ['decisions', 'messages'], blocks: ['decision', 'message', 'payment'] },
    { scopes: ['findings', 'records'], blocks: ['finding_approval', 'shared_records'] },
    { scopes: [], blocks: [] },
    { scopes: ['not-a-scope'], blocks: [] },
  ];

  it.each(scopeCases)('scopes $scopes open only blocks $blocks', ({ scopes, blocks }) => {
    const f = previewFixture();
    const dana = f.world.people[0];
    if (dana === undefined) throw new Error('no sample person');
    dana.scopesByTenant.set(A, scopes);
    const connection = connectionFor(dana, businessOf(f.world, A));
    expect([...connection.blocks].sort()).toEqual(blocks);
    expect(connection).toMatchObject({ scopes, unread: 0, grantId: `preview-grant-form-${A}` });
  });

  it('a claimed receipt connects with requests only, and the person sees only their own request', async () => {
    const f = previewFixture();
    const receipt = await f.marcus.submitPublic(PREVIEW_FORM_SLUG, {
      clientKey: 'fill-marcus-1',
      respondentName: 'Marcus Reyes',
      respondentEmail: ' Marcus.Reyes@Example.com ',
      answers: [],
    });
    expect(receipt).toEqual({
      businessName: 'Harbor & Pine Home Services',
      receiptCode: 'PV-SX',
      submittedAt: new Date(f.now()).toISOString(),
      duplicate: false,
    });
    const claimed = await send(f.marcus, {
      type: 'client.receipt.claim',
      tenantId: A,
      receiptCode: ' pv-sx ',
    });
    expect(claimed).toEqual({
      ok: true,
      message: `You can follow your request with Harbor & Pine Home Services here. They can give you more access later. ${PREVIEW_SUFFIX}`,
    });

    const home = await f.marcus.home();
    expect(connectionOf(home.connections, A)).toMatchObject({
      scopes: ['requests'],
      blocks: ['followup', 'request'],
      clientName: 'Marcus Reyes',
      unread: 0,
    });
    expect(home.items).toEqual([]);
    expect(await f.marcus.requests(A)).toEqual([
      expect.objectContaining({
        receiptCode: 'PV-SX',
        title: 'Request service',
        state: 'received',
      }),
    ]);
    expect(await f.marcus.decisions(A)).toEqual([]);
    await expect(f.marcus.invoices(A)).rejects.toMatchObject({
      kind: 'forbidden',
      message: 'Invoices are not shared with you.',
      code: 'SCOPE_DENIED',
    });
    await expect(f.marcus.safetyPage(A, { kind: 'blocks' })).rejects.toMatchObject({
      message: 'Messages are not shared with you.',
    });
    // The first person's view of the business is untouched.
    expect((await f.dana.home()).connections.find((entry) => entry.tenantId === A)).toMatchObject({
      clientName: 'Dana Whitfield',
      unread: 1,
    });
    // Claiming again only says so, without the suffix.
    expect(
      await send(f.marcus, { type: 'client.receipt.claim', tenantId: A, receiptCode: 'PV-SX' }),
    ).toEqual({ ok: true, message: 'You are already connected to Harbor & Pine Home Services.' });
    expect(await f.marcus.requests(A)).toHaveLength(1);
  });

  it('a receipt claimed by a fully connected person joins the requests they already see', async () => {
    const f = previewFixture();
    const before = await f.dana.requests(A);
    const receipt = await f.dana.submitPublic(PREVIEW_FORM_SLUG, {
      clientKey: 'fill-dana-1',
      respondentEmail: 'dana.whitfield@example.com',
    });
    expect(
      await send(f.dana, {
        type: 'client.receipt.claim',
        tenantId: A,
        receiptCode: receipt.receiptCode,
      }),
    ).toEqual({ ok: true, message: 'You are already connected to Harbor & Pine Home Services.' });
    const after = await f.dana.requests(A);
    expect(after.map((request) => request.receiptCode)).toEqual([
      receipt.receiptCode,
      ...before.map((request) => request.receiptCode),
    ]);
    expect(connectionOf((await f.dana.home()).connections, A)?.scopes).toHaveLength(10);
  });

  it('a request sent under restricted scopes joins the person’s own requests', async () => {
    const f = previewFixture();
    const marcus = f.world.people[1];
    if (marcus === undefined) throw new Error('no sample person');
    marcus.tenants.push(A);
    marcus.scopesByTenant.set(A, ['requests']);
    // The restricted copy offers no forms, so the request cannot be sent.
    expect(
      await send(f.marcus, {
        type: 'client.request.submit',
        tenantId: A,
        slug: PREVIEW_FORM_SLUG,
        answers: [],
      }),
    ).toMatchObject({ ok: false, code: 'NOT_FOUND' });
    const sent = await send(f.dana, {
      type: 'client.request.submit',
      tenantId: A,
      slug: PREVIEW_FORM_SLUG,
      answers: [],
      noticeVersion: '2025-03',
    });
    expect(sent).toEqual({
      ok: true,
      message: `Request received. ${PREVIEW_SUFFIX}`,
      targetId: 'req-preview-1',
    });
    expect((await f.dana.requests(A))[0]).toMatchObject({
      receiptCode: 'PRV-0001',
      state: 'received',
      title: 'Request service',
    });
    expect(await f.marcus.requests(A)).toEqual([]);
  });
});

describe('invitations and leaving', () => {
  it('accepting an invitation connects the person with the business’s own connection', async () => {
    const f = previewFixture();
    const before = await f.marcus.home();
    expect(before.invites).toEqual([
      {
        tenantId: INVITING,
        grantId: 'grant-gl-marcus',
        businessName: 'Greenleaf Garden Care',
        brandAccent: '#3f7d3a',
        brandIconDataUrl: expect.stringMatching(/^data:image\/svg\+xml,/) as unknown,
        scopes: ['status', 'documents', 'appointments', 'messages', 'requests', 'invoices'],
        expiresAt: new Date(f.now() + 12 * 86_400_000).toISOString(),
        openedAt: '',
      },
    ]);
    expect(await f.marcus.openInvite(INVITING, 'grant-gl-marcus', 'open-1')).toEqual({
      ok: true,
      message: '',
      targetId: 'grant-gl-marcus',
    });
    const opened = (await f.marcus.home()).invites[0]?.openedAt;
    f.advance(1000);
    await f.marcus.openInvite(INVITING, 'grant-gl-marcus', 'open-2');
    expect((await f.marcus.home()).invites[0]?.openedAt).toBe(opened);

    expect(
      await send(f.marcus, {
        type: 'client.grant.accept',
        tenantId: INVITING,
        inviteCode: ` ${PREVIEW_INVITE_CODE.toLowerCase()} `,
      }),
    ).toEqual({ ok: true, message: `Connected to Greenleaf Garden Care. ${PREVIEW_SUFFIX}` });
    const home = await f.marcus.home();
    expect(home.invites).toEqual([]);
    expect(connectionOf(home.connections, INVITING)).toMatchObject({
      clientName: 'Marcus Reyes',
      grantId: 'grant-gl-marcus',
      blocks: [
        'staged_invoices',
        'status',
        'followup',
        'request',
        'appointment',
        'message',
        'document',
      ],
      unread: 1,
    });
    expect(home.items.filter((item) => item.needsAction).map((item) => item.id)).toEqual([
      'ask-gl-gate',
      'conv-gl-welcome',
      'sinv-gl-0412',
    ]);

    expect(await f.marcus.leaveBusiness(INVITING, 'Moving away', 'leave-1')).toEqual({
      ok: true,
      message: `You left Greenleaf Garden Care. They can invite you again later. ${PREVIEW_SUFFIX}`,
    });
    expect((await f.marcus.home()).connections).toEqual([]);
    await expect(f.marcus.status(INVITING)).rejects.toMatchObject({
      kind: 'not_found',
      code: 'NOT_FOUND',
    });
  });

  it('clearing the account drops businesses, invitations and requests, once per key', async () => {
    const f = previewFixture();
    await send(f.marcus, { type: 'client.join.request', tenantId: JOIN_OPEN, note: '' });
    const cleared = await f.dana.deleteAccount('delete-1');
    expect(cleared).toEqual({
      ok: true,
      businesses: 2,
      message: `Your preview account is cleared. ${PREVIEW_SUFFIX}`,
    });
    expect(await f.dana.deleteAccount('delete-1')).toEqual(cleared);
    expect((await f.dana.home()).connections).toEqual([]);
    const marcusCleared = await f.marcus.deleteAccount('delete-2');
    expect(marcusCleared).toMatchObject({ businesses: 0 });
    const home = await f.marcus.home();
    expect([home.invites, home.joinRequests]).toEqual([[], []]);
  });
});

describe('messages and safety', () => {
  it('blocking a sender hides their messages and stops direct contact until unblocked', async () => {
    const f = previewFixture();
    const blocked = await send(f.dana, {
      type: 'client.message.sender.block',
      tenantId: A,
      messageId: 'msg-hp-105',
      expectedVersion: 1,
    });
    expect(blocked).toMatchObject({
      ok: true,
      message: `Sender blocked for you. ${PREVIEW_SUFFIX}`,
    });
    const authors = async () =>
      (await f.dana.conversationMessages(A, 'conv-hp-furnace')).items.map(
        (item) => (item.author as { id: string }).id,
      );
    expect(await authors()).toEqual(['contact-hp-dana']);
    const blocks = await f.dana.safetyPage(A, { kind: 'blocks' });
    // What the preview lists passes the checks the app makes of the service's lists.
    expect(safetyPageOf(blocks, 'blocks', A).items).toHaveLength(1);
    const [block] = blocks.items;
    expect(block).toMatchObject({
      reporter: { kind: 'contact', id: 'contact-hp-dana' },
      sender: { kind: 'member', id: 'member-hp-luis' },
      sourceMessageId: 'msg-hp-105',
      version: 1,
      releasedAt: '',
    });
    // Another person connected to the same business keeps their own safety lists.
    f.world.people[1]?.tenants.push(A);
    expect((await f.marcus.safetyPage(A, { kind: 'blocks' })).items).toEqual([]);
    expect(
      (await f.marcus.conversationMessages(A, 'conv-hp-furnace')).items.map(
        (item) => (item.author as { id: string }).id,
      ),
    ).toContain('member-hp-luis');

    expect(
      await send(f.dana, {
        type: 'client.message.sender.unblock',
        tenantId: A,
        blockId: block?.id,
        expectedVersion: 1,
      }),
    ).toEqual({ ok: true, message: `Sender unblocked. ${PREVIEW_SUFFIX}` });
    expect(await authors()).toEqual([
      'member-hp-luis',
      'member-hp-luis',
      'contact-hp-dana',
      'member-hp-luis',
    ]);
  });

  it('a report keeps the reported message as evidence with its SHA-256', async () => {
    const f = previewFixture();
    const reported = await send(f.dana, {
      type: 'client.message.report',
      tenantId: A,
      messageId: 'msg-hp-105',
      expectedVersion: 1,
      reason: 'harassment',
      description: '  Keeps asking.  ',
      consentToShareEvidence: true,
    });
    expect(reported).toMatchObject({
      ok: true,
      message: `Report recorded in preview. No moderator was notified. ${PREVIEW_SUFFIX}`,
    });
    const message = businessOf(f.world, A).conversations[0]?.messages.find(
      (entry) => entry.id === 'msg-hp-105',
    );
    const digest = await crypto.subtle.digest(
      'SHA-256',
      new TextEncoder().encode(JSON.stringify(message)),
    );
    const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    const reports = await f.dana.safetyPage(A, { kind: 'reports' });
    expect(safetyPageOf(reports, 'reports', A).items).toHaveLength(1);
    expect(reports.items).toEqual([
      expect.objectContaining({
        messageId: 'msg-hp-105',
        reason: 'harassment',
        description: 'Keeps asking.',
        status: 'received',
        evidence: {
          body: message?.body,
          sentAt: message?.sentAt,
          sourceHash: hex,
          attachments: [],
        },
      }),
    ]);
  });

  it('starting a conversation uses the job’s conversation, or makes one titled after the client and job', async () => {
    const f = previewFixture();
    const start = (workId: string) =>
      send(f.dana, {
        type: 'client.conversation.start',
        tenantId: A,
        workId,
        body: 'Quick question',
      });
    expect(await start('work-hp-furnace')).toMatchObject({ targetId: 'conv-hp-furnace' });
    expect(await start('')).toMatchObject({ targetId: 'conv-hp-office' });
    const made = await start('work-hp-inspection');
    expect(made).toEqual({
      ok: true,
      message: `Sent to Harbor & Pine Home Services. Replies arrive in Messages. ${PREVIEW_SUFFIX}`,
      targetId: 'conv-preview-1',
    });
    const [entry] = (await f.dana.page(A, 'conversations', { id: 'conv-preview-1' })).items;
    expect(entry).toMatchObject({
      conversation: {
        title: 'Dana Whitfield · Annual electrical safety inspection',
        anchor: { type: 'work', id: 'work-hp-inspection' },
      },
      messages: [{ body: 'Quick question', author: { kind: 'contact', id: 'contact-hp-dana' } }],
    });
  });

  it('reading a conversation clears the unread count and the reply marker', async () => {
    const f = previewFixture();
    const marker = async () =>
      (await f.dana.home()).items.find((item) => item.id === 'conv-hp-furnace')?.needsAction;
    expect(await marker()).toBe(true);
    await send(f.dana, {
      type: 'client.conversation.read',
      tenantId: A,
      conversationId: 'conv-hp-furnace',
    });
    expect(await marker()).toBe(false);
    expect(connectionOf((await f.dana.home()).connections, A)?.unread).toBe(0);
  });
});

describe('profile', () => {
  it('saves notification choices with a new version and records text consent given now', async () => {
    const f = previewFixture();
    const saved = await send(f.dana, {
      type: 'client.notice.choices',
      tenantId: A,
      expectedVersion: 2,
      push: false,
      email: true,
      text: true,
      textConsent: true,
    });
    expect(saved).toEqual({ ok: true, message: `Saved. ${PREVIEW_SUFFIX}` });
    expect(connectionOf((await f.dana.home()).connections, A)?.notices).toEqual({
      version: 3,
      push: false,
      email: true,
      text: true,
      textConsentAt: new Date(f.now()).toISOString(),
      textConsentSource: 'Client app › Profile',
      hasEmail: true,
      hasPhone: true,
    });
  });

  it.each([
    ['', false],
    [' '.repeat(3), false],
    ['x'.repeat(101), false],
    ['  Dana W.  ', true],
  ])('a name of %j is accepted: %s', async (name, accepted) => {
    const f = previewFixture();
    const update = f.dana.updateName(name);
    if (accepted) {
      await update;
      expect((await f.dana.home()).identity.name).toBe('Dana W.');
    } else {
      await expect(update).rejects.toMatchObject({
        kind: 'invalid',
        status: 400,
        code: 'NAME_INVALID',
        message: 'Enter your name (up to 100 characters).',
      });
    }
  });
});

import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/api-error';
import { accountDeletionOf, signInMethodsOf } from '../api/operations/account';
import { documentContentOf, guidanceReplyOf, learningPageOf } from '../api/operations/business';
import { mediaCapabilitiesOf } from '../api/operations/media';
import { isOriginalPath } from '../api/operations/originals';
import { joinPageOf, publicFormOf, publicReceiptOf } from '../api/operations/public';
import type { ClientApi } from '../api/types';
import { cursorPage, homeSnapshot, normalizeSessions, recordList } from '../api/validators';
import { createPreviewApi, isPreviewToken } from './api';
import {
  PREVIEW_CLOSED_JOIN_CODE,
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_FORM_SLUG,
  PREVIEW_JOIN_CODE,
  PREVIEW_NEW_TOKEN,
  PREVIEW_ORIGIN,
} from './constants';
import { pageLimit } from './paging';
import {
  BUILDER,
  HOME_SERVICES,
  JOIN_OPEN,
  previewFixture,
  send,
  type PreviewFixture,
} from '../../test/preview-fixture';

const A = HOME_SERVICES;
const STALE = {
  kind: 'conflict',
  status: 409,
  code: 'CURSOR_STALE',
  message: 'Preview records changed. Refresh to restart the list.',
};

/** What a service would send and the client parse back. */
const overJson = (value: unknown): unknown => JSON.parse(JSON.stringify(value)) as unknown;

/** The item identity each list is merged by on the business page. */
const PAGE_IDS: Record<string, (item: Record<string, unknown>) => unknown> = {
  status: (item) => item.workId,
  decisions: (item) => item.estimateId,
  invoices: (item) => item.invoiceId,
  documents: (item) => item.documentId,
  appointments: (item) => item.bookingId,
  conversations: (item) => (item.conversation as { id?: unknown } | undefined)?.id,
  forms: (item) => item.formId,
  assignments: (item) => item.assignmentId,
  requests: (item) => item.submissionId,
  equipment_status: (item) => item.equipmentId,
  finding_approval: (item) => item.findingId,
  staged_invoices: (item) => item.invoiceId,
  shared_records: (item) => item.recordId,
};

async function allPages(api: ClientApi, tenantId: string, list: string, limit: number) {
  const ids: unknown[] = [];
  const cursors: string[] = [];
  let cursor: string | undefined;
  for (;;) {
    const page = await api.page(
      tenantId,
      list,
      cursor === undefined ? { limit } : { limit, cursor },
    );
    ids.push(...page.items.map((item) => PAGE_IDS[list]?.(item)));
    if (page.nextCursor === null) return { ids, cursors };
    cursors.push(page.nextCursor);
    cursor = page.nextCursor;
  }
}

describe('paging', () => {
  it.each([
    [undefined, 50],
    ['abc', 50],
    [Number.NaN, 50],
    [0, 1],
    [-4, 1],
    ['7', 7],
    [2.9, 2],
    [100, 100],
    [101, 100],
    ['5000', 100],
  ])('a limit of %j reads %i items at most', (limit, expected) => {
    expect(pageLimit(limit)).toBe(expected);
  });

  it('walks a whole list one item at a time, in order, with numbered cursors', async () => {
    const f = previewFixture();
    const whole = (await f.dana.decisions(A)).map((item) => item.estimateId);
    const { ids, cursors } = await allPages(f.dana, A, 'decisions', 1);
    expect(ids).toEqual(whole);
    expect(cursors).toEqual(['preview-page-1', 'preview-page-2', 'preview-page-3']);
  });

  it('reads the same page again from the same cursor while the list is unchanged', async () => {
    const f = previewFixture();
    const first = await f.dana.page(A, 'documents', { limit: 2 });
    const cursor = first.nextCursor ?? '';
    const again = await f.dana.page(A, 'documents', { limit: 2, cursor });
    expect(again.items).toHaveLength(2);
    // Each read hands out a cursor of its own; the page itself is the same.
    expect((await f.dana.page(A, 'documents', { limit: 2, cursor })).items).toEqual(again.items);
    expect(again.revision).toBe(0);
  });

  const misuse: {
    name: string;
    read: (f: PreviewFixture, cursor: string) => Promise<unknown>;
  }[] = [
    {
      name: 'an unknown cursor',
      read: (f) => f.dana.page(A, 'assignments', { cursor: 'preview-page-999' }),
    },
    {
      name: 'a cursor of another list',
      read: (f, cursor) => f.dana.page(A, 'documents', { limit: 1, cursor }),
    },
    {
      name: 'a cursor of another business',
      read: (f, cursor) => f.dana.page(BUILDER, 'assignments', { limit: 1, cursor }),
    },
    {
      name: 'a cursor read with another id',
      read: (f, cursor) =>
        f.dana.page(A, 'assignments', { limit: 1, cursor, id: 'ask-hp-entrance' }),
    },
    {
      name: 'a cursor given to another API object',
      read: (f, cursor) =>
        createPreviewApi(PREVIEW_CONNECTED_TOKEN, f.world).page(A, 'assignments', {
          limit: 1,
          cursor,
        }),
    },
  ];

  it.each(misuse)('refuses $name with the stale-records conflict', async ({ read }) => {
    const f = previewFixture();
    const { nextCursor } = await f.dana.page(A, 'assignments', { limit: 1 });
    expect(nextCursor).not.toBeNull();
    await expect(read(f, nextCursor ?? '')).rejects.toMatchObject(STALE);
  });

  it.each([
    {
      list: 'conversations',
      change: (api: ClientApi) =>
        send(api, {
          type: 'client.message.send',
          tenantId: A,
          conversationId: 'conv-hp-office',
          body: 'One more thing.',
        }),
    },
    {
      list: 'decisions',
      change: (api: ClientApi) =>
        send(api, {
          type: 'client.estimate.decide',
          tenantId: A,
          estimateId: 'est-hp-2047',
          expectedVersion: 1,
          decision: 'decline',
        }),
    },
    {
      list: 'assignments',
      change: (api: ClientApi) =>
        send(api, {
          type: 'client.assignment.seen',
          tenantId: A,
          assignmentId: 'ask-hp-checklist',
        }),
    },
  ])(
    'a $list list that changed between two reads fails the next cursor',
    async ({ list, change }) => {
      const f = previewFixture();
      const { nextCursor } = await f.dana.page(A, list, { limit: 1 });
      expect((await change(f.dana)).ok).toBe(true);
      await expect(
        f.dana.page(A, list, { limit: 1, cursor: nextCursor ?? '' }),
      ).rejects.toMatchObject(STALE);
      // Restarting the list works.
      expect((await f.dana.page(A, list, { limit: 1 })).items).toHaveLength(1);
    },
  );

  it('finds by id or, for forms, by slug; never both', async () => {
    const f = previewFixture();
    const byId = await f.dana.page(A, 'documents', { id: 'doc-hp-checklist' });
    expect(byId.items.map((item) => item.name)).toEqual(['Pre-installation checklist.txt']);
    const bySlug = await f.dana.page(A, 'forms', { slug: PREVIEW_FORM_SLUG, limit: 1 });
    expect(bySlug).toMatchObject({ items: [{ formId: 'form-hp-service' }], nextCursor: null });
    const oneLookup = { kind: 'invalid', status: 400, message: 'Choose one form lookup.' };
    await expect(
      f.dana.page(A, 'forms', { slug: PREVIEW_FORM_SLUG, id: 'form-hp-service' }),
    ).rejects.toMatchObject(oneLookup);
    await expect(f.dana.page(A, 'documents', { slug: 'x' })).rejects.toMatchObject(oneLookup);
    await expect(f.dana.page(A, 'secrets')).rejects.toMatchObject({ kind: 'not_found' });
  });

  it('shows each conversation with its last visible message, and its messages newest first', async () => {
    const f = previewFixture();
    const { items } = await f.dana.page(A, 'conversations');
    expect(
      items.map((item) => [
        (item.conversation as { id: string }).id,
        (item.messages as { id: string }[]).map((entry) => entry.id),
      ]),
    ).toEqual([
      ['conv-hp-furnace', ['msg-hp-105']],
      ['conv-hp-office', ['msg-hp-006']],
    ]);
    const furnace = await f.dana.conversationMessages(A, 'conv-hp-furnace', { limit: 2 });
    expect(furnace.items.map((item) => item.id)).toEqual(['msg-hp-105', 'msg-hp-103']);
    const office = await f.dana.conversationMessages(A, 'conv-hp-office');
    // The deleted message is gone; the system line stays.
    expect(office.items.map((item) => item.id)).toEqual([
      'msg-hp-006',
      'msg-hp-005',
      'msg-hp-004',
      'msg-hp-002',
      'msg-hp-001',
    ]);
  });
});

describe('answers the HTTP client accepts unchanged', () => {
  it('home, lists and pages', async () => {
    const f = previewFixture();
    for (const api of [f.dana, f.marcus]) {
      const home = await api.home();
      expect(homeSnapshot(overJson(home), 200)).toEqual(home);
    }
    for (const [list, identity] of Object.entries(PAGE_IDS)) {
      const page = await f.dana.page(A, list);
      expect(cursorPage(overJson(page), 200)).toEqual(page);
      expect(page.items.length).toBeGreaterThan(0);
      for (const item of page.items) expect(identity(item)).toEqual(expect.any(String));
    }
    expect(recordList(overJson(await f.dana.conversations(A)), 200)).toHaveLength(2);
    for (const kind of ['blocks', 'reports'] as const) {
      const page = await f.dana.safetyPage(A, { kind });
      expect(cursorPage(overJson(page), 200)).toEqual(page);
    }
    const messages = await f.dana.conversationMessages(A, 'conv-hp-furnace', { limit: 1 });
    expect(cursorPage(overJson(messages), 200)).toEqual(messages);
    expect(learningPageOf(overJson(await f.dana.learning(A)))).toEqual({
      items: [],
      nextCursor: null,
      revision: 1,
    });
  });

  it('names each original at a path the client fetches, or says why there is none', async () => {
    const f = previewFixture();
    const businesses = [
      ...f.world.businesses.values(),
      ...f.world.invitable.values(),
      ...f.world.joinable.values(),
    ];
    for (const business of businesses) {
      const t = business.connection.tenantId;
      for (const [documentId, body] of business.documentContents) {
        const { originalContentPath: path, originalUnavailableReason: reason } = body;
        if (path === '') continue;
        expect(isOriginalPath(path), path).toBe(true);
        expect(path).toBe(`/client/t/${t}/documents/${documentId}/original`);
        expect(reason).toBe('');
      }
    }

    const contents = await Promise.all(
      (await f.dana.documents(A)).map((item) => f.dana.documentContent(A, String(item.documentId))),
    );
    for (const content of contents) expect(documentContentOf(overJson(content))).toEqual(content);
    const byName = new Map(contents.map((content) => [content.name, content]));
    for (const name of [
      'Furnace sizing report.pdf',
      'Thermostat wiring photo.png',
      'Airflow readings.csv',
    ]) {
      expect(byName.get(name)?.originalContentPath, name).toMatch(/^\/client\/t\/.+\/original$/);
    }
    expect(byName.get('Home comfort service agreement.pdf')).toMatchObject({
      originalContentPath: '',
      originalUnavailableReason: expect.stringMatching(/kept on paper/) as unknown,
    });
    // The device answers no original bytes itself, even at a path its own content names.
    const path = byName.get('Furnace sizing report.pdf')?.originalContentPath ?? '';
    await expect(f.dana.originalSource(path)).rejects.toMatchObject({
      kind: 'not_found',
      code: 'CLIENT_ORIGINAL_NOT_FOUND',
    });
  });

  it('shares an inline picture whose list item and content agree', async () => {
    const f = previewFixture();
    const [item] = (await f.dana.page(A, 'documents', { id: 'doc-hp-nameplate' })).items;
    const content = await f.dana.documentContent(A, 'doc-hp-nameplate');
    expect(item).toMatchObject({ tenantId: A, documentId: 'doc-hp-nameplate', mime: 'image/png' });
    expect(content).toMatchObject({
      tenantId: A,
      documentId: 'doc-hp-nameplate',
      mime: 'image/png',
    });
    expect(content.originalContentPath).toBe('');
    const prefix = 'data:image/png;base64,';
    expect(content.content.startsWith(prefix)).toBe(true);
    const base64 = content.content.slice(prefix.length);
    expect(base64).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
    const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
    // The listed size is the picture's own, within the inline limit.
    expect(item?.size).toBe(bytes.byteLength);
    expect(bytes.byteLength).toBeLessThanOrEqual(8_388_608);
    expect([...bytes.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });

  it('attaches to messages only documents the business shares', () => {
    const f = previewFixture();
    const attached: string[] = [];
    for (const business of f.world.businesses.values()) {
      const shared = new Set(business.documents.map((item) => item.documentId));
      for (const { messages } of business.conversations)
        for (const { attachments } of messages)
          for (const { documentId } of attachments) {
            attached.push(documentId);
            expect(shared.has(documentId), documentId).toBe(true);
          }
    }
    expect(attached).toContain('document-2041-furnace-sizing-report');
  });

  it('documents, guidance, capabilities, account and public answers', async () => {
    const f = previewFixture();
    const document = await f.dana.documentContent(A, 'doc-hp-checklist');
    expect(documentContentOf(overJson(document))).toEqual(document);
    expect(document.content.startsWith('[SYNTHETIC] ')).toBe(true);
    const guidance = await f.dana.assist(A, 'What needs my attention?', 'assist-1');
    expect(guidanceReplyOf(overJson(guidance))).toEqual(guidance);
    expect(guidance).toMatchObject({ status: 'unavailable', model: null, sources: [] });
    const capabilities = await f.dana.mediaCapabilities();
    expect(mediaCapabilitiesOf(overJson(capabilities))).toEqual(capabilities);
    expect(capabilities).toMatchObject({ enabled: false, videoMaxSeconds: 60 });
    expect(signInMethodsOf(overJson(await f.dana.signInMethods()))).toEqual({
      methods: [],
      recovery: { email: true, sms: true },
    });
    const form = await f.dana.publicForm(PREVIEW_FORM_SLUG);
    expect(publicFormOf(overJson(form))).toEqual(form);
    const receipt = await f.dana.submitPublic(PREVIEW_FORM_SLUG, { clientKey: 'fill-1' });
    expect(publicReceiptOf(overJson(receipt), 200)).toEqual(receipt);
    const join = await f.dana.joinPage(PREVIEW_JOIN_CODE);
    expect(joinPageOf(overJson(join))).toEqual(join);
    const sessions = await f.dana.sessions();
    expect(normalizeSessions(overJson(sessions))).toEqual(sessions);
    const cleared = await f.dana.deleteAccount('delete-1');
    expect(accountDeletionOf(overJson(cleared), 200)).toEqual({ message: cleared.message });
  });
});

describe('answers are copies', () => {
  it('changing an answer never changes the world', async () => {
    const f = previewFixture();
    const home = await f.dana.home();
    (home.identity as { name: string }).name = 'Mallory';
    (home.connections[0] as unknown as { scopes: string[] }).scopes.push('everything');
    const page = await f.dana.page(A, 'decisions');
    (page.items[0] as unknown as { totalCents: number }).totalCents = 1;
    const listed = await f.dana.assignments(A);
    (listed[0] as unknown as { status: string }).status = 'accepted';
    const form = await f.dana.publicForm(PREVIEW_FORM_SLUG);
    (form.questions as unknown[]).length = 0;

    const fresh = await f.dana.home();
    expect(fresh.identity.name).toBe('Dana Whitfield');
    expect(fresh.connections[0]?.scopes).not.toContain('everything');
    expect((await f.dana.page(A, 'decisions')).items[0]?.totalCents).not.toBe(1);
    expect((await f.dana.assignments(A))[0]?.status).toBe('sent');
    expect((await f.dana.publicForm(PREVIEW_FORM_SLUG)).questions).toHaveLength(5);
  });
});

describe('operations without a network', () => {
  const refusals: {
    name: string;
    call: (api: ClientApi) => Promise<unknown>;
    error: Partial<Pick<ApiError, 'kind' | 'status' | 'code' | 'message'>>;
  }[] = [
    {
      name: 'starting a sign-in',
      call: (api) => api.startSignIn('dana.whitfield@example.com'),
      error: {
        kind: 'not_implemented',
        status: 503,
        code: 'PREVIEW',
        message: 'The preview has no sign-in.',
      },
    },
    {
      name: 'completing a sign-in',
      call: (api) => api.completeSignIn('dana.whitfield@example.com', '123456'),
      error: { kind: 'not_implemented', status: 503, code: 'PREVIEW' },
    },
    {
      name: 'creating an upload',
      call: (api) =>
        api.createMediaUpload({
          tenantId: A,
          assignmentId: 'ask-hp-thermostat-photos',
          workId: 'work-hp-furnace',
          filename: 'wiring.jpg',
          mime: 'image/jpeg',
          sha256: '0'.repeat(64),
          byteLength: 10,
          idempotencyKey: 'u-1',
        }),
      error: {
        kind: 'not_implemented',
        status: 503,
        code: 'CLIENT_UPLOAD_UNAVAILABLE',
        message: 'Secure uploads are unavailable in preview.',
      },
    },
    {
      name: 'sending upload chunks',
      call: (api) =>
        api.uploadMediaChunk('/client/t/x/chunks', {
          offset: 0,
          bytes: new Uint8Array(1),
          sha256: '0'.repeat(64),
          expectedBytes: 1,
        }),
      error: { code: 'CLIENT_UPLOAD_UNAVAILABLE' },
    },
    {
      name: 'beginning a public attachment',
      call: (api) => api.publicUploads.begin(PREVIEW_FORM_SLUG, {} as never),
      error: { code: 'CLIENT_UPLOAD_UNAVAILABLE' },
    },
    {
      name: 'opening an original',
      call: (api) => api.originalBytes(`/client/t/${A}/documents/document-2041-x/original`),
      error: { kind: 'not_found', code: 'CLIENT_ORIGINAL_NOT_FOUND' },
    },
    {
      name: 'a project handover',
      call: (api) => api.handoverSource(BUILDER, 'work-nb-kitchen'),
      error: { kind: 'not_found', message: 'This handover is not available.' },
    },
    {
      name: 'a decision step-up',
      call: (api) => api.startDecisionStepUp(A, 'est-hp-2041'),
      error: { kind: 'not_implemented', code: 'PREVIEW' },
    },
    {
      name: 'unlinking a sign-in method',
      call: (api) => api.unlinkSignInMethod('a'.repeat(64), crypto.randomUUID()),
      error: { kind: 'not_found', code: 'NOT_FOUND' },
    },
    {
      name: 'a join cell pointer (the plain join page is read instead)',
      call: (api) => api.publicJoinCell(PREVIEW_JOIN_CODE),
      error: { kind: 'not_found', status: 404 },
    },
    {
      name: 'refreshing an unknown invoice',
      call: (api) => api.refreshInvoice(A, 'inv-none', { expectedVersion: 1 }),
      error: { kind: 'not_found', code: 'NOT_FOUND', message: 'This invoice is unavailable.' },
    },
    {
      name: 'refreshing an invoice that changed',
      call: (api) => api.refreshInvoice(A, 'inv-hp-1187', { expectedVersion: 2 }),
      error: {
        kind: 'conflict',
        code: 'VERSION_CONFLICT',
        message: 'This invoice changed. Refresh before paying.',
      },
    },
    {
      name: 'checking out a paid invoice',
      call: (api) => api.invoiceCheckout(A, 'inv-hp-1162', 1),
      error: {
        kind: 'invalid',
        status: 422,
        code: 'PAYMENT_UNAVAILABLE',
        message: 'This invoice cannot be paid.',
      },
    },
    {
      name: 'the form of an ask that is not a form',
      call: (api) => api.assignmentForm(A, 'ask-hp-entrance'),
      error: { kind: 'not_found', message: 'This assigned form is not available in preview.' },
    },
    {
      name: 'an unknown document',
      call: (api) => api.documentContent(A, 'doc-none'),
      error: { kind: 'not_found', code: 'NOT_FOUND', message: 'Not found' },
    },
    {
      name: 'an unknown conversation',
      call: (api) => api.conversationMessages(A, 'conv-none'),
      error: { kind: 'not_found', code: 'NOT_FOUND', message: 'This conversation is unavailable.' },
    },
    {
      name: 'a safety list of another kind',
      call: (api) => api.safetyPage(A, { kind: 'mutes' } as never),
      error: { kind: 'invalid', status: 400, message: 'Choose your reports or blocks.' },
    },
    {
      name: 'a record list the business does not offer',
      call: (api) => api.page(BUILDER, 'equipment_status'),
      error: { kind: 'forbidden', status: 403, code: 'SCOPE_DENIED', message: 'Not offered' },
    },
    {
      name: 'a business the person is not connected to',
      call: (api) => api.home().then(() => api.status(JOIN_OPEN)),
      error: { kind: 'not_found', status: 404, code: 'NOT_FOUND', message: 'Not found' },
    },
  ];

  it.each(refusals)('$name', async ({ call, error }) => {
    const { dana } = previewFixture();
    const failure: unknown = await call(dana).then(
      () => undefined,
      (reason: unknown) => reason,
    );
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject(error);
  });

  it('answers what a device can answer alone', async () => {
    const { dana } = previewFixture();
    expect(dana.mode).toBe('preview');
    expect(dana.origin).toBe(PREVIEW_ORIGIN);
    expect(await dana.signInChannels()).toEqual([]);
    expect(await dana.registerPush('push-token', 'web')).toBe('refused');
    expect(await dana.restoreSample(PREVIEW_NEW_TOKEN)).toEqual({});
    await expect(dana.signOutRemote()).resolves.toBeUndefined();
    await expect(dana.signOutEverywhere()).resolves.toBeUndefined();
    const checkout = await dana.invoiceCheckout(A, 'inv-hp-1187', 1);
    expect(checkout).toMatchObject({ invoiceId: 'inv-hp-1187', url: '' });
    expect(await dana.refreshInvoice(A, 'inv-hp-1187', { expectedVersion: 1 })).toMatchObject({
      invoiceId: 'inv-hp-1187',
      observedAt: checkout.observedAt,
    });
    expect(await dana.assignmentForm(A, 'ask-hp-questionnaire')).toMatchObject({
      slug: 'home-systems-questionnaire',
      questions: expect.any(Array) as unknown,
    });
  });
});

describe('without a session', () => {
  it('serves the sessions list, public forms, submissions and join pages only', async () => {
    const { world } = previewFixture();
    const api = createPreviewApi('', world);
    expect((await api.sessions()).map((entry) => [entry.token, entry.notice])).toEqual([
      [PREVIEW_CONNECTED_TOKEN, 'Product preview on this device'],
      [PREVIEW_NEW_TOKEN, 'Product preview on this device'],
    ]);
    expect(await api.publicForm(PREVIEW_FORM_SLUG)).toMatchObject({
      status: 'open',
      businessName: 'Harbor & Pine Home Services',
      tenantId: A,
    });
    const filled = { clientKey: 'fill-abc', respondentEmail: 'Someone@Example.com' };
    const first = await api.submitPublic(PREVIEW_FORM_SLUG, filled);
    const second = await api.submitPublic(PREVIEW_FORM_SLUG, { clientKey: 'fill-def' });
    expect([first.receiptCode, second.receiptCode]).toEqual(['PV-SX', 'PV-SY']);
    expect(await api.submitPublic(PREVIEW_FORM_SLUG, { ...filled })).toEqual({
      ...first,
      duplicate: true,
    });
    expect(await api.joinPage(PREVIEW_CLOSED_JOIN_CODE)).toMatchObject({
      open: false,
      tenantId: '',
      businessName: 'Summit Roofing Co.',
    });
    expect(await api.joinPage(PREVIEW_JOIN_CODE)).toMatchObject({
      open: true,
      tenantId: JOIN_OPEN,
    });
    for (const missing of [api.joinPage(''), api.joinPage('no-such-code')]) {
      await expect(missing).rejects.toMatchObject({ kind: 'not_found', code: 'NOT_FOUND' });
    }
    await expect(api.publicForm('no-such-form')).rejects.toMatchObject({
      kind: 'not_found',
      message: 'Form not found',
      code: 'NOT_FOUND',
    });
    await expect(api.home()).rejects.toMatchObject({
      kind: 'unauthorized',
      status: 401,
      message: 'Choose a preview client.',
    });
    await expect(api.status(A)).rejects.toMatchObject({ kind: 'unauthorized' });
  });

  it.each([
    ['preview-lzfdrdj-ciqod', true],
    ['preview-', true],
    ['Preview-x', false],
    ['kilu_client_x', false],
    ['', false],
  ])('%j is a preview token: %s', (token, expected) => {
    expect(isPreviewToken(token)).toBe(expected);
  });
});

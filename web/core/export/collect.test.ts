import { describe, expect, it } from 'vitest';
import { fakeExportApi, paged, type FakeExportReads } from '../../test/export-fakes';
import { connection, HARBOR, NORTH, snapshot } from '../../test/home-fixture';
import { ApiError } from '../api';
import {
  EXPORT_ACCESS_CHANGED,
  EXPORT_LISTS,
  HISTORY_CANNOT_CONTINUE,
  SAFETY_NOT_YOURS,
  SAFETY_REVISION_CHANGED,
  collectExport,
  exportSummary,
  type ClientExport,
} from './collect';

const NOW = new Date('2026-03-05T10:00:00.000Z');
const always = () => true;

const ALL_SCOPES = [...new Set(EXPORT_LISTS.map((list) => list.scope)), 'requests'];
const ALL_BLOCKS = EXPORT_LISTS.map((list) => list.block);

function run(reads: Partial<FakeExportReads> = {}, stillCurrent = always) {
  const fake = fakeExportApi({ homes: [snapshot()], ...reads });
  return { fake, exporting: collectExport(fake.api, NOW, stillCurrent) };
}

const serverError = () => new ApiError('server', 'Kilu had a problem.', 500);

describe('collectExport reads each list only with its scope and block', () => {
  it.each(EXPORT_LISTS.map((list) => [list.field, list] as const))('%s', async (_field, list) => {
    const items =
      list.kind === 'conversations'
        ? [{ conversation: { id: 'one' } }]
        : [{ [idField(list.kind)]: 'one' }];
    const lists = { [`${NORTH}:${list.kind}`]: paged(items) };
    const both = connection({ scopes: [list.scope], blocks: [list.block] });
    const withBoth = run({ homes: [snapshot({ connections: [both] })], lists });
    const exported = await withBoth.exporting;
    expect(withBoth.fake.reads.filter((read) => read.startsWith('page'))).toEqual([
      `page ${NORTH} ${list.kind}`,
    ]);
    const business = exported.businesses[0];
    expect(business?.[list.field]).toHaveLength(1);

    for (const partial of [
      connection({ scopes: [list.scope], blocks: [] }),
      connection({ scopes: [], blocks: [list.block] }),
    ]) {
      const without = run({ homes: [snapshot({ connections: [partial] })], lists });
      expect((await without.exporting).businesses[0]?.[list.field]).toEqual([]);
      expect(without.fake.reads.filter((read) => read.startsWith('page'))).toEqual([]);
    }
  });

  it('fills every field of a business, in order, from the home snapshot and the lists', async () => {
    const north = connection({
      scopes: ALL_SCOPES,
      blocks: ALL_BLOCKS,
      notices: { push: true },
    } as Parameters<typeof connection>[0]);
    const harbor = connection({
      tenantId: HARBOR,
      businessName: 'Harbor Plumbing',
      scopes: [],
      blocks: [],
    });
    const { fake, exporting } = run({
      homes: [snapshot({ connections: [north, harbor] })],
      requests: { [NORTH]: [{ requestId: 'r1' }] },
    });
    const exported = await exporting;
    expect(Object.keys(exported)).toEqual([
      'format',
      'exportedAt',
      'note',
      'you',
      'invitations',
      'requestsToConnect',
      'businesses',
    ]);
    expect(exported.format).toBe('kilu-client-export-v1');
    expect(exported.exportedAt).toBe('2026-03-05T10:00:00.000Z');
    expect(exported.you.id).toBe('cid_dana');
    expect(exported.businesses.map((business) => business.tenantId)).toEqual([NORTH, HARBOR]);
    const [first, second] = exported.businesses;
    expect(Object.keys(first ?? {})).toEqual([
      'tenantId',
      'businessName',
      'industry',
      'connectedAs',
      'sharesWithYou',
      'notificationChoices',
      'equipment',
      'findings',
      'stagedInvoices',
      'sharedRecords',
      'status',
      'estimates',
      'invoices',
      'documents',
      'appointments',
      'conversations',
      'asks',
      'forms',
      'requests',
      'reports',
      'personalBlocks',
      'notIncluded',
    ]);
    expect(first).toMatchObject({
      connectedAs: 'Dana W.',
      notificationChoices: { push: true },
      requests: [{ requestId: 'r1' }],
      notIncluded: [],
    });
    expect(second?.notificationChoices).toBeNull();
    expect(fake.reads).toContain(`safety ${NORTH} reports`);
    expect(fake.reads).toContain(`safety ${NORTH} blocks`);
    // Without the messages scope nothing of the safety lists is read or exported.
    expect(fake.reads.some((read) => read.startsWith(`safety ${HARBOR}`))).toBe(false);
    expect(fake.reads).not.toContain(`requests ${HARBOR}`);
    expect(second).toMatchObject({ reports: [], personalBlocks: [], requests: [] });
  });
});

function idField(kind: string): string {
  const fields: Record<string, string> = {
    status: 'workId',
    decisions: 'estimateId',
    documents: 'documentId',
    appointments: 'bookingId',
    assignments: 'assignmentId',
    forms: 'formId',
    invoices: 'invoiceId',
    equipment_status: 'equipmentId',
    finding_approval: 'findingId',
    staged_invoices: 'invoiceId',
    shared_records: 'recordId',
  };
  return fields[kind] ?? '';
}

describe('collectExport reads every list to its end', () => {
  it('in pages of 100 with the previous cursor, merging items by identity', async () => {
    const documents = Array.from({ length: 250 }, (_, i) => ({
      documentId: `d${String(i)}`,
      name: `first ${String(i)}`,
    }));
    // The last page repeats d5 with a newer name: it replaces the earlier copy in place.
    const lastPage = [...documents.slice(200), { documentId: 'd5', name: 'renamed' }];
    const source = paged([...documents.slice(0, 200), ...lastPage]);
    const { fake, exporting } = run({ lists: { [`${NORTH}:documents`]: source } });
    const exported = await exporting;
    expect(fake.reads.filter((read) => read.includes('documents'))).toEqual([
      `page ${NORTH} documents`,
      `page ${NORTH} documents c1`,
      `page ${NORTH} documents c2`,
    ]);
    const listed = exported.businesses[0]?.documents ?? [];
    expect(listed).toHaveLength(250);
    expect(listed[5]).toEqual({ documentId: 'd5', name: 'renamed' });
  });

  it.each([
    [
      'a cursor seen before',
      (cursor: string | undefined) => ({
        items: [{ documentId: cursor ?? 'first' }],
        nextCursor: 'again',
        revision: 0,
      }),
    ],
    ['an empty page with a cursor', () => ({ items: [], nextCursor: 'more', revision: 0 })],
  ])('%s stops the export', async (_case, page) => {
    const { exporting } = run({
      lists: { [`${NORTH}:documents`]: ({ cursor }) => page(cursor) },
    });
    await expect(exporting).rejects.toThrow(HISTORY_CANNOT_CONTINUE);
  });

  it('gives each conversation its whole history, by time and then id, instead of its page of messages', async () => {
    const conversation = { conversation: { id: 'conv-1' }, messages: [{ id: 'latest' }] };
    const messages = [
      { id: 'm3', sentAt: '2026-03-02T10:00:00.000Z' },
      { id: 'm2', sentAt: '2026-03-01T10:00:00.000Z' },
      // The same moments as m3 and m2, written at another offset and without fractions: times
      // compare as moments (then by id), not as text.
      { id: 'm1', sentAt: '2026-03-02T11:00:00+01:00' },
      { id: 'm0', sentAt: '2026-03-01T10:00:00Z' },
    ];
    const { exporting } = run({
      lists: {
        [`${NORTH}:conversations`]: paged([conversation]),
        [`${NORTH}:messages:conv-1`]: paged(messages, 2),
      },
    });
    const [exported] = (await exporting).businesses[0]?.conversations ?? [];
    expect(exported).toEqual({
      conversation: { id: 'conv-1' },
      messages: [messages[3], messages[1], messages[2], messages[0]],
    });
  });
});

describe('collectExport failures', () => {
  it('names a list that could not be read and leaves it empty', async () => {
    const north = connection({ scopes: ['documents', 'requests'], blocks: ['document'] });
    const { exporting } = run({
      homes: [snapshot({ connections: [north] })],
      lists: { [`${NORTH}:documents`]: serverError() },
      requests: { [NORTH]: new ApiError('not_found', 'Not here.', 404) },
    });
    const business = (await exporting).businesses[0];
    expect(business?.documents).toEqual([]);
    expect(business?.notIncluded).toEqual(['documents', 'your requests']);
  });

  it.each([
    ['kind unauthorized', new ApiError('unauthorized', 'Your session has ended.', 401)],
    ['kind forbidden', new ApiError('forbidden', 'No access.', 403)],
    ['CURSOR_STALE', new ApiError('conflict', 'Changed.', 409, 'CURSOR_STALE')],
    ['INVALID_CURSOR', new ApiError('invalid', 'Bad cursor.', 400, 'INVALID_CURSOR')],
    [
      'HISTORY_MIGRATION_REQUIRED',
      new ApiError('conflict', 'Migrating.', 409, 'HISTORY_MIGRATION_REQUIRED'),
    ],
  ])('%s stops the whole export', async (_case, error) => {
    const { exporting } = run({ lists: { [`${NORTH}:documents`]: error } });
    await expect(exporting).rejects.toBe(error);
  });

  it('a safety list that fails stops the whole export', async () => {
    const error = serverError();
    const { exporting } = run({ lists: { [`${NORTH}:safety:reports`]: error } });
    await expect(exporting).rejects.toBe(error);
  });

  it('safety pages of different revisions stop it', async () => {
    const mine = (id: string) => ({
      id,
      tenantId: NORTH,
      reporter: { kind: 'contact', id: 'contact-1' },
    });
    const { exporting } = run({
      lists: {
        [`${NORTH}:safety:blocks`]: ({ cursor }) =>
          cursor === undefined
            ? { items: [mine('b1')], nextCursor: 'c1', revision: 4 }
            : { items: [mine('b2')], nextCursor: null, revision: 5 },
      },
    });
    await expect(exporting).rejects.toThrow(SAFETY_REVISION_CHANGED);
  });

  it.each([
    ['another contact', { kind: 'contact', id: 'contact-2' }, NORTH],
    ['a team member', { kind: 'member', id: 'contact-1' }, NORTH],
    ['another business', { kind: 'contact', id: 'contact-1' }, HARBOR],
  ])('a safety entry reported by %s stops it', async (_case, reporter, tenantId) => {
    const { exporting } = run({
      lists: { [`${NORTH}:safety:reports`]: paged([{ id: 'r1', tenantId, reporter }]) },
    });
    await expect(exporting).rejects.toThrow(SAFETY_NOT_YOURS);
  });

  it('stops with the access message once the export is no longer current', async () => {
    let reads = 0;
    const { fake, exporting } = run({}, () => {
      reads += 1;
      return reads < 4;
    });
    await expect(exporting).rejects.toThrow(EXPORT_ACCESS_CHANGED);
    expect(fake.reads.length).toBeLessThanOrEqual(2);
  });
});

describe('exportSummary', () => {
  const exported = (missing: readonly (readonly string[])[]): ClientExport =>
    ({
      businesses: missing.map((notIncluded) => ({ notIncluded })),
    }) as unknown as ClientExport;

  it.each([
    [[[]], '1 business included.'],
    [[[], []], '2 businesses included.'],
    [[['documents']], '1 business included; 1 part could not be read and is listed inside.'],
    [
      [['documents'], ['asks', 'forms']],
      '2 businesses included; 3 parts could not be read and are listed inside.',
    ],
    [[], '0 businesses included.'],
  ])('%j → %s', (missing, summary) => {
    expect(exportSummary(exported(missing))).toBe(summary);
  });
});

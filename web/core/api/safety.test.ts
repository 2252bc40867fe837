import { describe, expect, it } from 'vitest';
import { ApiError } from './api-error';
import { SAFETY_LIST_UNVERIFIED, safetyPageOf } from './operations/safety';

const TENANT = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const OTHER = 'b5d2f8e3-6c95-4a7b-8e31-8f2a4c6d9b57';
const me = { kind: 'contact', id: 'contact-1' };
const them = { kind: 'member', id: 'member-1' };

const block = {
  id: 'block-1',
  tenantId: TENANT,
  version: 1,
  reporter: me,
  sender: them,
  sourceMessageId: 'msg-1',
  sourceMessageVersion: 1,
  createdAt: '2026-12-01T10:00:00.000Z',
  releasedAt: '',
};

const report = {
  id: 'report-1',
  tenantId: TENANT,
  version: 1,
  conversationId: 'conv-1',
  messageId: 'msg-1',
  messageVersion: 2,
  reporter: me,
  reportedAuthor: them,
  reason: 'harassment',
  description: 'Keeps asking.',
  status: 'received',
  createdAt: '2026-12-01T10:00:00.000Z',
  updatedAt: '2026-12-01T10:00:00.000Z',
  evidence: {
    body: 'Hello',
    sentAt: '2026-12-01T09:00:00.000Z',
    sourceHash: 'a'.repeat(64),
    attachments: [],
  },
};

const page = (items: unknown[]) => ({ items, nextCursor: null, revision: 1 });

describe('safety lists', () => {
  it('takes pages of valid blocks and reports of this business', () => {
    expect(safetyPageOf(page([block]), 'blocks', TENANT).items).toEqual([block]);
    const released = { ...block, releasedAt: '2026-12-02T10:00:00.000Z' };
    expect(safetyPageOf(page([released]), 'blocks', TENANT).items).toEqual([released]);
    const withoutEvidence: Record<string, unknown> = { ...report };
    delete withoutEvidence.evidence;
    expect(safetyPageOf(page([report, withoutEvidence]), 'reports', TENANT).items).toHaveLength(2);
  });

  it.each([
    ['a block of another business', 'blocks', { ...block, tenantId: OTHER }],
    ['a block of nobody but the client', 'blocks', { ...block, sender: me }],
    [
      'a block with an unknown kind of sender',
      'blocks',
      { ...block, sender: { kind: 'robot', id: 'x' } },
    ],
    ['a block with an id over 200 characters', 'blocks', { ...block, id: 'b'.repeat(201) }],
    ['a block of version 0', 'blocks', { ...block, version: 0 }],
    ['a block released at no time', 'blocks', { ...block, releasedAt: 'later' }],
    ['a report listed as a block', 'blocks', report],
    ['a report of another business', 'reports', { ...report, tenantId: OTHER }],
    ['a report of the client themselves', 'reports', { ...report, reportedAuthor: me }],
    ['a report with an unknown reason', 'reports', { ...report, reason: 'spam' }],
    ['a report with an unknown status', 'reports', { ...report, status: 'closed' }],
    ['a report with a long description', 'reports', { ...report, description: 'x'.repeat(1001) }],
    [
      'a report whose evidence has no SHA-256',
      'reports',
      { ...report, evidence: { ...report.evidence, sourceHash: 'abc' } },
    ],
    ['a report carrying its resolution', 'reports', { ...report, resolution: 'upheld' }],
    ['a report naming who triaged it', 'reports', { ...report, triagedBy: 'member-2' }],
    ['a block listed as a report', 'reports', block],
  ] as const)('refuses the whole page for %s', (_case, kind, entry) => {
    const read = () =>
      safetyPageOf(page([kind === 'blocks' ? block : report, entry]), kind, TENANT);
    expect(read).toThrow(SAFETY_LIST_UNVERIFIED);
    expect(read).toThrow(ApiError);
  });

  it('refuses a page of the wrong shape with the page message', () => {
    expect(() => safetyPageOf({ items: [] }, 'blocks', TENANT)).toThrow(
      'Kilu returned an invalid record page. Try again.',
    );
  });
});

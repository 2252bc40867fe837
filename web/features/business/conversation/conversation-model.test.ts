import { describe, expect, it } from 'vitest';
import { visibleMessages, type ConversationMessage } from './conversation-model';

const message = (id: string, sentAt: string): ConversationMessage => ({
  id,
  tenantId: 'tenant-1',
  version: 1,
  conversationId: 'conv-1',
  author: { kind: 'member', id: 'member-1' },
  body: id,
  attachments: [],
  sentAt,
  editedAt: '',
  deletedAt: '',
  draftStatus: 'sent',
});

describe('visibleMessages', () => {
  it.each([
    {
      case: 'fractions of a second against a whole second',
      given: [message('b', '2026-03-03T10:00:00.250Z'), message('a', '2026-03-03T10:00:00Z')],
      order: ['a', 'b'],
    },
    {
      case: 'an offset other than Z',
      // 09:30 at -01:00 is 10:30 UTC, after 10:00 UTC.
      given: [
        message('late', '2026-03-03T09:30:00-01:00'),
        message('early', '2026-03-03T10:00:00Z'),
      ],
      order: ['early', 'late'],
    },
    {
      case: 'the same moment written two ways, then by id',
      given: [
        message('m-2', '2026-03-03T11:00:00+01:00'),
        message('m-1', '2026-03-03T10:00:00.000Z'),
      ],
      order: ['m-1', 'm-2'],
    },
    {
      case: 'a time that cannot be read, as the earliest',
      given: [message('dated', '2026-03-03T10:00:00Z'), message('undated', 'soon')],
      order: ['undated', 'dated'],
    },
  ])('orders by the moment sent: $case', ({ given, order }) => {
    expect(visibleMessages(given).map((m) => m.id)).toEqual(order);
  });
});

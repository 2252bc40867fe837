import { describe, expect, it } from 'vitest';
import { CLIENT_BLOCKS } from './catalog';
import {
  businessSectionGroups,
  clientListItemId,
  SEGMENT_LABEL,
  SEGMENT_ORDER,
  type ListKind,
} from './sections';

describe('business page sections', () => {
  it('order and label every block this client shows, once', () => {
    expect([...SEGMENT_ORDER].sort()).toEqual([...CLIENT_BLOCKS].sort());
    expect(SEGMENT_ORDER.map((block) => SEGMENT_LABEL[block])).toEqual([
      'Equipment',
      'Work to approve',
      'Invoices',
      'Final records',
      'Your jobs',
      'Estimates',
      'Follow-ups',
      'Appointments',
      'Messages',
      'Requests',
      'Files',
      'Payments',
    ]);
  });

  it.each([
    {
      given: 'every section',
      sections: SEGMENT_ORDER,
      groups: [
        ['Work & requests', ['status', 'equipment_status', 'request', 'followup', 'appointment']],
        ['Decisions & payments', ['finding_approval', 'decision', 'staged_invoices', 'payment']],
        ['Messages & files', ['message', 'document', 'shared_records']],
      ],
    },
    {
      given: 'sections out of order, with no decisions or payments',
      sections: ['document', 'appointment', 'message', 'status', 'unknown_block'],
      groups: [
        ['Work & requests', ['status', 'appointment']],
        ['Messages & files', ['message', 'document']],
      ],
    },
    { given: 'nothing', sections: [], groups: [] },
  ])('group the chooser for $given, leaving out empty groups', ({ sections, groups }) => {
    expect(businessSectionGroups(sections).map((group) => [group.label, group.sections])).toEqual(
      groups,
    );
  });
});

describe('clientListItemId', () => {
  it.each<[ListKind, unknown, string | undefined]>([
    ['status', { workId: 'w1' }, 'w1'],
    ['decisions', { estimateId: 'e1' }, 'e1'],
    ['documents', { documentId: 'd1' }, 'd1'],
    ['appointments', { bookingId: 'b1' }, 'b1'],
    ['conversations', { conversation: { id: 'c1' } }, 'c1'],
    ['assignments', { assignmentId: 'a1' }, 'a1'],
    ['forms', { formId: 'f1' }, 'f1'],
    ['invoices', { invoiceId: 'i1' }, 'i1'],
    ['equipment_status', { equipmentId: 'q1' }, 'q1'],
    ['finding_approval', { findingId: 'n1' }, 'n1'],
    ['staged_invoices', { invoiceId: 's1' }, 's1'],
    ['shared_records', { recordId: 'r1' }, 'r1'],
    // Without an identity of its own kind, a record has none.
    ['decisions', { documentId: 'd1' }, undefined],
    ['conversations', { id: 'c1' }, undefined],
    ['conversations', { conversation: null }, undefined],
    ['status', { workId: '' }, undefined],
    ['status', { workId: 7 }, undefined],
    ['status', null, undefined],
    ['status', ['w1'], undefined],
  ])('%s of %j is %j', (kind, item, id) => {
    expect(clientListItemId(kind, item)).toBe(id);
  });
});

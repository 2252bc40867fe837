// The sections of a business's page: the order its record kinds (blocks) are shown in, their
// labels, the groups the section chooser lists them under, and how each kind of listed record
// is told apart from the others.

import type { ClientBlock } from './catalog';

/** The order of a business page's sections. */
export const SEGMENT_ORDER: readonly ClientBlock[] = Object.freeze([
  'equipment_status',
  'finding_approval',
  'staged_invoices',
  'shared_records',
  'status',
  'decision',
  'followup',
  'appointment',
  'message',
  'request',
  'document',
  'payment',
]);

export const SEGMENT_LABEL: Readonly<Record<ClientBlock, string>> = Object.freeze({
  equipment_status: 'Equipment',
  finding_approval: 'Work to approve',
  staged_invoices: 'Invoices',
  shared_records: 'Final records',
  status: 'Your jobs',
  decision: 'Estimates',
  followup: 'Follow-ups',
  appointment: 'Appointments',
  message: 'Messages',
  request: 'Requests',
  document: 'Files',
  payment: 'Payments',
});

export interface SectionGroup {
  readonly label: string;
  readonly sections: readonly ClientBlock[];
}

const SECTION_GROUPS: readonly SectionGroup[] = Object.freeze([
  {
    label: 'Work & requests',
    sections: ['status', 'equipment_status', 'request', 'followup', 'appointment'],
  },
  {
    label: 'Decisions & payments',
    sections: ['finding_approval', 'decision', 'staged_invoices', 'payment'],
  },
  { label: 'Messages & files', sections: ['message', 'document', 'shared_records'] },
]);

/** The chooser's groups holding the given sections, in the groups' own order; empty groups go. */
export function businessSectionGroups(sections: readonly string[]): SectionGroup[] {
  const present = new Set(sections);
  return SECTION_GROUPS.map((group) => ({
    label: group.label,
    sections: group.sections.filter((section) => present.has(section)),
  })).filter((group) => group.sections.length > 0);
}

/** The page kinds of the service's record lists. */
export type ListKind =
  | 'status'
  | 'decisions'
  | 'documents'
  | 'appointments'
  | 'conversations'
  | 'assignments'
  | 'forms'
  | 'invoices'
  | 'equipment_status'
  | 'finding_approval'
  | 'staged_invoices'
  | 'shared_records';

export const LIST_ITEM_WITHOUT_IDENTITY = 'Kilu returned a record without its identity. Try again.';

const IDENTITY_FIELD: Readonly<Record<Exclude<ListKind, 'conversations'>, string>> = Object.freeze({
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
});

const record = (value: unknown): Record<string, unknown> | undefined =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;

const identity = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;

/**
 * The identity of one listed record of a kind, or undefined when it carries none (the read then
 * fails with `LIST_ITEM_WITHOUT_IDENTITY`).
 */
export function clientListItemId(kind: ListKind, item: unknown): string | undefined {
  const fields = record(item);
  if (kind === 'conversations') return identity(record(fields?.conversation)?.id);
  return identity(fields?.[IDENTITY_FIELD[kind]]);
}

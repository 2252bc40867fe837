// Asks ("follow-ups"): what a business needs from the client. The reader of the
// service's list items, the label of each kind, and the words for where an ask stands.

import { todayIn } from './format';

export const ASK_KINDS = [
  'form',
  'upload',
  'question',
  'decision',
  'appointment',
  'acknowledge',
  'payment',
] as const;
export type AskKind = (typeof ASK_KINDS)[number];

export const ASSIGNMENT_KIND_LABEL: Readonly<Record<AskKind, string>> = Object.freeze({
  form: 'Fill in a form',
  upload: 'Send photos or files',
  question: 'Answer a question',
  decision: 'Decide on an estimate',
  appointment: 'Pick a time',
  acknowledge: 'Read and confirm',
  payment: 'Pay an invoice',
});

export const ASK_STATUSES = [
  'sent',
  'seen',
  'submitted',
  'accepted',
  'returned',
  'cancelled',
] as const;
export type AskStatus = (typeof ASK_STATUSES)[number];

/** The statuses in which an ask still waits for the client. */
export const OPEN_ASK_STATUSES: readonly AskStatus[] = Object.freeze(['sent', 'seen', 'returned']);

export interface Ask {
  readonly tenantId: string;
  readonly businessName: string;
  /** The business's time zone; empty when the service gave none. */
  readonly timezone: string;
  readonly assignmentId: string;
  readonly version: number;
  readonly kind: AskKind;
  readonly title: string;
  readonly instructions: string;
  /** The service's status; a status this build does not know is kept as sent. */
  readonly status: string;
  /** A plain date (YYYY-MM-DD), or empty. */
  readonly dueDate: string;
  readonly returnReason: string;
  readonly workTitle: string;
  readonly workId: string;
  readonly sentAt: string;
  readonly submittedAt: string;
  readonly seenByTeamAt: string;
  readonly slug: string;
  readonly estimateId: string;
  readonly uploadMin: number;
  readonly uploadMax: number;
  readonly uploadedNames: readonly string[];
  /** The offered answers of a question. */
  readonly choices: readonly string[];
  readonly answer: string;
  /** The offered times of an appointment ask (ISO instants). */
  readonly slotStarts: readonly string[];
  readonly slotMinutes: number;
  readonly pickedStart: string;
  /** "display" marks a form shared only for reading. */
  readonly formPurpose: string;
  readonly contextRequired: boolean;
}

export const isAskKind = (value: unknown): value is AskKind =>
  typeof value === 'string' && (ASK_KINDS as readonly string[]).includes(value);

export const isOpenAskStatus = (status: string): boolean =>
  (OPEN_ASK_STATUSES as readonly string[]).includes(status);

/** Whether an ask is a form shared only for reading. */
export const isDisplayForm = (ask: {
  readonly kind: string;
  readonly formPurpose?: string;
}): boolean => ask.kind === 'form' && ask.formPurpose === 'display';

export interface AskStatusFields {
  readonly kind: string;
  readonly status: string;
  readonly formPurpose?: string;
  readonly seenByTeamAt?: string;
}

/** The words for where an ask stands. */
export function askStatus(ask: AskStatusFields): string {
  if (isDisplayForm(ask)) {
    if (ask.status === 'sent') return 'For your information';
    if (ask.status === 'seen') return 'Viewed';
  }
  switch (ask.status) {
    case 'returned':
      return 'Sent back to you';
    case 'submitted':
      return ask.seenByTeamAt !== undefined && ask.seenByTeamAt !== ''
        ? 'Seen by the team'
        : 'With the business';
    case 'accepted':
      return 'Done';
    case 'cancelled':
      return 'Withdrawn by the business';
    default:
      return 'Needs you';
  }
}

/**
 * Whether an open ask's due date has passed: the date is before today in the ask's (the
 * business's) time zone, so a date of today is not overdue yet.
 */
export function isOverdue(
  ask: Pick<Ask, 'status' | 'dueDate'>,
  zone: string,
  now: Date | number,
): boolean {
  if (!isOpenAskStatus(ask.status) || !/^\d{4}-\d{2}-\d{2}$/.test(ask.dueDate)) return false;
  return ask.dueDate < todayIn(zone, now);
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const textOf = (entry: Record<string, unknown>, field: string): string => {
  const value = entry[field];
  return typeof value === 'string' ? value : '';
};

/** A number as the service gave it (the screens check counts themselves); 0 when absent. */
const numberOf = (entry: Record<string, unknown>, field: string): number => {
  const value = entry[field];
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
};

const textsOf = (entry: Record<string, unknown>, field: string): string[] => {
  const value = entry[field];
  return Array.isArray(value)
    ? (value as unknown[]).filter((item): item is string => typeof item === 'string')
    : [];
};

/**
 * One ask of the service's list, or undefined when it cannot be shown for what it is: without
 * an id, a kind this build knows or a positive version.
 */
export function readAsk(entry: unknown): Ask | undefined {
  if (!isRecord(entry)) return undefined;
  const { assignmentId, kind, version } = entry;
  if (typeof assignmentId !== 'string' || assignmentId.trim() === '') return undefined;
  if (!isAskKind(kind)) return undefined;
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 1)
    return undefined;
  const status = textOf(entry, 'status');
  return {
    tenantId: textOf(entry, 'tenantId'),
    businessName: textOf(entry, 'businessName'),
    timezone: textOf(entry, 'timezone'),
    assignmentId,
    version,
    kind,
    title: textOf(entry, 'title'),
    instructions: textOf(entry, 'instructions'),
    status: (ASK_STATUSES as readonly string[]).includes(status) ? status : 'sent',
    dueDate: textOf(entry, 'dueDate'),
    returnReason: textOf(entry, 'returnReason'),
    workTitle: textOf(entry, 'workTitle'),
    workId: textOf(entry, 'workId'),
    sentAt: textOf(entry, 'sentAt'),
    submittedAt: textOf(entry, 'submittedAt'),
    seenByTeamAt: textOf(entry, 'seenByTeamAt'),
    slug: textOf(entry, 'slug'),
    estimateId: textOf(entry, 'estimateId'),
    uploadMin: numberOf(entry, 'uploadMin'),
    uploadMax: numberOf(entry, 'uploadMax'),
    uploadedNames: textsOf(entry, 'uploadedNames'),
    choices: textsOf(entry, 'choices'),
    answer: textOf(entry, 'answer'),
    slotStarts: textsOf(entry, 'slotStarts'),
    slotMinutes: numberOf(entry, 'slotMinutes'),
    pickedStart: textOf(entry, 'pickedStart'),
    formPurpose: textOf(entry, 'formPurpose'),
    contextRequired: entry.contextRequired === true,
  };
}

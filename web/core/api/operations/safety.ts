// The client's own safety lists at one business: the senders they blocked and the messages they
// reported. Every entry is checked before a screen sees it; the screen then checks that each
// entry is the client's own.

import { ApiError } from '../api-error';
import type { CursorPage, JsonRecord } from '../types';
import {
  CONTENT_REPORT_REASONS,
  SAFETY_REPORT_STATUSES,
  type ContentReportReason,
} from './safety-words';
import { cursorPage, isNonEmptyString, isRecord, isString, isTimeText } from '../validators';

export { CONTENT_REPORT_REASONS, SAFETY_REPORT_STATUSES, type ContentReportReason };

/** Someone in a conversation: a person at the business, or a client of it. */
export interface SafetyPrincipal {
  readonly kind: 'member' | 'contact';
  readonly id: string;
}

export interface SafetyBlock {
  readonly id: string;
  readonly tenantId: string;
  readonly version: number;
  readonly reporter: SafetyPrincipal;
  readonly sender: SafetyPrincipal;
  readonly sourceMessageId: string;
  readonly sourceMessageVersion: number;
  readonly createdAt: string;
  /** Empty while the block holds. */
  readonly releasedAt: string;
}

export interface SafetyReport {
  readonly id: string;
  readonly tenantId: string;
  readonly version: number;
  readonly conversationId: string;
  readonly messageId: string;
  readonly messageVersion: number;
  readonly reporter: SafetyPrincipal;
  readonly reportedAuthor: SafetyPrincipal;
  readonly reason: ContentReportReason;
  readonly description: string;
  readonly status: (typeof SAFETY_REPORT_STATUSES)[number];
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly evidence?: {
    readonly body: string;
    readonly sentAt: string;
    readonly sourceHash: string;
    readonly attachments: readonly JsonRecord[];
  };
}

export const SAFETY_LIST_UNVERIFIED =
  'The safety list could not be verified. Refresh and try again.';

const ID_MAX = 200;
const DESCRIPTION_MAX = 1000;

const shortId = (value: unknown): value is string =>
  isNonEmptyString(value) && value.length <= ID_MAX;
const version = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 1;
const oneOf = <T extends string>(values: readonly T[], value: unknown): value is T =>
  typeof value === 'string' && (values as readonly string[]).includes(value);

function isPrincipal(value: unknown): value is SafetyPrincipal {
  return isRecord(value) && oneOf(['member', 'contact'], value.kind) && shortId(value.id);
}

const samePrincipal = (a: SafetyPrincipal, b: SafetyPrincipal): boolean =>
  a.kind === b.kind && a.id === b.id;

function isEvidence(value: unknown): boolean {
  return (
    isRecord(value) &&
    isString(value.body) &&
    isTimeText(value.sentAt) &&
    isString(value.sourceHash) &&
    /^[0-9a-f]{64}$/i.test(value.sourceHash) &&
    Array.isArray(value.attachments) &&
    (value.attachments as unknown[]).every(isRecord)
  );
}

export function isSafetyBlock(value: unknown, tenantId: string): value is SafetyBlock {
  return (
    isRecord(value) &&
    shortId(value.id) &&
    value.tenantId === tenantId &&
    version(value.version) &&
    isPrincipal(value.reporter) &&
    isPrincipal(value.sender) &&
    !samePrincipal(value.reporter, value.sender) &&
    isNonEmptyString(value.sourceMessageId) &&
    version(value.sourceMessageVersion) &&
    isTimeText(value.createdAt) &&
    (value.releasedAt === '' || isTimeText(value.releasedAt))
  );
}

export function isSafetyReport(value: unknown, tenantId: string): value is SafetyReport {
  return (
    isRecord(value) &&
    shortId(value.id) &&
    value.tenantId === tenantId &&
    version(value.version) &&
    isNonEmptyString(value.conversationId) &&
    isNonEmptyString(value.messageId) &&
    version(value.messageVersion) &&
    isPrincipal(value.reporter) &&
    isPrincipal(value.reportedAuthor) &&
    !samePrincipal(value.reporter, value.reportedAuthor) &&
    oneOf(CONTENT_REPORT_REASONS, value.reason) &&
    isString(value.description) &&
    value.description.length <= DESCRIPTION_MAX &&
    oneOf(SAFETY_REPORT_STATUSES, value.status) &&
    isTimeText(value.createdAt) &&
    isTimeText(value.updatedAt) &&
    (value.evidence === undefined || isEvidence(value.evidence)) &&
    // What reviewers decided stays with the business; a client's copy never carries it.
    !('resolution' in value) &&
    !('triagedBy' in value)
  );
}

/**
 * A page of the client's blocks or reports at this business; a page whose entries are not all
 * valid entries of that kind at this business is refused as a whole.
 */
export function safetyPageOf(
  body: unknown,
  kind: 'blocks',
  tenantId: string,
): CursorPage<SafetyBlock>;
export function safetyPageOf(
  body: unknown,
  kind: 'reports',
  tenantId: string,
): CursorPage<SafetyReport>;
export function safetyPageOf(
  body: unknown,
  kind: 'blocks' | 'reports',
  tenantId: string,
): CursorPage<SafetyBlock | SafetyReport>;
export function safetyPageOf(
  body: unknown,
  kind: 'blocks' | 'reports',
  tenantId: string,
): CursorPage<SafetyBlock | SafetyReport> {
  const page = cursorPage(body, 200);
  const check = kind === 'blocks' ? isSafetyBlock : isSafetyReport;
  if (!page.items.every((item) => check(item, tenantId))) {
    throw new ApiError('server', SAFETY_LIST_UNVERIFIED, 503, 'SAFETY_LIST_UNVERIFIED');
  }
  return page as unknown as CursorPage<SafetyBlock | SafetyReport>;
}

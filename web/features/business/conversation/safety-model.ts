// What the communication safety dialogs work from: the words they show, the keys of the
// client's safety lists, the check that every loaded entry is the client's own, and which
// cached reads a block or unblock makes wrong.

import type { ContentReportReason, SafetyBlock, SafetyReport } from '../../../core/api';
import { isTenantKey } from '../../../core/live';

export const SAFETY_ENTRY = 'Reports & blocked senders';
export const MANAGE_TITLE = 'Your communication safety';
export const REPORT_TITLE = 'Report this message';
export const BLOCK_TITLE = 'Block this sender for you?';

export const REPORT_EXPLAINED =
  'Share this exact message and its attachment references with authorized reviewers at this business. The report preserves submitted evidence and does not delete the original.';
export const BLOCK_EXPLAINED =
  'This hides their messages for your account and prevents direct contact. They can still participate in shared business conversations for everyone else. You can unblock them later.';
export const CONSENT_ASK = 'I agree to share this message as evidence';
export const CONSENT_GIVEN = 'Evidence sharing confirmed';
export const EMERGENCY_LINE =
  'Urgent danger: contact emergency services. For help or an appeal, contact support at';

export const SAFETY_LIST_MISMATCH =
  'This safety list does not match your account. Refresh before continuing.';
export const NO_BLOCKS = 'No active personal blocks in the loaded page.';
export const NO_REPORTS = 'No reports in the loaded page.';
export const BLOCKS_FAILED = 'Could not load blocks. Refresh to try again.';
export const REPORTS_FAILED = 'Could not load reports. Refresh to try again.';

/** The longest description a report may carry. */
export const REPORT_DETAILS_MAX = 1000;

/** "Sexual content" for sexual_content: the first letter capitalised, underscores as spaces. */
export function reasonLabel(reason: string): string {
  const words = reason.replace(/_/g, ' ');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

/** The keys of the client's blocks and reports at a business, read from one source. */
export function safetyListKeys(
  source: string,
  tenantId: string,
): { readonly blocks: string; readonly reports: string } {
  return {
    blocks: `safetyBlocks:${source}:${tenantId}`,
    reports: `safetyReports:${source}:${tenantId}`,
  };
}

/**
 * Whether every loaded entry belongs to this client at this business: filed by them, as the
 * contact they are there. Anything else means the list was read for someone else.
 */
export function allOwnEntries(
  entries: readonly (SafetyBlock | SafetyReport)[],
  tenantId: string,
  contactId: string,
): boolean {
  return entries.every(
    (entry) =>
      entry.tenantId === tenantId &&
      entry.reporter.kind === 'contact' &&
      entry.reporter.id === contactId,
  );
}

const THREAD_READS =
  /^(?:pages:)?(?:conversations|conversationMessages|safetyBlocks|safetyReports):/;

/**
 * The cached reads a block or unblock at a business makes wrong: its conversations, their
 * messages (whose visibility follows the blocks) and its safety lists.
 */
export function isThreadReadOf(key: string, tenantId: string): boolean {
  return THREAD_READS.test(key) && isTenantKey(key, tenantId);
}

export const DEFAULT_REASON: ContentReportReason = 'harassment';

// A step-up receipt kept on a decision screen after the code check, so that a
// decision which failed for another reason can be sent again without a new
// code. It is bound to exactly what was confirmed (the key) and is given up
// 15 seconds before the service's own expiry, so it is never sent stale.

import type { StepUpReceipt } from '../api';

/** How long before the service's expiry a held receipt stops being used (s). */
export const RECEIPT_MARGIN_SECONDS = 15;

export interface HeldStepUpReceipt {
  /** What the receipt confirms (one of the key builders below). */
  readonly key: string;
  readonly receipt: string;
  /** The last moment (ms) before which the receipt may be sent. */
  readonly until: number;
}

/**
 * The key of an estimate's receipt: the business, the estimate, its content
 * hash and total. An estimate without a content hash holds no receipts.
 */
export function estimateReceiptKey(
  tenantId: string,
  estimateId: string,
  contentHash: string | undefined,
  totalCents: number,
): string | undefined {
  if (contentHash === undefined || contentHash === '') return undefined;
  return JSON.stringify(['estimate', tenantId, estimateId, contentHash, totalCents]);
}

/** The key of a finding's receipt: the business, the estimate, its revision, total and currency. */
export function findingReceiptKey(
  tenantId: string,
  estimateId: string,
  estimateRevision: number,
  totalCents: number,
  currency: string,
): string {
  return JSON.stringify(['finding', tenantId, estimateId, estimateRevision, totalCents, currency]);
}

/** Holds the receipt of a code checked at `checkedAt` (ms) under `key`. */
export function holdStepUpReceipt(
  key: string,
  answer: StepUpReceipt,
  checkedAt: number,
): HeldStepUpReceipt {
  const seconds = Math.max(0, answer.expiresInSeconds - RECEIPT_MARGIN_SECONDS);
  return { key, receipt: answer.receipt, until: checkedAt + 1000 * seconds };
}

/** The held receipt when it was held for `key` and `now` (ms) is before its end, else undefined. */
export function usableStepUpReceipt(
  held: HeldStepUpReceipt | undefined,
  key: string | undefined,
  now: number,
): string | undefined {
  if (held === undefined || key === undefined || held.key !== key) return undefined;
  return now < held.until ? held.receipt : undefined;
}

// Facts about the service's routes that the client, the on-device preview and
// the local development service all go by. Pure: no transport, no globals.

import { ApiError } from './api-error';
import { isTenantId } from './ids';

/** The list reads of a business, by operation name and path segment. */
export const LIST_PATHS = {
  status: 'status',
  decisions: 'decisions',
  invoices: 'invoices',
  documents: 'documents',
  appointments: 'appointments',
  conversations: 'conversations',
  forms: 'forms',
  assignments: 'assignments',
  requests: 'requests',
  equipmentStatus: 'equipment-status',
  findingApprovals: 'finding-approvals',
  stagedInvoices: 'staged-invoices',
  sharedRecords: 'shared-records',
} as const;

export type ListOperation = keyof typeof LIST_PATHS;

const RESERVED_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

/**
 * Checks the reference to an earlier action (business and idempotency key)
 * before anyone is asked about it: a UUID business and a key of 1 to 262,144
 * characters, 1 to 160 after trimming, that is not an object member name.
 */
export function checkIntentReference(tenantId: unknown, key: unknown): string {
  const trimmed = typeof key === 'string' ? key.trim() : '';
  if (
    !isTenantId(tenantId) ||
    typeof key !== 'string' ||
    key.length > 262_144 ||
    trimmed.length < 1 ||
    trimmed.length > 160 ||
    RESERVED_KEYS.has(key)
  ) {
    throw new ApiError('invalid', 'Reopen this earlier action.', 422);
  }
  return key;
}

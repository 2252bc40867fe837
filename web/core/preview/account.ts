// The preview person's own account: their name, and clearing the account.

import { ApiError } from '../api/api-error';
import { withSuffix } from './answers';
import { remember } from './idempotency';
import type { PreviewSession } from './session';
import { canonicalJson } from './util';
import { requirePerson } from './views';

const NAME_MAX = 100;

export function updateName(session: PreviewSession, name: unknown): void {
  const person = requirePerson(session.world, session.token);
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (trimmed.length < 1 || trimmed.length > NAME_MAX) {
    throw new ApiError('invalid', 'Enter your name (up to 100 characters).', 400, 'NAME_INVALID');
  }
  person.identity.name = trimmed;
}

/** The answer of clearing a preview account. */
export interface AccountCleared {
  readonly ok: true;
  /** How many businesses the person was connected to. */
  readonly businesses: number;
  readonly message: string;
}

/**
 * Drops the person's businesses, invitations and requests to connect. The
 * same key answers the first result again.
 */
export function deleteAccount(session: PreviewSession, key: unknown): Promise<AccountCleared> {
  const person = requirePerson(session.world, session.token);
  if (typeof key !== 'string' || key.trim() === '')
    throw new ApiError('invalid', 'This action has no idempotency key. Nothing was sent.', 400);
  return remember<AccountCleared>(session.idempotency, {
    key,
    fingerprint: canonicalJson({ type: 'client.account.delete', confirm: true }),
    work: () => {
      const businesses = person.tenants.length;
      person.tenants = [];
      person.scopesByTenant.clear();
      person.invites = [];
      person.joinRequests = [];
      return Promise.resolve({
        ok: true as const,
        businesses,
        message: withSuffix('Your preview account is cleared.'),
      });
    },
    copy: (result) => ({ ...result }),
    conflict: () => {
      throw new ApiError(
        'conflict',
        'This key was already used for a different action.',
        409,
        'IDEMPOTENCY_CONFLICT',
      );
    },
    stopped: () => {
      throw new ApiError(
        'conflict',
        'This action was stopped before it was sent. Nothing was sent.',
        409,
        'INTENT_CANCELLED',
      );
    },
  });
}

// Tells a business that the client has seen its invitation. Sent at most once
// per page life for each (session, invitation) pair; the idempotency key of a
// pair is kept until the command succeeds, so a refused or failed send is
// tried again with the same key the next time the invitation shows. A session
// is remembered by its tag, so these maps never hold a token.

import { useEffect } from 'react';
import type { ClientApi } from '../api';
import type { BusinessInvite } from '../business';
import { newKey } from '../outbox';
import { sessionTag, useSession } from '../session';

/** Pairs sent or being sent in this page's life. */
const sentPairs = new Set<string>();
/** Keys of pairs whose command has not succeeded yet. */
const pairKeys = new Map<string, string>();

const pairOf = (token: string, grantId: string): string =>
  JSON.stringify([sessionTag(token), grantId]);

/** Sends `client.invite.open` for an unopened invitation unless this page already did. */
export function markInviteOpened(
  api: ClientApi,
  token: string,
  invite: Pick<BusinessInvite, 'tenantId' | 'grantId' | 'openedAt'>,
): void {
  if (invite.openedAt !== '' || token === '') return;
  const pair = pairOf(token, invite.grantId);
  if (sentPairs.has(pair)) return;
  sentPairs.add(pair);
  let key = pairKeys.get(pair);
  if (key === undefined) {
    key = newKey('open');
    pairKeys.set(pair, key);
  }
  const forget = () => {
    sentPairs.delete(pair);
  };
  let sending: Promise<{ readonly ok: boolean }>;
  try {
    sending = api.openInvite(invite.tenantId, invite.grantId, key);
  } catch {
    forget();
    return;
  }
  // Best effort: nothing about this command ever reaches the screen.
  sending.then((answer) => {
    if (answer.ok) pairKeys.delete(pair);
    else forget();
  }, forget);
}

/** Marks the invitation opened once it is shown. */
export function useMarkInviteOpened(invite: BusinessInvite): void {
  const { api, session } = useSession();
  const token = session?.token ?? '';
  const { tenantId, grantId, openedAt } = invite;
  useEffect(() => {
    markInviteOpened(api, token, { tenantId, grantId, openedAt });
  }, [api, token, tenantId, grantId, openedAt]);
}

/** Everything this page remembers about opened invitations, as text; for tests. */
export function openedInviteMemory(): string {
  return JSON.stringify({ sent: [...sentPairs], keys: [...pairKeys] });
}

/** Forgets every pair and key; for tests, which share one page life. */
export function resetOpenedInvites(): void {
  sentPairs.clear();
  pairKeys.clear();
}

// Sign out everywhere, offered by the profile: every device of the account
// is signed out on the service, this one included, and then this device
// signs out locally.

import { ApiError } from '../api/api-error';
import { isVerifiedClientToken } from '../api/ids';
import type { SessionValue } from './context';

export const SIGNED_OUT_EVERYWHERE_NOTICE = "You're signed out on every device.";
export const SESSION_ENDED_NOTICE = 'Your session has ended. Sign in again to continue.';

/**
 * What happened: `signed-out` (every device, this one too; go to "/"),
 * `ended` (the service no longer knew the session; signed out here), or
 * `not-confirmed` (the session is kept and the sign-out may not have
 * happened; `error` says why).
 */
export type SignOutEverywhereOutcome =
  | { readonly kind: 'signed-out' }
  | { readonly kind: 'ended' }
  | { readonly kind: 'not-confirmed'; readonly error: unknown };

/** Whether the session can be signed out everywhere: a live session with a verified token. */
export function canSignOutEverywhere(value: Pick<SessionValue, 'session'>): boolean {
  return value.session?.mode === 'live' && isVerifiedClientToken(value.session.token);
}

export async function signOutEverywhere(
  value: Pick<SessionValue, 'session' | 'api' | 'signOut'>,
): Promise<SignOutEverywhereOutcome> {
  if (!canSignOutEverywhere(value)) {
    return { kind: 'not-confirmed', error: new Error('No live session to sign out everywhere.') };
  }
  let outcome: SignOutEverywhereOutcome;
  let notice: string;
  try {
    await value.api.signOutEverywhere();
    outcome = { kind: 'signed-out' };
    notice = SIGNED_OUT_EVERYWHERE_NOTICE;
  } catch (error) {
    if (!(error instanceof ApiError && error.status === 401))
      return { kind: 'not-confirmed', error };
    outcome = { kind: 'ended' };
    notice = SESSION_ENDED_NOTICE;
  }
  try {
    await value.signOut(notice);
  } catch {
    // The service has ended the session either way; the local sign-out has
    // already shown the signed-out state and its notice tells the user what
    // device storage still has to finish.
  }
  return outcome;
}

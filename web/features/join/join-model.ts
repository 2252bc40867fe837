// What the joining screens work out before they draw: the state of a join
// link for this client, the explainer of asking, the note's limit, the titles
// of refusals, the labels of a choice of invitations and the route values
// that come from outside links.

import { isTenantId, type JoinPage } from '../../core/api';
import type { ClientHome, JoinRequest } from '../../core/business';

/** The longest note a request to connect may carry, after trimming. */
export const JOIN_NOTE_MAX = 280;

export type JoinPageState =
  | { readonly kind: 'unknown' }
  | { readonly kind: 'closed' }
  | { readonly kind: 'signed_out' }
  | { readonly kind: 'connected' }
  | { readonly kind: 'waiting'; readonly request: JoinRequest }
  | { readonly kind: 'invited' }
  | { readonly kind: 'ask'; readonly before: JoinRequest | undefined };

/**
 * Where this client stands with the business behind a join link. Without a session the
 * snapshot is not read, so `home` is only looked at when `signedIn`.
 */
export function joinPageState(
  page: JoinPage | undefined,
  signedIn: boolean,
  home: ClientHome | undefined,
): JoinPageState {
  if (page === undefined) return { kind: 'unknown' };
  const tenantId = page.tenantId;
  if (!page.open || tenantId === '') return { kind: 'closed' };
  if (!signedIn || home === undefined) return { kind: 'signed_out' };
  if (home.connections.some((connection) => connection.tenantId === tenantId))
    return { kind: 'connected' };
  const mine = home.joinRequests.filter((request) => request.tenantId === tenantId);
  const pending = mine.find((request) => request.status === 'pending');
  if (pending !== undefined) return { kind: 'waiting', request: pending };
  if (home.invites.some((invite) => invite.tenantId === tenantId)) return { kind: 'invited' };
  return { kind: 'ask', before: latest(mine) };
}

/** The most recent of the requests (by the time it was decided, else asked). */
function latest(requests: readonly JoinRequest[]): JoinRequest | undefined {
  const when = (request: JoinRequest) => request.decidedAt || request.requestedAt;
  return [...requests].sort((a, b) => when(b).localeCompare(when(a)))[0];
}

export interface ExplainerPart {
  readonly title: string;
  readonly text: string;
}

/** What asking to connect does, in three parts. */
export function joinExplainer(business: string): readonly ExplainerPart[] {
  return [
    {
      title: 'What asking does',
      text: `It sends ${business} a request to connect with you in Kilu. Nothing is shared with you yet.`,
    },
    {
      title: `What ${business} will see`,
      text: 'Your name, email and phone from your profile, and your note if you add one. Nothing from other businesses you use.',
    },
    {
      title: 'What happens next',
      text: `Someone at ${business} checks who you are and approves it or not. Once approved, their page appears on your Home. You can withdraw the request while it waits.`,
    },
  ];
}

/** Why the note can't be sent as typed, or "" when it can. */
export function noteProblem(note: string): string {
  const length = note.trim().length;
  return length > JOIN_NOTE_MAX
    ? `Keep the note under ${JOIN_NOTE_MAX} characters (${length} now).`
    : '';
}

// Maps, so that a code from the service never reaches an object's inherited names.
const JOIN_REFUSAL_TITLES: ReadonlyMap<string, string> = new Map([
  ['JOIN_CLOSED', "This business isn't taking requests here"],
  ['ALREADY_CONNECTED', "You're already connected"],
  ['INVITE_WAITING', 'You already have an invitation'],
  ['JOIN_PENDING', 'Your request is already waiting'],
  ['JOIN_COOLDOWN', 'Not right now'],
  ['JOIN_LIMIT', 'Not right now'],
  ['JOIN_BUSY', 'Not right now'],
  ['UNAVAILABLE', "Can't reach Kilu"],
]);

/** The heading over a refused request to connect. */
export function joinRefusalTitle(code: string): string {
  return JOIN_REFUSAL_TITLES.get(code) ?? "That didn't go through";
}

const CLAIM_REFUSAL_TITLES: ReadonlyMap<string, string> = new Map([
  ['POLICY_DENIED', 'This business connects by invitation'],
  ['NOT_FOUND', "We couldn't find that request for you"],
  ['UNAVAILABLE', "Can't reach Kilu"],
]);

/** The heading over a refused claim of a request. */
export function claimRefusalTitle(code: string): string {
  return CLAIM_REFUSAL_TITLES.get(code) ?? "That didn't go through";
}

/** The labels of a choice of invitations: business names, numbered where two share a name. */
export function inviteChoiceLabels(names: readonly string[]): readonly string[] {
  const counts = new Map<string, number>();
  for (const name of names) counts.set(name, (counts.get(name) ?? 0) + 1);
  const seen = new Map<string, number>();
  return names.map((name) => {
    if (counts.get(name) === 1) return name;
    const index = (seen.get(name) ?? 0) + 1;
    seen.set(name, index);
    return `${name} (${index})`;
  });
}

/**
 * The tenant named by an outside link's `t`: only a business id counts, anything else is as
 * if the link named none.
 */
export function linkTenant(value: string | null): string {
  return isTenantId(value) ? value : '';
}

/** The signed-in client's e-mail, else phone; "" when neither is known. */
export function accountAddress(home: ClientHome | undefined): string {
  const email = home?.identity.email.trim() ?? '';
  return email !== '' ? email : (home?.identity.phone.trim() ?? '');
}

/** The welcome view of a business's page, where a new connection lands. */
export function welcomePath(tenantId: string): string {
  return `/b/${encodeURIComponent(tenantId)}?welcome=1`;
}

/** The sign-in screen for another account, returning to `path` afterwards. */
export function switchAccountPath(path: string): string {
  return `/?switch=1&next=${encodeURIComponent(path)}`;
}

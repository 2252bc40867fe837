// What Home and the inbox show, worked out from the home snapshot: the
// greeting's name, the overview figures, the one thing the attention card
// offers, and how each business's row reads.

import type { BusinessConnection, ClientHome, HomeItem } from '../../core/business';
import {
  itemPath,
  itemVerb,
  needsYou,
  nounOf,
  visibleBlocks,
  type WithBusiness,
} from '../../core/vocabulary';

export type WaitingItem = WithBusiness<HomeItem, BusinessConnection>;

/** Rows of the "Needs you" list shown before it is expanded. */
export const NEEDS_YOU_FOLD = 5;

/** The first whitespace-separated word of the trimmed name; "" for none. */
export function firstName(name: string): string {
  return name.trim().split(/\s+/)[0] ?? '';
}

/** "<greeting>, <first name>." or "<greeting>." without a name. */
export function greetingLine(greetingWords: string, name: string): string {
  const first = firstName(name);
  return first === '' ? `${greetingWords}.` : `${greetingWords}, ${first}.`;
}

export function totalUnread(home: ClientHome): number {
  return home.connections.reduce((sum, connection) => sum + connection.unread, 0);
}

export interface Overview {
  readonly waiting: readonly WaitingItem[];
  readonly unread: number;
  readonly businesses: number;
}

export function overviewOf(home: ClientHome): Overview {
  return {
    waiting: needsYou(home.items, home.connections),
    unread: totalUnread(home),
    businesses: home.connections.length,
  };
}

export interface Attention {
  readonly label: string;
  readonly title: string;
  readonly line: string;
  readonly action: string;
  readonly path: string;
}

/** The attention card: the newest waiting item, else the first invitation, else the way in. */
export function attentionOf(home: ClientHome, waiting: readonly WaitingItem[]): Attention {
  const [item] = waiting;
  if (item !== undefined) {
    return {
      label: 'Needs your attention',
      title: item.title,
      line: `${item.business.businessName} · ${nounOf(item.kind)}`,
      action: itemVerb(item.kind),
      path: itemPath(item),
    };
  }
  const [invite] = home.invites;
  if (invite !== undefined) {
    return {
      label: 'Your invitations',
      title: `You're invited to ${invite.businessName}`,
      line: 'Review the invitation before you connect.',
      action: 'Review invitation',
      path: reviewInvitePath(invite.tenantId),
    };
  }
  return {
    label: 'Stay connected',
    title: 'Your work, together.',
    line: 'Use an invitation from a business to see updates, review work and keep in touch.',
    action: 'Use an invite code',
    path: '/join',
  };
}

export function reviewInvitePath(tenantId: string): string {
  return `/join?t=${encodeURIComponent(tenantId)}`;
}

/** How many of the business's items wait on the client. */
export function waitingFor(waiting: readonly WaitingItem[], tenantId: string): number {
  return waiting.filter((item) => item.tenantId === tenantId).length;
}

/** "1 needs you", "<n> need you" or "No actions waiting". */
export function waitingWords(count: number): string {
  if (count === 0) return 'No actions waiting';
  return count === 1 ? '1 needs you' : `${count} need you`;
}

/** The status of a business row, with its unread count when there is one. */
export function businessStatus(
  connection: BusinessConnection,
  waiting: number,
  compact: boolean,
): string {
  const base =
    compact && waiting === 0 && visibleBlocks(connection).length === 0
      ? 'Nothing shared yet'
      : waitingWords(waiting);
  return connection.unread > 0 ? `${base} · ${connection.unread} unread` : base;
}

/** "View all <n> items", the label of the list's disclosure. */
export function viewAllLabel(count: number, compact: boolean): string {
  return compact ? `View all ${count} waiting items` : `View all ${count} items`;
}

/** Where invitations for this account arrive: its e-mail, else its phone, else "this account". */
export function accountAddress(home: ClientHome): string {
  const { email, phone } = home.identity;
  if (email.trim() !== '') return email.trim();
  if (phone.trim() !== '') return phone.trim();
  return 'this account';
}

export const SWITCH_ADDRESS_PATH = '/?switch=1&next=%2Fhome';

// The record kinds (blocks) a business can show a client, the access areas
// (scopes) a grant gives, and the words the screens use for both.

import {
  CLIENT_BLOCK_IDS,
  CLIENT_SCOPE_IDS,
  SCOPE_BLOCKS,
  type ClientBlock,
  type ClientScope,
} from '../preview/constants';

export { SCOPE_BLOCKS };

export type { ClientBlock };

/** Every block this client knows how to show, in Home's display order. */
export const BLOCK_ORDER: readonly ClientBlock[] = CLIENT_BLOCK_IDS;

/** The supported block ids; any other id on a connection is never shown. */
export const CLIENT_BLOCKS: readonly ClientBlock[] = BLOCK_ORDER;

const SUPPORTED_BLOCKS: ReadonlySet<string> = new Set(CLIENT_BLOCKS);

export function isClientBlock(id: string): id is ClientBlock {
  return SUPPORTED_BLOCKS.has(id);
}

export interface BlockCopy {
  /** Section title. */
  readonly title: string;
  /** What one record of the block is called. */
  readonly noun: string;
  /** The line shown when the block has nothing. */
  readonly empty: string;
}

const copy = (title: string, noun: string, empty: string): BlockCopy =>
  Object.freeze({ title, noun, empty });

export const BLOCK_COPY: Readonly<Record<ClientBlock, BlockCopy>> = Object.freeze({
  equipment_status: copy('Equipment', 'Equipment', 'No equipment to show.'),
  finding_approval: copy('Work to approve', 'Finding', 'No findings awaiting a decision.'),
  staged_invoices: copy('Invoices', 'Invoice', 'No invoices shared with you.'),
  shared_records: copy('Final records', 'Record', 'No final records shared with you.'),
  request: copy('Start a request', 'Request', 'No request forms are open right now.'),
  followup: copy('Follow-ups', 'Follow-up', 'Nothing is waiting on you.'),
  decision: copy('Estimates', 'Estimate', 'No estimates are waiting on you.'),
  appointment: copy('Appointments', 'Appointment', 'No upcoming appointments.'),
  status: copy('Your jobs', 'Job', 'No active jobs to show.'),
  message: copy('Messages', 'Message', 'No conversations yet.'),
  document: copy('Files', 'Document', 'Nothing has been shared with you yet.'),
  payment: copy('Payments', 'Invoice', 'No invoices have been shared with you yet.'),
});

/** What one record of a kind is called; the kind's own words for a kind this app doesn't know. */
export function nounOf(kind: string): string {
  return isClientBlock(kind) ? BLOCK_COPY[kind].noun : kind;
}

export type { ClientScope };

/** The scopes a grant can give, in the order they are listed. */
export const CLIENT_SCOPES: readonly ClientScope[] = CLIENT_SCOPE_IDS;

export type ScopeIcon = 'progress' | 'estimate' | 'doc' | 'request' | 'calendar' | 'chat';

export interface ScopeCopy {
  /** What the scope lets the business share, as it reads inside a sentence. */
  readonly words: string;
  readonly icon: ScopeIcon;
}

const scope = (words: string, icon: ScopeIcon): ScopeCopy => Object.freeze({ words, icon });

export const SCOPE_COPY: Readonly<Record<ClientScope, ScopeCopy>> = Object.freeze({
  equipment: scope('equipment status', 'progress'),
  findings: scope('findings to review', 'estimate'),
  invoices: scope('shared invoices', 'estimate'),
  records: scope('final records', 'doc'),
  requests: scope('your requests and forms', 'request'),
  status: scope('how your jobs are going', 'progress'),
  documents: scope('files they share with you', 'doc'),
  decisions: scope('estimates and invoices shared with you', 'estimate'),
  appointments: scope('your appointments', 'calendar'),
  messages: scope('messages with the business', 'chat'),
});

/** The known scopes in the list, in `CLIENT_SCOPES` order, once each. */
export function knownScopes(scopes: readonly string[]): ClientScope[] {
  const present = new Set(scopes);
  return CLIENT_SCOPES.filter((id) => present.has(id));
}

/** The known scopes as one phrase: "a", "a and b", "a, b and c". */
export function scopeSentence(scopes: readonly string[]): string {
  const words = knownScopes(scopes).map((id) => SCOPE_COPY[id].words);
  const last = words.pop();
  if (last === undefined) return 'nothing yet';
  if (words.length === 0) return last;
  return `${words.join(', ')} and ${last}`;
}

/** Whether the grant gives nothing but requests (the business only takes forms). */
export function isRequestOnly(scopes: readonly string[]): boolean {
  const known = knownScopes(scopes);
  return known.length === 1 && known[0] === 'requests';
}

/** The part of a connection that says which blocks it shows. */
export interface ShowsBlocks {
  readonly blocks: readonly string[];
}

/** The connection's supported blocks, in Home's display order. */
export function visibleBlocks(connection: ShowsBlocks): ClientBlock[] {
  const present = new Set(connection.blocks);
  return BLOCK_ORDER.filter((id) => present.has(id));
}

/** Whether the connection shows the kind; an unsupported kind is never shown. */
export function hasBlock(connection: ShowsBlocks, kind: string): boolean {
  return isClientBlock(kind) && connection.blocks.includes(kind);
}

/** Whether the business offers a block this client build can't show. */
export function hasUnsupportedBlocks(connection: ShowsBlocks): boolean {
  return connection.blocks.some((id) => !isClientBlock(id));
}

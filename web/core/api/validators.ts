// Structural checks shared by the operations, and the client-side records
// that several Parts of the application rely on (identity, command result,
// cursor page, session list).

import { validClientIdentityId } from './ids';
import { invalidAnswer } from './transport';
import type {
  ClientIdentity,
  CursorPage,
  HomeSnapshot,
  JsonRecord,
  SessionListEntry,
  TenantEntry,
} from './types';

export { validClientIdentityId };

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const isString = (value: unknown): value is string => typeof value === 'string';
export const isNonEmptyString = (value: unknown): value is string =>
  typeof value === 'string' && value !== '';
export const isSafeCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** A valid time text (ISO 8601 as the service writes it). */
export function isTimeText(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && !Number.isNaN(Date.parse(value));
}

export function isClientIdentity(value: unknown): value is ClientIdentity {
  return (
    isRecord(value) &&
    value.realm === 'client' &&
    validClientIdentityId(value.id) &&
    isString(value.name) &&
    isString(value.email) &&
    isString(value.phone)
  );
}

export interface ClientCommandResult {
  readonly ok: boolean;
  readonly message: string;
  readonly targetId?: string;
  readonly code?: string;
}

export function isClientCommandResult(value: unknown): value is ClientCommandResult {
  if (!isRecord(value) || !isString(value.message)) return false;
  if (value.ok === true) return value.targetId === undefined || isString(value.targetId);
  return value.ok === false && isNonEmptyString(value.code);
}

export const INVALID_PAGE_MESSAGE = 'Kilu returned an invalid record page. Try again.';

/** Checks a cursor page; `item` may check every item too. */
export function cursorPage<T = JsonRecord>(
  body: unknown,
  status: number,
  item?: (value: unknown) => value is T,
): CursorPage<T> {
  if (
    !isRecord(body) ||
    !Array.isArray(body.items) ||
    !(body.nextCursor === null || isNonEmptyString(body.nextCursor)) ||
    !isSafeCount(body.revision)
  ) {
    throw invalidAnswer(status, INVALID_PAGE_MESSAGE, 'INVALID_RECORD_PAGE');
  }
  const items = body.items as unknown[];
  if (item === undefined) {
    if (!items.every(isRecord))
      throw invalidAnswer(status, INVALID_PAGE_MESSAGE, 'INVALID_RECORD_PAGE');
  } else if (!items.every(item)) {
    throw invalidAnswer(status, INVALID_PAGE_MESSAGE, 'INVALID_RECORD_PAGE');
  }
  return { items: items as T[], nextCursor: body.nextCursor, revision: body.revision };
}

const firstNonBlank = (source: JsonRecord, keys: readonly string[]): string | undefined => {
  for (const key of keys) {
    const value = source[key];
    if (typeof value === 'string' && value.trim() !== '') return value;
  }
  return undefined;
};

/** The entries of a session list (preview and sample accounts). */
export function normalizeSessions(value: unknown): SessionListEntry[] {
  if (!Array.isArray(value)) return [];
  const out: SessionListEntry[] = [];
  for (const entry of value as unknown[]) {
    if (!isRecord(entry) || !isNonEmptyString(entry.token)) continue;
    out.push({
      token: entry.token,
      name: firstNonBlank(entry, ['name', 'label', 'displayName']) ?? entry.token,
      detail: firstNonBlank(entry, ['description', 'detail', 'summary', 'email']) ?? '',
      notice: isString(entry.notice) ? entry.notice : '',
      deleted: entry.deleted === true,
    });
  }
  return out;
}

const isTenantEntry = (value: unknown): value is TenantEntry =>
  isRecord(value) && isNonEmptyString(value.tenantId);
const tenantList = (value: unknown): value is TenantEntry[] =>
  Array.isArray(value) && value.every(isTenantEntry);

/**
 * The home snapshot as far as routing and identity need it: a client
 * identity and lists of entries that each name their business. The home
 * screen checks the fields it shows.
 */
export function homeSnapshot(body: unknown, status: number): HomeSnapshot {
  if (
    !isRecord(body) ||
    !isClientIdentity(body.identity) ||
    !tenantList(body.connections) ||
    !tenantList(body.items) ||
    !tenantList(body.invites) ||
    !(body.joinRequests === undefined || tenantList(body.joinRequests))
  ) {
    throw invalidAnswer(status, 'Kilu could not read your businesses. Try again.', 'INVALID_HOME');
  }
  return body as unknown as HomeSnapshot;
}

/** Every business a home snapshot names, once each, in order. */
export function homeTenants(home: HomeSnapshot): string[] {
  const lists = [home.connections, home.invites, home.items, home.joinRequests ?? []];
  return [...new Set(lists.flatMap((list) => list.map((entry) => entry.tenantId)))];
}

/** A list answer: an array of records. */
export function recordList(body: unknown, status: number): JsonRecord[] {
  if (!Array.isArray(body) || !body.every(isRecord)) {
    throw invalidAnswer(status, 'Kilu returned an invalid list. Try again.', 'INVALID_LIST');
  }
  return body;
}

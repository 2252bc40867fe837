// The home snapshot as the screens use it: the signed-in client, the
// businesses they are connected to, what those businesses show them, the
// invitations waiting for them and their own requests to connect. Every
// answer is checked field by field before a screen sees it; an answer that
// does not hold together is a failed read, never a half-drawn screen.

import {
  ApiError,
  isClientIdentity,
  isRecord,
  isTenantId,
  isTimeText,
  type ClientIdentity,
} from '../api';
import type { BusinessConnection, BusinessInvite, HomeItem, JoinRequest } from '../vocabulary';

export type { BusinessConnection, BusinessInvite, HomeItem, JoinRequest };

/** A checked home snapshot; `joinRequests` is always present (empty when the service sent none). */
export interface ClientHome {
  readonly identity: ClientIdentity;
  readonly connections: readonly BusinessConnection[];
  readonly items: readonly HomeItem[];
  readonly invites: readonly BusinessInvite[];
  readonly joinRequests: readonly JoinRequest[];
}

export const HOME_UNREADABLE_MESSAGE = 'Kilu could not read your businesses. Try again.';
export const HOME_UNREADABLE_CODE = 'INVALID_HOME';

/** The cache key of the signed-in client's home snapshot; every screen shares it. */
export function homeKey(token: string): string {
  return `home:${token}`;
}

const JOIN_STATUSES: ReadonlySet<string> = new Set([
  'pending',
  'approved',
  'declined',
  'withdrawn',
]);

const text = (value: unknown): value is string => typeof value === 'string';
const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';
const count = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
const texts = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === 'string');
/** An ISO time, or empty where the field may be unset. */
const timeOrEmpty = (value: unknown): value is string => value === '' || isTimeText(value);

function brand(entry: Readonly<Record<string, unknown>>): boolean {
  return filled(entry.businessName) && text(entry.brandAccent) && text(entry.brandIconDataUrl);
}

function optional(value: unknown, check: (value: unknown) => boolean): boolean {
  return value === undefined || check(value);
}

function isConnection(value: unknown): value is BusinessConnection {
  return (
    isRecord(value) &&
    isTenantId(value.tenantId) &&
    brand(value) &&
    text(value.industry) &&
    filled(value.grantId) &&
    text(value.contactId) &&
    text(value.clientName) &&
    texts(value.scopes) &&
    texts(value.blocks) &&
    count(value.capabilityVersion) &&
    count(value.unread) &&
    optional(value.communicationSafetyPolicyFence, text) &&
    optional(value.localDraftsAllowed, (flag) => typeof flag === 'boolean')
  );
}

function isItem(value: unknown): value is HomeItem {
  return (
    isRecord(value) &&
    isTenantId(value.tenantId) &&
    filled(value.kind) &&
    filled(value.id) &&
    text(value.title) &&
    text(value.status) &&
    isTimeText(value.updatedAt) &&
    typeof value.needsAction === 'boolean'
  );
}

function isInvite(value: unknown): value is BusinessInvite {
  return (
    isRecord(value) &&
    isTenantId(value.tenantId) &&
    filled(value.grantId) &&
    brand(value) &&
    texts(value.scopes) &&
    optional(value.expiresAt, isTimeText) &&
    timeOrEmpty(value.openedAt)
  );
}

function isJoinRequest(value: unknown): value is JoinRequest {
  return (
    isRecord(value) &&
    isTenantId(value.tenantId) &&
    filled(value.requestId) &&
    brand(value) &&
    text(value.status) &&
    JOIN_STATUSES.has(value.status) &&
    timeOrEmpty(value.requestedAt) &&
    timeOrEmpty(value.decidedAt)
  );
}

function listOf<T>(value: unknown, check: (entry: unknown) => entry is T): value is T[] {
  return Array.isArray(value) && value.every(check);
}

/**
 * The checked snapshot, or an ApiError (kind `server`, code INVALID_HOME) when
 * any part of the answer is missing or of the wrong form.
 */
export function readHomeSnapshot(body: unknown): ClientHome {
  if (
    !isRecord(body) ||
    !isClientIdentity(body.identity) ||
    !listOf(body.connections, isConnection) ||
    !listOf(body.items, isItem) ||
    !listOf(body.invites, isInvite) ||
    !(body.joinRequests === undefined || listOf(body.joinRequests, isJoinRequest))
  ) {
    throw new ApiError('server', HOME_UNREADABLE_MESSAGE, 502, HOME_UNREADABLE_CODE);
  }
  return {
    identity: body.identity,
    connections: body.connections,
    items: body.items,
    invites: body.invites,
    joinRequests: body.joinRequests ?? [],
  };
}

/** The connection of one business, if the client is connected to it. */
export function connectionOf(
  home: ClientHome | undefined,
  tenantId: string,
): BusinessConnection | undefined {
  return home?.connections.find((connection) => connection.tenantId === tenantId);
}

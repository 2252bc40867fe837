// The entries of the home snapshot with the fields the screens show. The API
// layer only checks that each entry names its business; these readers give
// every field its type, with an empty value where the service left it out.

import type { HomeSnapshot, TenantEntry } from '../api/types';

export interface BusinessConnection {
  readonly tenantId: string;
  readonly businessName: string;
  /** May be empty. */
  readonly industry: string;
  /** A colour as #rrggbb, or empty. */
  readonly brandAccent: string;
  /** A `data:` image URL, or empty. */
  readonly brandIconDataUrl: string;
  readonly grantId: string;
  readonly contactId: string;
  /** The name the business files the client under; may be empty. */
  readonly clientName: string;
  readonly scopes: readonly string[];
  readonly blocks: readonly string[];
  /** Raised by the business whenever the grant changes. */
  readonly capabilityVersion: number;
  /** Unread messages. */
  readonly unread: number;
  readonly communicationSafetyPolicyFence?: string;
  /** True when the business allows unsent work to be kept on the device; absent means no. */
  readonly localDraftsAllowed?: boolean;
}

export interface HomeItem {
  readonly tenantId: string;
  /** A block id. */
  readonly kind: string;
  /** The record's id within its kind. */
  readonly id: string;
  readonly title: string;
  readonly status: string;
  /** ISO time. */
  readonly updatedAt: string;
  readonly needsAction: boolean;
}

export interface BusinessInvite {
  readonly tenantId: string;
  readonly grantId: string;
  readonly businessName: string;
  readonly brandAccent: string;
  readonly brandIconDataUrl: string;
  readonly scopes: readonly string[];
  /** ISO time; absent when the invitation doesn't expire. */
  readonly expiresAt?: string;
  /** ISO time, or empty while the client never opened it. */
  readonly openedAt: string;
}

export interface JoinRequest {
  readonly tenantId: string;
  readonly requestId: string;
  readonly businessName: string;
  readonly brandAccent: string;
  readonly brandIconDataUrl: string;
  /** "pending", "approved", "declined" or "withdrawn"; any status but "pending" reads as settled. */
  readonly status: string;
  readonly requestedAt: string;
  readonly decidedAt: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : 0;
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];

export function readConnection(entry: TenantEntry): BusinessConnection {
  const fence = entry.communicationSafetyPolicyFence;
  return {
    tenantId: entry.tenantId,
    businessName: text(entry.businessName),
    industry: text(entry.industry),
    brandAccent: text(entry.brandAccent),
    brandIconDataUrl: text(entry.brandIconDataUrl),
    grantId: text(entry.grantId),
    contactId: text(entry.contactId),
    clientName: text(entry.clientName),
    scopes: texts(entry.scopes),
    blocks: texts(entry.blocks),
    capabilityVersion: count(entry.capabilityVersion),
    unread: count(entry.unread),
    ...(typeof fence === 'string' ? { communicationSafetyPolicyFence: fence } : {}),
    ...(typeof entry.localDraftsAllowed === 'boolean'
      ? { localDraftsAllowed: entry.localDraftsAllowed }
      : {}),
  };
}

export function readItem(entry: TenantEntry): HomeItem {
  return {
    tenantId: entry.tenantId,
    kind: text(entry.kind),
    id: text(entry.id),
    title: text(entry.title),
    status: text(entry.status),
    updatedAt: text(entry.updatedAt),
    needsAction: entry.needsAction === true,
  };
}

export function readInvite(entry: TenantEntry): BusinessInvite {
  const expiresAt = entry.expiresAt;
  return {
    tenantId: entry.tenantId,
    grantId: text(entry.grantId),
    businessName: text(entry.businessName),
    brandAccent: text(entry.brandAccent),
    brandIconDataUrl: text(entry.brandIconDataUrl),
    scopes: texts(entry.scopes),
    ...(typeof expiresAt === 'string' && expiresAt !== '' ? { expiresAt } : {}),
    openedAt: text(entry.openedAt),
  };
}

export function readJoinRequest(entry: TenantEntry): JoinRequest {
  return {
    tenantId: entry.tenantId,
    requestId: text(entry.requestId),
    businessName: text(entry.businessName),
    brandAccent: text(entry.brandAccent),
    brandIconDataUrl: text(entry.brandIconDataUrl),
    status: text(entry.status),
    requestedAt: text(entry.requestedAt),
    decidedAt: text(entry.decidedAt),
  };
}

export const homeConnections = (home: HomeSnapshot): BusinessConnection[] =>
  home.connections.map(readConnection);

export const homeItems = (home: HomeSnapshot): HomeItem[] => home.items.map(readItem);

export const homeInvites = (home: HomeSnapshot): BusinessInvite[] => home.invites.map(readInvite);

/** The client's requests to connect; an absent list means none. */
export const homeJoinRequests = (home: HomeSnapshot): JoinRequest[] =>
  (home.joinRequests ?? []).map(readJoinRequest);

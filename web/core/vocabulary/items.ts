// Home items: which of them need the client, where each one opens, what its
// button says, and the paths of a business's screens.

import { hasBlock, type ShowsBlocks } from './catalog';

/** The fields of a home item these functions read. */
export interface ItemRef {
  readonly tenantId: string;
  readonly kind: string;
  readonly id: string;
}

interface Listed extends ItemRef {
  readonly updatedAt: string;
  readonly needsAction: boolean;
}

interface Business extends ShowsBlocks {
  readonly tenantId: string;
}

/** An item together with the connection of its business. */
export type WithBusiness<I, C> = I & { readonly business: C };

/**
 * The items that pass `keep` and whose business is connected and shows their
 * kind, each with its connection, newest first. The ISO times are compared as
 * text; items with the same time keep their order.
 */
function joinAndSort<I extends Listed, C extends Business>(
  items: readonly I[],
  connections: readonly C[],
  keep: (item: I) => boolean,
): WithBusiness<I, C>[] {
  const byTenant = new Map<string, C>();
  for (const connection of connections) {
    if (!byTenant.has(connection.tenantId)) byTenant.set(connection.tenantId, connection);
  }
  const joined: WithBusiness<I, C>[] = [];
  for (const item of items) {
    if (!keep(item)) continue;
    const business = byTenant.get(item.tenantId);
    if (business === undefined || !hasBlock(business, item.kind)) continue;
    joined.push({ ...item, business });
  }
  // Array sort is stable, so equal times stay in snapshot order.
  return joined.sort((a, b) =>
    a.updatedAt === b.updatedAt ? 0 : a.updatedAt < b.updatedAt ? 1 : -1,
  );
}

/** What waits on the client across every connected business, newest first. */
export function needsYou<I extends Listed, C extends Business>(
  items: readonly I[],
  connections: readonly C[],
): WithBusiness<I, C>[] {
  return joinAndSort(items, connections, (item) => item.needsAction);
}

/** The conversations with every connected business, newest first. */
export function messageThreads<I extends Listed, C extends Business>(
  items: readonly I[],
  connections: readonly C[],
): WithBusiness<I, C>[] {
  return joinAndSort(items, connections, (item) => item.kind === 'message');
}

/** The items of one business, optionally of one kind. */
export function itemsFor<I extends ItemRef>(
  items: readonly I[],
  tenantId: string,
  kind?: string,
): I[] {
  return items.filter(
    (item) => item.tenantId === tenantId && (kind === undefined || item.kind === kind),
  );
}

const enc = encodeURIComponent;

export const businessPath = (tenantId: string): string => `/b/${enc(tenantId)}`;

export const businessSectionPath = (tenantId: string, section: string): string =>
  `${businessPath(tenantId)}?s=${enc(section)}`;

export const askPath = (tenantId: string, askId: string): string =>
  `${businessPath(tenantId)}/ask/${enc(askId)}`;

export const invoicePath = (tenantId: string, invoiceId: string): string =>
  `${businessPath(tenantId)}/invoice/${enc(invoiceId)}`;

export const estimatePath = (tenantId: string, estimateId: string): string =>
  `${businessPath(tenantId)}/estimate/${enc(estimateId)}`;

export const documentPath = (tenantId: string, documentId: string): string =>
  `${businessPath(tenantId)}/document/${enc(documentId)}`;

export const requestPath = (tenantId: string, slug: string): string =>
  `${businessPath(tenantId)}/request/${enc(slug)}`;

export const joinPath = (code: string): string => `/j/${enc(code)}`;

/** The screen an item opens; kinds without their own screen open the business. */
export function itemPath(item: ItemRef): string {
  const { tenantId, id } = item;
  switch (item.kind) {
    case 'decision':
      return estimatePath(tenantId, id);
    case 'message':
      return `${businessPath(tenantId)}/messages/${enc(id)}`;
    case 'followup':
      return askPath(tenantId, id);
    case 'document':
      return documentPath(tenantId, id);
    case 'payment':
    case 'staged_invoices':
      return invoicePath(tenantId, id);
    default:
      return businessPath(tenantId);
  }
}

const VERBS: Readonly<Record<string, string>> = Object.freeze({
  decision: 'Review and decide',
  message: 'Reply',
  followup: 'View follow-up',
  request: 'Finish request',
  appointment: 'Check the time',
  document: 'Read',
  payment: 'View invoice',
});

/** What the button of an item of this kind says. */
export function itemVerb(kind: string): string {
  return Object.hasOwn(VERBS, kind) ? (VERBS[kind] ?? 'Open') : 'Open';
}

/** The greeting for the local hour of `now`. */
export function greeting(now: Date | number): string {
  const hour = new Date(now).getHours();
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

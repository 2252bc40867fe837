// Paging of preview lists. A next cursor is bound to the request it answers
// (token, tenant, list, id, slug) and to the content of the whole list, so a
// cursor used for another request, or after the list changed, fails with the
// stale-records conflict and the screen restarts the list.

import { ApiError } from '../api/api-error';
import type { CursorPage } from '../api/types';
import { canonicalJson, clone, fnv1a64Hex } from './util';

export const PAGE_LIMIT_DEFAULT = 50;
export const PAGE_LIMIT_MAX = 100;
export const CURSOR_PREFIX = 'preview-page-';
export const STALE_CURSOR_MESSAGE = 'Preview records changed. Refresh to restart the list.';

/** Cursors kept per API object; the oldest are forgotten beyond this many. */
const CURSORS_KEPT = 1000;

interface IssuedCursor {
  readonly binding: string;
  /** A digest of the whole list's text, so that a kept cursor stays small. */
  readonly fingerprint: string;
  readonly offset: number;
}

export interface CursorStore {
  issued: number;
  readonly cursors: Map<string, IssuedCursor>;
}

export function createCursorStore(): CursorStore {
  return { issued: 0, cursors: new Map() };
}

/** What a page request is about; a cursor answers only the request it was issued for. */
export interface PageRequest {
  readonly token: string;
  readonly tenantId: string;
  readonly list: string;
  readonly id?: string | undefined;
  readonly slug?: string | undefined;
}

/** The page size asked for, clamped to 1..100 (50 when absent or unreadable). */
export function pageLimit(value: unknown): number {
  let limit = Number.NaN;
  if (typeof value === 'number') limit = value;
  else if (typeof value === 'string' && /^\s*-?\d+\s*$/.test(value)) limit = Number(value);
  if (!Number.isFinite(limit)) return PAGE_LIMIT_DEFAULT;
  return Math.min(PAGE_LIMIT_MAX, Math.max(1, Math.trunc(limit)));
}

export function staleCursor(): ApiError {
  return new ApiError('conflict', STALE_CURSOR_MESSAGE, 409, 'CURSOR_STALE');
}

/** One page of a list (items copied), from the cursor's offset. */
export function pageOf<T>(
  store: CursorStore,
  request: PageRequest,
  list: readonly T[],
  limitValue: unknown,
  cursorValue: unknown,
): CursorPage<T> {
  const binding = JSON.stringify([
    request.token,
    request.tenantId,
    request.list,
    request.id ?? '',
    request.slug ?? '',
  ]);
  // A 64-bit digest is enough here: cursors are kept per API object and are
  // honoured only for the exact request they were issued for (the binding is
  // compared as full text), so a collision could at worst let a cursor go on
  // over a changed version of a list the same caller may read anyway. It can
  // never open another person's or another business's list.
  const fingerprint = fnv1a64Hex(canonicalJson(list));
  let offset = 0;
  if (cursorValue !== undefined && cursorValue !== '') {
    const issued = typeof cursorValue === 'string' ? store.cursors.get(cursorValue) : undefined;
    if (issued?.binding !== binding || issued.fingerprint !== fingerprint) throw staleCursor();
    offset = issued.offset;
  }
  const limit = pageLimit(limitValue);
  const end = offset + limit;
  let nextCursor: string | null = null;
  if (end < list.length) {
    store.issued += 1;
    nextCursor = CURSOR_PREFIX + String(store.issued);
    store.cursors.set(nextCursor, { binding, fingerprint, offset: end });
    if (store.cursors.size > CURSORS_KEPT) {
      const oldest = store.cursors.keys().next();
      if (oldest.done !== true) store.cursors.delete(oldest.value);
    }
  }
  return { items: clone(list.slice(offset, end)), nextCursor, revision: 0 };
}

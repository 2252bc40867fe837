// The paged list reader: a cursor-paged list of records read through the
// resource reader, so that it is cached, shared with the live updates that
// mark it stale and polled like any other read. A refresh walks again over as
// many pages as are loaded; "load more" reads the page after the last one.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError, type CursorPage } from '../api';
import { resources, type ResourceCache } from '../resources';
import { LIST_ITEM_WITHOUT_IDENTITY } from '../vocabulary';
import { useResource, type ResourceOptions, type ResourceState } from './use-resource';

/** The size of every page the reader asks for. */
export const PAGED_LIST_LIMIT = 50;

export const PAGED_LIST_CANNOT_CONTINUE =
  'Kilu could not continue these records. Refresh to restart the list.';
export const PAGED_LIST_REPLACED = 'This record read was replaced.';

export interface PageRequest {
  readonly limit: number;
  readonly cursor?: string;
}

export type PageReader<T> = (request: PageRequest) => Promise<CursorPage<T>>;

/** What the reader keeps under its key: the merged items and where the list goes on. */
export interface PagedListValue<T> {
  readonly items: readonly T[];
  readonly nextCursor: string | null;
  /** How many pages were read to make the list. */
  readonly pages: number;
  /** Every cursor the list was read with, to notice a service going round in circles. */
  readonly cursors: readonly string[];
}

export interface PagedListState<T> extends Omit<ResourceState<PagedListValue<T>>, 'data'> {
  readonly data: PagedListValue<T> | undefined;
  readonly items: readonly T[];
  /** A next cursor is held: more pages remain. */
  readonly hasMore: boolean;
  readonly loadingMore: boolean;
  /** Reads the page after the last one and appends it. */
  loadMore(): Promise<void>;
}

/** The cache key of a paged list. */
export const pagedListKey = (key: string): string => `pages:${key}`;

/** Thrown inside a read that no longer counts; the resource reader drops its result. */
class ReplacedRead extends ApiError {
  constructor() {
    super('conflict', PAGED_LIST_REPLACED, 409, 'READ_REPLACED');
  }
}

/** Adds a page's items to the list: a known identity replaces in place, a new one is appended. */
function mergeItems<T>(
  items: readonly T[],
  page: readonly T[],
  identity: (item: T) => string | undefined,
): T[] {
  const merged = [...items];
  const index = new Map<string, number>();
  merged.forEach((item, position) => {
    const id = identity(item);
    if (id !== undefined) index.set(id, position);
  });
  for (const item of page) {
    const id = identity(item);
    if (id === undefined) {
      throw new Error(LIST_ITEM_WITHOUT_IDENTITY);
    }
    const at = index.get(id);
    if (at === undefined) {
      index.set(id, merged.length);
      merged.push(item);
    } else {
      merged[at] = item;
    }
  }
  return merged;
}

/** Checks a page's next cursor against the cursors this read has used. */
function checkedNext<T>(page: CursorPage<T>, used: readonly string[]): string | null {
  const next = page.nextCursor;
  if (next === null) return null;
  if (page.items.length === 0 || used.includes(next)) {
    throw new Error(PAGED_LIST_CANNOT_CONTINUE);
  }
  return next;
}

/**
 * Reads a paged list under `pages:<key>` (null reads nothing). `identity` names each record;
 * a record without one fails the read.
 */
export function usePagedList<T>(
  key: string | null,
  readPage: PageReader<T>,
  identity: (item: T) => string | undefined,
  options: ResourceOptions = {},
  cache: ResourceCache = resources,
): PagedListState<T> {
  const cacheKey = key === null ? null : pagedListKey(key);
  const readPageRef = useRef(readPage);
  const identityRef = useRef(identity);
  const cacheKeyRef = useRef(cacheKey);
  // Runs before the resource reader's own effects, so its reads see this render's key.
  useEffect(() => {
    readPageRef.current = readPage;
    identityRef.current = identity;
    cacheKeyRef.current = cacheKey;
  });
  const sequenceRef = useRef(0);
  const moreRef = useRef(false);
  const [loadingMore, setLoadingMore] = useState(false);

  const load = useCallback(async (): Promise<PagedListValue<T>> => {
    const readKey = cacheKeyRef.current;
    if (readKey === null) throw new ReplacedRead();
    sequenceRef.current += 1;
    const sequence = sequenceRef.current;
    const generation = cache.generation;
    const more = moreRef.current;
    moreRef.current = false;
    const stillCurrent = (): void => {
      if (
        cacheKeyRef.current !== readKey ||
        sequenceRef.current !== sequence ||
        cache.generation !== generation
      ) {
        throw new ReplacedRead();
      }
    };
    const held = cache.get(readKey)?.value as PagedListValue<T> | undefined;
    const read = async (cursor: string | undefined): Promise<CursorPage<T>> => {
      const page = await readPageRef.current(
        cursor === undefined ? { limit: PAGED_LIST_LIMIT } : { limit: PAGED_LIST_LIMIT, cursor },
      );
      stillCurrent();
      return page;
    };

    if (more && held !== undefined && held.nextCursor !== null) {
      const cursor = held.nextCursor;
      const page = await read(cursor);
      const cursors = [...held.cursors, cursor];
      return {
        items: mergeItems(held.items, page.items, identityRef.current),
        nextCursor: checkedNext(page, cursors),
        pages: held.pages + 1,
        cursors,
      };
    }

    const wanted = Math.max(1, held?.pages ?? 1);
    let items: T[] = [];
    const cursors: string[] = [];
    let cursor: string | undefined;
    let pages = 0;
    for (;;) {
      const page = await read(cursor);
      pages += 1;
      items = mergeItems(items, page.items, identityRef.current);
      const next = checkedNext(page, cursors);
      if (next === null || pages >= wanted) return { items, nextCursor: next, pages, cursors };
      cursors.push(next);
      cursor = next;
    }
  }, [cache]);

  const resource = useResource<PagedListValue<T>>(cacheKey, load, options, cache);

  const loadMore = useCallback(async (): Promise<void> => {
    const readKey = cacheKeyRef.current;
    if (readKey === null) return;
    const held = cache.get(readKey)?.value as PagedListValue<T> | undefined;
    if (held === undefined || held.nextCursor === null) return;
    moreRef.current = true;
    setLoadingMore(true);
    try {
      await resource.refresh();
    } finally {
      moreRef.current = false;
      setLoadingMore(false);
    }
  }, [cache, resource]);

  const data = resource.data;
  return {
    data,
    error: resource.error,
    loading: resource.loading,
    refreshing: resource.refreshing && !loadingMore,
    updatedAt: resource.updatedAt,
    refresh: () => resource.refresh(),
    items: data?.items ?? [],
    hasMore: data !== undefined && data.nextCursor !== null,
    loadingMore,
    loadMore,
  };
}

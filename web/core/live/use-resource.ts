// The read hook screens use: it shows the cached value at once, reads the
// key (joining other screens' reads when shared), reads again when the key
// goes stale, polls while no live channel is fully connected, and retries a
// stale-cursor conflict twice before showing it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError, isStaleRead } from '../api';
import { resources, type ResourceCache } from '../resources';

export const POLL_MS = 15_000;
export const STALE_RETRY_DELAYS_MS: readonly number[] = [300, 1_000];

export interface ResourceOptions {
  /** Join the reads of other screens for the same key. */
  readonly share?: boolean;
  /** Skip the first read when the cached value is younger than this (ms). */
  readonly freshMs?: number;
  /** False turns polling off. */
  readonly poll?: boolean;
}

export const SHARED_HOME_OPTIONS: ResourceOptions = Object.freeze({ share: true, freshMs: 15_000 });

export interface ResourceState<T> {
  readonly data: T | undefined;
  readonly error: unknown;
  readonly loading: boolean;
  readonly refreshing: boolean;
  /** When the shown value was read (ms); undefined without one. */
  readonly updatedAt: number | undefined;
  refresh(): Promise<void>;
}

type ReadReason = 'mount' | 'refresh' | 'poll' | 'invalidated';

interface Shown {
  readonly key: string | null;
  readonly data: unknown;
  readonly error: unknown;
  readonly loading: boolean;
  readonly refreshing: boolean;
  readonly updatedAt: number | undefined;
}

const DROPPING_KINDS: ReadonlySet<string> = new Set(['unauthorized', 'forbidden', 'not_found']);

/**
 * Per cache, the generation at which each key was last dropped for a
 * refusal. Every screen whose read of the key was refused alike (one shared
 * read answers them all) shows that refusal, rather than only the screen that
 * dropped the key first while the others, seeing the drop, read it again.
 */
const refusedAt = new WeakMap<ResourceCache, Map<string, number>>();

function refusals(cache: ResourceCache): Map<string, number> {
  let map = refusedAt.get(cache);
  if (map === undefined) {
    map = new Map();
    refusedAt.set(cache, map);
  }
  return map;
}

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Reads once; a stale-cursor conflict is read again (as a new read) after
 * each of the retry delays while the run is still current.
 */
async function readWithRetries<T>(
  first: () => Promise<T>,
  again: () => Promise<T>,
  isCurrent: () => boolean,
): Promise<T> {
  try {
    return await first();
  } catch (error) {
    let failure: unknown = error;
    for (const delay of STALE_RETRY_DELAYS_MS) {
      if (!isStaleRead(failure) || !isCurrent()) break;
      await wait(delay);
      if (!isCurrent()) break;
      try {
        return await again();
      } catch (next) {
        failure = next;
      }
    }
    throw failure;
  }
}

function initialShown(key: string | null, cache: ResourceCache): Shown {
  const entry = key === null ? undefined : cache.get(key);
  return {
    key,
    data: entry?.value,
    error: undefined,
    loading: key !== null && entry === undefined,
    refreshing: false,
    updatedAt: entry?.at,
  };
}

export function useResource<T>(
  key: string | null,
  load: () => Promise<T>,
  options: ResourceOptions = {},
  cache: ResourceCache = resources,
): ResourceState<T> {
  const [shown, setShown] = useState<Shown>(() => initialShown(key, cache));
  const loadRef = useRef(load);
  const optionsRef = useRef(options);
  const keyRef = useRef(key);
  const runRef = useRef(0);
  const mountedRef = useRef(false);
  const unauthorizedRef = useRef(false);
  const readRef = useRef<(reason: ReadReason) => Promise<void>>(() => Promise.resolve());

  useEffect(() => {
    loadRef.current = load;
    optionsRef.current = options;
  });

  let current = shown;
  if (shown.key !== key) {
    current = initialShown(key, cache);
    setShown(current);
  }

  useEffect(() => {
    keyRef.current = key;
    mountedRef.current = true;
    unauthorizedRef.current = false;
    if (key === null) return;

    const update = (change: (previous: Shown) => Partial<Shown>): void => {
      if (!mountedRef.current || keyRef.current !== key) return;
      setShown((previous) =>
        previous.key === key ? { ...previous, ...change(previous) } : previous,
      );
    };

    const read = async (reason: ReadReason): Promise<void> => {
      if (!mountedRef.current || keyRef.current !== key) return;
      const { share = false, freshMs } = optionsRef.current;
      const now = Date.now();
      if (reason === 'poll' && share) {
        const started = cache.startedAt(key);
        if (started !== undefined && now - started < POLL_MS - 1_000 && !cache.isPending(key)) {
          const entry = cache.get(key);
          if (entry !== undefined) update(() => ({ data: entry.value, updatedAt: entry.at }));
          return;
        }
      }
      const cached = cache.get(key);
      if (
        reason === 'mount' &&
        cached !== undefined &&
        !cached.stale &&
        freshMs !== undefined &&
        now - cached.at < freshMs
      ) {
        // Another screen may have stored the value after this one first rendered without it.
        update(() => ({ data: cached.value, updatedAt: cached.at, loading: false }));
        return;
      }

      runRef.current += 1;
      const run = runRef.current;
      let generation = cache.generation;
      const ownsRun = (): boolean =>
        mountedRef.current && keyRef.current === key && runRef.current === run;
      const isCurrent = (): boolean => ownsRun() && cache.generation === generation;

      const readOnce = (fresh: boolean): Promise<T> => {
        cache.noteStart(key, Date.now());
        const loadNow = loadRef.current;
        if (!share) return loadNow();
        let minimum: number | undefined;
        if (fresh) minimum = Number.POSITIVE_INFINITY;
        else if (reason === 'invalidated' || cached?.stale === true)
          minimum = cache.invalidationPoint(key);
        return cache.share(key, loadNow, minimum);
      };

      try {
        const value = await readWithRetries(
          () => readOnce(reason === 'refresh'),
          () => readOnce(true),
          isCurrent,
        );
        if (isCurrent()) {
          const at = Date.now();
          cache.set(key, value, at);
          update(() => ({ data: value, error: undefined, updatedAt: at }));
        }
      } catch (error) {
        const refusal = error instanceof ApiError && DROPPING_KINDS.has(error.kind) ? error : null;
        // Nothing but this key's drop for a refusal happened since the read began.
        const refusedAlike = (): boolean =>
          ownsRun() && refusals(cache).get(key) === cache.generation;
        if (refusal !== null && (isCurrent() || refusedAlike())) {
          if (isCurrent()) {
            cache.drop((candidate) => candidate === key);
            refusals(cache).set(key, cache.generation);
          }
          // The drop for this refusal is no reason to read again.
          generation = cache.generation;
          if (refusal.kind === 'unauthorized') unauthorizedRef.current = true;
          update(() => ({ data: undefined, error: refusal, updatedAt: undefined }));
        } else if (isCurrent()) {
          update(() => ({ error }));
        }
      }
      // A newer run (or another key) finishes the loading state instead.
      if (!ownsRun()) return;
      if (cache.generation !== generation) {
        await read('invalidated');
        return;
      }
      update(() => ({ loading: false }));
    };
    readRef.current = read;

    const unwatch = cache.watch(key, {
      invalidated: () => {
        void read('invalidated');
      },
      dropped: () => {
        update(() => ({ data: undefined, error: undefined, updatedAt: undefined }));
      },
    });
    void read('mount');

    const timer =
      optionsRef.current.poll === false
        ? undefined
        : setInterval(() => {
            if (pageVisible() && cache.shouldPoll() && !unauthorizedRef.current) void read('poll');
          }, POLL_MS);

    return () => {
      mountedRef.current = false;
      if (timer !== undefined) clearInterval(timer);
      unwatch();
    };
  }, [key, cache]);

  const refresh = useCallback(async (): Promise<void> => {
    if (keyRef.current === null) return;
    const key = keyRef.current;
    setShown((previous) => (previous.key === key ? { ...previous, refreshing: true } : previous));
    try {
      await readRef.current('refresh');
    } finally {
      setShown((previous) =>
        previous.key === key ? { ...previous, refreshing: false } : previous,
      );
    }
  }, []);

  return {
    data: current.data as T | undefined,
    error: current.error,
    loading: current.loading,
    refreshing: current.refreshing,
    updatedAt: current.updatedAt,
    refresh,
  };
}

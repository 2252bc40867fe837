// Idempotency of one API object: the first result of each key is kept with
// the fingerprint of the action it answered. The same key with the same
// action answers that result again (also while the first is still running);
// the same key with another action is refused. Keys can be asked about and
// stopped the way command intents are.

import type { IntentStatus } from '../api/types';

interface Remembered {
  readonly fingerprint: string;
  readonly outcome: Promise<unknown>;
  settled: boolean;
}

export interface IdempotencyStore {
  readonly entries: Map<string, Remembered>;
  /** Keys stopped before any action used them; they are refused from then on. */
  readonly cancelled: Set<string>;
}

export function createIdempotencyStore(): IdempotencyStore {
  return { entries: new Map(), cancelled: new Set() };
}

export interface Remember<T> {
  readonly key: string;
  readonly fingerprint: string;
  /** Does the action; runs once per key. */
  readonly work: () => Promise<T>;
  /** A fresh copy of a kept result. */
  readonly copy: (result: T) => T;
  /** The answer for a key that was used for another action. */
  readonly conflict: () => T;
  /** The answer for a key that was stopped before use. */
  readonly stopped: () => T;
}

/**
 * Runs the action once per key. A failure (thrown) is not kept: the action
 * did not happen, so the same key may try again.
 */
export async function remember<T>(store: IdempotencyStore, request: Remember<T>): Promise<T> {
  if (store.cancelled.has(request.key)) return request.stopped();
  const kept = store.entries.get(request.key);
  if (kept !== undefined) {
    if (kept.fingerprint !== request.fingerprint) return request.conflict();
    return request.copy((await kept.outcome) as T);
  }
  const outcome = request.work();
  const entry: Remembered = { fingerprint: request.fingerprint, outcome, settled: false };
  store.entries.set(request.key, entry);
  try {
    const result = await outcome;
    entry.settled = true;
    return request.copy(result);
  } catch (error) {
    if (store.entries.get(request.key) === entry) store.entries.delete(request.key);
    throw error;
  }
}

/** Whether an earlier action under this key happened. */
export function intentStatusOf(store: IdempotencyStore, key: string): IntentStatus {
  if (store.cancelled.has(key)) return 'cancelled';
  return store.entries.get(key)?.settled === true ? 'closed' : 'unconfirmed';
}

/** Stops a key that no action has used yet; a used key is already closed. */
export function cancelIntentOf(
  store: IdempotencyStore,
  key: string,
): Exclude<IntentStatus, 'unconfirmed'> {
  if (store.entries.has(key)) return 'closed';
  store.cancelled.add(key);
  return 'cancelled';
}

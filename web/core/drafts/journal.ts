// The protected-drafts journal: unsent work kept on the device under a key
// that reveals nothing of what it belongs to, listed in one small index so
// that sign-out and pruning can find every draft again.
//
// Every step on one underlying store runs in one queue shared by all journal
// objects over that store, so the index and the draft records never
// interleave. Pages that share a browser store (tabs of one site) queue
// separately, so each step also holds a web lock where the page offers them.

import { checkedStore, type CheckedStore, type PlainStore } from '../desktop';
import type { ClientHome } from '../business';

export const DRAFTS_INDEX_KEY = 'kilu.client.protected-drafts.v1';
export const DRAFT_KEY_PREFIX = 'kilu.client.draft.';
export const MAX_DRAFTS = 32;
export const MAX_DRAFT_RECORD_CHARS = 131_072;
export const DRAFT_LIFETIME_MS = 2_592_000_000;
/**
 * How far in the future a draft may be dated and still count: the device's
 * clock may step back (a time-zone or network correction) right after a save,
 * and a fresh draft must not be lost to that.
 */
export const DRAFT_CLOCK_SKEW_MS = 5 * 60 * 1000;
export const DRAFTS_LOCK_NAME = 'kilu-client-protected-drafts';

export const DRAFT_KEY_UNVERIFIED_MESSAGE = 'Draft protection could not be verified.';
export const DRAFT_INDEX_UNREADABLE_MESSAGE = 'Saved draft recovery could not be read.';
export const DRAFT_UNVERIFIED_MESSAGE = 'Saved draft recovery could not be verified.';
export const DRAFT_TOO_LARGE_MESSAGE =
  'This draft is too large to save on this device. Keep this screen open until you send it.';

/** Who may see a draft again. */
export interface DraftAuthority {
  readonly identityId: string;
  readonly tenantId: string;
  readonly grantId: string;
  readonly capabilityVersion: number;
  readonly recordId: string;
}

interface IndexEntry {
  readonly key: string;
  readonly authority: DraftAuthority;
}

export interface DraftJournal {
  load(scope: string): Promise<unknown>;
  save(scope: string, authority: DraftAuthority, value: unknown): Promise<void>;
  remove(scope: string): Promise<void>;
  prune(home: ClientHome): Promise<void>;
  clear(): Promise<void>;
}

/** A store the journal can keep drafts in; `keys` lists every stored key where the store can. */
export type DraftStore = PlainStore & { readonly keys?: () => Promise<string[]> };

/** The page's lock service, or the part of it the journal uses. */
export interface DraftLocks {
  request<T>(name: string, work: () => Promise<T>): Promise<T>;
}

export interface DraftJournalOptions {
  /** SHA-256 of the text as lowercase hex. */
  readonly digest: (text: string) => Promise<string>;
  readonly now?: () => number;
  /** The page's web locks; by default `navigator.locks` where it exists. */
  readonly locks?: DraftLocks | null;
}

export class DraftError extends Error {
  override readonly name = 'DraftError';
}

/** What one underlying store shares between every journal object over it. */
interface StoreState {
  readonly checked: CheckedStore;
  tail: Promise<unknown>;
  clearCount: number;
  /**
   * The save queued last, while it still waits: a newer save of the same draft
   * only replaces its value, so the order of the queue stays as it was.
   */
  last: WaitingSave | undefined;
}

const states = new WeakMap<PlainStore, StoreState>();

function stateOf(store: DraftStore): StoreState {
  let state = states.get(store);
  if (state === undefined) {
    state = {
      checked: checkedStore(store),
      tail: Promise.resolve(),
      clearCount: 0,
      last: undefined,
    };
    states.set(store, state);
  }
  return state;
}

function pageLocks(): DraftLocks | null {
  const locks = (globalThis.navigator as { locks?: LockManager | null } | undefined)?.locks;
  if (typeof locks?.request !== 'function') return null;
  return {
    request: <T>(name: string, work: () => Promise<T>) =>
      locks.request(name, { mode: 'exclusive' }, work) as Promise<T>,
  };
}

const HEX64 = /^[0-9a-f]{64}$/;
/** Draft keys anywhere in a text, such as an index that can no longer be parsed. */
const DRAFT_KEYS_IN_TEXT = /kilu\.client\.draft\.[0-9a-f]{64}(?![0-9a-f])/g;
const isText = (value: unknown): value is string => typeof value === 'string';
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function isAuthority(value: unknown): value is DraftAuthority {
  return (
    isRecord(value) &&
    isText(value.identityId) &&
    isText(value.tenantId) &&
    isText(value.grantId) &&
    isText(value.recordId) &&
    Number.isSafeInteger(value.capabilityVersion)
  );
}

function isDraftKey(value: unknown): value is string {
  return (
    isText(value) &&
    value.startsWith(DRAFT_KEY_PREFIX) &&
    HEX64.test(value.slice(DRAFT_KEY_PREFIX.length))
  );
}

function parseIndex(text: string | null): IndexEntry[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new DraftError(DRAFT_INDEX_UNREADABLE_MESSAGE);
  }
  if (
    !Array.isArray(parsed) ||
    parsed.length > MAX_DRAFTS ||
    !parsed.every(
      (entry) => isRecord(entry) && isDraftKey(entry.key) && isAuthority(entry.authority),
    )
  ) {
    throw new DraftError(DRAFT_INDEX_UNREADABLE_MESSAGE);
  }
  return (parsed as IndexEntry[]).map(({ key, authority }) => ({ key, authority }));
}

const sameThing = (a: DraftAuthority, b: DraftAuthority) =>
  a.identityId === b.identityId && a.tenantId === b.tenantId && a.recordId === b.recordId;

/** A journal object over the store; it remembers the store's clear count as it is made. */
export function draftJournal(store: DraftStore, options: DraftJournalOptions): DraftJournal {
  const state = stateOf(store);
  const made = state.clearCount;
  const now = options.now ?? Date.now;
  const locks = options.locks === undefined ? pageLocks() : options.locks;
  const { checked } = state;
  const stale = () => state.clearCount !== made;

  const queue = <T>(step: () => Promise<T>): Promise<T> => {
    state.last = undefined;
    const locked = () => (locks === null ? step() : locks.request(DRAFTS_LOCK_NAME, step));
    const run = state.tail.then(locked, locked);
    state.tail = run.catch(() => undefined);
    return run;
  };

  const keyOf = async (scope: string): Promise<string> => {
    let digest: string;
    try {
      digest = await options.digest(scope);
    } catch {
      throw new DraftError(DRAFT_KEY_UNVERIFIED_MESSAGE);
    }
    if (!HEX64.test(digest)) throw new DraftError(DRAFT_KEY_UNVERIFIED_MESSAGE);
    return DRAFT_KEY_PREFIX + digest;
  };

  const writeIndex = (entries: readonly IndexEntry[]) =>
    entries.length === 0
      ? checked.remove(DRAFTS_INDEX_KEY)
      : checked.set(DRAFTS_INDEX_KEY, JSON.stringify(entries));

  /**
   * The draft under a key as the index would list it, with the time it was saved; null when its
   * record cannot be restored (not there, not readable, expired, or not made for this key).
   */
  const indexEntryOf = async (key: string): Promise<{ entry: IndexEntry; at: number } | null> => {
    const text = await checked.get(key);
    if (text === null) return null;
    let parsed: { scope: string; at: number; authority: DraftAuthority };
    try {
      const record: unknown = JSON.parse(text);
      if (!isRecord(record) || !isText(record.scope) || typeof record.at !== 'number') return null;
      // The scope is [origin, authority, source].
      const scope: unknown = JSON.parse(record.scope);
      if (!Array.isArray(scope) || !isAuthority(scope[1])) return null;
      parsed = { scope: record.scope, at: record.at, authority: scope[1] };
    } catch {
      return null;
    }
    const age = now() - parsed.at;
    if (!(age <= DRAFT_LIFETIME_MS && age >= -DRAFT_CLOCK_SKEW_MS)) return null;
    if ((await keyOf(parsed.scope)) !== key) return null;
    const { identityId, tenantId, grantId, capabilityVersion, recordId } = parsed.authority;
    return {
      entry: { key, authority: { identityId, tenantId, grantId, capabilityVersion, recordId } },
      at: parsed.at,
    };
  };

  /**
   * Writes the index again from the drafts that can still be read: those the damaged index
   * still names, and every stored draft where the store can list them. A draft that cannot be
   * restored goes, so sign-out is not left with drafts no index names.
   */
  const rebuildIndex = async (damaged: string): Promise<IndexEntry[]> => {
    const candidates = new Set(damaged.match(DRAFT_KEYS_IN_TEXT) ?? []);
    if (store.keys !== undefined) {
      for (const key of await store.keys()) if (isDraftKey(key)) candidates.add(key);
    }
    const found: { entry: IndexEntry; at: number }[] = [];
    for (const key of candidates) {
      let readable: { entry: IndexEntry; at: number } | null;
      try {
        readable = await indexEntryOf(key);
      } catch (error) {
        // A store that lists its keys finds this draft again at sign-out; elsewhere the
        // index is the only way back to it, so the repair waits for the store to answer.
        if (store.keys !== undefined) continue;
        throw error;
      }
      if (readable === null) await checked.remove(key);
      else found.push(readable);
    }
    // The index runs from the oldest draft to the newest.
    found.sort((a, b) => a.at - b.at);
    while (found.length > MAX_DRAFTS) {
      const oldest = found.shift();
      if (oldest !== undefined) await checked.remove(oldest.entry.key);
    }
    const entries = found.map(({ entry }) => entry);
    await writeIndex(entries);
    return entries;
  };

  /** The index; one that cannot be read is rebuilt, so a damaged index never stops the journal. */
  const readIndex = async (): Promise<IndexEntry[]> => {
    const text = await checked.get(DRAFTS_INDEX_KEY);
    try {
      return parseIndex(text);
    } catch (error) {
      if (text === null || !(error instanceof DraftError)) throw error;
      return rebuildIndex(text);
    }
  };

  const writeDraft = async (
    key: string,
    scope: string,
    authority: DraftAuthority,
    value: unknown,
    at: number,
  ) => {
    const text = JSON.stringify({ scope, at, value });
    if (text.length > MAX_DRAFT_RECORD_CHARS) throw new DraftError(DRAFT_TOO_LARGE_MESSAGE);
    const others: IndexEntry[] = [];
    for (const entry of await readIndex()) {
      if (entry.key === key) continue;
      if (sameThing(entry.authority, authority)) await checked.remove(entry.key);
      else others.push(entry);
    }
    while (others.length > MAX_DRAFTS - 1) {
      const oldest = others.shift();
      if (oldest !== undefined) await checked.remove(oldest.key);
    }
    await writeIndex([...others, { key, authority }]);
    await checked.set(key, text);
  };

  return {
    async load(scope) {
      if (stale()) return null;
      const key = await keyOf(scope);
      return queue(async () => {
        if (stale()) return null;
        const text = await checked.get(key);
        if (text === null) return null;
        let record: unknown;
        try {
          record = JSON.parse(text);
        } catch {
          throw new DraftError(DRAFT_UNVERIFIED_MESSAGE);
        }
        if (
          !isRecord(record) ||
          record.scope !== scope ||
          typeof record.at !== 'number' ||
          !Number.isFinite(record.at)
        ) {
          throw new DraftError(DRAFT_UNVERIFIED_MESSAGE);
        }
        const age = now() - record.at;
        if (age > DRAFT_LIFETIME_MS || age < -DRAFT_CLOCK_SKEW_MS) {
          await checked.remove(key);
          return null;
        }
        return record.value;
      });
    },

    async save(scope, authority, value) {
      if (stale()) return;
      const key = await keyOf(scope);
      const at = now();
      // Screens save after every change; while a save of this draft is the last
      // step waiting in the queue, a newer one only replaces its value, so each
      // write of the store carries the newest text and the store is not
      // rewritten once per keystroke.
      const last = state.last;
      if (last?.key === key) {
        last.scope = scope;
        last.value = value;
        last.authority = authority;
        last.at = at;
        return last.done;
      }
      const entry: WaitingSave = { key, scope, value, authority, at, done: Promise.resolve() };
      entry.done = queue(async () => {
        if (state.last === entry) state.last = undefined;
        if (stale()) return;
        await writeDraft(entry.key, entry.scope, entry.authority, entry.value, entry.at);
      });
      state.last = entry;
      return entry.done;
    },

    async remove(scope) {
      const key = await keyOf(scope);
      return queue(async () => {
        await checked.remove(key);
        const entries = await readIndex();
        if (entries.some((entry) => entry.key === key)) {
          await writeIndex(entries.filter((entry) => entry.key !== key));
        }
      });
    },

    prune(home) {
      return queue(async () => {
        const identityId = home.identity.id;
        const kept: IndexEntry[] = [];
        for (const entry of await readIndex()) {
          const { authority } = entry;
          const allowed =
            authority.identityId !== identityId ||
            home.connections.some(
              (connection) =>
                connection.tenantId === authority.tenantId &&
                connection.grantId === authority.grantId &&
                connection.capabilityVersion === authority.capabilityVersion &&
                connection.localDraftsAllowed === true,
            );
          if (allowed) kept.push(entry);
          else await checked.remove(entry.key);
        }
        await writeIndex(kept);
      });
    },

    clear() {
      state.clearCount += 1;
      return queue(async () => {
        let entries: IndexEntry[] = [];
        try {
          entries = await readIndex();
        } catch (error) {
          // An unreadable index still leaves every draft the store can list to go below.
          if (store.keys === undefined) throw error;
        }
        for (const entry of entries) await checked.remove(entry.key);
        // Pages that shared the store may have left drafts the index does not name.
        if (store.keys !== undefined) {
          for (const key of await store.keys()) {
            if (key.startsWith(DRAFT_KEY_PREFIX)) await checked.remove(key);
          }
        }
        await checked.remove(DRAFTS_INDEX_KEY);
      });
    },
  };
}

interface WaitingSave {
  readonly key: string;
  scope: string;
  value: unknown;
  authority: DraftAuthority;
  at: number;
  done: Promise<void>;
}

// The command intent journal: the idempotency key of every action whose
// outcome is not yet settled, kept in the application store so that a
// repeated action (after a time-out, or after a reload when the screen names
// what it acts on) is sent with the same key and the service applies it at
// most once.
//
// Each browser tab works under its own window scope, held under an exclusive
// web lock, so two tabs never share a journal; within a tab an intent is
// claimed by one hook instance at a time.

import type { Store } from '../desktop';
import { fingerprint, newKey, sha256Hex } from './keys';

export const INTENT_KEY_PREFIX = 'kilu.client.intent.';
export const INTENT_WINDOW_KEY = 'kilu.client.intent-window';
const WINDOW_LOCK_PREFIX = 'kilu-client-intent-window:';

const NO_WEB_LOCKS = 'This browser cannot safely restore unfinished actions. Nothing was sent.';
const WINDOW_NOT_VERIFIED = 'Action recovery ownership could not be verified.';
const WINDOW_NOT_SAVED = 'Action recovery ownership could not be saved.';
const NO_CHECKED_STORAGE = 'Checked device storage is unavailable. Nothing was sent.';
const RECORD_UNREADABLE = 'Saved action recovery could not be read. It was kept unchanged.';
const RECORD_NOT_VERIFIED = 'Saved action recovery could not be verified.';
export const OWNERSHIP_CHANGED = 'Action ownership changed. Refresh before continuing.';
export const RECOVERY_CHANGED = 'Saved action recovery changed. Refresh before continuing.';
const REOPEN_FORM = 'Reopen this form before sending. Nothing was sent.';
const SEVERAL_UNFINISHED =
  'Several unfinished actions need review. Their outcomes are not confirmed.';
const OPEN_ELSEWHERE =
  'This earlier form is open in another view. Return there before checking it.';
export const FORM_INTENT_PENDING =
  'An earlier form send is not confirmed. Retry its original answers. If they cannot be restored, ask the business to check before sending again.';

/** An earlier form send under another form binding has no settled outcome. */
export class FormIntentPendingError extends Error {
  constructor(message: string = FORM_INTENT_PENDING) {
    super(message);
    this.name = 'FormIntentPendingError';
  }
}

export interface Intent {
  readonly id: string;
  readonly key: string;
  readonly payloadHash: string;
  readonly sourceHash?: string;
}

interface IntentRecord {
  readonly version: 1;
  readonly intents: readonly Intent[];
}

export type JournalStore = Pick<Store, 'getRequired' | 'setRequired' | 'removeRequired'>;
type PlainJournalStore = Partial<JournalStore>;

// ---- window scope ----------------------------------------------------------

export interface WindowScopeSeams {
  readonly locks: LockManager | undefined;
  readonly sessionStorage: Storage | undefined;
}

const WINDOW_ID = /^window-[0-9a-fA-F]{32}$/;

function pageSeams(): WindowScopeSeams {
  const nav = globalThis.navigator as Partial<Navigator> | undefined;
  let storage: Storage | undefined;
  try {
    storage = globalThis.sessionStorage;
  } catch {
    storage = undefined;
  }
  return { locks: nav?.locks, sessionStorage: storage };
}

/**
 * Asks for the lock without waiting. Answers whether it was granted; when it
 * was, the lock is held for the life of the page.
 */
function holdLock(locks: LockManager, name: string): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    locks
      .request(name, { mode: 'exclusive', ifAvailable: true }, (lock) => {
        if (lock === null) {
          resolve(false);
          return undefined;
        }
        resolve(true);
        return new Promise<never>(() => undefined);
      })
      .catch(reject);
  });
}

async function openWindowScope(seams: WindowScopeSeams): Promise<string> {
  const { locks, sessionStorage } = seams;
  if (locks === undefined || typeof locks.request !== 'function') throw new Error(NO_WEB_LOCKS);
  let id: string | undefined;
  try {
    const stored = sessionStorage?.getItem(INTENT_WINDOW_KEY) ?? null;
    if (stored !== null && WINDOW_ID.test(stored)) id = stored;
  } catch {
    id = undefined;
  }
  id ??= newKey('window');
  if (!(await holdLock(locks, WINDOW_LOCK_PREFIX + id))) {
    // Another tab carries the same session storage (a duplicated tab).
    id = newKey('window');
    if (!(await holdLock(locks, WINDOW_LOCK_PREFIX + id))) throw new Error(WINDOW_NOT_VERIFIED);
  }
  try {
    sessionStorage?.setItem(INTENT_WINDOW_KEY, id);
    if (sessionStorage?.getItem(INTENT_WINDOW_KEY) !== id) throw new Error(WINDOW_NOT_SAVED);
  } catch {
    throw new Error(WINDOW_NOT_SAVED);
  }
  return id;
}

let pageWindowScope: Promise<string> | undefined;

/** This page's window scope, opened once; a failed opening is tried again by the next call. */
export function windowScope(seams: WindowScopeSeams = pageSeams()): Promise<string> {
  const opening = (pageWindowScope ??= openWindowScope(seams));
  opening.catch(() => {
    if (pageWindowScope === opening) pageWindowScope = undefined;
  });
  return opening;
}

// ---- records -----------------------------------------------------------------

const INTENT_ID = /^intent-[0-9a-f]{32}$/;
const HASH = /^[0-9a-f]{64}$/;

function isIntent(value: unknown): value is Intent {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === 'string' &&
    INTENT_ID.test(entry.id) &&
    typeof entry.key === 'string' &&
    entry.key !== '' &&
    typeof entry.payloadHash === 'string' &&
    HASH.test(entry.payloadHash) &&
    (entry.sourceHash === undefined ||
      (typeof entry.sourceHash === 'string' && HASH.test(entry.sourceHash)))
  );
}

function parseRecord(text: string | null): IntentRecord {
  if (text === null) return { version: 1, intents: [] };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error(RECORD_UNREADABLE);
  }
  const record = parsed as Partial<IntentRecord> | null;
  if (
    typeof record !== 'object' ||
    record?.version !== 1 ||
    !Array.isArray(record.intents) ||
    !record.intents.every(isIntent)
  ) {
    throw new Error(RECORD_UNREADABLE);
  }
  const intents = record.intents;
  if (
    new Set(intents.map((intent) => intent.id)).size !== intents.length ||
    new Set(intents.map((intent) => intent.key)).size !== intents.length
  ) {
    throw new Error(RECORD_UNREADABLE);
  }
  return { version: 1, intents };
}

function requireChecked(store: PlainJournalStore): JournalStore {
  const { getRequired, setRequired, removeRequired } = store;
  if (getRequired === undefined || setRequired === undefined || removeRequired === undefined) {
    throw new Error(NO_CHECKED_STORAGE);
  }
  return { getRequired, setRequired, removeRequired };
}

/** Operations on one record run one after another, per store and key. */
const queues = new WeakMap<object, Map<string, Promise<unknown>>>();

function exclusive<T>(store: object, key: string, work: () => Promise<T>): Promise<T> {
  let byKey = queues.get(store);
  if (byKey === undefined) {
    byKey = new Map();
    queues.set(store, byKey);
  }
  const previous = byKey.get(key) ?? Promise.resolve();
  const next = previous.then(work, work);
  const settled = next.then(
    () => undefined,
    () => undefined,
  );
  byKey.set(key, settled);
  void settled.then(() => {
    if (byKey.get(key) === settled) byKey.delete(key);
  });
  return next;
}

/** Which hook instance claims each intent, per store and record key. */
const claims = new WeakMap<object, Map<string, Map<string, symbol>>>();

function claimsOf(store: object, recordKey: string): Map<string, symbol> {
  let byKey = claims.get(store);
  if (byKey === undefined) {
    byKey = new Map();
    claims.set(store, byKey);
  }
  let owners = byKey.get(recordKey);
  if (owners === undefined) {
    owners = new Map();
    byKey.set(recordKey, owners);
  }
  return owners;
}

export interface JournalOptions {
  readonly store: PlainJournalStore;
  /** The JSON of [window scope, identity scope, tenant]. */
  readonly scope: string;
  /** The JSON of [prefix, queue subject or "", intent context or this instance's owner key]. */
  readonly context: string;
  /** The prefix of the keys this journal makes. */
  readonly prefix: string;
  /** Whether stored keys of the same action are reused (only with an intent context). */
  readonly restore: boolean;
  /** The hook instance that owns this journal. */
  readonly owner: symbol;
}

export class IntentJournal {
  readonly #store: PlainJournalStore;
  readonly #recordKey: string;
  readonly #prefix: string;
  readonly #restore: boolean;
  readonly #owner: symbol;
  #current: Intent | undefined;
  #released = false;
  /** The intents this instance claimed when it was released: a send may still be answered. */
  readonly #left = new Set<string>();

  private constructor(options: JournalOptions, recordKey: string) {
    this.#store = options.store;
    this.#recordKey = recordKey;
    this.#prefix = options.prefix;
    this.#restore = options.restore;
    this.#owner = options.owner;
  }

  static async open(options: JournalOptions): Promise<IntentJournal> {
    const digest = await sha256Hex(fingerprint([options.scope, options.context]));
    return new IntentJournal(options, INTENT_KEY_PREFIX + digest);
  }

  /** The store key of this journal's record. */
  get recordKey(): string {
    return this.#recordKey;
  }

  get #claims(): Map<string, symbol> {
    return claimsOf(this.#store, this.#recordKey);
  }

  #exclusive<T>(work: (store: JournalStore, record: IntentRecord) => Promise<T> | T): Promise<T> {
    return exclusive(this.#store, this.#recordKey, async () => {
      const store = requireChecked(this.#store);
      const record = parseRecord(await store.getRequired(this.#recordKey));
      return work(store, record);
    });
  }

  async #write(store: JournalStore, intents: readonly Intent[]): Promise<void> {
    if (intents.length === 0) {
      await store.removeRequired(this.#recordKey);
      if ((await store.getRequired(this.#recordKey)) !== null) throw new Error(RECORD_NOT_VERIFIED);
      return;
    }
    const text = JSON.stringify({ version: 1, intents });
    await store.setRequired(this.#recordKey, text);
    if ((await store.getRequired(this.#recordKey)) !== text) throw new Error(RECORD_NOT_VERIFIED);
  }

  #claimedByOther(id: string): boolean {
    const owner = this.#claims.get(id);
    return owner !== undefined && owner !== this.#owner;
  }

  #take(intent: Intent): void {
    if (this.#current !== undefined && this.#current.id !== intent.id) {
      if (this.#claims.get(this.#current.id) === this.#owner) this.#claims.delete(this.#current.id);
    }
    this.#claims.set(intent.id, this.#owner);
    this.#current = intent;
  }

  /** The key for this command: the unsettled key of the same action, or a new one, durably recorded. */
  async keyFor(command: unknown, formBinding?: string): Promise<string> {
    if (this.#released) throw new Error(OWNERSHIP_CHANGED);
    const payloadHash = await sha256Hex(fingerprint(command));
    if (formBinding === '') throw new Error(REOPEN_FORM);
    const sourceHash = formBinding === undefined ? undefined : await sha256Hex(formBinding);
    return this.#exclusive(async (store, record) => {
      if (this.#released) throw new Error(OWNERSHIP_CHANGED);
      const current = this.#current;
      if (current?.payloadHash === payloadHash) {
        const stored = record.intents.find((intent) => intent.id === current.id);
        if (stored?.key !== current.key || stored.payloadHash !== payloadHash) {
          throw new Error(RECOVERY_CHANGED);
        }
        if (stored.sourceHash !== sourceHash) throw new FormIntentPendingError();
        if (this.#claimedByOther(stored.id)) throw new Error(OWNERSHIP_CHANGED);
        this.#take(stored);
        return stored.key;
      }
      const candidates = this.#restore
        ? record.intents.filter(
            (intent) =>
              intent.payloadHash === payloadHash &&
              (sourceHash === undefined || intent.sourceHash === sourceHash) &&
              !this.#claims.has(intent.id),
          )
        : [];
      if (candidates.length > 1) throw new Error(SEVERAL_UNFINISHED);
      if (sourceHash !== undefined && candidates.length === 0 && record.intents.length > 0) {
        throw new FormIntentPendingError();
      }
      let intent = candidates[0];
      if (intent === undefined) {
        intent = {
          id: newKey('intent'),
          key: newKey(this.#prefix),
          payloadHash,
          ...(sourceHash === undefined ? {} : { sourceHash }),
        };
        await this.#write(store, [...record.intents, intent]);
      }
      this.#take(intent);
      return intent.key;
    });
  }

  /**
   * Removes a key whose outcome is known. After release, the answer of a send this instance made
   * still settles its key, unless another instance has claimed it since.
   */
  settle(key: string): Promise<void> {
    return this.#exclusive(async (store, record) => {
      const intent = record.intents.find((entry) => entry.key === key);
      const owner = intent === undefined ? undefined : this.#claims.get(intent.id);
      const ours =
        owner === this.#owner ||
        (this.#released &&
          owner === undefined &&
          intent !== undefined &&
          this.#left.has(intent.id));
      if (intent === undefined || !ours) {
        throw new Error(OWNERSHIP_CHANGED);
      }
      this.#left.delete(intent.id);
      await this.#write(
        store,
        record.intents.filter((entry) => entry.id !== intent.id),
      );
      this.#claims.delete(intent.id);
      if (this.#current?.id === intent.id) this.#current = undefined;
    });
  }

  /** The unsettled intents of this journal. */
  unsettled(): Promise<readonly Intent[]> {
    return this.#exclusive((_store, record) => {
      if (record.intents.some((intent) => this.#claimedByOther(intent.id))) {
        throw new Error(OPEN_ELSEWHERE);
      }
      return record.intents;
    });
  }

  /** Makes an unsettled key this instance's current intent, for checking it. */
  claim(key: string): Promise<void> {
    return this.#exclusive((_store, record) => {
      const intent = record.intents.find((entry) => entry.key === key);
      if (
        intent === undefined ||
        (this.#current !== undefined && this.#current.id !== intent.id) ||
        this.#claimedByOther(intent.id)
      ) {
        throw new Error(RECOVERY_CHANGED);
      }
      this.#take(intent);
    });
  }

  /** Drops every claim of this instance; the journal is not used again. */
  release(): void {
    this.#released = true;
    for (const [id, owner] of [...this.#claims]) {
      if (owner === this.#owner) {
        this.#claims.delete(id);
        this.#left.add(id);
      }
    }
    this.#current = undefined;
  }
}

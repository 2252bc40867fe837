// The outbox: commands that may wait while the app is offline, kept in the
// application store across restarts and sent in order, one at a time, with
// the key they were first sent with, so the service applies each at most
// once. Items belong to an identity partition; only the current session's
// partitions are shown and sent, and other accounts' items stay untouched.

import { isRecord, isSafeCount, isTimeText } from '../api';
import type { ClientCommand, CommandAnswer } from '../api/types';
import {
  appStore,
  isPreparingDesktopRestart,
  recordDesktopStorageResult,
  trackClientOperation,
  type Store,
} from '../desktop';
import { classifySend, type SendVerdict } from './classify';
import { sessionTag } from '../session';
import { fingerprint, utf8Bytes } from './keys';
import { offlineRule, type OutboxLabel } from './offline-rule';

export const OUTBOX_KEY = 'kilu.client.outbox';
export const UNREADABLE_KEY = 'kilu.client.outbox.unreadable';
export const OUTBOX_MAX_ITEMS = 50;
export const MAX_SAVED_BYTES = 262_144;
export const MAX_IDENTITY_PARTITIONS = 4;
export const MAX_DEVICE_SAVED_BYTES = 1_048_576;
export const OUTBOX_MAX_SERVER_FAILURES = 5;
/** The exclusive Web Lock under which a page re-reads, merges and writes the outbox. */
export const OUTBOX_LOCK = `kilu-client-outbox:${OUTBOX_KEY}`;
const RETRY_BASE_MS = 1_000;
const RETRY_MAX_MS = 300_000;

export const ACCOUNT_FULL_PROBLEM =
  'This account has 50 waiting actions. Send, retry or remove its waiting work before saving more.';
export const ACCOUNT_SPACE_PROBLEM =
  'This account’s saved actions have reached this device’s space allowance. Send, retry or remove your waiting work before saving more.';
export const DEVICE_FULL_PROBLEM =
  'This device’s saved-action space is full. Sign in to an account with waiting work and send, retry or explicitly remove it. Other accounts’ work has been kept. Your current action has not been queued.';
export const KEY_CONFLICT_FAILURE =
  'This action key is already saved with different content. The original was kept. Remove this conflicting action and start it again.';
export const UNSAVED_OVER_LIMIT_PROBLEM =
  "This device's saved-action space is full. Earlier accounts' work is kept. This new action is only in memory; keep the app open and send, retry or explicitly remove waiting work before retrying its save.";
export const UNREADABLE_PROBLEM =
  "Kilu couldn't read what was waiting to send on this device. It was kept as it was; anything new waits only while the app stays open.";
export const UNSAVED_PROBLEM =
  "Kilu couldn't save on this device. What is waiting stays only while the app stays open; keep it open until it sends.";

export type OutboxStatus = 'waiting' | 'failed';
export type OutboxState = 'idle' | 'sending' | 'waiting' | 'denied';
export type OutboxStorage = 'ok' | 'unreadable' | 'unsaved';

export interface OutboxItem {
  readonly id: string;
  readonly key: string;
  /** The identity partition; "" for an item not yet claimed by an identity. */
  readonly partition: string;
  /** For an unclaimed item, the session tag of the token it was made under. */
  readonly legacySession?: string;
  readonly tenantId: string;
  readonly subject: string;
  readonly label: OutboxLabel;
  readonly command: ClientCommand;
  readonly createdAt: string;
  readonly attempts: number;
  readonly status: OutboxStatus;
  /** The reason shown for a failed item; "" while waiting. */
  readonly failure: string;
}

/** What `enqueue` and `confirmEnqueued` are given. */
export interface OutboxEntry {
  readonly key: string;
  /** The session token the caller saw; the entry is refused when it is no longer current. */
  readonly expectedToken: string;
  readonly tenantId: string;
  readonly subject: string;
  readonly command: ClientCommand;
}

export interface OutboxSnapshot {
  /** The items of the current partitions, in sending order. */
  readonly items: readonly OutboxItem[];
  /** The number of unclaimed items, while signed in. */
  readonly unclaimed: number;
  readonly state: OutboxState;
  /** Why the outbox is waiting or denied; "" otherwise. */
  readonly reason: string;
  readonly storage: OutboxStorage;
  readonly storageProblem: string;
}

export type OutboxSender = (command: ClientCommand, key: string) => Promise<CommandAnswer>;
export type PartitionForTenant = (tenantId: string) => string | undefined;
export type SentListener = (item: OutboxItem) => void;

export interface OutboxOptions {
  readonly store: Pick<Store, 'getRequired' | 'setRequired'>;
  /** The wall clock, in ms. */
  readonly now?: () => number;
  /**
   * The page's Web Locks; by default `navigator.locks`. Null (or a page
   * without them) saves without the lock.
   */
  readonly locks?: Pick<LockManager, 'request'> | null;
}

function pageLocks(): Pick<LockManager, 'request'> | null {
  const nav = globalThis.navigator as Partial<Navigator> | undefined;
  return nav?.locks ?? null;
}

interface Binding {
  readonly token: string;
  readonly sender: OutboxSender | null;
  readonly partitionForTenant: PartitionForTenant;
  readonly partitions: readonly string[];
}

const SIGNED_OUT: Binding = {
  token: '',
  sender: null,
  partitionForTenant: () => undefined,
  partitions: [],
};

const LABELS: ReadonlySet<string> = new Set([
  'Message',
  'Record acknowledgment',
  'Form answers',
  'Answer',
]);

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

/**
 * An item read from storage, converting the older form that carried the
 * session token: such an item keeps its partition when it has one and
 * otherwise becomes unclaimed under the token's session tag. The token itself
 * is never kept.
 */
function storedItem(value: unknown): OutboxItem | undefined {
  if (!isRecord(value)) return undefined;
  const { command } = value;
  const fieldsValid =
    nonEmpty(value.id) &&
    nonEmpty(value.key) &&
    nonEmpty(value.tenantId) &&
    nonEmpty(value.subject) &&
    typeof value.label === 'string' &&
    LABELS.has(value.label) &&
    isRecord(command) &&
    nonEmpty(command.type) &&
    command.tenantId === value.tenantId &&
    isTimeText(value.createdAt) &&
    isSafeCount(value.attempts) &&
    (value.status === 'waiting' || value.status === 'failed') &&
    typeof value.failure === 'string';
  if (!fieldsValid) return undefined;
  let partition: string;
  let legacySession: string | undefined;
  if (typeof value.partition === 'string') {
    partition = value.partition;
    if (partition === '') {
      if (nonEmpty(value.legacySession)) legacySession = value.legacySession;
      else if (nonEmpty(value.token)) legacySession = sessionTag(value.token);
    }
  } else if (value.partition === undefined && nonEmpty(value.token)) {
    partition = '';
    legacySession = sessionTag(value.token);
  } else {
    return undefined;
  }
  if (value.legacySession !== undefined && typeof value.legacySession !== 'string')
    return undefined;
  return {
    id: value.id as string,
    key: value.key as string,
    partition,
    ...(legacySession === undefined ? {} : { legacySession }),
    tenantId: value.tenantId as string,
    subject: value.subject as string,
    label: value.label as OutboxLabel,
    command: command as ClientCommand,
    createdAt: value.createdAt as string,
    attempts: value.attempts as number,
    status: value.status as OutboxStatus,
    failure: value.failure as string,
  };
}

const TOKEN_MEMBER = /("token"\s*:\s*)("(?:[^"\\]|\\.)*")/g;

/** The stored text with the value of every `token` member replaced by its session tag. */
export function withoutTokens(text: string): string {
  return text.replace(TOKEN_MEMBER, (_match, head: string, quoted: string) => {
    let token: string;
    try {
      token = JSON.parse(quoted) as string;
    } catch {
      token = quoted.slice(1, -1);
    }
    return `${head}${JSON.stringify(sessionTag(token))}`;
  });
}

/** The ids of items that wait behind an earlier failed item of the same partition and subject. */
export function heldOutboxItems(items: readonly OutboxItem[]): Set<string> {
  const failed = new Set<string>();
  const held = new Set<string>();
  for (const item of items) {
    const lane = JSON.stringify([item.partition, item.subject]);
    if (failed.has(lane)) held.add(item.id);
    if (item.status === 'failed') failed.add(lane);
  }
  return held;
}

interface ParsedList {
  readonly items: OutboxItem[];
  /** False when the stored text was not a list or held an invalid entry. */
  readonly intact: boolean;
  /** True when an item was stored in an older form that should be rewritten. */
  readonly rewrite: boolean;
}

const baseOf = (items: readonly OutboxItem[]) =>
  new Map(items.map((item) => [item.id, JSON.stringify(item)]));

const jsonBytes = (items: readonly OutboxItem[]) => utf8Bytes(JSON.stringify(items));

const sameAction = (
  item: OutboxItem,
  other: Pick<OutboxItem, 'tenantId' | 'subject' | 'command'>,
) =>
  item.tenantId === other.tenantId &&
  item.subject === other.subject &&
  fingerprint(item.command) === fingerprint(other.command);

/** The first limit the whole list breaks, if any. */
function breaksLimits(items: readonly OutboxItem[]): boolean {
  const partitions = new Map<string, OutboxItem[]>();
  for (const item of items) {
    const list = partitions.get(item.partition) ?? [];
    list.push(item);
    partitions.set(item.partition, list);
  }
  if (partitions.size > MAX_IDENTITY_PARTITIONS) return true;
  if (jsonBytes(items) > MAX_DEVICE_SAVED_BYTES) return true;
  for (const list of partitions.values()) {
    if (list.length > OUTBOX_MAX_ITEMS || jsonBytes(list) > MAX_SAVED_BYTES) return true;
  }
  return false;
}

export class Outbox {
  readonly #store: OutboxOptions['store'];
  readonly #now: () => number;
  readonly #locks: Pick<LockManager, 'request'> | null;
  #items: OutboxItem[] = [];
  /** Ids of items that some save has written. */
  readonly #saved = new Set<string>();
  /**
   * The stored list as this page last read or wrote it, by id, each item as
   * its JSON text: what another page changed since, and what this page
   * changed, are both told apart from it when merging before a write.
   */
  #base = new Map<string, string>();
  #loaded = false;
  #loading: Promise<void> | undefined;
  #saving: Promise<void> = Promise.resolve();
  #binding: Binding = SIGNED_OUT;
  #generation = 0;
  #state: OutboxState = 'idle';
  #reason = '';
  /** Set by a hold (426, 410): nothing is sent until the binding changes. */
  #held = false;
  #storage: OutboxStorage = 'ok';
  #storageProblem = '';
  #admissionProblem = '';
  #counter = 0;
  #round = 0;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #draining: Promise<void> | undefined;
  readonly #listeners = new Set<() => void>();
  readonly #sentListeners = new Set<SentListener>();
  #snapshot: OutboxSnapshot;

  constructor(options: OutboxOptions) {
    this.#store = options.store;
    this.#now = options.now ?? (() => Date.now());
    this.#locks = options.locks === undefined ? pageLocks() : options.locks;
    this.#snapshot = this.#buildSnapshot();
  }

  // ---- reading -----------------------------------------------------------

  /** The problem of the last refused `enqueue`; "" when it was accepted or refused without one. */
  get admissionProblem(): string {
    return this.#admissionProblem;
  }

  snapshot = (): OutboxSnapshot => this.#snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  };

  /** Called after each item the service accepted (the business's cached data is then stale). */
  onSent(listener: SentListener): () => void {
    this.#sentListeners.add(listener);
    return () => {
      this.#sentListeners.delete(listener);
    };
  }

  #isCurrent(item: OutboxItem): boolean {
    return item.partition !== '' && this.#binding.partitions.includes(item.partition);
  }

  #buildSnapshot(): OutboxSnapshot {
    const signedIn = this.#binding.token !== '';
    return Object.freeze({
      items: Object.freeze(this.#items.filter((item) => this.#isCurrent(item))),
      unclaimed: signedIn ? this.#items.filter((item) => item.partition === '').length : 0,
      state: this.#state,
      reason: this.#reason,
      storage: this.#storage,
      storageProblem: this.#storageProblem,
    });
  }

  #emit(): void {
    this.#snapshot = this.#buildSnapshot();
    for (const listener of [...this.#listeners]) listener();
  }

  #setState(state: OutboxState, reason = ''): void {
    this.#state = state;
    this.#reason = reason;
    this.#emit();
  }

  #setStorage(storage: OutboxStorage, problem: string): void {
    this.#storage = storage;
    this.#storageProblem = problem;
    this.#emit();
  }

  // ---- loading and saving -------------------------------------------------

  /** Reads the stored list once; a failed load is tried again by the next use. */
  load(): Promise<void> {
    if (this.#loaded) return Promise.resolve();
    this.#loading ??= this.#read().finally(() => {
      this.#loading = undefined;
    });
    return this.#loading;
  }

  async #read(): Promise<void> {
    let text: string | null;
    try {
      text = await this.#store.getRequired(OUTBOX_KEY);
    } catch (error) {
      this.#setStorage('unreadable', UNREADABLE_PROBLEM);
      throw error;
    }
    let parsed: ParsedList;
    try {
      parsed = await this.#parse(text);
    } catch (error) {
      this.#setStorage('unreadable', UNREADABLE_PROBLEM);
      throw error;
    }
    const { items: stored, intact, rewrite } = parsed;
    if (this.#loaded) return;
    for (const item of stored) this.#saved.add(item.id);
    const local = this.#items.length;
    this.#items = this.#merge(stored);
    this.#base = baseOf(stored);
    this.#loaded = true;
    if (this.#storage === 'unreadable') this.#setStorage('ok', '');
    const adopted = this.#adopt();
    this.#emit();
    if (local > 0 || adopted || rewrite || !intact) void this.#save();
  }

  /**
   * The valid items of a stored text, converting older forms. A text that is
   * not a list, or holds an invalid entry, is first copied aside (without
   * tokens); the copy failing throws.
   */
  async #parse(text: string | null): Promise<ParsedList> {
    const items: OutboxItem[] = [];
    if (text === null) return { items, intact: true, rewrite: false };
    let intact = true;
    let rewrite = false;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
      intact = Array.isArray(parsed);
    } catch {
      intact = false;
    }
    const ids = new Set<string>();
    if (Array.isArray(parsed)) {
      for (const entry of parsed as unknown[]) {
        const item = storedItem(entry);
        if (item === undefined || ids.has(item.id)) {
          intact = false;
          continue;
        }
        // The older form's token is dropped, so the list is rewritten without it.
        if (isRecord(entry) && entry.token !== undefined) rewrite = true;
        ids.add(item.id);
        items.push(item);
      }
    }
    if (!intact) await this.#store.setRequired(UNREADABLE_KEY, withoutTokens(text));
    return { items, intact, rewrite };
  }

  /**
   * Joins this page's items to the stored ones. A stored item this page has
   * not seen was added by another page and is kept; one this page saw that is
   * gone was sent or removed by another page and is dropped here too; one
   * this page removed stays removed. Of an item both have, this page's copy
   * wins when this page changed it. Items not yet stored follow: one with
   * the same partition and key as a stored item is dropped when it is the
   * same action and otherwise kept as failed; ids that collide get
   * "-recovered" appended until unique.
   */
  #merge(stored: readonly OutboxItem[]): OutboxItem[] {
    const mine = new Map(this.#items.map((item) => [item.id, item]));
    const merged: OutboxItem[] = [];
    for (const theirs of stored) {
      const known = this.#base.get(theirs.id);
      const own = mine.get(theirs.id);
      if (known === undefined) merged.push(theirs);
      else if (own !== undefined) merged.push(JSON.stringify(own) === known ? theirs : own);
    }
    const ids = new Set(merged.map((item) => item.id));
    for (const local of this.#items) {
      if (this.#base.has(local.id)) continue;
      const twin = stored.find(
        (item) => item.partition === local.partition && item.key === local.key,
      );
      let item = local;
      if (twin !== undefined) {
        if (sameAction(twin, local)) continue;
        item = { ...item, status: 'failed', failure: KEY_CONFLICT_FAILURE };
      }
      let id = item.id;
      while (ids.has(id)) id = `${id}-recovered`;
      ids.add(id);
      merged.push(id === item.id ? item : { ...item, id });
    }
    return merged;
  }

  /** Gives unclaimed items made under the current token the partition of their business. */
  #adopt(): boolean {
    const { token, partitionForTenant } = this.#binding;
    if (token === '') return false;
    const tag = sessionTag(token);
    let changed = false;
    this.#items = this.#items.map((item) => {
      if (item.partition !== '' || item.legacySession !== tag) return item;
      const partition = partitionForTenant(item.tenantId);
      if (partition === undefined || partition === '') return item;
      changed = true;
      const adopted: OutboxItem & { legacySession?: string } = { ...item, partition };
      delete adopted.legacySession;
      return adopted;
    });
    return changed;
  }

  /** Queues a save after the ones already queued, so saves never overlap. */
  #save(): Promise<void> {
    this.#saving = this.#saving.then(() => this.#write());
    return this.#saving;
  }

  async #write(): Promise<void> {
    if (!this.#loaded) {
      try {
        await this.load();
      } catch {
        // What is stored could not be read; it is left as it was.
        return;
      }
    }
    let overLimit: boolean;
    try {
      overLimit = await this.#exclusive(() => this.#mergeAndWrite());
      recordDesktopStorageResult(OUTBOX_KEY, true);
    } catch {
      recordDesktopStorageResult(OUTBOX_KEY, false);
      this.#setStorage('unsaved', UNSAVED_PROBLEM);
      return;
    }
    if (overLimit) this.#setStorage('unsaved', UNSAVED_OVER_LIMIT_PROBLEM);
    else if (this.#storage !== 'ok') this.#setStorage('ok', '');
  }

  /**
   * Runs a read-merge-write under the outbox's exclusive Web Lock, so that
   * another page of this browser (a second tab) cannot write between this
   * page's read and its write. Older web views have no Web Locks: there the
   * write still re-reads and merges first, which keeps what another page
   * saved earlier and leaves only the short span between one page's read and
   * its write unguarded.
   */
  async #exclusive<T>(work: () => Promise<T>): Promise<T> {
    const locks = this.#locks;
    if (locks === null || typeof locks.request !== 'function') return work();
    return await locks.request(OUTBOX_LOCK, { mode: 'exclusive' }, () => work());
  }

  /**
   * Re-reads the stored list, merges this page's changes into it and writes
   * it; answers whether new items were left unwritten for breaking a limit.
   */
  async #mergeAndWrite(): Promise<boolean> {
    const { items: stored } = await this.#parse(await this.#store.getRequired(OUTBOX_KEY));
    this.#takeIn(stored);
    const items = this.#items;
    const unsavedNew = items.some((item) => !this.#saved.has(item.id));
    const overLimit = unsavedNew && breaksLimits(items);
    const toWrite = overLimit ? items.filter((item) => this.#saved.has(item.id)) : items;
    await this.#store.setRequired(OUTBOX_KEY, JSON.stringify(toWrite));
    for (const item of toWrite) this.#saved.add(item.id);
    this.#base = baseOf(toWrite);
    return overLimit;
  }

  /** Merges this page's changes into a stored list it has just read, and shows the result. */
  #takeIn(stored: readonly OutboxItem[]): void {
    const merged = this.#merge(stored);
    for (const item of stored) this.#saved.add(item.id);
    if (
      merged.length !== this.#items.length ||
      merged.some((item, index) => item !== this.#items[index])
    ) {
      this.#items = merged;
      this.#emit();
    }
  }

  /**
   * Takes in what other pages changed in the stored list, without writing; in turn with this
   * page's saves, so that a save's base is never replaced by an older read. A list that cannot be
   * read leaves what this page holds as it is.
   */
  #reread(): Promise<void> {
    const reading = this.#saving.then(async () => {
      if (!this.#loaded) return;
      let stored: OutboxItem[];
      try {
        ({ items: stored } = await this.#parse(await this.#store.getRequired(OUTBOX_KEY)));
      } catch {
        return;
      }
      this.#takeIn(stored);
      this.#base = baseOf(stored);
    });
    this.#saving = reading;
    return reading;
  }

  /** Tries reading and saving again after a storage problem. */
  async retryStorage(): Promise<void> {
    try {
      await this.load();
    } catch {
      return;
    }
    await this.#save();
  }

  // ---- session -------------------------------------------------------------

  setSession(
    token: string,
    sender: OutboxSender | null,
    partitionForTenant: PartitionForTenant,
    partitions: readonly string[],
  ): void {
    const current = this.#binding;
    const same =
      current.token === token &&
      current.sender === sender &&
      current.partitionForTenant === partitionForTenant &&
      current.partitions.length === partitions.length &&
      current.partitions.every((partition, index) => partitions[index] === partition);
    if (same) return;
    this.#generation += 1;
    this.#binding = { token, sender, partitionForTenant, partitions: [...partitions] };
    this.#cancelTimer();
    this.#round = 0;
    this.#held = false;
    this.#state = 'idle';
    this.#reason = '';
    if (this.#loaded && this.#adopt()) void this.#save();
    this.#emit();
    if (sender !== null) void this.drain();
  }

  // ---- admission ------------------------------------------------------------

  #refuse(problem = ''): OutboxItem | undefined {
    this.#admissionProblem = problem;
    return undefined;
  }

  /** Holds a command under its key, or refuses it (with `admissionProblem` set when there is a reason). */
  enqueue(entry: OutboxEntry): OutboxItem | undefined {
    const rule = offlineRule(entry.command);
    const { token, partitionForTenant } = this.#binding;
    if (!rule.queue || token === '' || entry.expectedToken !== token) return this.#refuse();
    const partition = partitionForTenant(entry.tenantId);
    if (
      partition === undefined ||
      partition === '' ||
      !this.#binding.partitions.includes(partition)
    )
      return this.#refuse();
    const existing = this.#items.find((item) => this.#isCurrent(item) && item.key === entry.key);
    if (existing !== undefined) {
      if (sameAction(existing, entry)) {
        this.#admissionProblem = '';
        return existing;
      }
      return this.#refuse();
    }
    const own = this.#items.filter((item) => item.partition === partition);
    if (own.length >= OUTBOX_MAX_ITEMS) return this.#refuse(ACCOUNT_FULL_PROBLEM);
    const now = this.#now();
    let id: string;
    do {
      this.#counter += 1;
      id = `out-${String(now)}-${String(this.#counter)}`;
    } while (this.#items.some((item) => item.id === id));
    const item: OutboxItem = {
      id,
      key: entry.key,
      partition,
      tenantId: entry.tenantId,
      subject: entry.subject,
      label: rule.label,
      command: entry.command,
      createdAt: new Date(now).toISOString(),
      attempts: 0,
      status: 'waiting',
      failure: '',
    };
    if (jsonBytes([...own, item]) > MAX_SAVED_BYTES) return this.#refuse(ACCOUNT_SPACE_PROBLEM);
    const all = [...this.#items, item];
    const partitions = new Set(all.map((entry) => entry.partition));
    if (partitions.size > MAX_IDENTITY_PARTITIONS || jsonBytes(all) > MAX_DEVICE_SAVED_BYTES)
      return this.#refuse(DEVICE_FULL_PROBLEM);
    this.#admissionProblem = '';
    this.#items = all;
    this.#emit();
    void this.#save();
    this.#schedule();
    return item;
  }

  /** True only when the entry is stored as a waiting item of the current session. */
  async confirmEnqueued(entry: OutboxEntry): Promise<boolean> {
    const generation = this.#generation;
    await this.#saving;
    if (generation !== this.#generation || this.#binding.token !== entry.expectedToken)
      return false;
    let text: string | null;
    try {
      text = await this.#store.getRequired(OUTBOX_KEY);
    } catch {
      return false;
    }
    if (generation !== this.#generation || text === null) return false;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return false;
    }
    if (!Array.isArray(parsed)) return false;
    const items: OutboxItem[] = [];
    for (const value of parsed as unknown[]) {
      const item = storedItem(value);
      if (item === undefined || (isRecord(value) && value.token !== undefined)) return false;
      items.push(item);
    }
    return items.some(
      (item) =>
        item.status === 'waiting' &&
        this.#isCurrent(item) &&
        item.key === entry.key &&
        item.tenantId === entry.tenantId &&
        fingerprint(item.command) === fingerprint(entry.command),
    );
  }

  // ---- the user's changes ----------------------------------------------------

  #replace(items: OutboxItem[]): void {
    this.#items = items;
    this.#emit();
    void this.#save();
  }

  /** Removes an item of the current partitions. */
  remove(id: string): void {
    if (!this.#items.some((item) => item.id === id && this.#isCurrent(item))) return;
    this.#replace(this.#items.filter((item) => item.id !== id));
  }

  /**
   * Sends a failed item of the current partitions again, from a fresh count. For an item that is
   * still waiting, tries now: the back-off starts afresh and the outbox drains at once.
   */
  retry(id: string): void {
    const target = this.#items.find((item) => item.id === id && this.#isCurrent(item));
    if (target === undefined) return;
    if (target.status === 'waiting') {
      this.#cancelTimer();
      this.#round = 0;
      void this.drain();
      return;
    }
    this.#replace(
      this.#items.map((item) =>
        item.id === id ? { ...item, status: 'waiting', attempts: 0, failure: '' } : item,
      ),
    );
    this.#schedule();
  }

  /** Removes the items of a session: unclaimed ones made under it and, when current, its partitions' items. */
  clearSession(token: string): void {
    if (token === '') return;
    const tag = sessionTag(token);
    const current = token === this.#binding.token;
    this.#replace(
      this.#items.filter(
        (item) =>
          !(item.partition === '' && item.legacySession === tag) &&
          !(current && this.#isCurrent(item)),
      ),
    );
  }

  clearPartition(partition: string): void {
    if (partition === '') return;
    this.#replace(this.#items.filter((item) => item.partition !== partition));
  }

  /** Removes the current partitions' items for a business the client no longer reaches. */
  clearTenant(tenantId: string): void {
    this.#replace(
      this.#items.filter((item) => !(item.tenantId === tenantId && this.#isCurrent(item))),
    );
  }

  /** Removes the unclaimed items of older sessions; only while signed in. */
  discardUnclaimed(): void {
    if (this.#binding.token === '') return;
    this.#replace(this.#items.filter((item) => item.partition !== ''));
  }

  // ---- sending --------------------------------------------------------------

  #cancelTimer(): void {
    if (this.#timer !== undefined) clearTimeout(this.#timer);
    this.#timer = undefined;
  }

  #schedule(): void {
    if (this.#timer !== undefined || this.#binding.sender === null || this.#held) return;
    let delay = 0;
    if (this.#state === 'waiting') {
      delay = Math.min(RETRY_BASE_MS * 2 ** this.#round, RETRY_MAX_MS);
      this.#round += 1;
    }
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      void this.drain();
    }, delay);
  }

  /** The first waiting item of the current partitions that no failed item holds. */
  #next(): OutboxItem | undefined {
    const current = this.#items.filter((item) => this.#isCurrent(item));
    const held = heldOutboxItems(current);
    return current.find((item) => item.status === 'waiting' && !held.has(item.id));
  }

  /** Sends what is waiting, one drain at a time. */
  drain(): Promise<void> {
    if (isPreparingDesktopRestart() || this.#held) return Promise.resolve();
    if (this.#draining !== undefined) return this.#draining;
    const run = trackClientOperation(() => this.#drainItems())
      .catch(() => {
        // A drain that could not run (for example refused by the restart
        // guard) leaves the items as they are for the next one.
      })
      .finally(() => {
        this.#draining = undefined;
        if (this.#state !== 'denied' && this.#binding.sender !== null && this.#next() !== undefined)
          this.#schedule();
      });
    this.#draining = run;
    return run;
  }

  #update(id: string, change: Partial<OutboxItem>): void {
    this.#items = this.#items.map((item) => (item.id === id ? { ...item, ...change } : item));
  }

  async #drainItems(): Promise<void> {
    try {
      await this.load();
    } catch {
      // Storage could not be read; what waits in memory is still sent.
    }
    this.#cancelTimer();
    for (;;) {
      // Another page may have sent or removed an item since: what it left is what is sent.
      await this.#reread();
      const item = this.#next();
      const { sender } = this.#binding;
      if (item === undefined || sender === null) {
        if (this.#state !== 'denied') this.#setState('idle');
        await this.#saving;
        return;
      }
      const generation = this.#generation;
      this.#setState('sending');
      let verdict: SendVerdict;
      try {
        verdict = classifySend({ answer: await sender(item.command, item.key) });
      } catch (error) {
        verdict = classifySend({ error });
      }
      if (generation !== this.#generation) return;
      const now = this.#items.find((entry) => entry.id === item.id);
      if (now === undefined) continue;
      switch (verdict.kind) {
        case 'sent':
          this.#items = this.#items.filter((entry) => entry.id !== item.id);
          this.#round = 0;
          this.#emit();
          void this.#save();
          for (const listener of [...this.#sentListeners]) listener(now);
          continue;
        case 'refused':
          this.#update(item.id, { status: 'failed', failure: verdict.message });
          this.#emit();
          void this.#save();
          continue;
        case 'denied':
          this.#setState('denied', verdict.reason);
          return;
        case 'hold':
          this.#held = true;
          this.#setState('waiting', verdict.reason);
          return;
        case 'retry': {
          const attempts = now.attempts + (verdict.counts ? 1 : 0);
          if (attempts >= OUTBOX_MAX_SERVER_FAILURES) {
            this.#update(item.id, {
              attempts,
              status: 'failed',
              failure: `Kilu failed ${String(attempts)} times on this.`,
            });
            this.#emit();
            void this.#save();
            continue;
          }
          this.#update(item.id, { attempts });
          void this.#save();
          this.#setState('waiting', verdict.reason);
          this.#schedule();
          return;
        }
      }
    }
  }
}

/** The application's outbox, over the application store. */
export const outbox = new Outbox({ store: appStore });

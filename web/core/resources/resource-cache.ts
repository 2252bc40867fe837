// The application's cache of service reads: one entry per resource key, kept
// in least-recently-used order within a count and a byte budget, with at most
// one shared read in flight per key and watchers that hear when a key goes
// stale or is dropped.
//
// Keys follow one convention so that invalidation can find them: keys about
// the client's businesses in general begin with "home:", keys about one
// business carry its tenant id as a ":"-delimited segment.

export const RESOURCE_CACHE_MAX_ENTRIES = 256;
export const RESOURCE_CACHE_MAX_BYTES = 8_388_608;

/** What a screen watching a key is told. */
export interface ResourceWatcher {
  /** The key's entry was marked stale; read it again. */
  invalidated(): void;
  /** The key's data is gone (dropped or cleared); forget what is shown. */
  dropped(): void;
}

export interface CachedResource {
  readonly value: unknown;
  /** When the value was read, in ms. */
  readonly at: number;
  readonly stale: boolean;
}

interface Entry {
  value: unknown;
  at: number;
  size: number;
  stale: boolean;
}

interface Flight {
  readonly seq: number;
  readonly generation: number;
  readonly promise: Promise<unknown>;
  readonly resolve: (value: unknown) => void;
  readonly reject: (reason: unknown) => void;
  /** Set when a newer read took over; this read's own outcome is then ignored. */
  superseded: boolean;
}

export interface ResourceCacheLimits {
  readonly maxEntries?: number;
  readonly maxBytes?: number;
}

/** The UTF-8 length of a value's JSON text; 0 for values JSON cannot write. */
export function jsonByteSize(value: unknown): number {
  let text: unknown;
  try {
    // Undefined for undefined, functions and symbols despite the declared type.
    text = JSON.stringify(value);
  } catch {
    return 0;
  }
  if (typeof text !== 'string') return 0;
  let bytes = 0;
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

export class ResourceCache {
  private readonly maxEntries: number;
  private readonly maxBytes: number;
  private readonly entries = new Map<string, Entry>();
  private readonly readers = new Map<string, Set<ResourceWatcher>>();
  private readonly pending = new Map<string, Flight>();
  private readonly invalidatedAt = new Map<string, number>();
  private readonly started = new Map<string, number>();
  private totalBytes = 0;
  private sequence = 0;
  private currentGeneration = 0;
  private live = false;

  constructor(limits: ResourceCacheLimits = {}) {
    this.maxEntries = limits.maxEntries ?? RESOURCE_CACHE_MAX_ENTRIES;
    this.maxBytes = limits.maxBytes ?? RESOURCE_CACHE_MAX_BYTES;
  }

  /** Increases on every clear and drop; reads begun under an older one are dropped. */
  get generation(): number {
    return this.currentGeneration;
  }

  /** The total size of the cached values, in bytes. */
  get bytes(): number {
    return this.totalBytes;
  }

  get size(): number {
    return this.entries.size;
  }

  /** The cached entry, made the most recently used. */
  get(key: string): CachedResource | undefined {
    const entry = this.entries.get(key);
    if (entry === undefined) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return { value: entry.value, at: entry.at, stale: entry.stale };
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  isStale(key: string): boolean {
    return this.entries.get(key)?.stale === true;
  }

  /** Stores a value read at `at` as the newest, fresh entry, then evicts to the limits. */
  set(key: string, value: unknown, at: number): void {
    const previous = this.entries.get(key);
    if (previous !== undefined) {
      this.totalBytes -= previous.size;
      this.entries.delete(key);
    }
    const size = jsonByteSize(value);
    this.entries.set(key, { value, at, size, stale: false });
    this.totalBytes += size;
    while (
      this.entries.size > 1 &&
      (this.entries.size > this.maxEntries || this.totalBytes > this.maxBytes)
    ) {
      const oldest = this.entries.keys().next();
      if (oldest.done === true) break;
      this.evict(oldest.value);
    }
  }

  /**
   * Reads a key through the shared flight: joins the pending read of this
   * generation when its sequence is above `minimum` (any pending read when
   * `minimum` is undefined), else starts a new read. Waiters of an older
   * pending read are handed the new read's result.
   */
  share<T>(key: string, read: () => Promise<T>, minimum?: number): Promise<T> {
    const current = this.pending.get(key);
    const generation = this.currentGeneration;
    if (current?.generation === generation && (minimum === undefined || current.seq > minimum)) {
      return current.promise as Promise<T>;
    }
    this.sequence += 1;
    let resolve!: (value: unknown) => void;
    let reject!: (reason: unknown) => void;
    const promise = new Promise<unknown>((yes, no) => {
      resolve = yes;
      reject = no;
    });
    const flight: Flight = {
      seq: this.sequence,
      generation,
      promise,
      resolve,
      reject,
      superseded: false,
    };
    if (current?.generation === generation) {
      current.superseded = true;
      promise.then(current.resolve, current.reject);
    }
    this.pending.set(key, flight);
    const settle = (): void => {
      if (this.pending.get(key) !== flight) return;
      this.pending.delete(key);
      if (!this.watched(key)) this.invalidatedAt.delete(key);
    };
    let started: Promise<T>;
    try {
      started = read();
    } catch (error) {
      started = Promise.reject(error as Error);
    }
    started.then(
      (value) => {
        settle();
        if (!flight.superseded) resolve(value);
      },
      (reason: unknown) => {
        settle();
        if (!flight.superseded) reject(reason);
      },
    );
    return promise as Promise<T>;
  }

  /** Whether a shared read of the key is in flight in the current generation. */
  isPending(key: string): boolean {
    return this.pending.get(key)?.generation === this.currentGeneration;
  }

  /** The read sequence current when the key was last invalidated while watched or pending. */
  invalidationPoint(key: string): number | undefined {
    return this.invalidatedAt.get(key);
  }

  /** Notes when a read of the key started. */
  noteStart(key: string, at: number): void {
    this.started.delete(key);
    this.started.set(key, at);
    if (this.started.size <= RESOURCE_CACHE_MAX_ENTRIES) return;
    for (const candidate of this.started.keys()) {
      if (this.started.size <= RESOURCE_CACHE_MAX_ENTRIES) break;
      if (!this.watched(candidate) && !this.pending.has(candidate)) this.started.delete(candidate);
    }
  }

  /** When the key's last read started, in ms. */
  startedAt(key: string): number | undefined {
    return this.started.get(key);
  }

  /** Registers a watcher of the key; returns the function that ends the watch. */
  watch(key: string, watcher: ResourceWatcher): () => void {
    let set = this.readers.get(key);
    if (set === undefined) {
      set = new Set();
      this.readers.set(key, set);
    }
    set.add(watcher);
    return () => {
      const readers = this.readers.get(key);
      if (readers === undefined) return;
      readers.delete(watcher);
      if (readers.size === 0) {
        this.readers.delete(key);
        if (!this.pending.has(key)) this.invalidatedAt.delete(key);
      }
    };
  }

  /** Marks the keys stale and tells their watchers to read again. */
  invalidate(keys: Iterable<string>): void {
    const told: ResourceWatcher[] = [];
    for (const key of new Set(keys)) {
      const entry = this.entries.get(key);
      if (entry !== undefined) entry.stale = true;
      if (this.watched(key) || this.pending.has(key)) this.invalidatedAt.set(key, this.sequence);
      const readers = this.readers.get(key);
      if (readers !== undefined) told.push(...readers);
    }
    for (const watcher of told) watcher.invalidated();
  }

  /** Forgets every known key the predicate matches and tells its watchers the data is gone. */
  drop(predicate: (key: string) => boolean): void {
    this.currentGeneration += 1;
    const told: ResourceWatcher[] = [];
    for (const key of this.knownKeys()) {
      if (!predicate(key)) continue;
      const entry = this.entries.get(key);
      if (entry !== undefined) {
        this.totalBytes -= entry.size;
        this.entries.delete(key);
      }
      this.pending.delete(key);
      this.started.delete(key);
      this.invalidatedAt.delete(key);
      const readers = this.readers.get(key);
      if (readers !== undefined) told.push(...readers);
    }
    for (const watcher of told) watcher.dropped();
  }

  /** Forgets everything and tells every watcher its data is gone. */
  clear(): void {
    this.currentGeneration += 1;
    this.entries.clear();
    this.pending.clear();
    this.started.clear();
    this.invalidatedAt.clear();
    this.totalBytes = 0;
    const told = [...this.readers.values()].flatMap((readers) => [...readers]);
    for (const watcher of told) watcher.dropped();
  }

  /** Every key with an entry, a watcher or a read in flight. */
  knownKeys(): string[] {
    return [...new Set([...this.entries.keys(), ...this.readers.keys(), ...this.pending.keys()])];
  }

  /** Set while every live channel is connected; polling stops meanwhile. */
  setLive(live: boolean): void {
    this.live = live;
  }

  shouldPoll(): boolean {
    return !this.live;
  }

  private watched(key: string): boolean {
    return (this.readers.get(key)?.size ?? 0) > 0;
  }

  private evict(key: string): void {
    const entry = this.entries.get(key);
    if (entry === undefined) return;
    this.totalBytes -= entry.size;
    this.entries.delete(key);
    if (!this.watched(key) && !this.pending.has(key)) this.started.delete(key);
  }
}

/** The application's resource cache. */
export const resources = new ResourceCache();

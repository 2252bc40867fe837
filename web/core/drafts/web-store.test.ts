import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  draftJournal,
  DRAFT_KEY_PREFIX,
  DRAFT_UNVERIFIED_MESSAGE,
  DRAFTS_INDEX_KEY,
  type DraftAuthority,
  type DraftLocks,
  type DraftStore,
} from './journal';
import { sha256Hex } from './protected';
import {
  DRAFT_STORAGE_BLOCKED_MESSAGE,
  DRAFT_STORAGE_UNAVAILABLE_MESSAGE,
  DRAFT_UNREADABLE_MESSAGE,
  DRAFTS_DATABASE,
  encryptedDraftWebStore,
} from './web-store';

const who = (recordId: string): DraftAuthority => ({
  identityId: 'client-1',
  tenantId: 'tenant-1',
  grantId: 'grant-1',
  capabilityVersion: 1,
  recordId,
});
const scopeOf = (recordId: string) => JSON.stringify(['https://a.example', who(recordId), 'v1']);
const keyOf = async (recordId: string) => DRAFT_KEY_PREFIX + (await sha256Hex(scopeOf(recordId)));

/** The raw entries of the database, as another page (or an attacker with disk access) sees them. */
async function rawEntries(factory: IDBFactory): Promise<Map<string, unknown>> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = factory.open(DRAFTS_DATABASE, 1);
    req.onsuccess = () => {
      resolve(req.result);
    };
    req.onerror = () => {
      reject(new Error('open failed'));
    };
  });
  const objects = db.transaction('drafts', 'readonly').objectStore('drafts');
  const [keys, values] = await Promise.all(
    [objects.getAllKeys(), objects.getAll()].map(
      (req) =>
        new Promise<unknown[]>((resolve) => {
          req.onsuccess = () => {
            resolve(req.result as unknown[]);
          };
        }),
    ),
  );
  db.close();
  return new Map((keys ?? []).map((key, n) => [String(key), values?.[n]]));
}

/** Web locks as a browser grants them: one holder of a name at a time, across every page. */
function sharedLocks(): DraftLocks {
  const tails = new Map<string, Promise<unknown>>();
  return {
    request<T>(name: string, work: () => Promise<T>): Promise<T> {
      const run = (tails.get(name) ?? Promise.resolve()).then(work, work);
      tails.set(
        name,
        run.catch(() => undefined),
      );
      return run;
    },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('encrypted draft web store', () => {
  it('keeps values encrypted under one non-extractable key', async () => {
    const factory = new IDBFactory();
    const store = encryptedDraftWebStore({ indexedDB: factory });
    await store.set('kilu.client.draft.x', 'my kitchen answers');
    expect(await store.get('kilu.client.draft.x')).toBe('my kitchen answers');
    expect(await store.get('kilu.client.draft.absent')).toBeNull();
    const raw = await rawEntries(factory);
    const key = raw.get('key') as CryptoKey;
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
    const sealed = raw.get('kilu.client.draft.x') as { nonce: Uint8Array; bytes: ArrayBuffer };
    expect(sealed.nonce).toHaveLength(12);
    expect(new TextDecoder().decode(sealed.bytes)).not.toContain('kitchen');
    expect(await store.keys?.()).toEqual(['kilu.client.draft.x']);
    await store.remove('kilu.client.draft.x');
    expect(await store.get('kilu.client.draft.x')).toBeNull();
  });

  it('refuses a value copied under another key: it does not decrypt, and a re-sealed copy fails the scope check', async () => {
    const factory = new IDBFactory();
    const store = encryptedDraftWebStore({ indexedDB: factory });
    const journal = draftJournal(store, { digest: sha256Hex, locks: null });
    await journal.save(scopeOf('mine'), who('mine'), 'private');
    const [mine, theirs] = [await keyOf('mine'), await keyOf('theirs')];

    const raw = await rawEntries(factory);
    const db = await new Promise<IDBDatabase>((resolve) => {
      const req = factory.open(DRAFTS_DATABASE, 1);
      req.onsuccess = () => {
        resolve(req.result);
      };
    });
    await new Promise<void>((resolve) => {
      const transaction = db.transaction('drafts', 'readwrite');
      transaction.objectStore('drafts').put(raw.get(mine), theirs);
      transaction.oncomplete = () => {
        resolve();
      };
    });
    db.close();
    await expect(journal.load(scopeOf('theirs'))).rejects.toThrow(DRAFT_UNREADABLE_MESSAGE);

    // Even sealed properly under the other key, the record names its own scope.
    await store.set(theirs, (await store.get(mine)) ?? '');
    await expect(journal.load(scopeOf('theirs'))).rejects.toThrow(DRAFT_UNVERIFIED_MESSAGE);
    expect(await journal.load(scopeOf('mine'))).toBe('private');
  });

  it('shares one key between two pages that create it at the same time', async () => {
    const factory = new IDBFactory();
    const first = encryptedDraftWebStore({ indexedDB: factory });
    const second = encryptedDraftWebStore({ indexedDB: factory });
    await Promise.all([
      first.set('kilu.client.draft.a', 'A'),
      second.set('kilu.client.draft.b', 'B'),
    ]);
    expect(await first.get('kilu.client.draft.b')).toBe('B');
    expect(await second.get('kilu.client.draft.a')).toBe('A');
    // A third page, opened later, reads both with the stored key.
    const third = encryptedDraftWebStore({ indexedDB: factory });
    expect(await third.get('kilu.client.draft.a')).toBe('A');
    expect(await third.get('kilu.client.draft.b')).toBe('B');
  });

  it('asks to close older windows while an older page holds the database open', async () => {
    const factory = new IDBFactory();
    const older = await new Promise<IDBDatabase>((resolve) => {
      const req = factory.open(DRAFTS_DATABASE, 1);
      req.onupgradeneeded = () => {
        req.result.createObjectStore('drafts');
      };
      req.onsuccess = () => {
        resolve(req.result);
      };
    });
    const newer = encryptedDraftWebStore({ indexedDB: factory, version: 2 });
    await expect(newer.get('kilu.client.draft.x')).rejects.toThrow(DRAFT_STORAGE_BLOCKED_MESSAGE);
    older.close();
  });

  it('is unavailable without IndexedDB or Web Crypto', () => {
    vi.stubGlobal('indexedDB', undefined);
    expect(() => encryptedDraftWebStore()).toThrow(DRAFT_STORAGE_UNAVAILABLE_MESSAGE);
    expect(() =>
      encryptedDraftWebStore({ indexedDB: new IDBFactory(), crypto: {} as Crypto }),
    ).toThrow(DRAFT_STORAGE_UNAVAILABLE_MESSAGE);
  });
});

describe('two pages over one drafts database', () => {
  async function twoPages(locks: DraftLocks | null) {
    const factory = new IDBFactory();
    const pages = [0, 1].map(() => {
      const store: DraftStore = encryptedDraftWebStore({ indexedDB: factory });
      return { store, journal: draftJournal(store, { digest: sha256Hex, locks }) };
    });
    const [a, b] = pages as [(typeof pages)[0], (typeof pages)[0]];
    await Promise.all([
      a.journal.save(scopeOf('a1'), who('a1'), 'a1'),
      b.journal.save(scopeOf('b1'), who('b1'), 'b1'),
      a.journal.save(scopeOf('a2'), who('a2'), 'a2'),
      b.journal.save(scopeOf('b2'), who('b2'), 'b2'),
    ]);
    return { a, b, factory };
  }

  it('keeps one index naming every draft when each step holds the web lock', async () => {
    const { a } = await twoPages(sharedLocks());
    const index = JSON.parse((await a.store.get(DRAFTS_INDEX_KEY)) ?? '[]') as { key: string }[];
    expect(index.map((entry) => entry.key).sort()).toEqual(
      (await Promise.all(['a1', 'b1', 'a2', 'b2'].map(keyOf))).sort(),
    );
  });

  it('clears every draft of the database, also those the index does not name', async () => {
    const { a, b, factory } = await twoPages(sharedLocks());
    // A draft left by a page that failed between writing it and listing it.
    await b.store.set(
      await keyOf('orphan'),
      JSON.stringify({ scope: scopeOf('orphan'), at: 0, value: 1 }),
    );
    await a.journal.clear();
    expect([...(await rawEntries(factory)).keys()]).toEqual(['key']);
  });
});

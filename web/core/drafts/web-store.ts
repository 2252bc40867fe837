// The browser's store of protected drafts. Local storage would keep drafts in
// plain text, so outside the desktop app they live in the page's IndexedDB,
// each value encrypted with an AES-GCM key that the page can use but never
// read out. The entry's key is the additional data of its encryption, so a
// value copied under another key does not decrypt.

import type { Store } from '../desktop';
import type { DraftStore } from './journal';

export const DRAFTS_DATABASE = 'kilu-client-protected-drafts';
export const DRAFTS_DATABASE_VERSION = 1;
const OBJECT_STORE = 'drafts';
/** The entry that holds the encryption key; it is no draft. */
const KEY_ENTRY = 'key';

export const DRAFT_STORAGE_UNAVAILABLE_MESSAGE =
  'Protected draft storage is unavailable in this browser.';
export const DRAFT_STORAGE_BLOCKED_MESSAGE =
  'Close older Kilu windows to restore protected drafts.';
export const DRAFT_UNREADABLE_MESSAGE = 'Saved draft recovery could not be read.';

export class DraftStorageError extends Error {
  override readonly name = 'DraftStorageError';
}

export interface EncryptedDraftStoreOptions {
  /** The page's IndexedDB; by default `globalThis.indexedDB`. */
  readonly indexedDB?: IDBFactory;
  /** The page's Web Crypto service; by default `globalThis.crypto`. */
  readonly crypto?: Crypto;
  /** The database version to open; only tests of an upgrade use another. */
  readonly version?: number;
}

interface Sealed {
  readonly nonce: Uint8Array<ArrayBuffer>;
  readonly bytes: ArrayBuffer;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => {
      resolve(req.result);
    };
    req.onerror = () => {
      reject(req.error ?? new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE));
    };
  });
}

function done(transaction: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => {
      resolve();
    };
    transaction.onerror = transaction.onabort = () => {
      reject(transaction.error ?? new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE));
    };
  });
}

const isCryptoKey = (value: unknown): value is CryptoKey =>
  typeof value === 'object' && value !== null && (value as CryptoKey).type === 'secret';

const isSealed = (value: unknown): value is Sealed =>
  typeof value === 'object' &&
  value !== null &&
  (value as Sealed).nonce instanceof Uint8Array &&
  (value as Sealed).nonce.length === 12 &&
  (value as Sealed).bytes instanceof ArrayBuffer;

/**
 * The encrypted browser store. Fails at once with the unavailable message when
 * the page has no IndexedDB or Web Crypto; the database opens on first use.
 */
export function encryptedDraftWebStore(
  options: EncryptedDraftStoreOptions = {},
): Store & DraftStore {
  const factory = options.indexedDB ?? (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  const webCrypto = options.crypto ?? (globalThis as { crypto?: Crypto }).crypto;
  const subtle = webCrypto?.subtle;
  if (factory === undefined || webCrypto === undefined || subtle === undefined) {
    throw new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE);
  }
  const version = options.version ?? DRAFTS_DATABASE_VERSION;
  const encoder = new TextEncoder();

  let opening: Promise<IDBDatabase> | undefined;
  const open = (): Promise<IDBDatabase> => {
    opening ??= new Promise<IDBDatabase>((resolve, reject) => {
      let req: IDBOpenDBRequest;
      try {
        req = factory.open(DRAFTS_DATABASE, version);
      } catch {
        reject(new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE));
        return;
      }
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(OBJECT_STORE)) {
          req.result.createObjectStore(OBJECT_STORE);
        }
      };
      // An older page still holds the database open at its older version.
      req.onblocked = () => {
        reject(new DraftStorageError(DRAFT_STORAGE_BLOCKED_MESSAGE));
      };
      req.onerror = () => {
        reject(new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE));
      };
      req.onsuccess = () => {
        const db = req.result;
        // A newer page that needs to upgrade must not be held up by this one.
        db.onversionchange = () => {
          db.close();
          opening = undefined;
        };
        resolve(db);
      };
    }).catch((error: unknown) => {
      opening = undefined;
      throw error;
    });
    return opening;
  };

  const read = async (key: string): Promise<unknown> => {
    const db = await open();
    return request(db.transaction(OBJECT_STORE, 'readonly').objectStore(OBJECT_STORE).get(key));
  };

  let keying: Promise<CryptoKey> | undefined;
  const cryptoKey = (): Promise<CryptoKey> => {
    keying ??= (async () => {
      const stored = await read(KEY_ENTRY);
      if (isCryptoKey(stored)) return stored;
      const fresh = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
        'encrypt',
        'decrypt',
      ]);
      // Another page may have stored its key meanwhile; `add` then fails and
      // that page's key is the one both use.
      const db = await open();
      const transaction = db.transaction(OBJECT_STORE, 'readwrite');
      const objects = transaction.objectStore(OBJECT_STORE);
      const existing: unknown = await request(objects.get(KEY_ENTRY));
      if (isCryptoKey(existing)) return existing;
      objects.add(fresh, KEY_ENTRY);
      await done(transaction);
      return fresh;
    })().catch((error: unknown) => {
      keying = undefined;
      throw error;
    });
    return keying;
  };

  const withStore = async (work: (objects: IDBObjectStore) => void): Promise<void> => {
    const db = await open();
    const transaction = db.transaction(OBJECT_STORE, 'readwrite');
    work(transaction.objectStore(OBJECT_STORE));
    await done(transaction);
  };

  const get = async (key: string): Promise<string | null> => {
    const sealed = await read(key);
    if (sealed === undefined) return null;
    if (!isSealed(sealed)) throw new DraftStorageError(DRAFT_UNREADABLE_MESSAGE);
    let plain: ArrayBuffer;
    try {
      plain = await subtle.decrypt(
        { name: 'AES-GCM', iv: sealed.nonce, additionalData: encoder.encode(key) },
        await cryptoKey(),
        sealed.bytes,
      );
    } catch {
      throw new DraftStorageError(DRAFT_UNREADABLE_MESSAGE);
    }
    return new TextDecoder().decode(plain);
  };

  const set = async (key: string, value: string): Promise<void> => {
    if (key === KEY_ENTRY) throw new DraftStorageError(DRAFT_STORAGE_UNAVAILABLE_MESSAGE);
    const nonce = webCrypto.getRandomValues(new Uint8Array(12));
    const bytes = await subtle.encrypt(
      { name: 'AES-GCM', iv: nonce, additionalData: encoder.encode(key) },
      await cryptoKey(),
      encoder.encode(value),
    );
    const sealed: Sealed = { nonce, bytes };
    await withStore((objects) => {
      objects.put(sealed, key);
    });
  };

  const remove = async (key: string): Promise<void> => {
    if (key === KEY_ENTRY) return;
    await withStore((objects) => {
      objects.delete(key);
    });
  };

  const keys = async (): Promise<string[]> => {
    const db = await open();
    const all = await request(
      db.transaction(OBJECT_STORE, 'readonly').objectStore(OBJECT_STORE).getAllKeys(),
    );
    return all.filter((key): key is string => typeof key === 'string' && key !== KEY_ENTRY);
  };

  return { get, set, remove, getRequired: get, setRequired: set, removeRequired: remove, keys };
}

// One key/value store interface for the whole web application, backed by the
// native sealed store in the desktop app and by the page's local storage in a
// browser. The plain operations may fall back silently; the "required" forms
// fail unless the durable storage itself answered.

import { isClientDesktop } from './detection';
import {
  DesktopBridgeError,
  STORAGE_NOT_CLEARED_MESSAGE,
  STORAGE_NOT_SAVED_MESSAGE,
  STORAGE_UNAVAILABLE_MESSAGE,
} from './errors';
import { invokeDesktop, NULL_ANSWER, STRING_OR_NULL_ANSWER } from './invoke';

/**
 * The key/value store every part of the application uses. The operations are
 * plain functions, not methods, so they can be passed around on their own.
 */
export interface Store {
  /** The value, or null when absent; may fall back silently. */
  readonly get: (key: string) => Promise<string | null>;
  /** Stores the value; may fall back silently. */
  readonly set: (key: string, value: string) => Promise<void>;
  /** Deletes the key; may fall back silently. */
  readonly remove: (key: string) => Promise<void>;
  /** Like `get`, but fails when the durable storage cannot be used. */
  readonly getRequired: (key: string) => Promise<string | null>;
  /** Like `set`, but fails unless the durable storage took the value. */
  readonly setRequired: (key: string, value: string) => Promise<void>;
  /** Like `remove`, but fails unless the durable storage dropped the key. */
  readonly removeRequired: (key: string) => Promise<void>;
}

/** The plain operations, with the required forms where a store has them. */
export type PlainStore = Pick<Store, 'get' | 'set' | 'remove'> &
  Partial<Pick<Store, 'getRequired' | 'setRequired' | 'removeRequired'>>;

/** A store whose writes and removals are read back before they count as done. */
export type CheckedStore = Pick<Store, 'get' | 'set' | 'remove'>;

async function desktopGet(key: string): Promise<string | null> {
  return invokeDesktop('client_store_read', { key }, STRING_OR_NULL_ANSWER);
}

async function desktopSet(key: string, value: string): Promise<void> {
  await invokeDesktop('client_store_write', { key, value }, NULL_ANSWER);
}

async function desktopRemove(key: string): Promise<void> {
  await invokeDesktop('client_store_remove', { key }, NULL_ANSWER);
}

/**
 * The native secure store. A native failure always rejects, so the required
 * forms are the same calls as the plain ones.
 */
export const desktopStore: Store = {
  get: desktopGet,
  set: desktopSet,
  remove: desktopRemove,
  getRequired: desktopGet,
  setRequired: desktopSet,
  removeRequired: desktopRemove,
};

/** Answers the durable storage, or throws when it cannot be obtained. */
export type StorageProvider = () => Storage | null | undefined;

/**
 * The page's durable storage mirrored in memory. Obtaining local storage can
 * throw (for example when the browser blocks site data), and its calls can
 * throw when it is full, so the plain operations keep the memory copy as
 * their fallback while the required forms report the failure.
 */
export function webStore(provider: StorageProvider = () => window.localStorage): Store {
  const memory = new Map<string, string>();

  const obtain = (): Storage | null => {
    try {
      return provider() ?? null;
    } catch {
      return null;
    }
  };

  const required = <T>(operation: string, use: (storage: Storage) => T): T => {
    const storage = obtain();
    if (storage === null) {
      throw new DesktopBridgeError('storage-unavailable', STORAGE_UNAVAILABLE_MESSAGE, {
        detail: `${operation}: the durable storage could not be obtained`,
      });
    }
    try {
      return use(storage);
    } catch (cause) {
      throw new DesktopBridgeError('storage-unavailable', STORAGE_UNAVAILABLE_MESSAGE, {
        detail: `${operation}: the durable storage refused the call`,
        cause,
      });
    }
  };

  const remember = (key: string, value: string | null) => {
    if (value === null) memory.delete(key);
    else memory.set(key, value);
  };

  return {
    get(key) {
      const storage = obtain();
      if (storage !== null) {
        try {
          return Promise.resolve(storage.getItem(key));
        } catch {
          // The memory copy answers below.
        }
      }
      return Promise.resolve(memory.get(key) ?? null);
    },
    set(key, value) {
      memory.set(key, value);
      try {
        obtain()?.setItem(key, value);
      } catch {
        // The memory copy holds the value for as long as the page lives.
      }
      return Promise.resolve();
    },
    remove(key) {
      memory.delete(key);
      try {
        obtain()?.removeItem(key);
      } catch {
        // The memory copy no longer holds the key.
      }
      return Promise.resolve();
    },
    getRequired(key) {
      return new Promise((resolve) => {
        const value = required('get', (storage) => storage.getItem(key));
        remember(key, value);
        resolve(value);
      });
    },
    setRequired(key, value) {
      return new Promise((resolve) => {
        required('set', (storage) => {
          storage.setItem(key, value);
        });
        remember(key, value);
        resolve();
      });
    },
    removeRequired(key) {
      return new Promise((resolve) => {
        required('remove', (storage) => {
          storage.removeItem(key);
        });
        remember(key, null);
        resolve();
      });
    },
  };
}

/** A plain in-memory store, for tests and for data that must not outlive the page. */
export function memoryStore(
  initial: Iterable<readonly [string, string]> | Readonly<Record<string, string>> = [],
): Store {
  const entries = Symbol.iterator in initial ? initial : Object.entries(initial);
  const memory = new Map<string, string>(entries);
  const get = (key: string) => Promise.resolve(memory.get(key) ?? null);
  const set = (key: string, value: string) => {
    memory.set(key, value);
    return Promise.resolve();
  };
  const remove = (key: string) => {
    memory.delete(key);
    return Promise.resolve();
  };
  return { get, set, remove, getRequired: get, setRequired: set, removeRequired: remove };
}

/**
 * Wraps a store so that a write or removal counts as done only once reading
 * the key back shows it. Sign-in data goes through this: a session that was
 * not really saved, or a token that was not really cleared, must be reported
 * rather than found missing (or still present) at the next start.
 */
export function checkedStore(store: PlainStore): CheckedStore {
  const read = (key: string) => (store.getRequired ? store.getRequired(key) : store.get(key));
  return {
    get: read,
    async set(key, value) {
      await (store.setRequired ? store.setRequired(key, value) : store.set(key, value));
      if ((await read(key)) !== value) {
        throw new DesktopBridgeError('storage-not-saved', STORAGE_NOT_SAVED_MESSAGE, {
          detail: 'the value read back differs from the value written',
        });
      }
    },
    async remove(key) {
      await (store.removeRequired ? store.removeRequired(key) : store.remove(key));
      if ((await read(key)) !== null) {
        throw new DesktopBridgeError('storage-not-cleared', STORAGE_NOT_CLEARED_MESSAGE, {
          detail: 'the key was still present when read back',
        });
      }
    },
  };
}

/**
 * The application store, chosen once when the script loads: the native secure
 * store in the desktop app, the page's local storage in a browser.
 */
export const appStore: Store = isClientDesktop() ? desktopStore : webStore();

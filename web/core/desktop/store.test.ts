import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../../test/fake-shell';
import {
  checkedStore,
  desktopStore,
  memoryStore,
  webStore,
  type PlainStore,
  type StorageProvider,
} from './store';

const saveFailed = 'Device storage did not save this sign-in. Keep the app open and try again.';
const clearFailed =
  'Device storage did not clear this sign-in. Keep the app open and retry sign-out.';
const unavailable = 'Device storage is unavailable.';

/** A page whose browser refuses site data: obtaining local storage throws. */
const blockedStorage: StorageProvider = () => {
  throw new DOMException('The operation is insecure.', 'SecurityError');
};

/** Local storage that answers reads but is full, so every write throws. */
function fullStorage(): StorageProvider {
  const storage = window.localStorage;
  const full: Storage = {
    get length() {
      return storage.length;
    },
    key: (index) => storage.key(index),
    getItem: (key) => storage.getItem(key),
    removeItem: (key) => {
      storage.removeItem(key);
    },
    clear: () => {
      storage.clear();
    },
    setItem: () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    },
  };
  return () => full;
}

beforeEach(() => {
  window.localStorage.clear();
});

afterEach(removeFakeShell);

describe('checkedStore', () => {
  /** Accepts every write and removal but keeps its first contents. */
  const forgetful = (initial: Record<string, string>): PlainStore => {
    const frozen = memoryStore(initial);
    return { get: frozen.get, set: () => Promise.resolve(), remove: () => Promise.resolve() };
  };

  it('fails a write whose value does not read back', async () => {
    const store = checkedStore(forgetful({ 'kilu.client.session': 'old' }));
    await expect(store.set('kilu.client.session', 'new')).rejects.toThrow(saveFailed);
  });

  it('fails a removal when the key is still there on reading back', async () => {
    const store = checkedStore(forgetful({ 'kilu.client.session': 'old' }));
    await expect(store.remove('kilu.client.session')).rejects.toThrow(clearFailed);
  });

  it('accepts a write and a removal that read back as written', async () => {
    const inner = memoryStore();
    const store = checkedStore(inner);
    await store.set('kilu.client.session', 'token');
    expect(await inner.get('kilu.client.session')).toBe('token');
    await store.remove('kilu.client.session');
    expect(await inner.get('kilu.client.session')).toBeNull();
  });

  it('writes through the required forms, so a silent fallback cannot pass as saved', async () => {
    const store = checkedStore(webStore(blockedStorage));
    await expect(store.set('kilu.client.session', 'token')).rejects.toThrow(unavailable);
    await expect(store.get('kilu.client.session')).rejects.toThrow(unavailable);
  });

  it('reads back through the desktop store and passes its failures on', async () => {
    const stored = new Map<string, string>();
    const shell = installFakeShell({
      client_store_write: ({ key }) => {
        stored.set(String(key), 'something else');
      },
      client_store_read: ({ key }) => stored.get(String(key)) ?? null,
    });
    await expect(checkedStore(desktopStore).set('kilu.client.session', 't')).rejects.toThrow(
      saveFailed,
    );
    expect(shell.commands()).toEqual(['client_store_write', 'client_store_read']);
  });
});

describe('webStore', () => {
  it('keeps working from memory when the browser storage cannot be obtained', async () => {
    const store = webStore(blockedStorage);
    await store.set('kilu.client.outbox', '[1]');
    expect(await store.get('kilu.client.outbox')).toBe('[1]');
    await store.remove('kilu.client.outbox');
    expect(await store.get('kilu.client.outbox')).toBeNull();
  });

  it('keeps a plain write in memory when the browser storage is full', async () => {
    const store = webStore(fullStorage());
    await store.set('kilu.client.outbox', '[1]');
    expect(window.localStorage.getItem('kilu.client.outbox')).toBeNull();
    // The durable storage answers reads, and it does not hold the value.
    expect(await store.get('kilu.client.outbox')).toBeNull();
  });

  it('writes to and reads from local storage when it can be obtained', async () => {
    window.localStorage.setItem('kilu.client.session', 'from-last-time');
    const store = webStore();
    expect(await store.get('kilu.client.session')).toBe('from-last-time');
    await store.setRequired('kilu.client.session', 'new');
    expect(window.localStorage.getItem('kilu.client.session')).toBe('new');
    await store.removeRequired('kilu.client.session');
    expect(window.localStorage.getItem('kilu.client.session')).toBeNull();
  });

  it.each([
    ['cannot be obtained', blockedStorage],
    ['is missing', () => null],
  ])('fails every required form when the storage %s', async (_name, provider) => {
    const store = webStore(provider);
    await expect(store.getRequired('kilu.client.session')).rejects.toMatchObject({
      kind: 'storage-unavailable',
      message: unavailable,
    });
    await expect(store.setRequired('kilu.client.session', 't')).rejects.toThrow(unavailable);
    await expect(store.removeRequired('kilu.client.session')).rejects.toThrow(unavailable);
  });

  it('fails a required write that the full storage did not take, and keeps no copy of it', async () => {
    let provider = fullStorage();
    const store = webStore(() => provider());
    await expect(store.setRequired('kilu.client.outbox', '[1]')).rejects.toThrow(unavailable);
    provider = blockedStorage;
    expect(await store.get('kilu.client.outbox')).toBeNull();
  });

  it('mirrors what the required forms read and wrote, for when the storage goes away', async () => {
    let available = true;
    const store = webStore(() => (available ? window.localStorage : null));
    window.localStorage.setItem('kilu.client.session', 'read');
    await store.getRequired('kilu.client.session');
    await store.setRequired('kilu.client.outbox', 'written');
    window.localStorage.setItem('kilu.client.pending-social', 'present');
    await store.getRequired('kilu.client.pending-social');
    await store.removeRequired('kilu.client.pending-social');
    available = false;
    expect(await store.get('kilu.client.session')).toBe('read');
    expect(await store.get('kilu.client.outbox')).toBe('written');
    expect(await store.get('kilu.client.pending-social')).toBeNull();
  });
});

describe('memoryStore', () => {
  it.each([
    ['a record', { 'kilu.client.a': '1' }],
    ['entries', [['kilu.client.a', '1']] as const],
  ])('starts with the initial entries given as %s', async (_name, initial) => {
    const store = memoryStore(initial);
    expect(await store.getRequired('kilu.client.a')).toBe('1');
    await store.remove('kilu.client.a');
    expect(await store.get('kilu.client.a')).toBeNull();
  });
});

describe('appStore', () => {
  afterEach(() => {
    vi.resetModules();
  });

  it('is the native store when the page loads inside the desktop app', async () => {
    const shell = installFakeShell({ client_store_write: () => null });
    vi.resetModules();
    const { appStore } = await import('./store');
    await appStore.set('kilu.client.session', 'token');
    expect(shell.calls).toEqual([
      { command: 'client_store_write', args: { key: 'kilu.client.session', value: 'token' } },
    ]);
    expect(window.localStorage.getItem('kilu.client.session')).toBeNull();
  });

  it('is local storage when the page loads in a browser, and stays so', async () => {
    vi.resetModules();
    const { appStore } = await import('./store');
    // A desktop flag that appears after load does not move the stored data.
    installFakeShell({});
    await appStore.setRequired('kilu.client.session', 'token');
    expect(window.localStorage.getItem('kilu.client.session')).toBe('token');
  });
});

import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClientApi } from '../api';
import { installFakeShell, removeFakeShell } from '../../test/fake-shell';
import { connection, snapshot } from '../../test/home-fixture';

afterEach(() => {
  removeFakeShell();
  vi.unstubAllGlobals();
  vi.resetModules();
});

const authority = (grantId: string) => ({
  identityId: 'cid_dana',
  tenantId: connection().tenantId,
  grantId,
  capabilityVersion: connection().capabilityVersion,
  recordId: `request:${grantId}`,
});

describe('protected drafts of the application', () => {
  it('does nothing on clear in a browser without IndexedDB, and refuses to open a journal', async () => {
    vi.stubGlobal('indexedDB', undefined);
    const { clearProtectedDrafts, openProtectedDrafts } = await import('./load');
    await expect(clearProtectedDrafts()).resolves.toBeUndefined();
    await expect(openProtectedDrafts()).rejects.toThrow(
      'Protected draft storage is unavailable in this browser.',
    );
  });

  it.each([
    {
      case: 'fails to open',
      open: () => {
        const request = {} as { onerror?: () => void; error: DOMException };
        request.error = new DOMException('The database could not be opened.', 'UnknownError');
        queueMicrotask(() => request.onerror?.());
        return request;
      },
    },
    {
      case: 'refuses the page',
      open: () => {
        throw new DOMException('Access to storage is denied.', 'SecurityError');
      },
    },
  ])('clears nothing and still finishes where IndexedDB $case', async ({ open }) => {
    vi.stubGlobal('indexedDB', { open });
    const { clearProtectedDrafts, openProtectedDrafts } = await import('./load');
    await expect(clearProtectedDrafts()).resolves.toBeUndefined();
    // A screen is still told that its draft cannot be kept.
    const journal = await openProtectedDrafts();
    await expect(journal.save('scope', authority('grant-north'), 'answers')).rejects.toThrow(
      'Protected draft storage is unavailable in this browser.',
    );
  });

  it('prunes against every new home snapshot once the journal is loaded', async () => {
    vi.stubGlobal('indexedDB', new IDBFactory());
    const { openProtectedDrafts } = await import('./load');
    const { pruneDrafts } = await import('../business');
    const journal = await openProtectedDrafts();
    const scope = (grantId: string) => JSON.stringify(['o', authority(grantId), 1]);
    await journal.save(scope('grant-north'), authority('grant-north'), 'kept');
    await journal.save(scope('grant-old'), authority('grant-old'), 'pruned');
    pruneDrafts(snapshot({ connections: [connection({ localDraftsAllowed: true })] }), {
      origin: 'https://api.example',
    } as ClientApi);
    await vi.waitFor(async () => {
      expect(await journal.load(scope('grant-old'))).toBeNull();
    });
    expect(await journal.load(scope('grant-north'))).toBe('kept');
  });

  it('keeps drafts in the native sealed store in the desktop app, checked by the scope', async () => {
    // No IndexedDB at all: the desktop app never needs it.
    vi.stubGlobal('indexedDB', undefined);
    const sealed = new Map<string, string>();
    const shell = installFakeShell({
      client_store_read: ({ key }) => sealed.get(String(key)) ?? null,
      client_store_write: ({ key, value }) => {
        sealed.set(String(key), String(value));
        return null;
      },
      client_store_remove: ({ key }) => {
        sealed.delete(String(key));
        return null;
      },
    });
    const { openProtectedDrafts, clearProtectedDrafts } = await import('./load');
    const journal = await openProtectedDrafts();
    const mine = JSON.stringify(['o', authority('grant-north'), 1]);
    const theirs = JSON.stringify(['o', authority('grant-other'), 1]);
    await journal.save(mine, authority('grant-north'), 'on the Mac');
    const [draftKey] = [...sealed.keys()].filter((key) => key.startsWith('kilu.client.draft.'));
    expect(draftKey).toMatch(/^kilu\.client\.draft\.[0-9a-f]{64}$/);
    expect(sealed.has('kilu.client.protected-drafts.v1')).toBe(true);
    expect(shell.commands()).toContain('client_store_write');

    // A record copied to another key names the scope it was made for.
    const { sha256Hex } = await import('./protected');
    sealed.set(`kilu.client.draft.${await sha256Hex(theirs)}`, sealed.get(draftKey ?? '') ?? '');
    await expect(journal.load(theirs)).rejects.toThrow(
      'Saved draft recovery could not be verified.',
    );

    await clearProtectedDrafts();
    expect(await journal.load(mine)).toBeNull();
    // Only the copy the index never named is left: the native store cannot be listed.
    expect([...sealed.keys()]).toEqual([`kilu.client.draft.${await sha256Hex(theirs)}`]);
  });
});

import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClientApi } from '../api';
import { connection, snapshot } from '../../test/home-fixture';

afterEach(() => {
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
});

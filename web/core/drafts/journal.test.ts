import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { memoryStore, type Store } from '../desktop';
import { connection, HARBOR, NORTH, snapshot } from '../../test/home-fixture';
import {
  draftJournal,
  DRAFT_KEY_PREFIX,
  DRAFT_KEY_UNVERIFIED_MESSAGE,
  DRAFT_LIFETIME_MS,
  DRAFT_TOO_LARGE_MESSAGE,
  DRAFT_UNVERIFIED_MESSAGE,
  DRAFTS_INDEX_KEY,
  MAX_DRAFT_RECORD_CHARS,
  type DraftAuthority,
  type DraftJournalOptions,
} from './journal';
import { sha256Hex } from './protected';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const MINUTE = 60_000;

function authority(overrides: Partial<DraftAuthority> = {}): DraftAuthority {
  return {
    identityId: 'client-1',
    tenantId: NORTH,
    grantId: 'grant-north',
    capabilityVersion: 2,
    recordId: 'request:kitchen',
    ...overrides,
  };
}

const scopeOf = (who: DraftAuthority, source: unknown = 'v1') =>
  JSON.stringify(['https://north.example', who, source]);

/** A store that counts its writes, so a test can see how often each key was rewritten. */
function countingStore(initial: Record<string, string> = {}) {
  const inner = memoryStore(initial);
  const writes: string[] = [];
  const store: Store = {
    ...inner,
    set: (key, value) => {
      writes.push(key);
      return inner.set(key, value);
    },
    setRequired: (key, value) => {
      writes.push(key);
      return inner.setRequired(key, value);
    },
  };
  return { store, writes, inner };
}

function setup(options: Partial<DraftJournalOptions> = {}) {
  const clock = { now: NOW };
  const { store, writes, inner } = countingStore();
  const make = () =>
    draftJournal(store, { digest: sha256Hex, now: () => clock.now, locks: null, ...options });
  const index = async (): Promise<{ key: string; authority: DraftAuthority }[]> =>
    JSON.parse((await inner.get(DRAFTS_INDEX_KEY)) ?? '[]') as {
      key: string;
      authority: DraftAuthority;
    }[];
  return { clock, store: inner, writes, make, journal: make(), index };
}

describe('draft journal', () => {
  it('saves and loads a draft under the digest of its scope', async () => {
    const { journal, store, index } = setup();
    const scope = scopeOf(authority());
    await journal.save(scope, authority(), { answer: 'blue' });
    const key = DRAFT_KEY_PREFIX + (await sha256Hex(scope));
    expect(JSON.parse((await store.get(key)) ?? 'null')).toEqual({
      scope,
      at: NOW,
      value: { answer: 'blue' },
    });
    expect(await index()).toEqual([{ key, authority: authority() }]);
    expect(await journal.load(scope)).toEqual({ answer: 'blue' });
    await journal.remove(scope);
    expect(await journal.load(scope)).toBeNull();
    expect(await index()).toEqual([]);
  });

  it('keeps at most 32 drafts, dropping the oldest, and moves a re-saved one to the back', async () => {
    const { journal, index } = setup();
    const who = (n: number) => authority({ recordId: `request:${String(n)}` });
    for (let n = 1; n <= 32; n += 1) await journal.save(scopeOf(who(n)), who(n), n);
    // Saving the first again makes the second the oldest.
    await journal.save(scopeOf(who(1)), who(1), 'again');
    await journal.save(scopeOf(who(33)), who(33), 33);
    const entries = await index();
    expect(entries).toHaveLength(32);
    expect(entries.map((entry) => entry.authority.recordId).slice(-2)).toEqual([
      'request:1',
      'request:33',
    ]);
    expect(await journal.load(scopeOf(who(2)))).toBeNull();
    expect(await journal.load(scopeOf(who(1)))).toBe('again');
    expect(await journal.load(scopeOf(who(3)))).toBe(3);
  });

  it.each([
    { extra: 0, saved: true },
    { extra: 1, saved: false },
  ])('refuses a record over 131,072 characters (limit + $extra)', async ({ extra, saved }) => {
    const { journal, index } = setup();
    const scope = scopeOf(authority());
    const base = JSON.stringify({ scope, at: NOW, value: '' }).length;
    const value = 'x'.repeat(MAX_DRAFT_RECORD_CHARS - base + extra);
    expect(JSON.stringify({ scope, at: NOW, value }).length).toBe(MAX_DRAFT_RECORD_CHARS + extra);
    const saving = journal.save(scope, authority(), value);
    if (saved) {
      await saving;
      expect(await journal.load(scope)).toBe(value);
    } else {
      await expect(saving).rejects.toThrow(DRAFT_TOO_LARGE_MESSAGE);
      expect(await index()).toEqual([]);
      // A failed step does not stop the queue.
      await journal.save(scope, authority(), 'small');
      expect(await journal.load(scope)).toBe('small');
    }
  });

  it.each([
    { case: '30 days old', savedAgo: DRAFT_LIFETIME_MS, kept: true },
    { case: '30 days and 1 ms old', savedAgo: DRAFT_LIFETIME_MS + 1, kept: false },
    { case: 'dated 4 minutes ahead', savedAgo: -4 * MINUTE, kept: true },
    { case: 'dated 6 minutes ahead', savedAgo: -6 * MINUTE, kept: false },
  ])('loads a draft $case: kept $kept', async ({ savedAgo, kept }) => {
    const { journal, clock, store } = setup();
    const scope = scopeOf(authority());
    clock.now = NOW - savedAgo;
    await journal.save(scope, authority(), 'text');
    clock.now = NOW;
    expect(await journal.load(scope)).toBe(kept ? 'text' : null);
    const key = DRAFT_KEY_PREFIX + (await sha256Hex(scope));
    expect(await store.get(key)).toEqual(kept ? expect.any(String) : null);
  });

  it('replaces the draft of the same thing made from another source or grant', async () => {
    const { journal, index } = setup();
    const other = authority({ recordId: 'request:other' });
    await journal.save(scopeOf(other), other, 'other');
    await journal.save(scopeOf(authority(), 'v1'), authority(), 'old form');
    const newer = authority({ grantId: 'grant-new' });
    await journal.save(scopeOf(newer, 'v2'), newer, 'new form');
    expect(await journal.load(scopeOf(authority(), 'v1'))).toBeNull();
    expect(await journal.load(scopeOf(newer, 'v2'))).toBe('new form');
    expect((await index()).map((entry) => entry.authority)).toEqual([other, newer]);
  });

  it('prunes drafts the home no longer allows and keeps those of other identities', async () => {
    const { journal, index } = setup();
    const kept = authority({ recordId: 'request:kept' });
    const raised = authority({ tenantId: HARBOR, grantId: 'grant-harbor', recordId: 'ask:1' });
    const disallowed = authority({ tenantId: HARBOR, grantId: 'grant-harbor', recordId: 'ask:2' });
    const gone = authority({ tenantId: 'no-longer-connected', recordId: 'ask:3' });
    const stranger = authority({ identityId: 'client-2', recordId: 'ask:4' });
    for (const who of [kept, raised, disallowed, gone, stranger]) {
      await journal.save(scopeOf(who), who, who.recordId);
    }
    const home = snapshot({
      identity: { realm: 'client', id: 'client-1', name: 'Dana', email: '', phone: '' },
      connections: [
        connection({ localDraftsAllowed: true }),
        // The business raised the grant's capability version.
        connection({
          tenantId: HARBOR,
          grantId: 'grant-harbor',
          capabilityVersion: 3,
          localDraftsAllowed: true,
        }),
      ],
    });
    await journal.prune(home);
    expect((await index()).map((entry) => entry.authority.recordId)).toEqual([
      'request:kept',
      'ask:4',
    ]);
    expect(await journal.load(scopeOf(raised))).toBeNull();
    expect(await journal.load(scopeOf(stranger))).toBe('ask:4');

    // The business stops allowing local drafts.
    await journal.prune(
      snapshot({ ...home, connections: [connection({ localDraftsAllowed: false })] }),
    );
    expect((await index()).map((entry) => entry.authority.recordId)).toEqual(['ask:4']);
    expect(await journal.load(scopeOf(kept))).toBeNull();
  });

  it('writes nothing for a journal made before the latest clear', async () => {
    const { journal: before, make, store, index } = setup();
    const scope = scopeOf(authority());
    await before.save(scope, authority(), 'kept until sign-out');
    await make().clear();
    await before.save(scope, authority(), 'after sign-out');
    expect(await index()).toEqual([]);
    expect(await store.get(DRAFT_KEY_PREFIX + (await sha256Hex(scope)))).toBeNull();
    const after = make();
    await after.save(scope, authority(), 'new session');
    expect(await before.load(scope)).toBeNull();
    expect(await after.load(scope)).toBe('new session');
  });

  it('drops a save that was still queued when the store was cleared', async () => {
    const { journal, make, index } = setup();
    const scope = scopeOf(authority());
    const saving = journal.save(scope, authority(), 'typed while signing out');
    const clearing = make().clear();
    await Promise.all([saving, clearing]);
    expect(await index()).toEqual([]);
    expect(await journal.load(scope)).toBeNull();
  });

  it('coalesces quick saves of one draft to the newest value, in queue order', async () => {
    // A digest that answers at once, so every save below is queued before the first one runs.
    const digest = (text: string) =>
      Promise.resolve(createHash('sha256').update(text, 'utf8').digest('hex'));
    const { journal, writes } = setup({ digest });
    const scope = scopeOf(authority());
    const other = authority({ recordId: 'request:other' });
    const saves = ['a', 'ab', 'abc', 'abcd'].map((text) => journal.save(scope, authority(), text));
    saves.push(journal.save(scopeOf(other), other, 'other'));
    saves.push(journal.save(scope, authority(), 'abcde'));
    await Promise.all(saves);
    expect(await journal.load(scope)).toBe('abcde');
    expect(await journal.load(scopeOf(other))).toBe('other');
    const key = DRAFT_KEY_PREFIX + (await sha256Hex(scope));
    // The four saves in a row collapse into one write; the one after the other draft stays apart.
    expect(writes.filter((written) => written === key)).toHaveLength(2);
  });

  it('fails the scope check for a record copied to another key', async () => {
    const { journal, store } = setup();
    const mine = scopeOf(authority());
    const theirs = scopeOf(authority({ recordId: 'request:theirs' }));
    await journal.save(mine, authority(), 'secret');
    const text = await store.get(DRAFT_KEY_PREFIX + (await sha256Hex(mine)));
    await store.set(DRAFT_KEY_PREFIX + (await sha256Hex(theirs)), text ?? '');
    await expect(journal.load(theirs)).rejects.toThrow(DRAFT_UNVERIFIED_MESSAGE);
  });

  it.each([
    { case: 'upper-case digits', digest: () => Promise.resolve('A'.repeat(64)) },
    { case: 'a short digest', digest: () => Promise.resolve('a'.repeat(63)) },
    { case: 'a failing digest', digest: () => Promise.reject(new Error('no digest')) },
  ])('refuses a key from $case', async ({ digest }) => {
    const { journal } = setup({ digest });
    await expect(journal.load('scope')).rejects.toThrow(DRAFT_KEY_UNVERIFIED_MESSAGE);
    await expect(journal.save('scope', authority(), 1)).rejects.toThrow(
      DRAFT_KEY_UNVERIFIED_MESSAGE,
    );
  });

  /** A store that lists its keys, as the browser's encrypted store does. */
  function listingStore(): Store & { keys: () => Promise<string[]> } {
    const memory = new Map<string, string>();
    const get = (key: string) => Promise.resolve(memory.get(key) ?? null);
    const set = (key: string, value: string) => {
      memory.set(key, value);
      return Promise.resolve();
    };
    const remove = (key: string) => {
      memory.delete(key);
      return Promise.resolve();
    };
    const keys = () => Promise.resolve([...memory.keys()]);
    return { get, set, remove, getRequired: get, setRequired: set, removeRequired: remove, keys };
  }

  interface Entry {
    key: string;
    authority: DraftAuthority;
  }
  it.each([
    { case: 'cut short', damage: (text: string) => text.slice(0, -3) },
    {
      case: 'not an array',
      damage: (text: string) => JSON.stringify({ entries: JSON.parse(text) as unknown }),
    },
    {
      case: '33 entries',
      damage: (text: string) =>
        JSON.stringify([
          ...(JSON.parse(text) as Entry[]),
          ...Array.from({ length: 31 }, (_, n) => ({
            key: DRAFT_KEY_PREFIX + n.toString(16).padStart(64, 'a'),
            authority: authority(),
          })),
        ]),
    },
    {
      case: 'a bad capability version',
      damage: (text: string) =>
        JSON.stringify(
          (JSON.parse(text) as Entry[]).map((entry) => ({
            ...entry,
            authority: { ...entry.authority, capabilityVersion: 1.5 },
          })),
        ),
    },
    { case: 'unreadable, in a store that lists its keys', damage: () => 'x', listing: true },
  ])(
    'rebuilds an index that is $case from the drafts that can still be read',
    async ({ damage, listing }) => {
      const store = listingStore();
      // The desktop's sealed store cannot list its keys: there the index is all there is.
      const underlying: Store =
        listing === true
          ? store
          : {
              get: store.get,
              set: store.set,
              remove: store.remove,
              getRequired: store.getRequired,
              setRequired: store.setRequired,
              removeRequired: store.removeRequired,
            };
      const clock = { now: NOW };
      const make = () =>
        draftJournal(underlying, {
          digest: sha256Hex,
          now: () => clock.now,
          locks: null,
        });
      const journal = make();
      const older = authority({ recordId: 'request:older' });
      const newer = authority({ tenantId: HARBOR, grantId: 'grant-harbor', recordId: 'ask:1' });
      clock.now = NOW - 2 * MINUTE;
      await journal.save(scopeOf(older), older, 'older');
      clock.now = NOW - MINUTE;
      await journal.save(scopeOf(newer), newer, 'newer');
      // A draft that can no longer be read, named by the index.
      const broken = authority({ recordId: 'request:broken' });
      await journal.save(scopeOf(broken), broken, 'broken');
      const brokenKey = DRAFT_KEY_PREFIX + (await sha256Hex(scopeOf(broken)));
      await store.set(brokenKey, '{"scope":');
      clock.now = NOW;
      await store.set(DRAFTS_INDEX_KEY, damage((await store.get(DRAFTS_INDEX_KEY)) ?? ''));

      // Saving works again, and the drafts that could be read are still there.
      const latest = authority({ recordId: 'request:latest' });
      await journal.save(scopeOf(latest), latest, 'latest');
      expect(await journal.load(scopeOf(older))).toBe('older');
      expect(await journal.load(scopeOf(newer))).toBe('newer');
      expect(
        (JSON.parse((await store.get(DRAFTS_INDEX_KEY)) ?? '[]') as Entry[]).map(
          (entry) => entry.authority,
        ),
      ).toEqual([older, newer, latest]);
      expect(await store.get(brokenKey)).toBeNull();

      // And sign-out finds every one of them.
      await make().clear();
      expect((await store.keys()).filter((key) => key !== DRAFTS_INDEX_KEY)).toEqual([]);
      expect(await store.get(DRAFTS_INDEX_KEY)).toBeNull();
    },
  );
});

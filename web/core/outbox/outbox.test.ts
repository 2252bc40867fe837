import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ClientApi, ClientCommand, CommandAnswer } from '../api/types';
import { memoryStore, type Store } from '../desktop';
import { sessionTag } from '../session/tokens';
import { classifySend, UPDATE_TO_SEND } from './classify';
import {
  ACCOUNT_FULL_PROBLEM,
  DEVICE_FULL_PROBLEM,
  KEY_CONFLICT_FAILURE,
  OUTBOX_KEY,
  Outbox,
  UNREADABLE_KEY,
  type OutboxItem,
  type OutboxSender,
} from './outbox';
import { sendClientQueuedCommand, VERSION_CONFLICT_MESSAGE } from './sender';

const TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
const TOKEN = 'kilu_client_' + 'a'.repeat(43);
const partitionOf = (person: string) =>
  JSON.stringify(['standard', 'https://api.kilu.test', person]);
const DANA = partitionOf('dana');

const message = (body: string, conversationId = 'c-1'): ClientCommand => ({
  type: 'client.message.send',
  tenantId: TENANT,
  conversationId,
  body,
});

const ok = (): CommandAnswer => ({ ok: true, message: 'Sent.' });
const withStatus = (status: number, code: string): CommandAnswer => ({
  ok: false,
  code,
  message: 'No.',
  status,
});

function storedItem(partition: string, id: string, extra: Partial<OutboxItem> = {}): OutboxItem {
  return {
    id,
    key: `msg-${id}`,
    partition,
    tenantId: TENANT,
    subject: `thread:${TENANT}:c-1`,
    label: 'Message',
    command: message(id),
    createdAt: '2030-01-01T00:00:00.000Z',
    attempts: 0,
    status: 'waiting',
    failure: '',
    ...extra,
  };
}

function bind(outbox: Outbox, sender: OutboxSender | null, partition = DANA): void {
  outbox.setSession(TOKEN, sender, () => partition, [partition]);
}

function entry(key: string, command: ClientCommand = message(key), subject = 'thread:x:c-1') {
  return { key, expectedToken: TOKEN, tenantId: TENANT, subject, command };
}

describe('outbox admission limits', () => {
  it.each([
    {
      rule: 'the 51st waiting action of one account is refused',
      stored: Array.from({ length: 50 }, (_, index) => storedItem(DANA, `d${String(index)}`)),
      partition: DANA,
      problem: ACCOUNT_FULL_PROBLEM,
    },
    {
      rule: 'an action of a fifth account on the device is refused',
      stored: ['a', 'b', 'c', 'd'].map((person) => storedItem(partitionOf(person), person)),
      partition: partitionOf('e'),
      problem: DEVICE_FULL_PROBLEM,
    },
  ])('$rule', async ({ stored, partition, problem }) => {
    const store = memoryStore({ [OUTBOX_KEY]: JSON.stringify(stored) });
    const outbox = new Outbox({ store });
    await outbox.load();
    bind(outbox, null, partition);

    expect(outbox.enqueue(entry('k-new'))).toBeUndefined();
    expect(outbox.admissionProblem).toBe(problem);
    expect(JSON.parse((await store.get(OUTBOX_KEY)) ?? '')).toHaveLength(stored.length);
  });

  it('answers the held item for the same key and action, and refuses the key with another action', () => {
    const outbox = new Outbox({ store: memoryStore() });
    bind(outbox, null);
    const first = outbox.enqueue(entry('k-1'));
    expect(first?.status).toBe('waiting');
    expect(outbox.enqueue(entry('k-1'))).toBe(first);
    expect(outbox.enqueue(entry('k-1', message('changed')))).toBeUndefined();
    expect(outbox.admissionProblem).toBe('');
    expect(outbox.enqueue({ ...entry('k-2'), expectedToken: 'another' })).toBeUndefined();
    expect(outbox.snapshot().items).toHaveLength(1);
  });
});

describe('outbox draining', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('fails an item after five counted failures and holds later items of its subject until retried', async () => {
    const store = memoryStore();
    const outbox = new Outbox({ store });
    const sent: string[] = [];
    let serverDown = true;
    const sender: OutboxSender = (command, key) => {
      sent.push(key);
      if (serverDown && command.conversationId === 'c-1')
        return Promise.resolve(withStatus(500, 'INTERNAL'));
      return Promise.resolve(ok());
    };
    bind(outbox, null);
    outbox.enqueue(entry('k-1', message('one'), 'thread:c-1'));
    outbox.enqueue(entry('k-2', message('two'), 'thread:c-1'));
    outbox.enqueue(entry('k-3', message('three', 'c-2'), 'thread:c-2'));
    bind(outbox, sender);

    await vi.advanceTimersByTimeAsync(60_000);
    const [first, second] = outbox.snapshot().items;
    expect(first).toMatchObject({
      key: 'k-1',
      status: 'failed',
      attempts: 5,
      failure: 'Kilu failed 5 times on this.',
    });
    expect(second).toMatchObject({ key: 'k-2', status: 'waiting' });
    expect(sent.filter((key) => key === 'k-1')).toHaveLength(5);
    expect(sent).not.toContain('k-2');
    expect(sent).toContain('k-3');
    expect(outbox.snapshot().state).toBe('idle');

    serverDown = false;
    outbox.retry(first?.id ?? '');
    await vi.advanceTimersByTimeAsync(0);
    expect(outbox.snapshot().items).toEqual([]);
    expect(sent.slice(-2)).toEqual(['k-1', 'k-2']);
    expect(JSON.parse((await store.get(OUTBOX_KEY)) ?? '')).toEqual([]);
  });

  it('backs off while waiting, without counting a busy service', async () => {
    const outbox = new Outbox({ store: memoryStore() });
    const times: number[] = [];
    const start = Date.now();
    bind(outbox, null);
    outbox.enqueue(entry('k-1'));
    bind(outbox, () => {
      times.push(Date.now() - start);
      return Promise.resolve(withStatus(429, 'RATE_LIMITED'));
    });
    await vi.advanceTimersByTimeAsync(8_000);
    expect(times).toEqual([0, 1_000, 3_000, 7_000]);
    expect(outbox.snapshot().items[0]?.attempts).toBe(0);
    expect(outbox.snapshot()).toMatchObject({ state: 'waiting', reason: 'Kilu is busy.' });
  });

  it('sends a waiting item at once on "Try now" and starts the back-off afresh', async () => {
    const outbox = new Outbox({ store: memoryStore() });
    const times: number[] = [];
    const start = Date.now();
    bind(outbox, null);
    const item = outbox.enqueue(entry('k-1'));
    bind(outbox, () => {
      times.push(Date.now() - start);
      return Promise.resolve(withStatus(0, 'HTTP_0'));
    });
    await vi.advanceTimersByTimeAsync(8_000);
    expect(times).toEqual([0, 1_000, 3_000, 7_000]);

    outbox.retry(item?.id ?? '');
    await vi.advanceTimersByTimeAsync(0);
    expect(times.at(-1)).toBe(8_000);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(times.slice(4)).toEqual([8_000, 9_000]);
    expect(outbox.snapshot().items[0]).toMatchObject({ status: 'waiting', attempts: 0 });
  });

  it('stops on 426 and sends nothing more until the session binding changes', async () => {
    const outbox = new Outbox({ store: memoryStore() });
    const sender = vi.fn<OutboxSender>(() => Promise.resolve(withStatus(426, 'UPGRADE_REQUIRED')));
    bind(outbox, null);
    outbox.enqueue(entry('k-1'));
    outbox.enqueue(entry('k-2', message('two', 'c-2'), 'thread:c-2'));
    bind(outbox, sender);
    await vi.advanceTimersByTimeAsync(600_000);
    await outbox.drain();
    expect(sender).toHaveBeenCalledTimes(1);
    expect(outbox.snapshot()).toMatchObject({ state: 'waiting', reason: UPDATE_TO_SEND });
    expect(outbox.snapshot().items.map((item) => item.status)).toEqual(['waiting', 'waiting']);

    const updated = vi.fn<OutboxSender>(() => Promise.resolve(ok()));
    bind(outbox, updated);
    await vi.advanceTimersByTimeAsync(0);
    expect(updated).toHaveBeenCalledTimes(2);
    expect(outbox.snapshot()).toMatchObject({ state: 'idle', items: [] });
  });
});

describe('outbox storage', () => {
  it('keeps the valid items of a list with a malformed entry and copies the text aside without tokens', async () => {
    const older: Record<string, unknown> = { ...storedItem('', 'old'), token: TOKEN };
    delete older.partition;
    const text = JSON.stringify([storedItem(DANA, 'good'), { id: 'broken' }, older]);
    const store = memoryStore({ [OUTBOX_KEY]: text });
    const outbox = new Outbox({ store });
    await outbox.load();
    bind(outbox, null);

    const copy = (await store.get(UNREADABLE_KEY)) ?? '';
    expect(copy).toBe(text.replace(TOKEN, sessionTag(TOKEN)));
    expect(copy).not.toContain(TOKEN);
    // The older item made under the current token is adopted into the current partition.
    expect(outbox.snapshot().items.map((item) => item.id)).toEqual(['good', 'old']);
    await vi.waitFor(async () => {
      const saved = (await store.get(OUTBOX_KEY)) ?? '';
      expect(saved).not.toContain(TOKEN);
      expect((JSON.parse(saved) as OutboxItem[]).map((item) => item.id)).toEqual(['good', 'old']);
    });
    expect(outbox.snapshot().storage).toBe('ok');
  });

  it('leaves an unreadable store as it was and keeps new work in memory', async () => {
    const failing: Store = {
      ...memoryStore(),
      getRequired: () => Promise.reject(new Error('storage refused')),
    };
    const outbox = new Outbox({ store: failing });
    await expect(outbox.load()).rejects.toThrow('storage refused');
    expect(outbox.snapshot().storage).toBe('unreadable');
    bind(outbox, null);
    expect(outbox.enqueue(entry('k-1'))).toBeDefined();
    expect(await outbox.confirmEnqueued(entry('k-1'))).toBe(false);
  });

  it('merges items made before the load: the same action is dropped, a different one is failed', async () => {
    const stored = [
      storedItem(DANA, 'out-1-1', { key: 'k-1', command: message('k-1') }),
      storedItem(DANA, 'out-1-2', { key: 'k-2', command: message('k-2') }),
    ];
    const store = memoryStore({ [OUTBOX_KEY]: JSON.stringify(stored) });
    const outbox = new Outbox({ store, now: () => 1 });
    bind(outbox, null);
    const subject = stored[0]?.subject ?? '';
    outbox.enqueue(entry('k-1', message('k-1'), subject));
    outbox.enqueue(entry('k-2', message('something else'), subject));
    await outbox.load();
    const items = outbox.snapshot().items;
    expect(items.map((item) => [item.id, item.key, item.status, item.failure])).toEqual([
      ['out-1-1', 'k-1', 'waiting', ''],
      ['out-1-2', 'k-2', 'waiting', ''],
      ['out-1-2-recovered', 'k-2', 'failed', KEY_CONFLICT_FAILURE],
    ]);
  });
});

/**
 * A lock manager that grants an exclusive lock to one holder at a time and
 * queues the others, as the browser's Web Locks do for two tabs.
 */
function queuedLocks(): Pick<LockManager, 'request'> {
  const tails = new Map<string, Promise<unknown>>();
  const request = (name: string, _options: LockOptions, callback: LockGrantedCallback<unknown>) => {
    const previous = tails.get(name) ?? Promise.resolve();
    const held = previous.then(() => callback({ name, mode: 'exclusive' }));
    tails.set(
      name,
      held.catch(() => undefined),
    );
    return held;
  };
  return { request } as unknown as Pick<LockManager, 'request'>;
}

describe('two pages over one outbox store', () => {
  const keysIn = async (store: Store) =>
    (JSON.parse((await store.get(OUTBOX_KEY)) ?? '[]') as OutboxItem[]).map((item) => item.key);

  async function twoPages(locks: Pick<LockManager, 'request'> | null) {
    const store = memoryStore();
    const pages = [new Outbox({ store, locks }), new Outbox({ store, locks })] as const;
    for (const page of pages) {
      await page.load();
      bind(page, null);
    }
    return { store, pages };
  }

  it('does not send an item that the other page removed, nor bring it back', async () => {
    const {
      store,
      pages: [left, right],
    } = await twoPages(queuedLocks());
    left.enqueue(entry('k-1'));
    left.enqueue(entry('k-2', message('two', 'c-2'), 'thread:c-2'));
    expect(await left.confirmEnqueued(entry('k-2', message('two', 'c-2'), 'thread:c-2'))).toBe(
      true,
    );
    // The right page learns of both when it next saves, and the person removes the first there.
    right.enqueue(entry('k-3', message('three', 'c-3'), 'thread:c-3'));
    await right.retryStorage();
    right.remove(right.snapshot().items.find((item) => item.key === 'k-1')?.id ?? '');
    await right.retryStorage();
    expect(await keysIn(store)).toEqual(['k-2', 'k-3']);

    const sent: string[] = [];
    bind(left, (_command, key) => {
      sent.push(key);
      return Promise.resolve(ok());
    });
    await left.drain();
    expect(sent).toEqual(['k-2', 'k-3']);
    expect(await keysIn(store)).toEqual([]);
  });

  it('keeps an item queued in each page when both save at once', async () => {
    const {
      store,
      pages: [left, right],
    } = await twoPages(queuedLocks());
    left.enqueue(entry('k-left'));
    right.enqueue(entry('k-right'));

    expect(await left.confirmEnqueued(entry('k-left'))).toBe(true);
    expect(await right.confirmEnqueued(entry('k-right'))).toBe(true);
    expect((await keysIn(store)).sort()).toEqual(['k-left', 'k-right']);
  });

  // Without Web Locks each save still reads and merges what the other page
  // wrote, so saves that do not overlap keep each other's work.
  it.each([
    ['with Web Locks', queuedLocks()],
    ['without Web Locks', null],
  ] as const)(
    "keeps the other page's items and removals on the next save (%s)",
    async (_name, locks) => {
      const {
        store,
        pages: [left, right],
      } = await twoPages(locks);
      left.enqueue(entry('k-1'));
      expect(await left.confirmEnqueued(entry('k-1'))).toBe(true);
      right.enqueue(entry('k-2'));
      expect(await right.confirmEnqueued(entry('k-2'))).toBe(true);
      expect(await keysIn(store)).toEqual(['k-1', 'k-2']);

      // The right page learned of k-1 when it saved, and removes it.
      const first = right.snapshot().items.find((item) => item.key === 'k-1');
      expect(first).toBeDefined();
      right.remove(first?.id ?? '');
      await right.retryStorage();
      expect(await keysIn(store)).toEqual(['k-2']);

      // The left page still holds k-1 in memory; its next save must not bring it back.
      left.enqueue(entry('k-3'));
      expect(await left.confirmEnqueued(entry('k-3'))).toBe(true);
      expect(await keysIn(store)).toEqual(['k-2', 'k-3']);
      expect(left.snapshot().items.map((item) => item.key)).toEqual(['k-2', 'k-3']);
      expect(await right.confirmEnqueued(entry('k-2'))).toBe(true);
    },
  );
});

describe('record acknowledgements in the outbox', () => {
  const record = {
    recordId: 'r-1',
    recordVersion: 2,
    documentId: 'd-1',
    documentVersion: 3,
    contentHash: 'a'.repeat(64),
  };
  const acknowledge: ClientCommand = {
    type: 'client.record.acknowledge',
    tenantId: TENANT,
    recordId: 'r-1',
    expectedVersion: 2,
    documentId: 'd-1',
    expectedDocumentVersion: 3,
    contentHash: 'a'.repeat(64),
  };

  it.each([
    {
      rule: 'a changed record fails with the version conflict, unsent',
      current: { ...record, recordVersion: 3 },
      sends: 0,
    },
    { rule: 'an unchanged record is sent', current: record, sends: 1 },
  ])('$rule', async ({ current, sends }) => {
    const command = vi.fn<ClientApi['command']>(() => Promise.resolve(ok()));
    const api = {
      home: () =>
        Promise.resolve({
          connections: [{ tenantId: TENANT, scopes: ['records'], blocks: ['shared_records'] }],
        }),
      page: () => Promise.resolve({ items: [current], nextCursor: null, revision: 1 }),
      command,
    } as unknown as ClientApi;
    const outbox = new Outbox({ store: memoryStore() });
    bind(outbox, null);
    outbox.enqueue(entry('ack-1', acknowledge, `record:${TENANT}:r-1`));
    bind(outbox, (cmd, key) => sendClientQueuedCommand(api, cmd, key));
    await outbox.drain();

    expect(command).toHaveBeenCalledTimes(sends);
    const items = outbox.snapshot().items;
    if (sends === 0) {
      expect(items[0]).toMatchObject({ status: 'failed', failure: VERSION_CONFLICT_MESSAGE });
    } else {
      expect(items).toEqual([]);
    }
  });
});

describe('classifySend', () => {
  it.each([
    [{ answer: ok() }, 'sent'],
    [{ answer: withStatus(409, 'VERSION_CONFLICT') }, 'refused'],
    [{ answer: withStatus(409, 'HTTP_409') }, 'retry counted'],
    [{ answer: { ok: false, code: 'X', message: 'm' } as CommandAnswer }, 'refused'],
    [{ answer: withStatus(200, 'REPLY_UNREADABLE') }, 'retry'],
    [{ answer: withStatus(401, 'SESSION_REQUIRED') }, 'denied'],
    [{ answer: withStatus(410, 'GONE') }, 'hold'],
    [{ answer: withStatus(503, 'UNAVAILABLE') }, 'retry counted'],
    [{ error: new TypeError('offline') }, 'retry'],
  ] as const)('%j is %s', (outcome, expected) => {
    const verdict = classifySend(outcome);
    const name = verdict.kind === 'retry' && verdict.counts ? 'retry counted' : verdict.kind;
    expect(name).toBe(expected);
  });
});

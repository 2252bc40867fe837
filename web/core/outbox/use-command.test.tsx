import { act, renderHook } from '@testing-library/react';
import { useLayoutEffect, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { rezurodStandardPartition } from '../api/cells';
import { fakeService, json, type FakeHandler } from '../../test/fake-service';
import { createHttpApi } from '../api/http-api';
import type { ClientCommand } from '../api/types';
import { memoryStore } from '../desktop';
import { SessionContext, type SessionValue } from '../session/context';
import { OUTBOX_KEY, Outbox, type OutboxItem } from './outbox';
import {
  CommandEnvironmentContext,
  NOT_CONFIRMED_RETRY,
  QUEUED_CODE,
  QUEUED_MESSAGE,
  useCommand,
  type CommandOptions,
} from './use-command';

const BASE = 'https://api.kilu.test/v1';
const TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
const TOKEN = 'kilu_client_' + 'b'.repeat(43);
const IDENTITY = 'cli_dana';
const COMMANDS = `POST ${BASE}/client/commands`;

/** A lock manager that grants each name once, as the browser does for held exclusive locks. */
function fakeLocks(): LockManager {
  const held = new Set<string>();
  return {
    request: (name: string, _options: LockOptions, callback: LockGrantedCallback<unknown>) => {
      const granted = !held.has(name);
      if (granted) held.add(name);
      return Promise.resolve(callback(granted ? { name, mode: 'exclusive' } : null));
    },
    query: () => Promise.resolve({ held: [], pending: [] }),
  } as unknown as LockManager;
}

const locks = fakeLocks();

function setUp(handler: FakeHandler, options: CommandOptions = {}, timeoutMs = 50) {
  const service = fakeService({ [COMMANDS]: handler });
  const api = createHttpApi({ baseUrl: BASE, token: TOKEN, fetch: service.fetch, timeoutMs });
  const partition = rezurodStandardPartition(IDENTITY, api.origin);
  const store = memoryStore();
  const outbox = new Outbox({ store });
  outbox.setSession(TOKEN, null, () => partition, [partition]);
  const session: SessionValue = {
    ready: true,
    session: { token: TOKEN, mode: 'live' },
    api,
    identityId: IDENTITY,
    notice: '',
    pushNotice: '',
    signIn: () => Promise.resolve(),
    signInCell: () => Promise.resolve(),
    retireUnadopted: () => Promise.resolve(),
    signOut: () => Promise.resolve(),
    sessionEnded: false,
    reportSessionEnded: vi.fn(),
  };
  const environment = {
    outbox,
    store,
    cacheGeneration: () => 0,
    windowSeams: { locks, sessionStorage: window.sessionStorage },
  };
  const wrapper = ({ children }: { children: ReactNode }) => (
    <SessionContext.Provider value={session}>
      <CommandEnvironmentContext.Provider value={environment}>
        {children}
      </CommandEnvironmentContext.Provider>
    </SessionContext.Provider>
  );
  const hook = renderHook(() => useCommand('msg', options), { wrapper });
  const keys = () => service.requests.map((request) => request.headers.get('Idempotency-Key'));
  return { hook, outbox, store, keys, wrapper };
}

const send = (body: string): ClientCommand => ({
  type: 'client.message.send',
  tenantId: TENANT,
  conversationId: 'c-1',
  body,
});

const neverAnswers: FakeHandler = (request) =>
  new Promise((_resolve, reject) => {
    request.init.signal?.addEventListener('abort', () => {
      reject(request.init.signal?.reason as Error);
    });
  });

describe('useCommand', () => {
  it('sends the same message twice after a time-out with the same idempotency key', async () => {
    let calls = 0;
    const { hook, keys } = setUp((request) => {
      calls += 1;
      return calls === 1 ? neverAnswers(request) : json(200, { ok: true, message: 'Sent.' });
    });

    const first = await act(() => hook.result.current.run(send('Hello')));
    expect(first).toEqual({ ok: false, code: 'UNAVAILABLE', message: NOT_CONFIRMED_RETRY });
    const second = await act(() => hook.result.current.run(send('Hello')));
    expect(second.ok).toBe(true);
    const [firstKey, secondKey] = keys();
    expect(firstKey).toMatch(/^msg-[0-9a-f]{32}$/);
    expect(secondKey).toBe(firstKey);

    // Once settled, the key is gone: the next message is a new action with a new key.
    await act(() => hook.result.current.run(send('Hello')));
    expect(keys()[2]).not.toBe(firstKey);
    expect(hook.result.current.result?.ok).toBe(true);
    expect(hook.result.current.busy).toBe(false);
  });

  it('a run started as soon as a new scope is drawn is sent under that scope, not refused as an access change', async () => {
    // Layout effects run in the commit, before the browser hands on any input and before React's
    // passive effects: a click on a freshly drawn screen can come in that gap too.
    const { wrapper, keys } = setUp(() => json(200, { ok: true, message: 'Sent.' }));
    let started: Promise<unknown> | undefined;
    const hook = renderHook(
      ({ context }: { context: string }) => {
        const command = useCommand('msg', { intentContext: context });
        useLayoutEffect(() => {
          if (context === 'second' && started === undefined) started = command.run(send('Hello'));
        });
        return command;
      },
      { wrapper, initialProps: { context: 'first' } },
    );
    hook.rerender({ context: 'second' });
    expect(await act(() => started)).toEqual({ ok: true, message: 'Sent.' });
    expect(keys()).toHaveLength(1);
  });

  it('joins a second run of the same action while the first is in flight: one post, one success', async () => {
    const { hook, keys } = setUp(() => json(200, { ok: true, message: 'Sent.' }));
    const prepared = vi.fn();
    const settled = vi.fn();
    const hooks = { onIntentPrepared: prepared, onReceiptSettled: settled };
    const [first, second] = await act(() =>
      Promise.all([
        hook.result.current.run(send('Hello'), hooks),
        hook.result.current.run(send('Hello'), hooks),
      ]),
    );
    expect(first).toEqual({ ok: true, message: 'Sent.' });
    expect(second).toEqual(first);
    expect(keys()).toHaveLength(1);
    expect(settled.mock.calls).toEqual([[true], [true]]);
    expect(prepared).toHaveBeenCalledTimes(2);

    // Once settled the action is done: sending it again is a new action with a new key.
    const third = await act(() => hook.result.current.run(send('Hello')));
    expect(third.ok).toBe(true);
    expect(keys()).toHaveLength(2);
    expect(keys()[1]).not.toBe(keys()[0]);
    expect(hook.result.current.busy).toBe(false);
  });

  it('queues a message the service answered 429 under the same key', async () => {
    const { hook, keys, store, outbox } = setUp(
      () => json(429, { ok: false, code: 'RATE_LIMITED', message: 'Slow down.' }),
      { queue: { subject: `thread:${TENANT}:c-1` } },
    );
    const prepared = vi.fn();
    const settled = vi.fn();
    const answer = await act(() =>
      hook.result.current.run(send('Later'), {
        onIntentPrepared: prepared,
        onReceiptSettled: settled,
      }),
    );
    expect(answer).toEqual({ ok: false, code: QUEUED_CODE, message: QUEUED_MESSAGE });
    expect(prepared).toHaveBeenCalledTimes(1);
    expect(settled).toHaveBeenCalledWith(false);
    const stored = JSON.parse((await store.get(OUTBOX_KEY)) ?? '') as OutboxItem[];
    expect(stored.map((item) => [item.key, item.label, item.status])).toEqual([
      [keys()[0], 'Message', 'waiting'],
    ]);
    expect(outbox.snapshot().items).toHaveLength(1);
  });

  it.each(['closed', 'moved to another thread'])(
    'settles the key when the answer arrives after the screen was %s, so the same text is a new message',
    async (how) => {
      let answer!: () => void;
      let arrived!: () => void;
      const reached = new Promise<void>((resolve) => {
        arrived = resolve;
      });
      const { wrapper, keys } = setUp(
        (request) => {
          if (request.headers.get('Idempotency-Key') !== firstKey())
            return json(200, { ok: true, message: 'Sent.' });
          arrived();
          return new Promise((resolve) => {
            answer = () => {
              resolve(json(200, { ok: true, message: 'Sent.' }));
            };
          });
        },
        {},
        60_000,
      );
      const firstKey = () => keys()[0];
      const options = (thread: string): CommandOptions => ({
        intentContext: thread,
        queue: { subject: thread },
      });
      const hook = renderHook(
        ({ thread }: { thread: string }) => useCommand('msg', options(thread)),
        {
          wrapper,
          initialProps: { thread: 'thread:x:c-1' },
        },
      );
      const settled = vi.fn();
      const sending = hook.result.current.run(send('Hello'), { onReceiptSettled: settled });
      await reached;
      if (how === 'closed') hook.unmount();
      else hook.rerender({ thread: 'thread:x:c-2' });
      answer();
      expect(await sending).toMatchObject({ code: 'ACCESS_CHANGED' });
      expect(settled).toHaveBeenCalledWith(true);

      // Back in the first thread, the same text again is a new action with a new key.
      const again = renderHook(() => useCommand('msg', options('thread:x:c-1')), { wrapper });
      expect((await act(() => again.result.current.run(send('Hello')))).ok).toBe(true);
      expect(keys()).toHaveLength(2);
      expect(keys()[1]).not.toBe(firstKey());
    },
  );

  it('does not queue a 429 without a queue subject', async () => {
    const { hook, store } = setUp(() =>
      json(429, { ok: false, code: 'RATE_LIMITED', message: 'Slow down.' }),
    );
    const answer = await act(() => hook.result.current.run(send('Now')));
    expect(answer).toMatchObject({ ok: false, code: 'RATE_LIMITED' });
    expect(await store.get(OUTBOX_KEY)).toBeNull();
  });
});

import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clientCellPartition,
  rezurodStandardPartition,
  type CellSession,
  type ClientApi,
} from '../api';
import type { OutboxItem } from '../outbox';
import { SessionContext, type Session, type SessionValue } from '../session/context';
import { changed, denied, fakeStream, READY, type FakeStream } from '../../test/fake-stream';
import {
  ACCOUNT_DELETED_NOTICE,
  LiveProvider,
  SESSION_DENIED_NOTICE,
  useLiveState,
  useOffline,
  type LiveOutbox,
} from './live-provider';
import { resources } from '../resources/resource-cache';
import { setVisibility } from '../../test/live-support';
import { POLL_MS, useResource } from './use-resource';

const BASE = 'https://api.example.test/v1';
const IDENTITY = 'cid_1';
const NORTH: CellSession = {
  cellId: 'north',
  origin: 'https://north.example.test',
  identityId: 'cid_2',
  token: 'tok-b',
};
const CELLS: CellSession[] = [
  { cellId: 'standard', origin: 'https://api.example.test', identityId: IDENTITY, token: 'tok-a' },
  NORTH,
];

function fakeOutbox() {
  const sent: ((item: OutboxItem) => void)[] = [];
  const outbox = {
    load: vi.fn(() => Promise.resolve()),
    setSession: vi.fn(),
    drain: vi.fn(() => Promise.resolve()),
    clearPartition: vi.fn(),
    clearTenant: vi.fn(),
    clearSession: vi.fn(),
    onSent: vi.fn((listener: (item: OutboxItem) => void) => {
      sent.push(listener);
      return () => undefined;
    }),
  } satisfies LiveOutbox;
  return { outbox, sent };
}

function fakeApi() {
  const home = vi.fn(() =>
    Promise.resolve({ identity: {}, connections: [], items: [], invites: [] }),
  );
  const command = vi.fn(() => Promise.resolve({ ok: true, message: 'Sent.' }));
  const api = {
    mode: 'live',
    origin: 'https://api.example.test',
    home,
    command,
    partition: (tenantId: string) => (tenantId === 't1' ? 'partition-of-t1' : undefined),
  } as unknown as ClientApi;
  return { api, home, command };
}

interface Setup {
  readonly stream: FakeStream;
  readonly outbox: ReturnType<typeof fakeOutbox>;
  readonly signOut: ReturnType<typeof vi.fn>;
  readonly api: ReturnType<typeof fakeApi>;
  readonly rerender: (session: Session | null, identityId?: string) => void;
}

function Status() {
  const state = useLiveState();
  const offline = useOffline();
  return <p aria-label="live">{`${state}${offline ? ' offline' : ''}`}</p>;
}

function setup(session: Session | null, identityId = IDENTITY, children?: ReactNode): Setup {
  const stream = fakeStream();
  const outbox = fakeOutbox();
  const signOut = vi.fn(() => Promise.resolve());
  const api = fakeApi();
  const tree = (current: Session | null, identity: string) => {
    const value = {
      ready: true,
      session: current,
      api: api.api,
      identityId: identity,
      notice: '',
      pushNotice: '',
      signOut,
    } as unknown as SessionValue;
    return (
      <SessionContext.Provider value={value}>
        <LiveProvider outbox={outbox.outbox} transport={stream.transport} base={BASE}>
          <Status />
          {children}
        </LiveProvider>
      </SessionContext.Provider>
    );
  };
  const view = render(tree(session, identityId));
  return {
    stream,
    outbox,
    signOut,
    api,
    rerender: (next, identity = identityId) => {
      view.rerender(tree(next, identity));
    },
  };
}

function Reader({ resourceKey, load }: { resourceKey: string; load: () => Promise<unknown> }) {
  const { data } = useResource(resourceKey, load);
  return <p aria-label={resourceKey}>{data === undefined ? '-' : JSON.stringify(data)}</p>;
}

/** Readers of home and two businesses, each counting its reads. */
function readers() {
  const counts: Record<string, number> = {};
  const loads = Object.fromEntries(
    ['home:tok', 'status:t1', 'conversation:t1:c1', 'status:t2'].map((key) => [
      key,
      vi.fn(() => Promise.resolve((counts[key] = (counts[key] ?? 0) + 1))),
    ]),
  );
  const element = (
    <>
      {Object.entries(loads).map(([key, load]) => (
        <Reader key={key} resourceKey={key} load={load} />
      ))}
    </>
  );
  const calls = () =>
    Object.fromEntries(Object.entries(loads).map(([key, load]) => [key, load.mock.calls.length]));
  return { element, calls };
}

async function flush(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function liveText(): string {
  return screen.getByLabelText('live').textContent;
}

const LIVE: Session = { token: 'tok', mode: 'live' };

beforeEach(() => {
  vi.useFakeTimers();
  resources.clear();
  resources.setLive(false);
  setVisibility('visible');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('LiveProvider channels', () => {
  it('opens one stream at the API base with the session header, and goes live on ready', async () => {
    const { stream, outbox } = setup(LIVE);
    await flush();
    expect(stream.connections).toHaveLength(1);
    expect(stream.last().url).toBe(`${BASE}/client/stream`);
    expect(stream.last().headers).toEqual({
      'X-Kilu-Client-Session': 'tok',
      Accept: 'text/event-stream',
    });
    expect(liveText()).toBe('connecting');
    outbox.outbox.drain.mockClear();
    act(() => {
      stream.last().status(200);
      stream.last().send(READY);
    });
    expect(liveText()).toBe('live');
    expect(resources.shouldPoll()).toBe(false);
    expect(outbox.outbox.drain).toHaveBeenCalledTimes(1);

    act(() => {
      stream.last().close();
    });
    expect(liveText()).toBe('retrying offline');
    expect(resources.shouldPoll()).toBe(true);
  });

  it('opens one stream per cell and is live only when every cell is', async () => {
    const { stream } = setup({ token: 'tok-a', mode: 'live', cells: CELLS });
    await flush();
    expect(
      stream.connections.map((connection) => [
        connection.url,
        connection.headers['X-Kilu-Client-Session'],
      ]),
    ).toEqual([
      ['https://api.example.test/v1/client/stream', 'tok-a'],
      ['https://north.example.test/v1/client/stream', 'tok-b'],
    ]);
    const [first, second] = stream.connections;
    act(() => {
      first?.status(200);
      first?.send(READY);
    });
    expect(liveText()).toBe('connecting');
    expect(resources.shouldPoll()).toBe(true);
    act(() => {
      second?.status(200);
      second?.send(READY);
    });
    expect(liveText()).toBe('live');
    expect(resources.shouldPoll()).toBe(false);
  });

  it.each<[string, Session | null]>([
    ['signed out', null],
    ['a preview session', { token: 'preview', mode: 'preview' }],
  ])('holds no stream for %s', async (_name, session) => {
    const { stream, outbox } = setup(session);
    await flush();
    expect(stream.connections).toHaveLength(0);
    expect(liveText()).toBe('off');
    expect(outbox.outbox.setSession).toHaveBeenLastCalledWith('', null, expect.any(Function), []);
  });

  it('a hidden page holds no stream and does not poll; showing it opens the stream and drains', async () => {
    setVisibility('hidden');
    const { element, calls } = readers();
    const { stream, outbox } = setup(LIVE, IDENTITY, element);
    await flush();
    expect(stream.connections).toHaveLength(0);
    const afterMount = calls();
    await flush(3 * POLL_MS);
    expect(calls()).toEqual(afterMount);

    outbox.outbox.drain.mockClear();
    act(() => {
      setVisibility('visible');
    });
    expect(stream.open()).toHaveLength(1);
    expect(outbox.outbox.drain).toHaveBeenCalledTimes(1);

    act(() => {
      setVisibility('hidden');
    });
    expect(stream.open()).toHaveLength(0);
    expect(stream.last().aborted).toBe(true);
    expect(liveText()).toBe('off');
  });

  it('a session change stops the old streams and clears the live flag', async () => {
    const { stream, rerender } = setup(LIVE);
    await flush();
    act(() => {
      stream.last().status(200);
      stream.last().send(READY);
    });
    rerender(null);
    await flush();
    expect(stream.open()).toHaveLength(0);
    expect(resources.shouldPoll()).toBe(true);
    expect(liveText()).toBe('off');
  });
});

describe('LiveProvider events', () => {
  it('a changed event for one business refreshes only home and that business', async () => {
    const { element, calls } = readers();
    const { stream } = setup(LIVE, IDENTITY, element);
    await flush();
    act(() => {
      stream.last().status(200);
      stream.last().send(READY);
    });
    await flush();
    const before = calls();
    expect(before).toEqual({
      'home:tok': 2,
      'status:t1': 2,
      'conversation:t1:c1': 2,
      'status:t2': 2,
    });

    act(() => {
      stream.last().send(changed({ tenantId: 't1' }));
    });
    await flush();
    expect(calls()).toEqual({
      'home:tok': 3,
      'status:t1': 3,
      'conversation:t1:c1': 3,
      'status:t2': 2,
    });
    // Live: nothing polls.
    await flush(3 * POLL_MS);
    expect(calls()).toEqual({
      'home:tok': 3,
      'status:t1': 3,
      'conversation:t1:c1': 3,
      'status:t2': 2,
    });
  });

  it('access "ended" drops the business data and removes its waiting outbox items', async () => {
    resources.set('documents:t1', ['kept only until access ends'], 0);
    const { stream, outbox } = setup(LIVE);
    await flush();
    resources.set('status:t2', 'other', 0);
    act(() => {
      stream.last().status(200);
      stream.last().send(changed({ tenantId: 't1', access: 'ended' }));
    });
    expect(resources.has('documents:t1')).toBe(false);
    expect(resources.get('status:t2')?.value).toBe('other');
    expect(outbox.outbox.clearTenant).toHaveBeenCalledWith('t1');
  });

  it('access "ended" clears what readers of that business show at once', async () => {
    // The business answers once; the read after the end of access hangs.
    const business = vi
      .fn<() => Promise<unknown>>()
      .mockResolvedValueOnce('t1 data')
      .mockReturnValue(new Promise(() => undefined));
    const { stream } = setup(
      LIVE,
      IDENTITY,
      <>
        <Reader resourceKey="status:t1" load={business} />
        <Reader resourceKey="status:t2" load={() => Promise.resolve('t2 data')} />
      </>,
    );
    await flush();
    expect(screen.getByLabelText('status:t1').textContent).toBe('"t1 data"');
    act(() => {
      stream.last().status(200);
      stream.last().send(changed({ tenantId: 't1', access: 'ended' }));
    });
    await flush();
    expect(screen.getByLabelText('status:t1').textContent).toBe('-');
    expect(screen.getByLabelText('status:t2').textContent).toBe('"t2 data"');
  });

  it.each<[string, (stream: FakeStream) => void, string, boolean]>([
    [
      'an account-deleted denial',
      (s) => {
        s.last().send(denied('ACCOUNT_DELETED'));
      },
      ACCOUNT_DELETED_NOTICE,
      true,
    ],
    [
      'a session-required denial',
      (s) => {
        s.last().send(denied('SESSION_REQUIRED'));
      },
      SESSION_DENIED_NOTICE,
      false,
    ],
    [
      'a 401 answer',
      (s) => {
        s.last().status(401);
      },
      SESSION_DENIED_NOTICE,
      false,
    ],
  ])('%s signs out with its notice', async (_name, refuse, notice, clears) => {
    const { stream, outbox, signOut } = setup(LIVE);
    await flush();
    act(() => {
      stream.last().status(200);
      refuse(stream);
    });
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(signOut).toHaveBeenCalledWith(notice);
    const partition = rezurodStandardPartition(IDENTITY, 'https://api.example.test');
    if (clears) expect(outbox.outbox.clearPartition).toHaveBeenCalledWith(partition);
    else expect(outbox.outbox.clearPartition).not.toHaveBeenCalled();
    expect(liveText()).toBe('denied');
  });

  it('an account-deleted denial before the identity is known clears the session items', async () => {
    const { stream, outbox } = setup(LIVE, '');
    await flush();
    act(() => {
      stream.last().status(200);
      stream.last().send(denied('ACCOUNT_DELETED'));
    });
    expect(outbox.outbox.clearSession).toHaveBeenCalledWith('tok');
    expect(outbox.outbox.clearPartition).not.toHaveBeenCalled();
  });

  it('an account-deleted denial on a cell clears that cell partition; other codes are ignored', async () => {
    const { stream, outbox, signOut } = setup({ token: 'tok-a', mode: 'live', cells: CELLS });
    await flush();
    const second = stream.connections[1];
    act(() => {
      second?.status(200);
      second?.send(denied('SOMETHING_ELSE'));
    });
    expect(signOut).not.toHaveBeenCalled();
    act(() => {
      second?.send(denied('ACCOUNT_DELETED'));
    });
    expect(outbox.outbox.clearPartition).toHaveBeenCalledWith(clientCellPartition(NORTH));
    expect(signOut).toHaveBeenCalledWith(ACCOUNT_DELETED_NOTICE);
  });
});

describe('LiveProvider outbox binding', () => {
  it('binds a single-service session to the standard partition once the identity is known', async () => {
    const { outbox, rerender, api, stream } = setup(LIVE, '');
    await flush();
    expect(outbox.outbox.load).toHaveBeenCalled();
    expect(outbox.outbox.setSession).toHaveBeenLastCalledWith(
      'tok',
      expect.any(Function),
      expect.any(Function),
      [],
    );

    rerender(LIVE, IDENTITY);
    await flush();
    // Learning the identity does not reconnect the stream.
    expect(stream.connections).toHaveLength(1);
    const partition = rezurodStandardPartition(IDENTITY, 'https://api.example.test');
    const [token, sender, partitionFor, partitions] = outbox.outbox.setSession.mock.lastCall as [
      string,
      (command: unknown, key: string) => Promise<unknown>,
      (tenant: string) => string | undefined,
      string[],
    ];
    expect([token, partitionFor('any'), partitions]).toEqual(['tok', partition, [partition]]);
    await sender({ type: 'client.message.send', tenantId: 't1' }, 'k1');
    expect(api.command).toHaveBeenCalledWith({ type: 'client.message.send', tenantId: 't1' }, 'k1');
  });

  it('binds a cell session after a home read, with every cell partition, then drains', async () => {
    const { outbox, api } = setup({ token: 'tok-a', mode: 'live', cells: CELLS });
    await flush();
    expect(api.home).toHaveBeenCalled();
    const [, , partitionFor, partitions] = outbox.outbox.setSession.mock.lastCall as [
      string,
      unknown,
      (tenant: string) => string | undefined,
      string[],
    ];
    expect(partitions).toEqual(CELLS.map((cell) => clientCellPartition(cell)));
    expect(partitionFor('t1')).toBe('partition-of-t1');
    expect(outbox.outbox.drain).toHaveBeenCalled();
  });

  it('a sent item makes its business stale, and only it', async () => {
    const { outbox } = setup(LIVE);
    await flush();
    resources.set('status:t1', 1, 0);
    resources.set('status:t2', 2, 0);
    resources.set('home:tok', 3, 0);
    act(() => {
      for (const listener of outbox.sent) listener({ tenantId: 't1' } as OutboxItem);
    });
    expect(['status:t1', 'status:t2', 'home:tok'].map((key) => resources.isStale(key))).toEqual([
      true,
      false,
      false,
    ]);
  });
});

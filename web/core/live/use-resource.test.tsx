import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { resources } from '../resources/resource-cache';
import { setVisibility } from '../../test/live-support';
import {
  POLL_MS,
  SHARED_HOME_OPTIONS,
  useResource,
  type ResourceOptions,
  type ResourceState,
} from './use-resource';

const stale = (): ApiError => new ApiError('conflict', 'The list changed.', 409, 'CURSOR_STALE');

/** Every state a reader rendered, so a test can tell what the user could have seen. */
function Reader(props: {
  readonly name: string;
  readonly resourceKey: string | null;
  readonly load: () => Promise<unknown>;
  readonly options?: ResourceOptions;
  readonly seen?: ResourceState<unknown>[];
}) {
  const state = useResource(props.resourceKey, props.load, props.options);
  props.seen?.push(state);
  const error = state.error instanceof Error ? state.error.message : '';
  return (
    <p aria-label={props.name}>
      {state.loading
        ? 'loading'
        : `data=${state.data === undefined ? '-' : JSON.stringify(state.data)} error=${error}`}
    </p>
  );
}

function text(name: string): string {
  return screen.getByLabelText(name).textContent;
}

async function flush(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  resources.clear();
  resources.setLive(false);
  setVisibility('visible');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('useResource', () => {
  it('two screens reading home at the same time cause one request', async () => {
    const load = vi.fn(() => Promise.resolve({ items: 1 }));
    render(
      <>
        <Reader name="a" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />
        <Reader name="b" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />
      </>,
    );
    await flush();
    expect(load).toHaveBeenCalledTimes(1);
    expect(text('a')).toBe('data={"items":1} error=');
    expect(text('b')).toBe('data={"items":1} error=');

    // A shared poll within 14 s of the last read is served from the cache.
    await flush(POLL_MS);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('shows the cached value at once and skips a read younger than its freshness', async () => {
    resources.set('home:tok', 'cached', Date.now() - 1_000);
    const load = vi.fn(() => Promise.resolve('new'));
    render(<Reader name="a" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />);
    expect(text('a')).toBe('data="cached" error=');
    await flush();
    expect(load).not.toHaveBeenCalled();
  });

  it('shows a fresh value another screen stored after its first render', async () => {
    // The inbox's read of home lands between the pane's first render (nothing cached) and the
    // pane's own read, which then finds a fresh value and skips its request. With the live
    // channels connected nothing polls, so only that skipped read could have shown it.
    resources.setLive(true);
    function Sibling() {
      useEffect(() => {
        resources.set('home:tok', 'from the inbox', Date.now());
      }, []);
      return null;
    }
    const load = vi.fn(() => Promise.resolve('read'));
    render(
      <>
        <Sibling />
        <Reader name="pane" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />
      </>,
    );
    await flush(POLL_MS * 2);
    expect(load).not.toHaveBeenCalled();
    expect(text('pane')).toBe('data="from the inbox" error=');
  });

  it('a stale read succeeds on its second retry without the error being seen', async () => {
    const load = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(stale())
      .mockRejectedValueOnce(stale())
      .mockResolvedValueOnce('fresh');
    const seen: ResourceState<unknown>[] = [];
    render(<Reader name="a" resourceKey="list:t1" load={load} seen={seen} />);
    await flush(299);
    expect(load).toHaveBeenCalledTimes(1);
    await flush(1);
    expect(load).toHaveBeenCalledTimes(2);
    await flush(999);
    expect(load).toHaveBeenCalledTimes(2);
    await flush(1);
    expect(load).toHaveBeenCalledTimes(3);
    expect(text('a')).toBe('data="fresh" error=');
    expect(seen.every((state) => state.error === undefined)).toBe(true);
  });

  it('a third stale answer is shown', async () => {
    const load = vi.fn(() => Promise.reject(stale()));
    render(<Reader name="a" resourceKey="list:t1" load={load} options={{ poll: false }} />);
    await flush(1_300);
    expect(load).toHaveBeenCalledTimes(3);
    expect(text('a')).toBe('data=- error=The list changed.');
  });

  it.each<[string, ApiError, boolean]>([
    ['not found', new ApiError('not_found', 'Not found.', 404), true],
    ['forbidden', new ApiError('forbidden', 'No access.', 403), true],
    ['unauthorized', new ApiError('unauthorized', 'Sign in to continue.', 401), false],
  ])(
    '%s drops the key, clears the data and reads no more than once',
    async (_name, error, polls) => {
      resources.set('status:t1', 'old', 0);
      const load = vi.fn(() => Promise.reject(error));
      render(<Reader name="a" resourceKey="status:t1" load={load} />);
      expect(text('a')).toBe('data="old" error=');
      await flush();
      expect(text('a')).toBe(`data=- error=${error.message}`);
      expect(resources.has('status:t1')).toBe(false);
      expect(load).toHaveBeenCalledTimes(1);
      // An unauthorized read stops this screen's polling.
      await flush(POLL_MS);
      expect(load).toHaveBeenCalledTimes(polls ? 2 : 1);
    },
  );

  it.each<[string, ApiError]>([
    ['unauthorized', new ApiError('unauthorized', 'Sign in to continue.', 401)],
    ['forbidden', new ApiError('forbidden', 'No access.', 403)],
    ['not found', new ApiError('not_found', 'Not found.', 404)],
  ])('two screens sharing a key both show its %s refusal after one read', async (_name, error) => {
    const load = vi.fn(() => Promise.reject(error));
    render(
      <>
        <Reader name="a" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />
        <Reader name="b" resourceKey="home:tok" load={load} options={SHARED_HOME_OPTIONS} />
      </>,
    );
    await flush();
    expect(text('a')).toBe(`data=- error=${error.message}`);
    expect(text('b')).toBe(`data=- error=${error.message}`);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('an error that is not a refusal keeps the shown data', async () => {
    resources.set('status:t1', 'old', 0);
    render(
      <Reader
        name="a"
        resourceKey="status:t1"
        load={() => Promise.reject(new ApiError('network', 'No connection.', 0))}
      />,
    );
    await flush();
    expect(text('a')).toBe('data="old" error=No connection.');
    expect(resources.has('status:t1')).toBe(true);
  });

  it('polls every 15 s only while visible and not live', async () => {
    let count = 0;
    const load = vi.fn(() => Promise.resolve((count += 1)));
    render(<Reader name="a" resourceKey="status:t1" load={load} />);
    await flush();
    expect(load).toHaveBeenCalledTimes(1);
    await flush(POLL_MS);
    expect(load).toHaveBeenCalledTimes(2);
    expect(text('a')).toBe('data=2 error=');

    setVisibility('hidden');
    await flush(3 * POLL_MS);
    expect(load).toHaveBeenCalledTimes(2);

    setVisibility('visible');
    resources.setLive(true);
    await flush(3 * POLL_MS);
    expect(load).toHaveBeenCalledTimes(2);

    resources.setLive(false);
    await flush(POLL_MS);
    expect(load).toHaveBeenCalledTimes(3);
  });

  it('polling off reads only on mount', async () => {
    const load = vi.fn(() => Promise.resolve(1));
    render(<Reader name="a" resourceKey="status:t1" load={load} options={{ poll: false }} />);
    await flush(3 * POLL_MS);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('reads again when invalidated, and forgets the data when dropped', async () => {
    let count = 0;
    const load = vi.fn(() => Promise.resolve((count += 1)));
    render(<Reader name="a" resourceKey="status:t1" load={load} options={{ poll: false }} />);
    await flush();
    act(() => {
      resources.invalidate(['status:t1']);
    });
    await flush();
    expect(text('a')).toBe('data=2 error=');
    act(() => {
      resources.drop((key) => key === 'status:t1');
    });
    await flush();
    expect(text('a')).toBe('data=- error=');
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('a read that settles after the cache was cleared is not shown, and reads again', async () => {
    const answers = ['before', 'after'];
    const load = vi.fn(
      () =>
        new Promise((resolve) =>
          setTimeout(() => {
            resolve(answers.shift());
          }, 100),
        ),
    );
    render(<Reader name="a" resourceKey="status:t1" load={load} options={{ poll: false }} />);
    act(() => {
      resources.clear();
    });
    await flush(100);
    expect(load).toHaveBeenCalledTimes(2);
    expect(resources.has('status:t1')).toBe(false);
    expect(text('a')).toBe('loading');
    await flush(100);
    expect(text('a')).toBe('data="after" error=');
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('a null key reads nothing', async () => {
    const load = vi.fn(() => Promise.resolve(1));
    render(<Reader name="a" resourceKey={null} load={load} />);
    await flush(POLL_MS);
    expect(load).not.toHaveBeenCalled();
    expect(text('a')).toBe('data=- error=');
  });

  it('refresh reads anew even while a shared read is in flight', async () => {
    let count = 0;
    const load = vi.fn(
      () =>
        new Promise<number>((resolve) =>
          setTimeout(() => {
            resolve((count += 1));
          }, 50),
        ),
    );
    const seen: ResourceState<unknown>[] = [];
    render(
      <Reader
        name="a"
        resourceKey="home:tok"
        load={load}
        options={SHARED_HOME_OPTIONS}
        seen={seen}
      />,
    );
    const last = (): ResourceState<unknown> => {
      const state = seen.at(-1);
      if (state === undefined) throw new Error('not rendered');
      return state;
    };
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = last().refresh();
    });
    expect(last().refreshing).toBe(true);
    await flush(50);
    await act(() => done);
    expect(load).toHaveBeenCalledTimes(2);
    expect(last().refreshing).toBe(false);
    expect(last().data).toBe(2);
  });
});

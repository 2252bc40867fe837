import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CursorPage } from '../api';
import { resources } from '../resources';
import { LIST_ITEM_WITHOUT_IDENTITY } from '../vocabulary';
import { deferred } from '../../test/live-support';
import {
  PAGED_LIST_CANNOT_CONTINUE,
  usePagedList,
  type PageRequest,
  type PagedListState,
} from './use-paged-list';

interface Row {
  readonly id?: string;
  readonly v: number;
}

type Page = CursorPage<Row>;

const page = (items: Row[], nextCursor: string | null = null): Page => ({
  items,
  nextCursor,
  revision: 1,
});

/** A page function whose answers the test gives one by one, noting each request. */
function service() {
  const requests: { key: string; request: PageRequest }[] = [];
  const waiting: { key: string; resolve: (page: Page) => void }[] = [];
  const readerFor =
    (key: string) =>
    (request: PageRequest): Promise<Page> => {
      requests.push({ key, request });
      const answer = deferred<Page>();
      waiting.push({ key, resolve: answer.resolve });
      return answer.promise;
    };
  return {
    requests,
    readerFor,
    /** Answers the oldest request still waiting. */
    async answer(value: Page): Promise<void> {
      const next = waiting.shift();
      if (next === undefined) throw new Error('No request is waiting');
      await act(async () => {
        next.resolve(value);
        await Promise.resolve();
      });
    },
    cursors: () => requests.map(({ request }) => request.cursor ?? '-'),
  };
}

/** Every state the list rendered; the last is what shows. */
const seen: PagedListState<Row>[] = [];
const latest = (): PagedListState<Row> | undefined => seen.at(-1);

function List({
  listKey,
  read,
  states = seen,
}: {
  listKey: string | null;
  read: (request: PageRequest) => Promise<Page>;
  states?: PagedListState<Row>[];
}) {
  const state = usePagedList<Row>(listKey, read, (row) => row.id, { poll: false });
  states.push(state);
  const error = state.error instanceof Error ? state.error.message : '';
  const rows = state.items.map((row) => `${row.id ?? '?'}${row.v}`).join(',');
  return <p aria-label="list">{`${rows}|more=${String(state.hasMore)}|error=${error}`}</p>;
}

/** Starts a read of the list without waiting for it. */
function start(action: 'loadMore' | 'refresh'): void {
  act(() => {
    void latest()?.[action]();
  });
}

const shown = (): string => screen.getByLabelText('list').textContent;

async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  resources.clear();
  seen.length = 0;
});
afterEach(() => {
  resources.clear();
});

describe('usePagedList', () => {
  it('loads more pages, merging by identity in place, and a refresh re-reads as many pages', async () => {
    const fake = service();
    render(<List listKey="documents:t:1" read={fake.readerFor('a')} />);
    await fake.answer(
      page(
        [
          { id: 'a', v: 1 },
          { id: 'b', v: 1 },
        ],
        'c1',
      ),
    );
    expect(shown()).toBe('a1,b1|more=true|error=');

    start('loadMore');
    expect(latest()?.loadingMore).toBe(true);
    await fake.answer(
      page(
        [
          { id: 'b', v: 2 },
          { id: 'c', v: 1 },
        ],
        'c2',
      ),
    );
    await settle();
    expect(shown()).toBe('a1,b2,c1|more=true|error=');
    expect(latest()?.loadingMore).toBe(false);
    expect(fake.requests.map(({ request }) => request)).toEqual([
      { limit: 50 },
      { limit: 50, cursor: 'c1' },
    ]);

    // Two pages are loaded, so a refresh reads two from the start.
    start('refresh');
    await fake.answer(page([{ id: 'c', v: 9 }], 'c1'));
    await fake.answer(page([{ id: 'a', v: 3 }], null));
    await settle();
    expect(fake.cursors()).toEqual(['-', 'c1', '-', 'c1']);
    expect(shown()).toBe('c9,a3|more=false|error=');
    expect(resources.get('pages:documents:t:1')).toBeDefined();
  });

  it.each([
    ['a next cursor repeating the one just used', [page([{ id: 'b', v: 1 }], 'c1')]],
    [
      'a next cursor repeating an earlier one',
      [page([{ id: 'b', v: 1 }], 'c2'), page([{ id: 'c', v: 1 }], 'c1')],
    ],
    ['an empty page with a next cursor', [page([], 'c2')]],
  ])('%s stops the list with the error that it cannot continue', async (_name, pages) => {
    const fake = service();
    render(<List listKey="k" read={fake.readerFor('a')} />);
    await fake.answer(page([{ id: 'a', v: 1 }], 'c1'));
    for (const next of pages) {
      start('loadMore');
      await fake.answer(next);
      await settle();
    }
    expect(shown()).toContain(`error=${PAGED_LIST_CANNOT_CONTINUE}`);
    // What was loaded before stays shown, and nothing more is read.
    expect(shown().startsWith('a1')).toBe(true);
    expect(fake.requests).toHaveLength(pages.length + 1);
  });

  it('a record without its identity fails the read', async () => {
    const fake = service();
    render(<List listKey="k" read={fake.readerFor('a')} />);
    await fake.answer(page([{ id: 'a', v: 1 }, { v: 2 }]));
    await settle();
    expect(shown()).toBe(`|more=false|error=${LIST_ITEM_WITHOUT_IDENTITY}`);
  });

  it('a read whose key changed stops and its pages are never shown', async () => {
    const fake = service();
    const view = render(<List listKey="one" read={fake.readerFor('one')} />);
    await fake.answer(page([{ id: 'a', v: 1 }], 'c1'));
    start('loadMore');
    view.rerender(<List listKey="two" read={fake.readerFor('two')} />);
    // The old list's second page arrives after the key changed.
    await fake.answer(page([{ id: 'old', v: 1 }], null));
    await fake.answer(page([{ id: 'x', v: 1 }], null));
    await settle();
    expect(shown()).toBe('x1|more=false|error=');
    expect(resources.get('pages:one')?.value).toMatchObject({ pages: 1 });
  });

  it('a read overtaken by a newer one stops walking its pages and is dropped', async () => {
    const fake = service();
    render(<List listKey="k" read={fake.readerFor('a')} />);
    await fake.answer(page([{ id: 'a', v: 1 }], 'c1'));
    start('loadMore');
    await fake.answer(page([{ id: 'b', v: 1 }], 'c2'));
    await settle();

    start('refresh');
    start('refresh');
    // The first refresh's first page comes back after the second refresh began.
    await fake.answer(page([{ id: 'stale', v: 1 }], 'c1'));
    await fake.answer(page([{ id: 'a', v: 2 }], 'c1'));
    await fake.answer(page([{ id: 'b', v: 2 }], 'c2'));
    await settle();
    expect(fake.cursors()).toEqual(['-', 'c1', '-', '-', 'c1']);
    expect(shown()).toBe('a2,b2|more=true|error=');
  });

  it('a read during which the resource cache was cleared is dropped and read again', async () => {
    const fake = service();
    render(<List listKey="k" read={fake.readerFor('a')} />);
    await fake.answer(page([{ id: 'a', v: 1 }], 'c1'));
    start('loadMore');
    await fake.answer(page([{ id: 'b', v: 1 }], null));
    await settle();

    start('refresh');
    act(() => {
      resources.clear();
    });
    await fake.answer(page([{ id: 'cleared', v: 1 }], 'c1'));
    await settle();
    // The cleared list starts again from one page, and the interrupted read never took its second.
    await fake.answer(page([{ id: 'a', v: 5 }], 'c1'));
    await settle();
    expect(fake.cursors()).toEqual(['-', 'c1', '-', '-']);
    expect(shown()).toBe('a5|more=true|error=');
  });

  it('reads nothing without a key', () => {
    const read = vi.fn<(request: PageRequest) => Promise<Page>>();
    render(<List listKey={null} read={read} />);
    expect(read).not.toHaveBeenCalled();
    expect(latest()?.loading).toBe(false);
  });
});

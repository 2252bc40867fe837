import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { PAGED_LIST_CANNOT_CONTINUE } from '../live';
import { LIST_ITEM_WITHOUT_IDENTITY } from '../vocabulary';
import { renderInSession } from '../../test/ui-support';
import { MORE_RECORDS_REMAIN, SectionListFrame, type SectionList } from './section-list-frame';

function list(overrides: Partial<SectionList> = {}): SectionList {
  return {
    data: { items: [], nextCursor: null, pages: 1, cursors: [] },
    error: undefined,
    hasMore: false,
    loadingMore: false,
    loadMore: vi.fn(() => Promise.resolve()),
    refresh: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
}

const failed = new ApiError('network', 'Failed to fetch', 0);
const staleCursor = new ApiError('conflict', 'The list changed.', 409, 'CURSOR_STALE');

describe('SectionListFrame', () => {
  it('shows Loading with the label during the first read, and its failure with a retry', () => {
    const view = render(
      <SectionListFrame label="Files" list={list({ data: undefined })}>
        <p>rows</p>
      </SectionListFrame>,
    );
    expect(screen.getByRole('progressbar', { name: 'Files…' })).toBeTruthy();
    expect(screen.queryByText('rows')).toBeNull();
    view.unmount();

    const first = list({ data: undefined, error: failed });
    renderInSession(<SectionListFrame label="Files" list={first} />);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(first.refresh).toHaveBeenCalledTimes(1);
  });

  it("says in the reader's own words why a list could not be read", () => {
    for (const words of [PAGED_LIST_CANNOT_CONTINUE, LIST_ITEM_WITHOUT_IDENTITY]) {
      renderInSession(
        <SectionListFrame
          label="Files"
          list={list({ data: undefined, error: new Error(words) })}
        />,
      );
      expect(screen.getByRole('alert').textContent).toContain(words);
      cleanup();
    }
  });

  it('offers more records while a cursor is held, and says when loading them', () => {
    const more = list({ hasMore: true });
    const view = render(
      <SectionListFrame label="Files" list={more}>
        <p>rows</p>
      </SectionListFrame>,
    );
    expect(screen.getByText(MORE_RECORDS_REMAIN)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Load more records' }));
    expect(more.loadMore).toHaveBeenCalledTimes(1);
    view.rerender(<SectionListFrame label="Files" list={{ ...more, loadingMore: true }} />);
    const running = screen.getByRole('button', { name: 'Loading more records' });
    expect((running as HTMLButtonElement).disabled).toBe(true);

    view.rerender(<SectionListFrame label="Files" list={list()} />);
    expect(screen.queryByText(MORE_RECORDS_REMAIN)).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it.each([
    ['loads more when more remain', failed, true, 'loadMore'],
    ['refreshes when nothing more remains', failed, false, 'refresh'],
    ['refreshes on a stale cursor even when more remain', staleCursor, true, 'refresh'],
  ] as const)(
    'a later failure shows above the list; its retry %s',
    (_name, error, hasMore, call) => {
      const shown = list({ error, hasMore });
      renderInSession(
        <SectionListFrame label="Files" list={shown}>
          <p>rows</p>
        </SectionListFrame>,
      );
      const alert = screen.getByRole('alert');
      const rows = screen.getByText('rows');
      expect(alert.compareDocumentPosition(rows) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
      expect(shown[call]).toHaveBeenCalledTimes(1);
      expect(shown[call === 'refresh' ? 'loadMore' : 'refresh']).not.toHaveBeenCalled();
    },
  );
});

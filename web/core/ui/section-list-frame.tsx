import type { ReactNode } from 'react';
import { isStaleRead } from '../api';
import type { PagedListState } from '../live';
import { theme } from '../shell';
import { ErrorState } from './error-state';
import { Loading } from './loading';

export const MORE_RECORDS_REMAIN = 'Showing loaded records. More records remain available.';

export type SectionList = Pick<
  PagedListState<unknown>,
  'data' | 'error' | 'hasMore' | 'loadingMore' | 'loadMore' | 'refresh'
>;

export interface SectionListFrameProps {
  /** The section's label, shown while its first read runs. */
  readonly label: string;
  readonly list: SectionList;
  /** The loaded records, drawn once the first read has answered. */
  readonly children?: ReactNode;
}

/**
 * What every section draws around its paged list: the first read's wait or failure, a later
 * failure above what is loaded, and the way to read more while more remains.
 */
export function SectionListFrame({ label, list, children }: SectionListFrameProps) {
  if (list.data === undefined) {
    if (list.error !== undefined) {
      return <ErrorState error={list.error} onRetry={() => void list.refresh()} />;
    }
    return <Loading label={label} />;
  }
  // A stale cursor means the list moved under it: only reading it afresh helps.
  const retry = (): void => {
    if (list.hasMore && !isStaleRead(list.error)) void list.loadMore();
    else void list.refresh();
  };
  return (
    <div className="kl-section-list" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      {list.error !== undefined && <ErrorState error={list.error} onRetry={retry} />}
      {children}
      {list.hasMore && (
        <div
          className="kl-more-records"
          style={{ display: 'flex', flexDirection: 'column', alignItems: 'flex-start', gap: 8 }}
        >
          <p style={{ margin: 0, color: theme.muted }}>{MORE_RECORDS_REMAIN}</p>
          <button
            type="button"
            disabled={list.loadingMore}
            onClick={() => {
              void list.loadMore();
            }}
          >
            {list.loadingMore ? 'Loading more records' : 'Load more records'}
          </button>
        </div>
      )}
    </div>
  );
}

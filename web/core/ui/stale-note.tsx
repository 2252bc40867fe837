import { useEffect, useState } from 'react';
import { describeError, isUnavailable } from '../api';
import { updatedLabel, type ResourceState } from '../live';
import { theme } from '../shell';

/** How often the "Updated …" heading is worked out again (ms). */
export const STALE_NOTE_TICK_MS = 30_000;

export type StaleResource = Pick<
  ResourceState<unknown>,
  'data' | 'error' | 'updatedAt' | 'refreshing' | 'refresh'
>;

export interface StaleNoteProps {
  readonly resource: StaleResource;
}

/** Shown while a resource keeps its last value after a failed read. */
export function StaleNote({ resource }: StaleNoteProps) {
  if (resource.data === undefined || resource.error === undefined) return null;
  return <StaleNoteCard resource={resource} />;
}

function StaleNoteCard({ resource }: StaleNoteProps) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => {
      setNow(Date.now());
    }, STALE_NOTE_TICK_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);
  const reason = isUnavailable(resource.error)
    ? "Can't reach Kilu"
    : describeError(resource.error).title.replace(/`/g, '');
  return (
    <section
      className="kl-stale-note"
      role="status"
      aria-live="polite"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 12,
        padding: '10px 14px',
        borderRadius: 12,
        border: `1px solid ${theme.line}`,
      }}
    >
      <div style={{ flex: 1 }}>
        {resource.updatedAt !== undefined && (
          <h2 style={{ margin: 0, fontSize: 14 }}>{updatedLabel(resource.updatedAt, now)}</h2>
        )}
        <p
          style={{ margin: 0, color: theme.muted }}
        >{`${reason}. This is what was last loaded.`}</p>
      </div>
      <button
        type="button"
        className="kl-quiet"
        style={{ background: 'none' }}
        disabled={resource.refreshing}
        onClick={() => void resource.refresh()}
      >
        {resource.refreshing ? 'Trying' : 'Try again'}
      </button>
    </section>
  );
}

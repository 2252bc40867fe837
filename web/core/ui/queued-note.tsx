import type { OutboxItem } from '../outbox';
import { theme } from '../shell';

export type QueuedItem = Pick<OutboxItem, 'id' | 'label' | 'status' | 'failure'>;

export interface QueuedNoteProps {
  readonly item: QueuedItem;
  /** The item waits behind an earlier item of its conversation that couldn't send. */
  readonly held?: boolean;
  readonly onRetry: () => void;
  readonly onRemove: () => void;
  readonly removeLabel?: string;
}

interface QueuedCopy {
  readonly heading: string;
  readonly text: string;
  readonly retry: string;
}

function queuedCopy(item: QueuedItem, held: boolean): QueuedCopy {
  if (item.status === 'failed') {
    return {
      heading: "Couldn't send",
      text: `${item.failure} It is still saved on this device.`,
      retry: 'Try again',
    };
  }
  if (held) {
    return {
      heading: 'Waiting for an earlier message',
      text: "Saved on this device. Retry or remove the earlier message that couldn't send before this one can follow it.",
      retry: 'Try now',
    };
  }
  return {
    heading: "Will send when you're back online",
    text: `${item.label} saved on this device. Nothing else to do.`,
    retry: 'Try now',
  };
}

/** Something saved on this device that has not reached the business yet. */
export function QueuedNote({
  item,
  held = false,
  onRetry,
  onRemove,
  removeLabel = 'Remove',
}: QueuedNoteProps) {
  const failed = item.status === 'failed';
  const blocked = !failed && held;
  const copy = queuedCopy(item, held);
  return (
    <section
      className="kl-queued-note"
      aria-label={copy.heading}
      data-state={failed ? 'failed' : blocked ? 'held' : 'waiting'}
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 6,
        padding: '10px 14px',
        borderRadius: 12,
        border: `1px solid ${failed ? theme.danger : theme.line}`,
      }}
    >
      <h3 style={{ margin: 0, fontSize: 14, color: failed ? theme.danger : theme.text }}>
        {copy.heading}
      </h3>
      <p style={{ margin: 0, color: theme.muted }}>{copy.text}</p>
      <div style={{ display: 'flex', gap: 8 }}>
        <button type="button" disabled={blocked} onClick={onRetry}>
          {copy.retry}
        </button>
        <button type="button" className="kl-quiet" onClick={onRemove}>
          {removeLabel}
        </button>
      </div>
    </section>
  );
}

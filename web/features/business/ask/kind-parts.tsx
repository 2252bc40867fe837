// The pieces every kind of ask draws the same way: its send button and its error line.

import type { CSSProperties } from 'react';
import { theme } from '../../../core/shell';

export const kindColumn: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 12 };
export const kindMuted: CSSProperties = { margin: 0, color: theme.muted };

export function KindError({ id, message }: { id: string; message: string }) {
  if (message === '') return null;
  return (
    <p id={id} role="alert" className="kl-error" style={{ margin: 0 }}>
      {message}
    </p>
  );
}

export interface SendButtonProps {
  readonly label: string;
  readonly busy: boolean;
  readonly disabled?: boolean;
  /** Why the button is disabled, shown under it while it is. */
  readonly reason?: string;
  readonly onPress: () => void;
}

/** A kind's main action: one primary button, with the reason it cannot be pressed. */
export function SendButton({
  label,
  busy,
  disabled = false,
  reason = '',
  onPress,
}: SendButtonProps) {
  const off = disabled || reason !== '';
  return (
    <div className="kl-ask-action" style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <button
        type="button"
        className="kl-button"
        disabled={off || busy}
        aria-busy={busy || undefined}
        onClick={onPress}
        style={{ justifyContent: 'center' }}
      >
        {busy ? 'Sending…' : label}
      </button>
      {reason !== '' && <p style={kindMuted}>{reason}</p>}
    </div>
  );
}

import type { ReactNode } from 'react';
import { theme } from '../shell';

export interface EmptyStateProps {
  /** Drawn above the heading; decorative. */
  readonly icon?: ReactNode;
  readonly title: string;
  readonly body: string;
  /** Optional actions below the body. */
  readonly children?: ReactNode;
}

/** What a screen shows when there is nothing to list. */
export function EmptyState({ icon, title, body, children }: EmptyStateProps) {
  return (
    <div
      className="kl-empty"
      style={{
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        gap: 8,
        padding: '40px 16px',
        textAlign: 'center',
      }}
    >
      <span className="kl-empty-icon" aria-hidden="true" style={{ fontSize: 28 }}>
        {icon ?? '○'}
      </span>
      <h2 style={{ margin: 0, fontSize: 18 }}>{title}</h2>
      <p style={{ margin: 0, color: theme.muted }}>{body}</p>
      {children}
    </div>
  );
}

import type { ReactNode } from 'react';
import { theme } from '../shell';

export type NoticeTone = 'ok' | 'error' | 'neutral';

export interface NoticeProps {
  readonly tone?: NoticeTone;
  readonly children: ReactNode;
}

const PREFIX: Readonly<Record<NoticeTone, string>> = { ok: '✓ ', error: '! ', neutral: '! ' };

/** A short line about what just happened, announced politely. */
export function Notice({ tone = 'neutral', children }: NoticeProps) {
  return (
    <p
      className={`kl-notice kl-notice-${tone}`}
      role="status"
      aria-live="polite"
      data-tone={tone}
      style={{ margin: 0, color: tone === 'error' ? theme.danger : theme.text }}
    >
      {PREFIX[tone]}
      {children}
    </p>
  );
}

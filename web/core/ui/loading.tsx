import { theme } from '../shell';

export interface LoadingProps {
  /** What is being waited for; "…" is added. */
  readonly label?: string;
}

/** A centred indeterminate progress indicator with its label. */
export function Loading({ label = 'Loading' }: LoadingProps) {
  const text = `${label}…`;
  return (
    <div
      className="kl-loading"
      role="progressbar"
      aria-label={text}
      aria-busy="true"
      style={{
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 12,
        padding: '48px 16px',
        color: theme.muted,
        textAlign: 'center',
      }}
    >
      <span
        className="kl-spinner"
        aria-hidden="true"
        style={{
          width: 24,
          height: 24,
          borderRadius: '50%',
          border: `3px solid ${theme.line}`,
          borderTopColor: theme.accent,
        }}
      />
      <span>{text}</span>
    </div>
  );
}

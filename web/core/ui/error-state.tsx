import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { ApiError, describeError, isUnavailable } from '../api';
import { SESSION_ENDED_NOTICE, useSession } from '../session';
import { cardStyle, theme } from '../shell';

/** The sign-in screen with the product preview's sample people open. */
export const PREVIEW_ENTRY = '/?preview=1';

export interface ErrorStateProps {
  readonly error: unknown;
  /** A section heading shown above the error's title. */
  readonly label?: string;
  /** Offered as "Try again" unless the session has ended. */
  readonly onRetry?: () => void;
  /** Offer the product preview when the service can't be reached. */
  readonly preview?: boolean;
}

/** Signs out, then replaces the route with the sign-in screen's preview chooser. */
export function useOpenPreview(): () => Promise<void> {
  const session = useSession();
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await session.signOut();
    } catch {
      // The session is gone either way; the sign-in screen shows why storage failed.
    }
    await navigate(PREVIEW_ENTRY, { replace: true });
  }, [session, navigate]);
}

/** A failed read, with the one way on that fits the failure. */
export function ErrorState({ error, label, onRetry, preview = false }: ErrorStateProps) {
  const session = useSession();
  const openPreview = useOpenPreview();
  const description = describeError(error);
  const title = description.title.replace(/`/g, '');
  const body = description.body.replace(/`/g, '');
  const unauthorized = error instanceof ApiError && error.kind === 'unauthorized';
  const TitleHeading = label === undefined ? 'h2' : 'h3';
  return (
    <section className="kl-card kl-error-state" role="alert" style={cardStyle}>
      {label !== undefined && <h2 style={{ margin: 0, fontSize: 14 }}>{label}</h2>}
      <TitleHeading style={{ margin: 0, fontSize: 18 }}>{title}</TitleHeading>
      <p style={{ margin: 0, color: theme.muted }}>{body}</p>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12 }}>
        {unauthorized ? (
          <button
            type="button"
            onClick={() => {
              // A failed sign-out still clears the session; the sign-in screen says what failed.
              session.signOut(SESSION_ENDED_NOTICE).catch(() => undefined);
            }}
          >
            Sign in again
          </button>
        ) : (
          onRetry !== undefined && (
            <button type="button" onClick={onRetry}>
              Try again
            </button>
          )
        )}
        {preview && isUnavailable(error) && (
          <button type="button" onClick={() => void openPreview()}>
            Open product preview
          </button>
        )}
      </div>
    </section>
  );
}

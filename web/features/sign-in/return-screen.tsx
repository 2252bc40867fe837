// Where the browser comes back after a sign-in with an outside account. The
// address names the attempt; when it is the one this device has pending, the
// sign-in screen takes over and finishes it.

import { useEffect, useMemo, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { RezurodSocialPendingStore, safeClientReturn } from '../../core/session';
import { isDesktopLayout, ScreenFrame } from '../../core/shell';
import type { PendingSocialStore } from './social-sign-in';
import { useRead } from './use-read';

export const RETURN_NOT_OPEN =
  'This sign-in is no longer open. Return to Kilu Rezurod and choose your sign-in method.';
export const RETURN_UNREADABLE =
  'Kilu could not read this sign-in. Return to the app and try again.';

export interface ReturnScreenProps {
  readonly store?: Pick<PendingSocialStore, 'read'>;
}

export function ReturnScreen(props: ReturnScreenProps) {
  const [store] = useState(() => props.store ?? new RezurodSocialPendingStore());
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const attemptId = params.get('attempt');
  const request = useMemo(() => ({ attemptId, run: () => store.read() }), [store, attemptId]);
  const read = useRead(request);
  let problem = '';
  let target: string | null = null;
  if (read.status === 'failed') problem = RETURN_UNREADABLE;
  else if (read.status === 'ready') {
    const attempt = read.value;
    if (attempt === null || attemptId === null || attempt.id !== attemptId)
      problem = RETURN_NOT_OPEN;
    else
      target =
        `/?next=${encodeURIComponent(safeClientReturn(attempt.next))}` +
        `&socialReturn=${encodeURIComponent(attempt.id)}` +
        (attempt.switchAccount === true ? '&switch=1' : '');
  }
  useEffect(() => {
    if (target !== null) void navigate(target, { replace: true });
  }, [target, navigate]);

  return (
    <ScreenFrame title="Kilu Rezurod" desktopAccess>
      {isDesktopLayout() && <h1>Continue signing in.</h1>}
      {problem === '' ? (
        <p role="status" aria-live="polite">
          Returning to Kilu Rezurod
        </p>
      ) : (
        <>
          <p role="alert">{problem}</p>
          <button
            type="button"
            onClick={() => {
              void navigate('/', { replace: true });
            }}
          >
            Return to sign in
          </button>
        </>
      )}
    </ScreenFrame>
  );
}

// The session provider that wraps the whole application, and the guard of
// signed-in screens. The rules live in the session controller; this file
// renders its state, and re-mounts the screens whenever the account changes
// so that no screen keeps state from one account into another.

import {
  Fragment,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { useNavigate } from 'react-router';
import { resources } from '../resources';
import { ShellSessionContext, type ShellSession } from './shell-session';
import { SessionContext, useSession, type Session, type SessionValue } from './context';
import { signedOutDeliberately } from './deliberate';
import { SessionController, type SessionControllerOptions } from './session-controller';
import { runSignOutCleanups } from './sign-out-cleanups';
import { sessionTag } from './tokens';

export interface SessionProviderProps {
  readonly children?: ReactNode;
  /**
   * The seams of the provider (store, transport, clock of the journal, the
   * sign-out clean-ups). Read once, when the provider mounts.
   */
  readonly options?: SessionControllerOptions;
}

/** Changes whenever the account behind the session changes: its token or its list of cells. */
export function sessionKey(session: Session | null): string {
  if (session === null) return 'signed-out';
  const cells = (session.cells ?? []).map((cell) => [
    cell.cellId,
    cell.identityId,
    sessionTag(cell.token),
  ]);
  return JSON.stringify([sessionTag(session.token), cells]);
}

export function SessionProvider({ children, options }: SessionProviderProps) {
  const [controller] = useState(
    () =>
      new SessionController({
        clearResources: () => {
          resources.clear();
        },
        // What other modules keep for the person; they register it as the app starts.
        signOutCleanups: runSignOutCleanups,
        ...options,
      }),
  );
  useEffect(() => {
    controller.start();
    return () => {
      controller.stop();
    };
  }, [controller]);

  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);

  const value = useMemo<SessionValue>(
    () => ({
      ...snapshot,
      pushNotice: '',
      signIn: controller.signIn,
      signInCell: controller.signInCell,
      retireUnadopted: controller.retireUnadopted,
      signOut: controller.signOut,
      reportSessionEnded: controller.reportSessionEnded,
    }),
    [snapshot, controller],
  );

  const { session } = snapshot;
  const shell = useMemo<ShellSession>(
    () => ({
      signedIn: session !== null,
      preview: session?.mode === 'preview',
      unreadReplies: false,
      signOut: (notice?: string) => controller.signOut(notice),
      sessionEnded: value.sessionEnded,
    }),
    [session, controller, value.sessionEnded],
  );

  return (
    <SessionContext.Provider value={value}>
      <ShellSessionContext.Provider value={shell}>
        <Fragment key={sessionKey(session)}>{children}</Fragment>
      </ShellSessionContext.Provider>
    </SessionContext.Provider>
  );
}

/**
 * The session value for a signed-in screen. Once the stored session has been
 * read and nobody is signed in, the route is replaced with the sign-in
 * screen: the plain one after a deliberate sign-out, else one that returns
 * to `returnPath` after sign-in.
 */
export function useSignedIn(returnPath: string): SessionValue {
  const value = useSession();
  const navigate = useNavigate();
  const leave = value.ready && value.session === null;
  useEffect(() => {
    if (!leave) return;
    const target = signedOutDeliberately() ? '/' : `/?next=${encodeURIComponent(returnPath)}`;
    void navigate(target, { replace: true });
  }, [leave, returnPath, navigate]);
  return value;
}

// Tells the shell who is signed in, for the account menu in the desktop header: the name and
// the e-mail or phone of the home snapshot's identity.
//
// The part that reads the snapshot (and carries its validators) is its own script chunk,
// fetched once someone is signed in, so the script loaded before the first screen stays as
// small as it was.

import { lazy, Suspense, useMemo, useState, type ReactNode } from 'react';
import { ShellSessionContext, useShellSession } from '../session';
import type { Identity } from './account-identity-reader';

const AccountIdentityReader = lazy(() =>
  import('./account-identity-reader').then((module) => ({ default: module.AccountIdentityReader })),
);

/**
 * Wraps the screens of a session. Its reader shares the home snapshot read every screen uses,
 * so it costs no request of its own while a screen reads the snapshot anyway.
 */
export function AccountIdentity({ children }: { children?: ReactNode }) {
  const shell = useShellSession();
  const [identity, setIdentity] = useState<Identity>({});
  const value = useMemo(
    () => (shell.signedIn ? { ...shell, name: identity.name, contact: identity.contact } : shell),
    [shell, identity],
  );
  return (
    <ShellSessionContext.Provider value={value}>
      {shell.signedIn && (
        <Suspense fallback={null}>
          <AccountIdentityReader onIdentity={setIdentity} />
        </Suspense>
      )}
      {children}
    </ShellSessionContext.Provider>
  );
}

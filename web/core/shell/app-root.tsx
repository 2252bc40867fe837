// The root of every screen: the layout with the session, the log binding, the live updates and
// the account menu's identity around the routes. It is a script chunk of its own, fetched as the
// app starts beside the first screen's chunk, so the script the host page runs first holds only
// the router and the splash.

import type { ReactNode } from 'react';
import { AccountIdentity } from '../business';
import { clearDraftsOnSignOut } from '../drafts';
import { LiveProvider } from '../live';
import { SessionProvider } from '../session';
import { DiagnosticSessionBinder } from './diagnostic-binder';
import { RootLayout } from './root-layout';

// Sign-out clears what other modules keep for the person; each registers that once, here.
clearDraftsOnSignOut();

// Every screen sits inside the session, which holds the log binding and the live updates, and
// tells the account menu who is signed in.
const providers = (children: ReactNode) => (
  <SessionProvider>
    <DiagnosticSessionBinder />
    <LiveProvider>
      <AccountIdentity>{children}</AccountIdentity>
    </LiveProvider>
  </SessionProvider>
);

export function AppRoot() {
  return <RootLayout providers={providers} />;
}

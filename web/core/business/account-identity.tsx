// Tells the shell who is signed in, for the account menu in the desktop header:
// the name and the e-mail or phone of the home snapshot's identity.

import { useMemo, type ReactNode } from 'react';
import { SHARED_HOME_OPTIONS } from '../live';
import { ShellSessionContext, useShellSession } from '../session';
import { useHomeSnapshot } from './use-home-snapshot';

/** A blank text is no value: the menu then shows its own words instead. */
function given(text: string | undefined): string | undefined {
  const trimmed = text?.trim() ?? '';
  return trimmed === '' ? undefined : trimmed;
}

/**
 * Wraps the screens of a session. It shares the home snapshot read every screen uses, so it
 * costs no request of its own while a screen reads the snapshot anyway.
 */
export function AccountIdentity({ children }: { children?: ReactNode }) {
  const shell = useShellSession();
  const home = useHomeSnapshot(SHARED_HOME_OPTIONS);
  const identity = home.data?.identity;
  const name = given(identity?.name);
  const contact = given(identity?.email) ?? given(identity?.phone);
  const value = useMemo(() => ({ ...shell, name, contact }), [shell, name, contact]);
  return <ShellSessionContext.Provider value={value}>{children}</ShellSessionContext.Provider>;
}

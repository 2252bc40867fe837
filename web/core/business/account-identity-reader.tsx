// Reads who is signed in from the shared home snapshot and reports it; draws nothing.

import { useEffect } from 'react';
import { SHARED_HOME_OPTIONS } from '../live';
import { useHomeSnapshot } from './use-home-snapshot';

export interface Identity {
  name?: string | undefined;
  contact?: string | undefined;
}

/** A blank text is no value: the menu then shows its own words instead. */
function given(text: string | undefined): string | undefined {
  const trimmed = text?.trim() ?? '';
  return trimmed === '' ? undefined : trimmed;
}

export function AccountIdentityReader({
  onIdentity,
}: {
  onIdentity: (identity: Identity) => void;
}) {
  const home = useHomeSnapshot(SHARED_HOME_OPTIONS);
  const identity = home.data?.identity;
  const name = given(identity?.name);
  const contact = given(identity?.email) ?? given(identity?.phone);
  useEffect(() => {
    onIdentity({ name, contact });
  }, [onIdentity, name, contact]);
  return null;
}

// The one read of the home snapshot every screen shares: one cached copy per
// session token, one request in flight, checked before it is shown.

import { useCallback, useEffect } from 'react';
import { useResource, type ResourceOptions, type ResourceState } from '../live';
import { useSession } from '../session';
import { pruneDrafts } from './drafts-pruning';
import { homeKey, readHomeSnapshot, type ClientHome } from './home-snapshot';

/** Home and the inbox read on every visit; detail screens pass SHARED_HOME_OPTIONS. */
export const HOME_SCREEN_OPTIONS: ResourceOptions = Object.freeze({ share: true });

export function useHomeSnapshot(
  options: ResourceOptions = HOME_SCREEN_OPTIONS,
): ResourceState<ClientHome> {
  const { session, api } = useSession();
  const key = session === null ? null : homeKey(session.token);
  const load = useCallback(async () => readHomeSnapshot(await api.home()), [api]);
  const home = useResource(key, load, options);
  const live = session?.mode === 'live';
  const { data } = home;
  useEffect(() => {
    if (live && data !== undefined) pruneDrafts(data, api);
  }, [live, data, api]);
  return home;
}

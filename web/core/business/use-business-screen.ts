// What every screen about one business starts from: the session, the API,
// the shared home snapshot, the business's connection and skin, whether the
// business is missing from the client's connections, and the origin of the
// service that keeps this business's drafts.

import { useMemo } from 'react';
import type { ClientApi } from '../api';
import { SHARED_HOME_OPTIONS, type ResourceState } from '../live';
import { useSignedIn, type SessionValue } from '../session';
import { businessOrigin } from './drafts-pruning';
import { connectionOf, type BusinessConnection, type ClientHome } from './home-snapshot';
import { businessSkin, type BusinessSkin } from './skin';
import { useHomeSnapshot } from './use-home-snapshot';

export interface BusinessScreen {
  readonly session: SessionValue;
  readonly api: ClientApi;
  readonly home: ResourceState<ClientHome>;
  /** The business's connection; undefined while the snapshot loads or when not connected. */
  readonly connection: BusinessConnection | undefined;
  readonly skin: BusinessSkin;
  /** True once the snapshot is there and has no connection to this business. */
  readonly missing: boolean;
  /** The origin of the service that serves this business, for its drafts. */
  readonly draftsOrigin: string;
}

/**
 * The business screen's starting point. Without a session the screen is sent
 * to sign-in with `returnPath` as the way back.
 */
export function useBusinessScreen(tenantId: string, returnPath: string): BusinessScreen {
  const session = useSignedIn(returnPath);
  const home = useHomeSnapshot(SHARED_HOME_OPTIONS);
  const { api } = session;
  const connection = connectionOf(home.data, tenantId);
  const skin = useMemo(() => businessSkin(connection), [connection]);
  return {
    session,
    api,
    home,
    connection,
    skin,
    missing: home.data !== undefined && connection === undefined,
    draftsOrigin: businessOrigin(api, tenantId),
  };
}

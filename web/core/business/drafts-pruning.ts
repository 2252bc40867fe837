// Where the protected-drafts journal learns which businesses are still
// connected. The journal installs its pruner here; every new home snapshot
// of a live session is handed to it once, so drafts of businesses the client
// is no longer connected to can go.

import type { ClientApi } from '../api';
import type { ClientHome } from './home-snapshot';

/** A business that is still connected, and the origin of the service that holds its drafts. */
export interface ConnectedBusiness {
  readonly tenantId: string;
  readonly origin: string;
}

/**
 * Receives the checked home snapshot (whose connections carry their grants,
 * capability versions and whether each business allows local drafts) and
 * the origin of every connected business's service.
 */
export type DraftsPruner = (
  home: ClientHome,
  connected: readonly ConnectedBusiness[],
) => void | Promise<void>;

let pruner: DraftsPruner | undefined;
let pruned = new WeakSet<ClientHome>();

/** Installs (or, with undefined, removes) the pruner; returns a function that removes it again. */
export function setDraftsPruner(next: DraftsPruner | undefined): () => void {
  pruner = next;
  pruned = new WeakSet();
  return () => {
    if (pruner === next) pruner = undefined;
  };
}

/** The origin of the service that serves a business: its cell's origin, else the API's own. */
export function businessOrigin(api: ClientApi, tenantId: string): string {
  let partition: string | undefined;
  try {
    partition = api.partition?.(tenantId);
  } catch {
    partition = undefined;
  }
  if (partition !== undefined) {
    try {
      const parts: unknown = JSON.parse(partition);
      if (Array.isArray(parts) && typeof parts[1] === 'string' && parts[1] !== '') return parts[1];
    } catch {
      // Not a partition of the form [cell, origin, identity]: the API's origin stands.
    }
  }
  return api.origin;
}

/** Hands a snapshot to the pruner, once per snapshot; a failing pruner never reaches the screen. */
export function pruneDrafts(home: ClientHome, api: ClientApi): void {
  const current = pruner;
  if (current === undefined || pruned.has(home)) return;
  pruned.add(home);
  const connected = home.connections.map((connection) => ({
    tenantId: connection.tenantId,
    origin: businessOrigin(api, connection.tenantId),
  }));
  try {
    void Promise.resolve(current(home, connected)).catch(() => undefined);
  } catch {
    // The drafts stay until the next snapshot tries again.
  }
}

// The outbox snapshot for screens.

import { useSyncExternalStore } from 'react';
import { outbox as applicationOutbox, type Outbox, type OutboxSnapshot } from './outbox';

export function useOutbox(target: Outbox = applicationOutbox): OutboxSnapshot {
  return useSyncExternalStore(target.subscribe, target.snapshot, target.snapshot);
}

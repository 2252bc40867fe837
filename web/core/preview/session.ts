// What one preview API object holds: the world it reads, its token, and its
// own cursors and idempotency record.

import type { PreviewWorld } from './model';
import { createCursorStore, type CursorStore } from './paging';
import { createIdempotencyStore, type IdempotencyStore } from './idempotency';

export interface PreviewSession {
  readonly world: PreviewWorld;
  readonly token: string;
  readonly cursors: CursorStore;
  readonly idempotency: IdempotencyStore;
}

export function createSession(world: PreviewWorld, token: string): PreviewSession {
  return { world, token, cursors: createCursorStore(), idempotency: createIdempotencyStore() };
}

export const nowIso = (world: PreviewWorld): string => new Date(world.now()).toISOString();

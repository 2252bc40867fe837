// What one preview API object holds: the world it reads, its token, and its
// own cursors and idempotency record.

import type { PreviewWorld } from './model';
import { createCursorStore, type CursorStore } from './paging';
import { createIdempotencyStore, type IdempotencyStore } from './idempotency';

/** An estimate decision at or above its business's step-up threshold, and the receipt it carries. */
export interface DecisionStepUp {
  readonly tenantId: string;
  readonly estimateId: string;
  readonly contentHash: string;
  readonly totalCents: number;
  readonly stepUpReceipt: unknown;
}

/**
 * Checks a decision's step-up receipt; answers the refusal that stops the decision, or
 * undefined to let it through.
 */
export type StepUpCheck = (
  decision: DecisionStepUp,
) => { readonly code: string; readonly message: string } | undefined;

export interface PreviewSession {
  readonly world: PreviewWorld;
  readonly token: string;
  readonly cursors: CursorStore;
  readonly idempotency: IdempotencyStore;
  /** Only where decisions can be confirmed with a code; the on-device preview has none. */
  readonly stepUp?: StepUpCheck;
}

export function createSession(
  world: PreviewWorld,
  token: string,
  stepUp?: StepUpCheck,
): PreviewSession {
  return {
    world,
    token,
    cursors: createCursorStore(),
    idempotency: createIdempotencyStore(),
    ...(stepUp === undefined ? {} : { stepUp }),
  };
}

export const nowIso = (world: PreviewWorld): string => new Date(world.now()).toISOString();

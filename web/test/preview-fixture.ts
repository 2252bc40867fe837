// A sample world on a fake clock with an API object for each sample person,
// for the preview's tests.

import type { ClientApi, CommandAnswer } from '../core/api/types';
import { createPreviewApi } from '../core/preview/api';
import { PREVIEW_CONNECTED_TOKEN, PREVIEW_NEW_TOKEN } from '../core/preview/constants';
import type { PreviewBusiness, PreviewWorld } from '../core/preview/model';
import { PREVIEW_TENANTS } from '../core/preview/sample-world';
import { createPreviewWorld } from '../core/preview/world';

/** Tuesday 3 March 2026, 15:00 UTC. */
export const START = Date.UTC(2026, 2, 3, 15, 0, 0);

export const HOME_SERVICES = PREVIEW_TENANTS.homeServices;
export const BUILDER = PREVIEW_TENANTS.builder;
export const JOIN_OPEN = PREVIEW_TENANTS.joinOpen;
export const JOIN_CLOSED = PREVIEW_TENANTS.joinClosed;
export const INVITING = PREVIEW_TENANTS.inviting;

export interface PreviewFixture {
  readonly world: PreviewWorld;
  /** The connected sample person. */
  readonly dana: ClientApi;
  /** The sample person with a waiting invitation. */
  readonly marcus: ClientApi;
  now(): number;
  advance(ms: number): void;
}

export function previewFixture(): PreviewFixture {
  let now = START;
  const world = createPreviewWorld({ now: () => now });
  return {
    world,
    dana: createPreviewApi(PREVIEW_CONNECTED_TOKEN, world),
    marcus: createPreviewApi(PREVIEW_NEW_TOKEN, world),
    now: () => now,
    advance: (ms) => {
      now += ms;
    },
  };
}

/** A business of the world (connected, inviting or joinable). */
export function businessOf(world: PreviewWorld, tenantId: string): PreviewBusiness {
  const business =
    world.businesses.get(tenantId) ?? world.invitable.get(tenantId) ?? world.joinable.get(tenantId);
  if (business === undefined) throw new Error(`No sample business ${tenantId}`);
  return business;
}

let keys = 0;

/** Sends a command under a fresh key. */
export function send(
  api: ClientApi,
  command: Record<string, unknown> & { type: string; tenantId: string },
): Promise<CommandAnswer> {
  keys += 1;
  return api.command(command, `test-key-${keys}`);
}

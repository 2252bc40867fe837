// The journal's script chunk, fetched the first time something needs drafts.

import { onSignOut } from '../session';
import type { DraftJournal } from './journal';

type Chunk = typeof import('./protected');

let loading: Promise<Chunk> | undefined;

function chunk(): Promise<Chunk> {
  loading ??= import('./protected').catch((error: unknown) => {
    // A failed fetch (the app was updated meanwhile, say) may work next time.
    loading = undefined;
    throw error;
  });
  return loading;
}

/** A new journal object over the application's drafts store; fails where drafts cannot be kept. */
export async function openProtectedDrafts(): Promise<DraftJournal> {
  return (await chunk()).protectedDrafts();
}

/** Clears every protected draft (sign-out calls this). */
export async function clearProtectedDrafts(): Promise<void> {
  await (await chunk()).clearProtectedDrafts();
}

/**
 * Has every sign-out clear the protected drafts, those of earlier runs too; the app calls it once
 * as it starts. The journal's chunk is fetched by the first sign-out that needs it. Answers the
 * removal of the clean-up.
 */
export function clearDraftsOnSignOut(): () => void {
  return onSignOut(clearProtectedDrafts);
}

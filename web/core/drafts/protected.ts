// The journal as the application uses it: over the native sealed store in the
// desktop app, over the encrypted browser store elsewhere. This file and what
// it imports are one script chunk, fetched the first time a screen or sign-out
// needs drafts.

import { setDraftsPruner } from '../business';
import { appStore, isClientDesktop } from '../desktop';
import { draftJournal, type DraftJournal, type DraftStore } from './journal';
import {
  DraftStorageError,
  DRAFT_STORAGE_UNAVAILABLE_MESSAGE,
  encryptedDraftWebStore,
} from './web-store';
import { sha256 } from './sha256';

/**
 * SHA-256 of the text's UTF-8 as 64 lowercase hex digits: through Web Crypto, or computed in the
 * page where the page has no Web Crypto digest.
 */
export async function sha256Hex(text: string): Promise<string> {
  const bytes = new TextEncoder().encode(text);
  const subtle = (globalThis as { crypto?: Partial<Crypto> }).crypto?.subtle;
  const digest =
    typeof subtle?.digest === 'function'
      ? new Uint8Array(await subtle.digest('SHA-256', bytes))
      : sha256(bytes);
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

let browserStore: DraftStore | undefined;

function underlyingStore(): DraftStore {
  if (isClientDesktop()) return appStore;
  browserStore ??= encryptedDraftWebStore();
  return browserStore;
}

/**
 * A new journal object over the application's drafts store. Fails with the
 * unavailable message in a browser without IndexedDB or Web Crypto.
 */
export function protectedDrafts(): DraftJournal {
  const journal = draftJournal(underlyingStore(), { digest: sha256Hex });
  installPruner();
  return journal;
}

const unavailable = (error: unknown): boolean =>
  error instanceof DraftStorageError && error.message === DRAFT_STORAGE_UNAVAILABLE_MESSAGE;

/**
 * Clears every draft. In a browser without the encrypted store, or whose IndexedDB will not
 * open, there is nothing this page could clear: no draft there can be read without the database.
 */
export async function clearProtectedDrafts(): Promise<void> {
  try {
    await protectedDrafts().clear();
  } catch (error) {
    if (!isClientDesktop() && unavailable(error)) return;
    throw error;
  }
}

let pruning = false;

/**
 * Once the journal is loaded, every new home snapshot of a live session prunes
 * it. Before that, no screen has used drafts in this page, and the scope of a
 * draft names its grant and capability version, so a stale draft is never
 * restored meanwhile; it goes at the first prune after the journal loads.
 */
function installPruner(): void {
  if (pruning) return;
  pruning = true;
  setDraftsPruner((home) => protectedDrafts().prune(home));
}

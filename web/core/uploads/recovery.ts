// Where the upload attempts of one file ask are kept on the device: pinned to
// the person, business, grant and capability version, and to the ask's version
// and the session that made them.

import type { BusinessConnection, ClientHome } from '../business';
import { formDraftRecovery, type DraftDescriptor, type UploadDraft } from '../drafts';
import { sessionTag } from '../session';
import type { UploadAttemptRecord, UploadAttempts } from './pipeline';

export const UPLOAD_RECOVERY_NOTICE =
  'An earlier upload attempt is saved. Choose the same original files to resume acknowledged parts, then select Send files. Nothing sends automatically.';

export interface UploadRecoveryInput {
  readonly home: ClientHome | undefined;
  readonly connection: BusinessConnection | undefined;
  /** The origin of the service that keeps this business's drafts. */
  readonly origin: string;
  readonly assignmentId: string;
  readonly version: number;
  /** The session token the attempts were made under. */
  readonly token: string;
  /** The ask is no longer open, or was just answered: the record goes. */
  readonly completed: boolean;
}

/** The descriptor of an upload ask's recovery record, or undefined when none can be pinned yet. */
export function uploadRecovery(input: UploadRecoveryInput): DraftDescriptor | undefined {
  if (input.assignmentId === '' || input.token === '') return undefined;
  return formDraftRecovery(
    input.home,
    input.connection,
    input.origin,
    `upload:${input.assignmentId}`,
    [input.version, sessionTag(input.token)],
    input.completed,
  );
}

/**
 * Puts restored attempts into the screen's map, keeping those made on this screen already.
 * Answers how many were restored.
 */
export function restoreUploadAttempts(attempts: UploadAttempts, draft: UploadDraft): number {
  let restored = 0;
  for (const [key, attempt] of draft) {
    if (attempts.has(key)) continue;
    // The saved receipt was checked on load; its resumable path is checked again on use.
    attempts.set(key, attempt as UploadAttemptRecord);
    restored += 1;
  }
  return restored;
}

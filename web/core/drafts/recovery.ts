// What a screen's draft belongs to, and the forms a restored draft must have
// before a screen puts it back.

import type { BusinessConnection, ClientHome } from '../business';
import type { DraftAuthority } from './journal';

/** The draft of one screen: where it is kept, who may see it again and whether it may be kept. */
export interface DraftDescriptor {
  /** JSON text of [origin, authority, source]; the draft's key is its digest. */
  readonly scope: string;
  readonly authority: DraftAuthority;
  /** The business allows local drafts. */
  readonly allowed: boolean;
  /** The work was sent; its draft goes. */
  readonly completed: boolean;
}

/**
 * The descriptor of a screen's draft, or undefined when there is nothing a
 * draft could safely be pinned to yet.
 */
export function formDraftRecovery(
  home: ClientHome | undefined,
  connection: BusinessConnection | undefined,
  origin: string,
  recordId: string,
  source: unknown,
  completed: boolean,
): DraftDescriptor | undefined {
  if (home === undefined || connection === undefined || recordId === '') return undefined;
  const identityId = home.identity.id;
  const { grantId, capabilityVersion } = connection;
  if (identityId === '' || grantId === '') return undefined;
  if (!Number.isSafeInteger(capabilityVersion) || capabilityVersion < 1) return undefined;
  const authority: DraftAuthority = {
    identityId,
    tenantId: connection.tenantId,
    grantId,
    capabilityVersion,
    recordId,
  };
  return {
    scope: JSON.stringify([origin, authority, source]),
    authority,
    allowed: connection.localDraftsAllowed === true,
    completed,
  };
}

export const FORM_DRAFT_UNRESTORABLE_MESSAGE =
  'The saved draft could not be restored. Keep this screen open and enter your answers again.';
export const UPLOAD_DRAFT_UNREADABLE_MESSAGE =
  'Saved upload recovery could not be read. Keep this app installed and retry.';
export const UPLOAD_DRAFT_UNVERIFIED_MESSAGE = 'Saved upload recovery could not be verified.';
export const UPLOAD_RECEIPT_UNVERIFIED_MESSAGE = 'Saved upload receipt could not be verified.';

export interface FormDraft {
  readonly at: number;
  readonly values: Readonly<Record<string, string>>;
  readonly respondent: { readonly name: string; readonly email: string; readonly phone: string };
}

export interface UploadReceipt {
  readonly upload: { readonly uploadId: string };
  readonly contentPath: string;
  readonly statusPath: string;
  readonly retryPath: string;
}

export interface UploadAttempt {
  readonly idempotencyKey: string;
  readonly receipt?: UploadReceipt;
}

export type UploadDraft = readonly (readonly [fileKey: string, attempt: UploadAttempt])[];

export const MAX_UPLOAD_DRAFT_FILES = 100;
export const MAX_UPLOAD_FILE_KEY_CHARS = 2_000;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';

export function isFormDraft(value: unknown): value is FormDraft {
  return (
    isRecord(value) &&
    Number.isSafeInteger(value.at) &&
    (value.at as number) >= 0 &&
    isRecord(value.values) &&
    Object.values(value.values).every(isText) &&
    isRecord(value.respondent) &&
    isText(value.respondent.name) &&
    isText(value.respondent.email) &&
    isText(value.respondent.phone)
  );
}

const IDEMPOTENCY_KEY = /^[0-9a-fA-F-]{36}$/;
const CLIENT_PATH = '/client/t/';

function isReceipt(value: unknown): value is UploadReceipt {
  return (
    isRecord(value) &&
    isRecord(value.upload) &&
    isText(value.upload.uploadId) &&
    [value.contentPath, value.statusPath, value.retryPath].every(
      (path) => isText(path) && path.startsWith(CLIENT_PATH),
    )
  );
}

/** The checked upload draft, or an error with the message the ask screen shows. */
export function readUploadDraft(value: unknown): UploadDraft {
  if (!Array.isArray(value) || value.length > MAX_UPLOAD_DRAFT_FILES) {
    throw new Error(UPLOAD_DRAFT_UNREADABLE_MESSAGE);
  }
  for (const pair of value) {
    if (
      !Array.isArray(pair) ||
      pair.length !== 2 ||
      !isText(pair[0]) ||
      pair[0].length > MAX_UPLOAD_FILE_KEY_CHARS ||
      !isRecord(pair[1])
    ) {
      throw new Error(UPLOAD_DRAFT_UNREADABLE_MESSAGE);
    }
    const attempt = pair[1];
    if (!isText(attempt.idempotencyKey) || !IDEMPOTENCY_KEY.test(attempt.idempotencyKey)) {
      throw new Error(UPLOAD_DRAFT_UNVERIFIED_MESSAGE);
    }
    if (attempt.receipt !== undefined && !isReceipt(attempt.receipt)) {
      throw new Error(UPLOAD_RECEIPT_UNVERIFIED_MESSAGE);
    }
  }
  return value as UploadDraft;
}

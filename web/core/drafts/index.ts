// Protected drafts: unsent work of a form or an ask kept on the device, only
// for the person, business, grant and capability version that made it, never
// longer than 30 days and never after sign-out. Only the small parts below
// load with the screens; the journal and its stores are a chunk of their own.

export { clearDraftsOnSignOut, clearProtectedDrafts, openProtectedDrafts } from './load';
export {
  FORM_DRAFT_NO_JOURNAL_MESSAGE,
  FORM_DRAFT_NOT_SAVED_MESSAGE,
  UPLOAD_ACCESS_CHANGED_MESSAGE,
  UPLOAD_NO_JOURNAL_MESSAGE,
  UPLOAD_RECOVERY_LOADING_MESSAGE,
  UPLOAD_RECOVERY_UNCHECKED_MESSAGE,
  useFormDraft,
  useUploadDraft,
  type FormDraftOptions,
  type FormDraftState,
  type OpenDrafts,
  type UploadDraftState,
} from './hooks';
export {
  FORM_DRAFT_UNRESTORABLE_MESSAGE,
  UPLOAD_DRAFT_UNREADABLE_MESSAGE,
  UPLOAD_DRAFT_UNVERIFIED_MESSAGE,
  UPLOAD_RECEIPT_UNVERIFIED_MESSAGE,
  formDraftRecovery,
  isFormDraft,
  readUploadDraft,
  type DraftDescriptor,
  type FormDraft,
  type UploadAttempt,
  type UploadDraft,
  type UploadReceipt,
} from './recovery';
export type { DraftAuthority, DraftJournal } from './journal';
// The page's own digest, for pages without a Web Crypto digest.
export { SHA256_SLICE_BYTES, sha256, sha256InSlices } from './sha256';

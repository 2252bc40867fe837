// Files sent with a file ask: picking them (with the checks a selection passes),
// the upload pipeline that sends each original through a verified, resumable
// upload, and the recovery record its attempts are kept in between sends.

export {
  FILE_UNREADABLE_MESSAGE,
  NOTHING_ADDED_SUFFIX,
  REOPEN_FOR_INSTRUCTIONS_MESSAGE,
  UPLOADS_UNAVAILABLE_MESSAGE,
  pickFile,
  preparePickedFiles,
  unavailableReason,
  uploadCountError,
  uploadCountWords,
  uploadMimeOf,
  type PickSource,
  type PickedFile,
  type PrepareInput,
  type Prepared,
} from './picked';
export {
  SIGN_IN_CHANGED_MESSAGE,
  UploadFailure,
  UPLOAD_POLLS,
  UPLOAD_POLL_MS,
  bytesSha256Hex,
  fileSha256Hex,
  uploadAttemptKey,
  uploadChunkPlan,
  uploadClientOriginals,
  type ChunkSpan,
  type UploadApi,
  type UploadAttemptRecord,
  type UploadAttempts,
  type UploadOriginalsOptions,
  type UploadOutcome,
} from './pipeline';
export {
  UPLOAD_RECOVERY_NOTICE,
  restoreUploadAttempts,
  uploadRecovery,
  type UploadRecoveryInput,
} from './recovery';

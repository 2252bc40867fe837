// The session: the signed-in state of the whole application, sign-in and
// sign-out, the sign-out journal and the pending social sign-in.

export {
  SessionContext,
  useSession,
  type CellTarget,
  type Session,
  type SessionCredential,
  type SessionValue,
} from './context';
export { signedOutDeliberately } from './deliberate';
export { JOURNAL_UNREADABLE_MESSAGE, JournalReadError, type JournalEntry } from './journal';
export {
  CELL_ACCOUNT_MISMATCH_MESSAGE,
  CELL_SIGN_IN_CANCELLED_MESSAGE,
  CELL_SIGN_IN_REFUSED_MESSAGE,
  RECONNECT_SERVICES_NOTICE,
  SESSION_UNREADABLE_NOTICE,
  SIGN_IN_CANCELLED_MESSAGE,
  SIGN_IN_REFUSED_MESSAGE,
  SIGN_OUT_RETRYING_NOTICE,
  SIGN_OUT_STORAGE_NOTICE,
  SOCIAL_ELSEWHERE_MESSAGE,
  SessionController,
  defaultAllowedOrigins,
  type SessionControllerOptions,
  type SessionSnapshot,
} from './session-controller';
export {
  SessionProvider,
  sessionKey,
  useSignedIn,
  type SessionProviderProps,
} from './session-provider';
export {
  SESSION_ENDED_NOTICE,
  SIGNED_OUT_EVERYWHERE_NOTICE,
  canSignOutEverywhere,
  signOutEverywhere,
  type SignOutEverywhereOutcome,
} from './sign-out-everywhere';
export {
  RezurodSocialError,
  RezurodSocialPendingStore,
  SOCIAL_PROVIDERS,
  SOCIAL_TIMEOUT_MS,
  cancelSocialAttempt,
  isSocialAttempt,
  socialErrorMessage,
  type SocialAttempt,
  type SocialErrorCode,
  type SocialProvider,
} from './social-pending';
export { onSignOut, runSignOutCleanups, type SignOutCleanup } from './sign-out-cleanups';
export { ShellSessionContext, useShellSession, type ShellSession } from './shell-session';
export { createStorageQueue, type StorageQueue } from './storage-queue';
export {
  CELL_SESSIONS_KEY,
  CLIENT_SOCIAL_PENDING_KEY,
  IDENTITY_RETRY_MS,
  MAX_CELL_SESSIONS,
  PENDING_SIGN_OUT_KEY,
  SESSION_IDENTITY_KEY,
  SESSION_KEY,
  SIGN_IN_DEVICE_LABEL,
  SIGN_OUT_RETRY_MS,
  allowedRezurodSessionToken,
  rezurodSocialSecret,
  safeClientReturn,
  sessionCredentials,
  sessionMode,
  sessionTag,
} from './tokens';

// The desktop bridge: the only place where the web application talks to the
// native side, and the store every other part of the application uses.

export { clientDesktopVersion, desktopUpdatesEnabled, isClientDesktop } from './detection';
export {
  DESKTOP_UNAVAILABLE_MESSAGE,
  DesktopBridgeError,
  UNREADABLE_ANSWER_MESSAGE,
  UPDATE_RELAUNCH_MESSAGE,
  UpdateBlockedError,
  UpdateRelaunchError,
  type DesktopBridgeErrorOptions,
  type DesktopFailureKind,
} from './errors';
export { invokeDesktop, NULL_ANSWER, type AnswerShape } from './invoke';
export { openDesktopBrowser, takeDesktopLink } from './links';
export { hostPlatform, isMacPlatform, thisMachine } from './platform';
export {
  ORIGINAL_SAVE_SLICE_BYTES,
  saveDesktopFile,
  savedDespiteFailure,
  sha256Hex,
  type DesktopSaveOutcome,
  type StillCurrent,
} from './original-save';
export {
  beginClientOperation,
  blockDesktopRestart,
  isPreparingDesktopRestart,
  observeDesktopEdits,
  prepareDesktopRestart,
  recordDesktopStorageResult,
  resumeDesktopWork,
  trackClientOperation,
} from './restart-guard';
export {
  appStore,
  checkedStore,
  desktopStore,
  memoryStore,
  webStore,
  type CheckedStore,
  type PlainStore,
  type Store,
  type StorageProvider,
} from './store';

// The desktop update flow: update checks, the update banner and the profile's
// update controls. The shell's updater and process interfaces are script
// chunks of their own, fetched when a check or an install first needs them.

export { RezurodUpdateBanner, type RezurodUpdateBannerProps } from './banner';
export { RezurodUpdateControls, updateStatusText } from './controls';
export { downloadInstallAndRelaunch, type DownloadState, type ProgressReport } from './install';
export {
  UPDATE_CHECK_INTERVAL_MS,
  UPDATE_CHECK_TIMEOUT_MS,
  type DownloadEvent,
  type ProcessInterface,
  type ProcessLoader,
  type UpdateHandle,
  type UpdaterInterface,
  type UpdaterLoader,
} from './interfaces';
export {
  getUpdateCheckStatus,
  registerUpdateChecker,
  requestUpdateCheck,
  subscribeToUpdateChecks,
  type UpdateChecker,
  type UpdateCheckerRegistration,
  type UpdateCheckKind,
  type UpdateCheckStatus,
} from './status';
export {
  DOWNLOAD_LINK_FAILED,
  DOWNLOAD_PAGE_URL,
  downloadPageFailureMessage,
  updatePlatformOf,
  updaterErrorMessage,
  updaterRecovery,
  type UpdatePlatform,
  type UpdateRecovery,
} from './wording';
export { UpdateBlockedError, UpdateRelaunchError } from '../desktop';

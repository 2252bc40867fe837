// The two error types of the desktop bridge. Every failure of a native
// command, a store or a desktop save is a `DesktopBridgeError` whose `kind`
// sorts it for logging and whose message is the sentence to show. Refusals of
// the restart guard are an `UpdateBlockedError`, which the update flow shows
// unchanged; an update that was installed but could not reopen the app is an
// `UpdateRelaunchError`.

/**
 * What went wrong, in a few kinds:
 * - `unavailable`: the page is not in the desktop app, or the shell's bridge is missing.
 * - `native`: the native side refused the command; the message is its own, unchanged.
 * - `unexpected-answer`: the native side answered something this page cannot read.
 * - `access-changed`: the user's sign-in or access changed while saving a file.
 * - `storage-unavailable`: the browser's durable storage cannot be used.
 * - `storage-not-saved` / `storage-not-cleared`: a checked write or removal did not stick.
 */
export type DesktopFailureKind =
  | 'unavailable'
  | 'native'
  | 'unexpected-answer'
  | 'access-changed'
  | 'storage-unavailable'
  | 'storage-not-saved'
  | 'storage-not-cleared';

export interface DesktopBridgeErrorOptions {
  /** The native command that failed, when a command failed. */
  command?: string;
  /**
   * What exactly failed, for logs. Never holds a value, key or path: only
   * shapes and names, so that it can be logged without personal data.
   */
  detail?: string;
  cause?: unknown;
}

export class DesktopBridgeError extends Error {
  override readonly name = 'DesktopBridgeError';
  readonly kind: DesktopFailureKind;
  readonly command: string | undefined;
  readonly detail: string | undefined;

  constructor(kind: DesktopFailureKind, message: string, options: DesktopBridgeErrorOptions = {}) {
    super(message, options.cause === undefined ? undefined : { cause: options.cause });
    this.kind = kind;
    this.command = options.command;
    this.detail = options.detail;
  }
}

/** A refusal of the restart guard; its message is meant for the user as it stands. */
export class UpdateBlockedError extends Error {
  override readonly name = 'UpdateBlockedError';
}

export const UPDATE_RELAUNCH_MESSAGE =
  'Update installed, but Kilu could not reopen. Reopen it manually.';

/**
 * The update was installed but the app could not be reopened. The new version
 * is already in place, so the user is asked to reopen rather than to retry.
 */
export class UpdateRelaunchError extends Error {
  override readonly name = 'UpdateRelaunchError';

  constructor(options?: { cause?: unknown }) {
    super(UPDATE_RELAUNCH_MESSAGE, options);
  }
}

export const DESKTOP_UNAVAILABLE_MESSAGE = 'Kilu desktop is unavailable. Reopen the app.';
export const UNREADABLE_ANSWER_MESSAGE =
  'Kilu desktop gave an answer that could not be read. Reopen the app.';
export const ACCESS_CHANGED_MESSAGE = 'Your access changed. Refresh before saving.';
export const STORAGE_UNAVAILABLE_MESSAGE = 'Device storage is unavailable.';
export const STORAGE_NOT_SAVED_MESSAGE =
  'Device storage did not save this sign-in. Keep the app open and try again.';
export const STORAGE_NOT_CLEARED_MESSAGE =
  'Device storage did not clear this sign-in. Keep the app open and retry sign-out.';

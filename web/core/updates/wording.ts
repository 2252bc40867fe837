// What the update flow tells the user when an update fails, and what it
// offers next: try again, or get the installer when the app cannot replace
// itself where it runs.

import { openDesktopBrowser, UpdateBlockedError, UpdateRelaunchError } from '../desktop';
import { BUILD_PLATFORM_TAG } from '../logging';

/** The wording differs only between the Mac and every other desktop. */
export type UpdatePlatform = 'mac' | 'other';

/** What the banner offers after a failure. */
export type UpdateRecovery = 'retry' | 'installer';

/** The maker's download page for the client application. */
export const DOWNLOAD_PAGE_URL = 'https://www.kilu.test/apps/rezurod#get-rezurod';
/** Opens the download page in the user's browser; false when it could not be opened. */
export async function openDownloadPage(): Promise<boolean> {
  try {
    return await openDesktopBrowser(DOWNLOAD_PAGE_URL);
  } catch {
    return false;
  }
}

/** The download page's address as a sentence names it: without the scheme. */
export const DOWNLOAD_PAGE_ADDRESS = DOWNLOAD_PAGE_URL.replace(/^https:\/\//, '');

/** The platform of a build's platform tag: "darwin-arm64" is a Mac, "linux-x86_64" is not. */
export function updatePlatformOf(tag: string = BUILD_PLATFORM_TAG): UpdatePlatform {
  return /^(darwin|macos)\b/.test(tag) ? 'mac' : 'other';
}

const READ_ONLY = /read[- ]only file system|os error 30\b|\berofs\b/i;
const PERMISSION = /permission denied|os error 13\b|\beacces\b/i;
const UNPACK = /unpack|extract/i;
const VERIFY = /signature|verify|verification/i;
const NOT_SAVED = /could not be saved/i;

const MESSAGES = {
  readOnly: {
    mac: 'Kilu is running from a read-only location. Install Kilu in Applications, open that copy, then check for updates. Your workspace is unchanged.',
    other:
      'Kilu is running from a read-only location. Download the installer, install Kilu in a writable folder, then open the installed copy and check for updates. Your workspace is unchanged.',
  },
  permission: {
    mac: 'Kilu could not replace this app. Install Kilu in a writable Applications folder, then retry. Your workspace is unchanged.',
    other:
      'Kilu could not replace this app. Close other copies of Kilu, then run the installer for your account and open the installed copy. Your workspace is unchanged.',
  },
  unpack:
    'Kilu could not unpack the update. The release may be damaged; your current app is unchanged.',
  verify: 'Kilu could not verify the update. Your current app is unchanged.',
  notSaved: 'Your changes could not be saved. Retry saving before updating.',
  other: 'The update could not be installed. Your current app is unchanged.',
} as const;

/** The text of a failure: its message, the string itself, or an object's string `message`. */
function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return '';
}

/** The sentence shown for a failed update, in the wording of `platform`. */
export function updaterErrorMessage(error: unknown, platform: UpdatePlatform = 'mac'): string {
  if (error instanceof UpdateBlockedError) return error.message;
  const text = failureText(error);
  if (READ_ONLY.test(text)) return MESSAGES.readOnly[platform];
  if (PERMISSION.test(text)) return MESSAGES.permission[platform];
  if (UNPACK.test(text)) return MESSAGES.unpack;
  if (VERIFY.test(text)) return MESSAGES.verify;
  if (NOT_SAVED.test(text)) return MESSAGES.notSaved;
  if (error instanceof UpdateRelaunchError) return error.message;
  return MESSAGES.other;
}

/**
 * What to offer after a failed update: the installer when the app cannot
 * replace itself where it runs, else another try.
 */
export function updaterRecovery(error: unknown): UpdateRecovery {
  if (error instanceof UpdateBlockedError || error instanceof UpdateRelaunchError) return 'retry';
  const text = failureText(error);
  return READ_ONLY.test(text) || PERMISSION.test(text) ? 'installer' : 'retry';
}

/** Shown when the download page could not be opened from the banner. */
export function downloadPageFailureMessage(platform: UpdatePlatform): string {
  const where = platform === 'mac' ? 'in Applications' : 'in a writable folder';
  return `The download page could not be opened. Visit ${DOWNLOAD_PAGE_ADDRESS}, install Kilu Rezurod ${where}, then open that copy. Your saved work stays available.`;
}

/** Shown by the update controls when the download page could not be opened. */
export const DOWNLOAD_LINK_FAILED = `Open ${DOWNLOAD_PAGE_ADDRESS} in your browser to get the installer.`;

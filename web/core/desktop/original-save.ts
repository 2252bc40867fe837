// Saving an original file that the page holds in memory to a place the user
// picks, through the native save session: announce the length and digest,
// stream the bytes in slices, then let the native side verify and place the
// file.

import { ACCESS_CHANGED_MESSAGE, DesktopBridgeError } from './errors';
import {
  invokeDesktop,
  invokeDesktopBytes,
  NULL_ANSWER,
  STRING_ANSWER,
  STRING_OR_NULL_ANSWER,
} from './invoke';
import { trackClientOperation } from './restart-guard';

/**
 * The largest slice sent in one `write_original_save`, the native side's
 * limit. The bytes cross the bridge as the raw body of a request where the
 * shell allows, and as a JSON array of numbers otherwise.
 */
export const ORIGINAL_SAVE_SLICE_BYTES = 1_048_576;

/** "downloaded" once the file is in place; "dismissed" when the user closed the dialog. */
export type DesktopSaveOutcome = 'downloaded' | 'dismissed';

/** Answers false once the user's sign-in or access has changed. */
export type StillCurrent = () => boolean;

async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function ensureCurrent(stillCurrent: StillCurrent): void {
  if (!stillCurrent()) {
    throw new DesktopBridgeError('access-changed', ACCESS_CHANGED_MESSAGE, {
      detail: 'the caller reported a change of sign-in or access',
    });
  }
}

/** Sends one slice of the file. */
async function sendOriginalSlice(sessionId: string, slice: Uint8Array): Promise<void> {
  await invokeDesktopBytes('write_original_save', { sessionId }, slice, NULL_ANSWER);
}

function asBytes(source: BufferSource): Uint8Array<ArrayBuffer> {
  return ArrayBuffer.isView(source)
    ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength)
    : new Uint8Array(source);
}

async function saveOriginal(
  name: string,
  bytes: Uint8Array<ArrayBuffer>,
  stillCurrent: StillCurrent,
): Promise<DesktopSaveOutcome> {
  const sha256 = await sha256Hex(bytes);
  ensureCurrent(stillCurrent);
  const sessionId = await invokeDesktop(
    'begin_original_save',
    { name, sha256, byteLength: bytes.byteLength },
    STRING_OR_NULL_ANSWER,
  );
  if (sessionId === null) return 'dismissed';

  try {
    // One slice at a time: the native side appends in arrival order, and a
    // change of access must stop the save before the next slice goes out.
    for (let offset = 0; offset < bytes.byteLength; offset += ORIGINAL_SAVE_SLICE_BYTES) {
      ensureCurrent(stillCurrent);
      await sendOriginalSlice(
        sessionId,
        bytes.subarray(offset, offset + ORIGINAL_SAVE_SLICE_BYTES),
      );
    }
    ensureCurrent(stillCurrent);
    await invokeDesktop('finish_original_save', { sessionId }, STRING_ANSWER);
  } finally {
    // Always close the session. After a finish the native side has nothing
    // left to discard and answers without error; after a failure it removes
    // the partial file. If this call fails, the caller must learn of it,
    // because a partial file may then be left behind, so its failure replaces
    // any earlier one.
    await invokeDesktop('abort_original_save', { sessionId }, NULL_ANSWER);
  }
  return 'downloaded';
}

/**
 * Saves one original file that the page holds in memory to a destination the
 * user picks. The whole save is one tracked client operation, so the app is
 * not restarted in the middle of it. Native messages reach the caller
 * unchanged; a change of access fails with "Your access changed. Refresh
 * before saving."
 */
export function saveDesktopFile(
  name: string,
  bytes: BufferSource,
  stillCurrent: StillCurrent = () => true,
): Promise<DesktopSaveOutcome> {
  return trackClientOperation(() => saveOriginal(name, asBytes(bytes), stillCurrent));
}

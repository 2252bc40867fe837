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

/** SHA-256 of the bytes as 64 lowercase hex digits. */
export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(
    await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>),
  );
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** The most a file name may take, in UTF-8 bytes: what common file systems hold. */
export const SAVE_NAME_MAX_BYTES = 255;
/** An extension up to this long is kept when a long name is cut. */
const KEPT_EXTENSION_BYTES = 32;

// Characters the native save refuses in a name: "/", "\\", the control characters (C0, DEL and
// C1) and halves of surrogate pairs, which have no UTF-8 form.
const REFUSED_IN_NAME =
  // eslint-disable-next-line no-control-regex
  /[/\\\u0000-\u001f\u007f-\u009f]|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const utf8Length = (text: string): number => new TextEncoder().encode(text).byteLength;

/** The longest start of `text` within `maxBytes` of UTF-8, cut between code points. */
function cutToBytes(text: string, maxBytes: number): string {
  let kept = '';
  let bytes = 0;
  for (const character of text) {
    const size = utf8Length(character);
    if (bytes + size > maxBytes) break;
    kept += character;
    bytes += size;
  }
  return kept;
}

/**
 * The name to suggest in the save dialog: the shared name with every character the native save
 * refuses replaced by "_", cut to 255 bytes (keeping a short extension), and "original" for an
 * empty name or one that names a folder.
 */
export function desktopSaveName(name: string): string {
  const replaced = name.replace(REFUSED_IN_NAME, '_');
  if (replaced === '' || replaced === '.' || replaced === '..') return 'original';
  if (utf8Length(replaced) <= SAVE_NAME_MAX_BYTES) return replaced;
  const dot = replaced.lastIndexOf('.');
  const extension = dot > 0 ? replaced.slice(dot) : '';
  const keep = extension !== '' && utf8Length(extension) <= KEPT_EXTENSION_BYTES ? extension : '';
  const stem = keep === '' ? replaced : replaced.slice(0, dot);
  return cutToBytes(stem, SAVE_NAME_MAX_BYTES - utf8Length(keep)) + keep;
}

/** The native side's refusal codes, each with the sentence shown in its place. */
const NATIVE_CODE_WORDING: ReadonlyMap<string, string> = new Map([
  [
    'ORIGINAL_SAVE_DESTINATION_EXISTS',
    'A file with this name is already there. Choose another name or folder.',
  ],
]);

/** A native refusal that is a bare code becomes its sentence; anything else passes unchanged. */
function worded(error: unknown): unknown {
  const sentence =
    error instanceof DesktopBridgeError && error.kind === 'native'
      ? NATIVE_CODE_WORDING.get(error.message)
      : undefined;
  if (error instanceof DesktopBridgeError && sentence !== undefined) {
    return new DesktopBridgeError('native', sentence, {
      ...(error.command === undefined ? {} : { command: error.command }),
      detail: error.message,
      cause: error,
    });
  }
  return error;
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
 * Whether a save that failed left the file in place all the same. The native finish then fails
 * with a message that begins "Original saved": placing the file worked, and what came after it
 * (removing the staging name and its recovery record, or flushing the folder) did not. The
 * message still says what to do about that; the file itself must not be saved a second time.
 */
export function savedDespiteFailure(error: unknown): boolean {
  return (
    error instanceof DesktopBridgeError &&
    error.kind === 'native' &&
    error.message.startsWith('Original saved')
  );
}

/**
 * Saves one original file that the page holds in memory to a destination the
 * user picks. The whole save is one tracked client operation, so the app is
 * not restarted in the middle of it. Native messages reach the caller
 * unchanged; a change of access fails with "Your access changed. Refresh
 * before saving." The suggested name is first made one the native side
 * accepts (see `desktopSaveName`).
 */
export function saveDesktopFile(
  name: string,
  bytes: BufferSource,
  stillCurrent: StillCurrent = () => true,
): Promise<DesktopSaveOutcome> {
  return trackClientOperation(async () => {
    try {
      return await saveOriginal(desktopSaveName(name), asBytes(bytes), stillCurrent);
    } catch (error) {
      throw worded(error);
    }
  });
}

// Handing a finished file to the disk. Inside the desktop app the file goes
// through the native save (the user picks where; the native side checks the
// length and SHA-256 and never replaces a file); in a browser it becomes an
// ordinary download. Nothing is handed over until the whole file is built.

import {
  DesktopBridgeError,
  isClientDesktop,
  saveDesktopFile,
  type DesktopSaveOutcome,
} from '../desktop';
import { EXPORT_ACCESS_CHANGED, ExportNoLongerCurrent, ensureCurrent } from './collect';
import type { ExportStillCurrent } from './collect';
import type { ExportSink } from './zip';

export type SaveOutcome = DesktopSaveOutcome;

/** The most a desktop save takes in one file, the native side's limit. */
export const DESKTOP_SAVE_MAX_BYTES = 104_857_600;
/** How long the browser keeps a download's object URL, so the download can start from it. */
export const DOWNLOAD_URL_LIFETIME_MS = 1000;

export const BROWSER_CANNOT_SAVE_JSON = "This browser can't save files.";
export const BROWSER_CANNOT_SAVE = 'This browser cannot save files.';
export const TOO_LARGE_FOR_DESKTOP =
  'This file is larger than the desktop app can save at once (100 MB). Export fewer records, or save large originals one at a time.';
export const SAVE_NO_LONGER_SHOWN = 'This save stopped because the file is no longer shown.';

export interface FileToSave {
  readonly name: string;
  readonly bytes: Uint8Array;
  readonly mime: string;
}

/** The largest file this host can take in one save; undefined when only the format limits it. */
export function hostSaveLimit(): number | undefined {
  return isClientDesktop() ? DESKTOP_SAVE_MAX_BYTES : undefined;
}

/**
 * Offers the bytes as a browser download: an object URL of the bytes, a temporary link with the
 * download attribute set to the name, and the URL revoked a second later.
 */
export function browserDownload(
  file: FileToSave,
  cannotSave: string,
  doc: Document | null = typeof document === 'undefined' ? null : document,
): SaveOutcome {
  if (doc?.body == null || typeof URL.createObjectURL !== 'function') {
    throw new Error(cannotSave);
  }
  const url = URL.createObjectURL(
    new Blob([file.bytes as Uint8Array<ArrayBuffer>], { type: file.mime }),
  );
  const link = doc.createElement('a');
  link.href = url;
  link.download = file.name;
  link.rel = 'noopener';
  link.hidden = true;
  doc.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => {
      URL.revokeObjectURL(url);
    }, DOWNLOAD_URL_LIFETIME_MS);
  }
  return 'downloaded';
}

/**
 * Hands one finished file to the disk. A change of sign-in or access, seen here or by the
 * desktop save between its slices, stops it with `notCurrent` as the message.
 */
async function handOver(
  file: FileToSave,
  stillCurrent: ExportStillCurrent,
  cannotSave: string,
  notCurrent: string,
): Promise<SaveOutcome> {
  ensureCurrent(stillCurrent, notCurrent);
  if (!isClientDesktop()) return browserDownload(file, cannotSave);
  if (file.bytes.byteLength > DESKTOP_SAVE_MAX_BYTES) throw new Error(TOO_LARGE_FOR_DESKTOP);
  try {
    return await saveDesktopFile(file.name, file.bytes as Uint8Array<ArrayBuffer>, stillCurrent);
  } catch (error) {
    if (error instanceof DesktopBridgeError && error.kind === 'access-changed') {
      throw new ExportNoLongerCurrent(notCurrent, { cause: error });
    }
    throw error;
  }
}

/**
 * Saves one file the page already holds, such as a document's original. It fails with
 * `ExportNoLongerCurrent` once `stillCurrent` answers false; the screen then shows nothing.
 */
export function handOverFile(
  file: FileToSave,
  stillCurrent: ExportStillCurrent,
): Promise<SaveOutcome> {
  return handOver(file, stillCurrent, BROWSER_CANNOT_SAVE, SAVE_NO_LONGER_SHOWN);
}

/** Saves a text file (the JSON data export). */
export function saveTextFile(
  name: string,
  text: string,
  stillCurrent: ExportStillCurrent,
): Promise<SaveOutcome> {
  const file = { name, bytes: new TextEncoder().encode(text), mime: 'application/json' };
  return handOver(file, stillCurrent, BROWSER_CANNOT_SAVE_JSON, EXPORT_ACCESS_CHANGED);
}

/** Joins pieces into one buffer. */
function joined(pieces: readonly Uint8Array[], length: number): Uint8Array<ArrayBuffer> {
  const whole = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.byteLength;
  }
  return whole;
}

/**
 * Builds a ZIP file with `produce`, which writes every piece into the sink it is given, and
 * hands it to the disk under `name`. The sink refuses a piece once the export is no longer
 * current, and once the file has grown past what this host can save, so a producer that writes
 * as it fetches stops before fetching more.
 */
export async function saveExportBundle<T>(
  name: string,
  produce: (sink: ExportSink) => Promise<T>,
  stillCurrent: ExportStillCurrent,
): Promise<{ readonly outcome: SaveOutcome; readonly result: T }> {
  const limit = hostSaveLimit();
  const pieces: Uint8Array[] = [];
  let size = 0;
  const sink: ExportSink = (piece) => {
    ensureCurrent(stillCurrent);
    size += piece.byteLength;
    if (limit !== undefined && size > limit) throw new Error(TOO_LARGE_FOR_DESKTOP);
    pieces.push(piece);
  };
  const result = await produce(sink);
  ensureCurrent(stillCurrent);
  const bytes = joined(pieces, size);
  pieces.length = 0;
  const outcome = await handOver(
    { name, bytes, mime: 'application/zip' },
    stillCurrent,
    BROWSER_CANNOT_SAVE,
    EXPORT_ACCESS_CHANGED,
  );
  return { outcome, result };
}

// The export flows as the screens start them, each ending in the one line
// the screen shows: what was saved, that nothing was saved, or why not.

import { describeError, type ClientApi } from '../api';
import { DesktopBridgeError } from '../desktop';
import { resources, type ResourceCache } from '../resources';
import {
  collectExport,
  currentStep,
  ensureCurrent,
  exportSummary,
  isNoLongerCurrent,
  type ExportStillCurrent,
} from './collect';
import {
  SAVE_NO_LONGER_SHOWN,
  handOverFile,
  saveExportBundle,
  saveTextFile,
  type SaveOutcome,
} from './hand-over';
import { exportFileName, recordsArchiveName } from './names';
import { streamOriginalExport } from './originals';

export const EXPORT_CANCELLED = 'Export cancelled. Nothing was saved.';
export const RECORDS_ARCHIVE_FAILED =
  'The download was interrupted or your access changed. Refresh your project and download again. Previously downloaded copies remain on your device.';

/** Still current while the resource cache has not been cleared since the export started. */
export function sinceNow(cache: ResourceCache = resources): ExportStillCurrent {
  const generation = cache.generation;
  return () => cache.generation === generation;
}

const isNativeRefusal = (error: unknown): error is DesktopBridgeError =>
  error instanceof DesktopBridgeError && error.kind === 'native';

/**
 * "<title>. <body>" of a failure. The desktop save's own messages come from the shell and are
 * shown as they stand: one may name the folder, or say the file was saved after all.
 */
export function failureLine(error: unknown): string {
  if (isNativeRefusal(error)) return error.message;
  const { title, body } = describeError(error);
  return `${title}. ${body}`;
}

/** "Download my data": the data export as one JSON file; answers the line to show. */
export async function exportMyData(
  api: ClientApi,
  stillCurrent: ExportStillCurrent,
  now: Date = new Date(),
): Promise<string> {
  try {
    const exported = await collectExport(api, now, stillCurrent);
    const name = exportFileName(now, 'json');
    const outcome = await saveTextFile(name, JSON.stringify(exported, null, 2), stillCurrent);
    if (outcome === 'dismissed') return EXPORT_CANCELLED;
    return `Download started for ${name}: ${exportSummary(exported)}`;
  } catch (error) {
    return failureLine(error);
  }
}

/** "Download records and original files": the ZIP export; answers the line to show. */
export async function exportRecordsAndOriginals(
  api: ClientApi,
  stillCurrent: ExportStillCurrent,
  now: Date = new Date(),
): Promise<string> {
  try {
    const exported = await collectExport(api, now, stillCurrent);
    const name = exportFileName(now, 'zip');
    const { outcome, result } = await saveExportBundle(
      name,
      (sink) => streamOriginalExport(api, exported, sink, stillCurrent),
      stillCurrent,
    );
    if (outcome === 'dismissed') return EXPORT_CANCELLED;
    const unavailable =
      result.unavailable > 0
        ? `; ${result.unavailable} unavailable originals are named in the manifest`
        : '';
    return `Download started for ${name}: ${exportSummary(exported)} ${result.files} original files included${unavailable}.`;
  } catch (error) {
    return failureLine(error);
  }
}

export interface RecordsArchive {
  readonly tenantId: string;
  readonly workId: string;
  /** The project overview's audience; "homeowner" or none names the file home records. */
  readonly audience?: string;
}

/**
 * A project's records archive, fetched and handed to the disk. Any failure becomes the one
 * message of the project card, except a refusal of the desktop save, shown as it stands, and a flow that is no longer current, which fails with
 * `ExportNoLongerCurrent` so that the card shows nothing.
 */
export async function downloadRecordsArchive(
  api: ClientApi,
  archive: RecordsArchive,
  stillCurrent: ExportStillCurrent,
  signal?: AbortSignal,
): Promise<SaveOutcome> {
  try {
    const source = await currentStep(
      stillCurrent,
      () => api.handoverSource(archive.tenantId, archive.workId, signal),
      SAVE_NO_LONGER_SHOWN,
    );
    if (!source.contentType.toLowerCase().includes('application/zip')) {
      throw new Error('The records archive is not a ZIP file.');
    }
    return await handOverFile(
      { name: recordsArchiveName(archive.audience), bytes: source.bytes, mime: 'application/zip' },
      stillCurrent,
    );
  } catch (error) {
    // A refusal of the native save (destination taken, another save open) says what to do.
    if (isNoLongerCurrent(error) || isNativeRefusal(error)) throw error;
    // A request cancelled because the card went away fails as no longer current, not as an
    // interrupted download.
    ensureCurrent(stillCurrent, SAVE_NO_LONGER_SHOWN);
    throw new Error(RECORDS_ARCHIVE_FAILED, { cause: error });
  }
}

// Taking files out of the application: the data export, the archive of
// records and original files, a project's records archive and single
// originals, each handed to the disk through the desktop save or as a browser
// download. Screens load this module with their own route chunks.

export {
  EXPORT_ACCESS_CHANGED,
  EXPORT_FORMAT,
  EXPORT_LISTS,
  EXPORT_NOTE,
  EXPORT_PAGE_LIMIT,
  ExportNoLongerCurrent,
  HISTORY_CANNOT_CONTINUE,
  SAFETY_NOT_YOURS,
  SAFETY_REVISION_CHANGED,
  collectExport,
  exportSummary,
  isNoLongerCurrent,
  readWholeList,
  type ClientExport,
  type ExportStillCurrent,
  type ExportedBusiness,
} from './collect';
export {
  EXPORT_CANCELLED,
  RECORDS_ARCHIVE_FAILED,
  downloadRecordsArchive,
  exportMyData,
  exportRecordsAndOriginals,
  failureLine,
  sinceNow,
  type RecordsArchive,
} from './flows';
export {
  BROWSER_CANNOT_SAVE,
  BROWSER_CANNOT_SAVE_JSON,
  DESKTOP_SAVE_MAX_BYTES,
  DOWNLOAD_URL_LIFETIME_MS,
  SAVE_NO_LONGER_SHOWN,
  TOO_LARGE_FOR_DESKTOP,
  browserDownload,
  handOverFile,
  saveExportBundle,
  saveTextFile,
  type FileToSave,
  type SaveOutcome,
} from './hand-over';
export { exportFileName, originalEntryName, recordsArchiveName, safeName } from './names';
export {
  ORIGINALS_FORMAT,
  README_TEXT,
  streamOriginalExport,
  type ManifestFile,
  type ManifestUnavailable,
  type OriginalsCount,
} from './originals';
export {
  ALREADY_ENDED_MESSAGE,
  INVALID_ENTRY_MESSAGE,
  INVALID_FILENAME_MESSAGE,
  ZIP_MAX_ENTRIES,
  ZIP_TOO_LARGE_MESSAGE,
  ZipExportError,
  crc32,
  portableZip,
  type ExportSink,
  type PortableZip,
} from './zip';

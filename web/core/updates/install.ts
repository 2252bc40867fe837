// Download, install and relaunch, in that order, with the restart guard
// between the download and the install.

import { UpdateRelaunchError } from '../desktop';
import type { UpdateHandle } from './interfaces';

/** Whether the handle's bytes are already downloaded; kept across tries. */
export interface DownloadState {
  downloaded: boolean;
}

/** The download's progress in percent (0 to 100), or null while its size is unknown. */
export type ProgressReport = (percent: number | null) => void;

/**
 * Downloads the update unless `state` says it is downloaded, runs
 * `beforeInstall` (the restart guard), installs and relaunches. A download
 * that succeeded stays downloaded whatever fails after it, so a retry goes
 * straight to the guard; a failed install clears the mark, because the shell
 * may have consumed the bytes. A failed relaunch fails with
 * `UpdateRelaunchError`: the new version is already in place.
 */
export async function downloadInstallAndRelaunch(
  handle: UpdateHandle,
  state: DownloadState,
  onProgress: ProgressReport,
  beforeInstall: () => Promise<void>,
  relaunch: () => Promise<void>,
): Promise<void> {
  if (!state.downloaded) {
    let total: number | null = null;
    let received = 0;
    try {
      await handle.download((event) => {
        if (event.event === 'Started') {
          total = event.contentLength;
          received = 0;
        } else if (event.event === 'Progress') {
          received += event.chunkLength;
        } else {
          return;
        }
        onProgress(
          total !== null && total > 0 ? Math.min(100, Math.round((received / total) * 100)) : null,
        );
      });
    } catch (error) {
      state.downloaded = false;
      throw error;
    }
    state.downloaded = true;
  }
  await beforeInstall();
  try {
    await handle.install();
  } catch (error) {
    state.downloaded = false;
    throw error;
  }
  try {
    await relaunch();
  } catch (error) {
    throw new UpdateRelaunchError({ cause: error });
  }
}

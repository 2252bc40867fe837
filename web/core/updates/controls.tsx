// The update controls of the profile's "App & updates" area: check now, get
// the installer, and where checks stand.

import { useId, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { desktopUpdatesEnabled } from '../desktop';
import {
  getUpdateCheckStatus,
  requestUpdateCheck,
  subscribeToUpdateChecks,
  type UpdateCheckStatus,
} from './status';
import { ensureUpdateStyles } from './styles';
import { DOWNLOAD_LINK_FAILED, DOWNLOAD_PAGE_URL, openDownloadPage } from './wording';

/** The status line for a check status. */
export function updateStatusText(status: UpdateCheckStatus): string {
  switch (status.phase) {
    case 'up-to-date':
      return 'No new update is available.';
    case 'available':
      return `Version ${status.version} is ready. Use the update notice to install it.`;
    case 'error':
      return 'Could not check for updates. Check your connection and try again.';
    case 'reopen-required':
      return 'The update is installed. Reopen Kilu Rezurod to finish.';
    case 'busy':
      return 'Finish the current update first.';
    default:
      return 'Updates install only when you choose to update and reopen.';
  }
}

/** Check for updates and the download link; hidden unless the desktop app allows updates. */
export function RezurodUpdateControls() {
  const enabled = desktopUpdatesEnabled();
  const status = useSyncExternalStore(subscribeToUpdateChecks, getUpdateCheckStatus);
  const [linkFailure, setLinkFailure] = useState<string | null>(null);
  const headingId = useId();
  useLayoutEffect(() => {
    if (enabled) ensureUpdateStyles(document);
  }, [enabled]);
  if (!enabled) return null;

  const checking = status.phase === 'checking';
  const openDownloads = async () => {
    setLinkFailure(null);
    if (!(await openDownloadPage())) setLinkFailure(DOWNLOAD_LINK_FAILED);
  };

  return (
    <section aria-labelledby={headingId} className="klc-update-controls">
      <h2 id={headingId}>App updates</h2>
      <div className="klc-update-controls-row">
        <button
          type="button"
          disabled={checking || status.phase === 'busy'}
          onClick={() => void requestUpdateCheck()}
        >
          {checking ? 'Checking…' : 'Check for updates'}
        </button>
        <a
          href={DOWNLOAD_PAGE_URL}
          onClick={(event) => {
            // The page opens in the user's browser, never inside the app's window.
            event.preventDefault();
            void openDownloads();
          }}
        >
          Rezurod downloads ↗
        </a>
      </div>
      <p role="status">{linkFailure ?? updateStatusText(status)}</p>
    </section>
  );
}

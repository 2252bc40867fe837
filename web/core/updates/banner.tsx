// The update banner: shown in the desktop app when a newer version is ready,
// it asks before updating, downloads with progress, lets the restart guard
// check that nothing would be lost, installs and reopens the app. While it is
// mounted it also runs the update checks the profile's controls ask for.

import { useEffect, useId, useLayoutEffect, useReducer, useRef, type Dispatch } from 'react';
import {
  DesktopBridgeError,
  desktopUpdatesEnabled,
  observeDesktopEdits,
  prepareDesktopRestart,
  resumeDesktopWork,
  UpdateBlockedError,
  UpdateRelaunchError,
} from '../desktop';
import { log } from '../logging';
import {
  bannerReducer,
  CRITICAL_PHASES,
  HIDDEN_BANNER,
  type BannerEvent,
  type BannerView,
} from './banner-state';
import { makeFramesInert } from './inert';
import { downloadInstallAndRelaunch, type DownloadState } from './install';
import {
  loadProcessChunk,
  loadUpdaterChunk,
  UPDATE_CHECK_INTERVAL_MS,
  UPDATE_CHECK_TIMEOUT_MS,
  type ProcessLoader,
  type UpdateHandle,
  type UpdaterLoader,
} from './interfaces';
import {
  registerUpdateChecker,
  type UpdateCheckerRegistration,
  type UpdateCheckKind,
  type UpdateCheckStatus,
} from './status';
import { ensureUpdateStyles } from './styles';
import {
  downloadPageFailureMessage,
  openDownloadPage,
  updatePlatformOf,
  updaterErrorMessage,
  updaterRecovery,
  type UpdatePlatform,
} from './wording';

export const UPDATE_DIALOG_TEXT =
  'Save open forms first. Kilu Rezurod installs the signed update and reopens when sends, uploads and saves have finished.';
export const UPDATE_DEFAULT_DETAIL =
  'Finish open edits first. Kilu Rezurod checks saved work before restarting.';
export const GUARD_NOT_PASSED =
  'Your latest changes could not be saved. Retry saving before updating.';
export const REOPEN_FAILED =
  'Kilu Rezurod could not reopen. Quit and open the updated app manually.';

const UNAVAILABLE: UpdateCheckStatus = { phase: 'unavailable' };
const BUSY: UpdateCheckStatus = { phase: 'busy' };
const CHECKING: UpdateCheckStatus = { phase: 'checking' };
const UP_TO_DATE: UpdateCheckStatus = { phase: 'up-to-date' };
const ERROR: UpdateCheckStatus = { phase: 'error' };
const available = (version: string): UpdateCheckStatus => ({ phase: 'available', version });

/**
 * What the banner keeps between awaits: the shell's handle and the flags the
 * checks and the buttons read at once, without waiting for a render.
 */
interface Session extends DownloadState {
  handle: UpdateHandle | null;
  dismissed: string | null;
  installing: boolean;
  dialogOpen: boolean;
  /** The version that was installed but could not reopen, once that happened. */
  relaunchFailed: string | null;
  /** The running check was asked for by the user. */
  explicit: boolean;
}

/** One mount of the banner; checks of an earlier mount must not touch a later one. */
interface Mount {
  alive: boolean;
}

/** The check that runs now, of whichever mount started it: one check runs at a time. */
let runningCheck: { readonly mount: Mount; promise: Promise<UpdateCheckStatus> } | null = null;

/** A failure's kind for the log: never its message, which may name paths. */
function failureCode(error: unknown): string {
  if (error instanceof UpdateBlockedError) return 'blocked';
  if (error instanceof UpdateRelaunchError) return 'relaunch';
  if (error instanceof DesktopBridgeError) return error.kind;
  return 'unknown';
}

/** A handle the shell cannot close is released when the app quits; nothing to tell the user. */
function closeQuietly(handle: UpdateHandle): void {
  handle.close().catch(() => undefined);
}

/** Read through a call, because the mount may have ended during the last await. */
function stillMounted(mount: Mount): boolean {
  return mount.alive;
}

interface CheckerParts {
  readonly mount: Mount;
  readonly session: Session;
  readonly dispatch: Dispatch<BannerEvent>;
  readonly registration: () => UpdateCheckerRegistration | null;
  readonly loadUpdater: () => UpdaterLoader;
}

/** The checker one mount of the banner registers. */
function createChecker({ mount, session, dispatch, registration, loadUpdater }: CheckerParts) {
  const publish = (status: UpdateCheckStatus) => {
    if (mount.alive) registration()?.publish(status);
  };

  const find = async (): Promise<UpdateCheckStatus> => {
    const updater = await loadUpdater()();
    const found = await updater.check({ timeout: UPDATE_CHECK_TIMEOUT_MS });
    if (!mount.alive || session.installing) {
      if (found !== null) closeQuietly(found);
      return mount.alive ? BUSY : UNAVAILABLE;
    }
    if (found === null) {
      const held = session.handle;
      session.handle = null;
      session.downloaded = false;
      if (held !== null) closeQuietly(held);
      dispatch({ type: 'update-withdrawn' });
      return UP_TO_DATE;
    }
    if (found.version === session.dismissed && !session.explicit) {
      closeQuietly(found);
      return available(found.version);
    }
    if (session.explicit) session.dismissed = null;
    const held = session.handle;
    if (held?.version === found.version) {
      // The held handle may already be downloaded; a new handle would download again.
      if (held !== found) closeQuietly(found);
      return available(found.version);
    }
    if (held !== null) closeQuietly(held);
    session.handle = found;
    session.downloaded = false;
    dispatch({ type: 'update-found', version: found.version });
    return available(found.version);
  };

  const runOnce = async (): Promise<UpdateCheckStatus> => {
    dispatch({ type: 'check-started' });
    publish(CHECKING);
    let answer: UpdateCheckStatus;
    try {
      answer = await find();
    } catch (error) {
      log.warn('updates.check.failed', { code: failureCode(error) });
      answer = ERROR;
    }
    publish(answer);
    if (runningCheck?.mount === mount) runningCheck = null;
    session.explicit = false;
    dispatch({ type: 'check-finished' });
    return answer;
  };

  return async (kind: UpdateCheckKind): Promise<UpdateCheckStatus> => {
    if (!mount.alive) return UNAVAILABLE;
    if (session.installing || session.dialogOpen) {
      publish(BUSY);
      return BUSY;
    }
    if (session.relaunchFailed !== null) {
      const version = session.relaunchFailed;
      if (kind === 'explicit') dispatch({ type: 'relaunch-failure-recalled', version });
      const answer: UpdateCheckStatus = { phase: 'reopen-required', version };
      publish(answer);
      return answer;
    }
    if (kind === 'explicit') session.explicit = true;
    // A check of this mount is joined; one of an earlier mount is waited out.
    while (runningCheck !== null) {
      if (runningCheck.mount === mount) return runningCheck.promise;
      await runningCheck.promise.catch(() => undefined);
      if (!stillMounted(mount)) return UNAVAILABLE;
    }
    const run = { mount, promise: Promise.resolve(UNAVAILABLE) };
    runningCheck = run;
    run.promise = runOnce();
    return run.promise;
  };
}

export interface RezurodUpdateBannerProps {
  /** Fetches the shell's updater interface; its own script chunk unless a test passes one. */
  readonly loadUpdater?: UpdaterLoader;
  /** Fetches the shell's process interface; its own script chunk unless a test passes one. */
  readonly loadProcess?: ProcessLoader;
  /** Whose wording failures use: the platform this build was made for, unless told. */
  readonly platform?: UpdatePlatform;
}

/** The update banner, mounted once by the root layout. It draws nothing outside the desktop app. */
export function RezurodUpdateBanner({
  loadUpdater = loadUpdaterChunk,
  loadProcess = loadProcessChunk,
  platform = updatePlatformOf(),
}: RezurodUpdateBannerProps) {
  const enabled = desktopUpdatesEnabled();
  const [view, dispatch] = useReducer(bannerReducer, HIDDEN_BANNER);
  const session = useRef<Session>({
    handle: null,
    downloaded: false,
    dismissed: null,
    installing: false,
    dialogOpen: false,
    relaunchFailed: null,
    explicit: false,
  });
  const registration = useRef<UpdateCheckerRegistration | null>(null);
  const given = useRef({ loadUpdater, loadProcess, platform });
  useLayoutEffect(() => {
    given.current = { loadUpdater, loadProcess, platform };
  });

  useLayoutEffect(() => {
    if (enabled) ensureUpdateStyles(document);
  }, [enabled]);

  useEffect(() => {
    if (!enabled) return;
    const state = session.current;
    const mount: Mount = { alive: true };
    const checker = createChecker({
      mount,
      session: state,
      dispatch,
      registration: () => registration.current,
      loadUpdater: () => given.current.loadUpdater,
    });
    registration.current = registerUpdateChecker(checker);
    const automatic = () => {
      void checker('automatic');
    };
    automatic();
    const timer = window.setInterval(automatic, UPDATE_CHECK_INTERVAL_MS);
    window.addEventListener('focus', automatic);
    window.addEventListener('online', automatic);
    const stopObserving = observeDesktopEdits(document);
    return () => {
      mount.alive = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', automatic);
      window.removeEventListener('online', automatic);
      stopObserving();
      registration.current?.dispose();
      registration.current = null;
      // An install in progress still needs its handle; the page goes away with it.
      if (!state.installing && state.handle !== null) {
        closeQuietly(state.handle);
        state.handle = null;
        state.downloaded = false;
      }
    };
  }, [enabled]);

  const critical = view.version !== null && CRITICAL_PHASES.has(view.phase);
  useEffect(() => {
    if (!critical) return;
    return makeFramesInert(document);
  }, [critical]);

  if (!enabled || view.version === null) return null;
  const version = view.version;
  const publish = (status: UpdateCheckStatus) => registration.current?.publish(status);

  const openDialog = () => {
    const state = session.current;
    if (state.installing || state.handle === null) return;
    state.dialogOpen = true;
    dispatch({ type: 'dialog-opened' });
    publish(BUSY);
  };

  const cancelDialog = () => {
    session.current.dialogOpen = false;
    dispatch({ type: 'dialog-closed' });
    publish(available(version));
  };

  const updateAndReopen = async () => {
    const state = session.current;
    state.dialogOpen = false;
    dispatch({ type: 'dialog-closed' });
    const handle = state.handle;
    if (handle === null || state.installing) return;
    state.installing = true;
    publish(BUSY);
    dispatch({ type: 'update-started', downloaded: state.downloaded });
    try {
      const process = await given.current.loadProcess();
      await downloadInstallAndRelaunch(
        handle,
        state,
        (percent) => {
          dispatch({ type: 'progress-reported', percent });
        },
        async () => {
          dispatch({ type: 'guard-started' });
          const passed: unknown = await prepareDesktopRestart(document);
          if (passed !== true) throw new Error(GUARD_NOT_PASSED);
          dispatch({ type: 'install-started' });
        },
        () => process.relaunch(),
      );
    } catch (error) {
      log.warn('updates.install.failed', { code: failureCode(error) });
      const relaunchFailed = error instanceof UpdateRelaunchError;
      if (relaunchFailed) state.relaunchFailed = handle.version;
      dispatch({
        type: 'update-failed',
        message: updaterErrorMessage(error, given.current.platform),
        recovery: updaterRecovery(error),
        relaunchFailed,
      });
      resumeDesktopWork();
      state.installing = false;
      publish(
        relaunchFailed ? { phase: 'reopen-required', version: handle.version } : available(version),
      );
    }
  };

  const reopen = async () => {
    const state = session.current;
    if (state.installing) return;
    state.installing = true;
    publish(BUSY);
    dispatch({ type: 'reopen-started' });
    try {
      const process = await given.current.loadProcess();
      const passed: unknown = await prepareDesktopRestart(document);
      if (passed !== true) throw new Error(GUARD_NOT_PASSED);
      await process.relaunch();
    } catch (error) {
      log.warn('updates.reopen.failed', { code: failureCode(error) });
      resumeDesktopWork();
      dispatch({
        type: 'reopen-failed',
        message: error instanceof UpdateBlockedError ? error.message : REOPEN_FAILED,
      });
      state.installing = false;
      publish({ phase: 'reopen-required', version: state.relaunchFailed ?? version });
    }
  };

  const showDownloadPage = async () => {
    dispatch({ type: 'download-page-opening' });
    const opened = await openDownloadPage();
    dispatch(
      opened
        ? { type: 'download-page-opened' }
        : {
            type: 'download-page-failed',
            message: downloadPageFailureMessage(given.current.platform),
          },
    );
  };

  const dismiss = () => {
    const state = session.current;
    if (state.installing) return;
    state.dismissed = version;
    state.explicit = false;
    if (state.handle !== null) closeQuietly(state.handle);
    state.handle = null;
    state.downloaded = false;
    dispatch({ type: 'dismissed' });
  };

  return (
    <>
      {critical && <div className="klc-update-shield" aria-hidden="true" />}
      <aside
        role="status"
        aria-live="polite"
        aria-label="Kilu Rezurod update"
        className="klc-update-banner"
      >
        <p className="klc-update-kicker">REZUROD UPDATE</p>
        <p className="klc-update-title">{bannerTitle(view, version)}</p>
        <p className="klc-update-detail">{bannerDetail(view)}</p>
        {view.phase === 'downloading' && view.progress !== null && (
          <div className="klc-update-progress" aria-hidden="true">
            <span style={{ width: `${String(view.progress)}%` }} />
          </div>
        )}
        {!critical && (
          <div className="klc-update-actions">
            <BannerAction
              view={view}
              onReopen={() => void reopen()}
              onOpenPage={() => void showDownloadPage()}
              onUpdate={openDialog}
            />
            <button
              type="button"
              className="klc-update-dismiss"
              aria-label="Dismiss update"
              title="Dismiss update"
              onClick={dismiss}
            >
              ×
            </button>
          </div>
        )}
      </aside>
      {view.dialogOpen && (
        <ConfirmDialog
          version={version}
          onCancel={cancelDialog}
          onConfirm={() => void updateAndReopen()}
        />
      )}
    </>
  );
}

function bannerTitle(view: BannerView, version: string): string {
  const installed = view.phase === 'restart-error' || view.phase === 'reopening';
  return `Version ${version} ${installed ? 'is installed.' : 'is ready.'}`;
}

function bannerDetail(view: BannerView): string {
  switch (view.phase) {
    case 'downloading':
      return view.progress === null ? 'Downloading…' : `Downloading · ${String(view.progress)}%`;
    case 'saving':
      return 'Checking saved work…';
    case 'installing':
      return 'Verifying and installing…';
    case 'reopening':
      return 'Reopening Kilu Rezurod…';
    default:
      return view.message === '' ? UPDATE_DEFAULT_DETAIL : view.message;
  }
}

function BannerAction({
  view,
  onReopen,
  onOpenPage,
  onUpdate,
}: {
  view: BannerView;
  onReopen: () => void;
  onOpenPage: () => void;
  onUpdate: () => void;
}) {
  const disabled = view.checking || view.openingPage;
  let label = 'Update & reopen';
  let action = onUpdate;
  if (view.phase === 'restart-error') {
    label = 'Reopen Rezurod';
    action = onReopen;
  } else if (view.phase === 'error' && view.recovery === 'installer') {
    label = view.openingPage ? 'Opening…' : 'Get installer';
    action = onOpenPage;
  } else if (view.phase === 'error') {
    label = 'Try again';
  }
  return (
    <button type="button" className="kl-button" disabled={disabled} onClick={action}>
      {label}
    </button>
  );
}

/** The buttons and links inside `root` that take focus, in document order. */
function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(
    root.querySelectorAll<HTMLElement>(
      'button:not(:disabled), a[href], [tabindex]:not([tabindex="-1"])',
    ),
  );
}

function ConfirmDialog({
  version,
  onCancel,
  onConfirm,
}: {
  version: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const textId = useId();
  const cancel = useRef(onCancel);
  useLayoutEffect(() => {
    cancel.current = onCancel;
  });

  useEffect(() => {
    const dialog = ref.current;
    if (dialog === null) return;
    const previous = document.activeElement;
    const restoreInert = makeFramesInert(document);
    focusables(dialog)[0]?.focus();
    // Listening on the document keeps Tab and Escape in the dialog's hands even
    // when focus has fallen to the page behind it (a click on the backdrop).
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        cancel.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const targets = focusables(dialog);
      const first = targets[0];
      const last = targets[targets.length - 1];
      if (first === undefined || last === undefined) return;
      const inside = dialog.contains(document.activeElement);
      if (event.shiftKey && (!inside || document.activeElement === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || document.activeElement === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      restoreInert();
      if (previous instanceof HTMLElement && previous.isConnected) previous.focus();
    };
  }, []);

  return (
    <div className="klc-update-backdrop">
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={textId}
        className="klc-update-dialog"
      >
        <h2 id={titleId}>{`Update Kilu Rezurod to version ${version}?`}</h2>
        <p id={textId}>{UPDATE_DIALOG_TEXT}</p>
        <div className="klc-update-dialog-actions">
          <button type="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="button" className="kl-button" onClick={onConfirm}>
            Update &amp; reopen
          </button>
        </div>
      </div>
    </div>
  );
}

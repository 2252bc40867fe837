import { useEffect, useRef, useState, type MouseEvent } from 'react';
import {
  hostPlatform,
  isClientDesktop,
  isMacPlatform,
  observeDesktopEdits,
  prepareDesktopRestart,
  resumeDesktopWork,
} from '../desktop';

/** The window shell's page-side window interface, as the shell injects it. */
export interface ShellWindow {
  close(): Promise<unknown>;
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  isFullscreen(): Promise<unknown>;
  setFullscreen(fullscreen: boolean): Promise<unknown>;
  onResized(handler: () => void): Promise<() => unknown>;
  onFocusChanged(handler: () => void): Promise<() => unknown>;
}

export function shellWindow(): ShellWindow | undefined {
  return (window as unknown as { __KILU_SHELL__?: { window?: ShellWindow } }).__KILU_SHELL__
    ?.window;
}

/**
 * The page draws its own close, minimize and full-screen buttons where the shell shows a
 * window without them: inside the desktop shell on the Mac and on Linux, when the shell says so.
 */
export function windowControlsWanted(platform: string = hostPlatform()): boolean {
  const flag = (window as unknown as { __KILU_CLIENT_WINDOW_CONTROLS__?: unknown })
    .__KILU_CLIENT_WINDOW_CONTROLS__;
  return (
    isClientDesktop() && (isMacPlatform(platform) || platform.startsWith('Linux')) && flag === true
  );
}

type Action = 'close' | 'minimize' | 'fullscreen';

export const WINDOW_CONTROL_FAILED = 'Couldn’t change the window. Try again.';

function errorMessage(error: unknown): string | undefined {
  if (
    typeof error === 'object' &&
    error !== null &&
    (error as { name?: unknown }).name === 'UpdateBlockedError'
  ) {
    const message = (error as { message?: unknown }).message;
    return typeof message === 'string' ? message : undefined;
  }
  return undefined;
}

function Icon({ path }: { path: string }) {
  return (
    <svg
      viewBox="0 0 8 8"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.2"
      strokeLinecap="round"
    >
      <path d={path} />
    </svg>
  );
}

export interface WindowControlsProps {
  onFailure?: ((action: Action, error: unknown) => void) | undefined;
}

/** Close, minimize and full screen for the frameless window. */
export function WindowControls({ onFailure }: WindowControlsProps) {
  const [fullscreen, setFullscreen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const query = useRef(0);
  const mounted = useRef(true);
  // Two clicks in one tick both see the old state; the ref makes the second wait its turn.
  const running = useRef(false);

  useEffect(() => {
    mounted.current = true;
    const stopObserving = observeDesktopEdits(document);
    const target = shellWindow();
    const refresh = () => {
      if (target === undefined) return;
      const ticket = ++query.current;
      target.isFullscreen().then(
        (state) => {
          // An answer that arrives after a newer query is stale.
          if (mounted.current && ticket === query.current) setFullscreen(state === true);
        },
        () => undefined,
      );
    };
    refresh();
    const unlisteners: Promise<() => unknown>[] = [];
    if (target !== undefined) {
      unlisteners.push(target.onResized(refresh), target.onFocusChanged(refresh));
    }
    return () => {
      mounted.current = false;
      stopObserving();
      for (const unlisten of unlisteners)
        void unlisten.then((stop) => stop()).catch(() => undefined);
    };
  }, []);

  const run = async (action: Action, work: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await work();
    } catch (error) {
      if (mounted.current) setFailure(errorMessage(error) ?? WINDOW_CONTROL_FAILED);
      onFailure?.(action, error);
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const requireWindow = (): ShellWindow => {
    const target = shellWindow();
    if (target === undefined) throw new Error('The window shell is unavailable');
    return target;
  };

  const close = () =>
    run('close', async () => {
      // A refusal leaves the guard as it was: the restart another flow (an
      // update being installed) prepared is not this close's to release.
      await prepareDesktopRestart(document);
      try {
        await requireWindow().close();
      } finally {
        resumeDesktopWork();
      }
    });

  const minimize = () =>
    run('minimize', async () => {
      await requireWindow().minimize();
    });

  const toggleFullscreen = (event: MouseEvent) => {
    const zoom = event.altKey;
    return run('fullscreen', async () => {
      const target = requireWindow();
      const current = (await target.isFullscreen()) === true;
      if (zoom && !current) {
        await target.toggleMaximize();
        return;
      }
      await target.setFullscreen(!current);
      if (mounted.current) setFullscreen(!current);
    });
  };

  const fullscreenLabel = fullscreen ? 'Exit full screen' : 'Enter full screen';
  return (
    <div
      role="group"
      aria-label="Window controls"
      className="klc-native-window-controls"
      data-clients-window-controls=""
    >
      <button
        type="button"
        className="window-close"
        aria-label="Close window"
        title="Close window"
        disabled={busy}
        onClick={() => void close()}
      >
        <Icon path="M2 2l4 4M6 2L2 6" />
      </button>
      <button
        type="button"
        className="window-minimize"
        aria-label="Minimize window"
        title={fullscreen ? 'Exit full screen to minimize' : 'Minimize window'}
        disabled={busy || fullscreen}
        onClick={() => void minimize()}
      >
        <Icon path="M1.5 4h5" />
      </button>
      <button
        type="button"
        className="window-fullscreen"
        aria-label={fullscreenLabel}
        title={`${fullscreenLabel} · Option-click to zoom`}
        disabled={busy}
        onClick={(event) => void toggleFullscreen(event)}
      >
        <Icon path={fullscreen ? 'M3 1v2H1M5 7V5h2' : 'M1 3V1h2M7 5v2H5'} />
      </button>
      {failure !== null && (
        <p role="alert" className="window-control-error">
          {failure}
        </p>
      )}
    </div>
  );
}

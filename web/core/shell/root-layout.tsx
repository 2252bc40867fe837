import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, type ReactNode } from 'react';
import { Outlet, useNavigate } from 'react-router';
import { desktopUpdatesEnabled, isClientDesktop } from '../desktop';
import { installCapture, log } from '../logging';
import { writeDocumentMarkers } from './document-markers';
import { useDesktopLinkPolling } from './pending-link';
import { logRenderFailure, RouteErrorBoundary, useScreenName } from './route-error-screen';
import { SplashGate } from './splash';
import { WindowControls, windowControlsWanted, type WindowControlsProps } from './window-controls';

export interface RootLayoutProps {
  /** Wraps the routes: the session and live providers, once they exist. */
  providers?: ((children: ReactNode) => ReactNode) | undefined;
  onWindowControlFailure?: WindowControlsProps['onFailure'];
  ready?: (() => Promise<void>) | undefined;
}

// The update banner is fetched only inside a desktop app that allows updates, so a browser, and
// the script that draws the first screen, carry none of the update flow. When its code cannot be
// fetched the app goes on without it: an update can wait, the user's screen must not.
const UpdateBanner = lazy(() =>
  import('../updates').then(
    (updates) => ({ default: updates.RezurodUpdateBanner }),
    () => {
      log.warn('ui.update-banner.unavailable', { code: 'CHUNK_LOAD_FAILED' });
      return { default: () => null };
    },
  ),
);

const logWindowControlFailure: NonNullable<WindowControlsProps['onFailure']> = (action) => {
  log.warn('ui.window-control.failed', { action, code: 'WINDOW_CONTROL_UNAVAILABLE' });
};

function LayoutBody({
  providers,
  onWindowControlFailure = logWindowControlFailure,
  ready,
}: RootLayoutProps) {
  const navigate = useNavigate();
  useLayoutEffect(() => {
    writeDocumentMarkers();
  }, []);
  // Uncaught errors and unhandled rejections go to the client log while the layout is up.
  useEffect(() => installCapture(), []);
  const screen = useScreenName();
  useEffect(() => {
    log.info('ui.screen.viewed', { screen });
  }, [screen]);
  const open = useCallback((route: string) => void navigate(route), [navigate]);
  useDesktopLinkPolling(isClientDesktop(), 'root', open);
  // The providers start at once (the session is read from the store while the fonts load);
  // the screens wait behind the splash until the fonts settle.
  const routes = (
    <SplashGate ready={ready}>
      <Outlet />
    </SplashGate>
  );
  return (
    <>
      {providers ? providers(routes) : routes}
      {windowControlsWanted() && <WindowControls onFailure={onWindowControlFailure} />}
      {desktopUpdatesEnabled() && (
        <Suspense fallback={null}>
          <UpdateBanner />
        </Suspense>
      )}
    </>
  );
}

/** The layout every route renders in, inside the route error boundary. */
export function RootLayout(props: RootLayoutProps) {
  const screen = useScreenName();
  return (
    <RouteErrorBoundary
      onError={(error, info) => {
        logRenderFailure('root', error, info, screen);
      }}
    >
      <LayoutBody {...props} />
    </RouteErrorBoundary>
  );
}

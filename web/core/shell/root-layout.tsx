import { useCallback, useLayoutEffect, type ReactNode } from 'react';
import { Outlet, useNavigate } from 'react-router';
import { isClientDesktop } from '../desktop';
import { writeDocumentMarkers } from './document-markers';
import { useDesktopLinkPolling } from './pending-link';
import { RouteErrorBoundary } from './route-error-screen';
import { SplashGate } from './splash';
import { WindowControls, windowControlsWanted, type WindowControlsProps } from './window-controls';

export interface RootLayoutProps {
  /** Wraps the routes: the session and live providers, once they exist. */
  providers?: ((children: ReactNode) => ReactNode) | undefined;
  onWindowControlFailure?: WindowControlsProps['onFailure'];
  ready?: (() => Promise<void>) | undefined;
}

function LayoutBody({ providers, onWindowControlFailure, ready }: RootLayoutProps) {
  const navigate = useNavigate();
  useLayoutEffect(() => {
    writeDocumentMarkers();
  }, []);
  const open = useCallback((route: string) => void navigate(route), [navigate]);
  useDesktopLinkPolling(isClientDesktop(), 'root', open);
  const routes = <Outlet />;
  return (
    <>
      <SplashGate ready={ready}>{providers ? providers(routes) : routes}</SplashGate>
      {windowControlsWanted() && <WindowControls onFailure={onWindowControlFailure} />}
    </>
  );
}

/** The layout every route renders in, inside the route error boundary. */
export function RootLayout(props: RootLayoutProps) {
  return (
    <RouteErrorBoundary>
      <LayoutBody {...props} />
    </RouteErrorBoundary>
  );
}

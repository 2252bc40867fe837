// The screen the router shows when a route fails before it draws, and the route error screen it
// shares with the layout's error boundary. This file is part of the script loaded before the
// first screen, so it stays small: the log and the style sheet are fetched when needed.

import { useEffect, useLayoutEffect } from 'react';
import { useMatches, useRouteError } from 'react-router';
import { theme } from '../theme';

export function RouteErrorScreen({ onRetry }: { onRetry: () => void }) {
  return (
    <div
      role="alert"
      style={{
        display: 'flex',
        flexDirection: 'column',
        gap: 16,
        padding: 32,
        maxWidth: 560,
        margin: 'auto',
        alignItems: 'flex-start',
        background: theme.page,
        color: theme.text,
      }}
    >
      <h1 style={{ margin: 0 }}>This page couldn’t open</h1>
      <p style={{ margin: 0 }}>Try again to reopen this page. Your saved information is kept.</p>
      <button type="button" className="kl-button" onClick={onRetry}>
        Try again
      </button>
    </div>
  );
}

/** The route pattern of the deepest matched route that names its screen. */
export function useScreenName(): string {
  const matches = useMatches();
  for (let i = matches.length - 1; i >= 0; i--) {
    const handle = matches[i]?.handle as { screen?: unknown } | undefined;
    if (typeof handle?.screen === 'string') return handle.screen;
  }
  return '';
}

/**
 * What the router shows when a route fails before it can draw, typically because the screen's
 * code could not be fetched. It stands in for the whole view, so it writes the document markers
 * itself (the layout may never have mounted). The router keeps a failed code fetch for the rest
 * of the page's life, so "Try again" opens the page afresh; stored information is untouched.
 */
export function RouteLoadErrorScreen() {
  const error = useRouteError();
  const screen = useScreenName();
  useLayoutEffect(() => {
    // The style sheet and the log are fetched with the rest of the app: when the app's own
    // code is what failed to load, they may not come, and the screen still reads.
    void import('./document-markers').then(
      (markers) => {
        markers.writeDocumentMarkers();
      },
      () => undefined,
    );
  }, []);
  useEffect(() => {
    void import('./route-error-screen').then(
      (errors) => {
        errors.logRenderFailure('router', error, {}, screen);
      },
      () => undefined,
    );
  }, [error, screen]);
  return (
    <RouteErrorScreen
      onRetry={() => {
        window.location.reload();
      }}
    />
  );
}

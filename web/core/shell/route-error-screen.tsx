import { Component, useEffect, useLayoutEffect, type ErrorInfo, type ReactNode } from 'react';
import { useMatches, useRouteError } from 'react-router';
import { log } from '../logging';
import { writeDocumentMarkers } from './document-markers';
import { theme } from './theme';

/**
 * The innermost component named in a component stack. Engines write frames either as
 * "at Name (…)" or as "Name@…"; the first frame that names a component wins.
 */
export function innermostComponent(stack: string | null | undefined): string | undefined {
  for (const line of (stack ?? '').split('\n')) {
    const frame = /^\s*(?:at\s+)?([A-Za-z_$][\w$]*)(?:\s+\(|@|\s*$)/.exec(line);
    const name = frame?.[1];
    if (name !== undefined && name !== 'at') return name;
  }
  return undefined;
}

/**
 * Logs a render failure caught by a boundary: which boundary, the component that failed and
 * the screen's route pattern, with the error's kind only. The error's message stays out of the
 * log, because it can carry whatever the screen was showing.
 */
export function logRenderFailure(
  boundary: string,
  error: unknown,
  info: { componentStack?: string | null | undefined },
  screen: string,
): void {
  const attrs: Record<string, string> = { boundary, screen };
  const component = innermostComponent(info.componentStack);
  if (component !== undefined) attrs.component = component;
  log.error('ui.render.failed', attrs, { error });
}

interface Props {
  children: ReactNode;
  onError?: (error: unknown, info: ErrorInfo) => void;
}

interface State {
  failed: boolean;
  attempt: number;
}

/**
 * Catches an error thrown while drawing the layout or any route and shows the route error
 * screen in place of the whole view. "Try again" draws everything afresh; nothing stored is
 * touched.
 */
export class RouteErrorBoundary extends Component<Props, State> {
  override state: State = { failed: false, attempt: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    this.props.onError?.(error, info);
  }

  private readonly retry = () => {
    this.setState((state) => ({ failed: false, attempt: state.attempt + 1 }));
  };

  override render() {
    if (this.state.failed) return <RouteErrorScreen onRetry={this.retry} />;
    // A new key gives the providers and the route a fresh start after a retry.
    return <RetryScope key={this.state.attempt}>{this.props.children}</RetryScope>;
  }
}

function RetryScope({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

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
    writeDocumentMarkers();
  }, []);
  useEffect(() => {
    logRenderFailure('router', error, {}, screen);
  }, [error, screen]);
  return (
    <RouteErrorScreen
      onRetry={() => {
        window.location.reload();
      }}
    />
  );
}

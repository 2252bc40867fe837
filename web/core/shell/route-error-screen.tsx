import { Component, type ErrorInfo, type ReactNode } from 'react';
import { log } from '../logging';
import { RouteErrorScreen } from './route-load-error';

export { RouteErrorScreen, RouteLoadErrorScreen, useScreenName } from './route-load-error';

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

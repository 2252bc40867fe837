import { Component, type ErrorInfo, type ReactNode } from 'react';
import { theme } from './theme';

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
      <button type="button" onClick={onRetry}>
        Try again
      </button>
    </div>
  );
}

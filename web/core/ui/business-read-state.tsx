import type { ResourceState } from '../live';
import { ErrorState } from './error-state';
import { Loading } from './loading';

export type HomeRead = Pick<ResourceState<unknown>, 'data' | 'error' | 'refresh'>;

export interface BusinessReadStateProps {
  /** The business is among the client's connections. */
  readonly connected: boolean;
  /** The home snapshot read. */
  readonly home: HomeRead;
  /** Offer the product preview when the service can't be reached. */
  readonly preview?: boolean;
}

/**
 * What a business screen shows until the home snapshot says whether the
 * business is connected: nothing once that is known, else the failure or
 * the wait.
 */
export function BusinessReadState({ connected, home, preview = false }: BusinessReadStateProps) {
  if (connected || home.data !== undefined) return null;
  if (home.error !== undefined) {
    return <ErrorState error={home.error} onRetry={() => void home.refresh()} preview={preview} />;
  }
  return <Loading label="Checking your business access" />;
}

// The update check status: one value for the whole page, set by the checker
// the banner registers while it is mounted and read by the update controls.

/** Where update checks stand; see the phases below. */
export type UpdateCheckStatus =
  /** No checker is registered (at start, and after the banner went away). */
  | { readonly phase: 'unavailable' }
  /** A checker is registered and has not answered yet. */
  | { readonly phase: 'idle' }
  | { readonly phase: 'checking' }
  | { readonly phase: 'available'; readonly version: string }
  | { readonly phase: 'up-to-date' }
  /** An update is being installed or its confirmation dialog is open. */
  | { readonly phase: 'busy' }
  /** The update was installed but the app could not reopen. */
  | { readonly phase: 'reopen-required'; readonly version?: string }
  | { readonly phase: 'error' };

/** An explicit check was asked for by the user; automatic ones run on a timer or on focus. */
export type UpdateCheckKind = 'explicit' | 'automatic';

export type UpdateChecker = (kind: UpdateCheckKind) => Promise<UpdateCheckStatus>;

export interface UpdateCheckerRegistration {
  /** Sets the status, while this checker is the registered one. */
  publish(status: UpdateCheckStatus): void;
  /** Unregisters the checker, while it is the registered one, and publishes `unavailable`. */
  dispose(): void;
}

const UNAVAILABLE: UpdateCheckStatus = { phase: 'unavailable' };
const IDLE: UpdateCheckStatus = { phase: 'idle' };
const ERROR: UpdateCheckStatus = { phase: 'error' };

interface Registered {
  readonly checker: UpdateChecker;
}

interface ExplicitRun {
  readonly owner: Registered;
  promise: Promise<UpdateCheckStatus>;
}

let current: UpdateCheckStatus = UNAVAILABLE;
let registered: Registered | null = null;
let explicitRun: ExplicitRun | null = null;
const listeners = new Set<(status: UpdateCheckStatus) => void>();

function setStatus(status: UpdateCheckStatus): void {
  current = status;
  for (const listener of Array.from(listeners)) listener(status);
}

/** Makes `checker` the one explicit checks run, and publishes `idle`. */
export function registerUpdateChecker(checker: UpdateChecker): UpdateCheckerRegistration {
  const entry: Registered = { checker };
  registered = entry;
  setStatus(IDLE);
  return {
    publish(status) {
      if (registered === entry) setStatus(status);
    },
    dispose() {
      if (registered !== entry) return;
      registered = null;
      setStatus(UNAVAILABLE);
    },
  };
}

/**
 * Runs the registered checker as an explicit check and answers the status it
 * reached. Asking again while that check runs answers the same promise. A
 * check that fails publishes and answers `error`; with no checker the status
 * becomes `unavailable`.
 */
export function requestUpdateCheck(): Promise<UpdateCheckStatus> {
  const entry = registered;
  if (entry === null) {
    setStatus(UNAVAILABLE);
    return Promise.resolve(current);
  }
  if (explicitRun?.owner === entry) return explicitRun.promise;
  const run: ExplicitRun = { owner: entry, promise: Promise.resolve(current) };
  explicitRun = run;
  run.promise = (async () => {
    try {
      return await entry.checker('explicit');
    } catch {
      if (registered === entry) setStatus(ERROR);
      return ERROR;
    } finally {
      if (explicitRun === run) explicitRun = null;
    }
  })();
  return run.promise;
}

/** Calls `listener` with every status published from now on; answers the function that stops it. */
export function subscribeToUpdateChecks(listener: (status: UpdateCheckStatus) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function getUpdateCheckStatus(): UpdateCheckStatus {
  return current;
}

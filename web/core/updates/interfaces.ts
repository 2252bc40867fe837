// The window shell's updater and process interfaces as the update flow uses
// them. Each lives in a script chunk of its own (updater.ts, process.ts) that
// is fetched only when a check or an install needs it, so that a browser, and
// a desktop page that never updates, loads none of it.

/** Milliseconds between two automatic checks. */
export const UPDATE_CHECK_INTERVAL_MS = 300_000;
/** Milliseconds the shell's updater may take to answer one check. */
export const UPDATE_CHECK_TIMEOUT_MS = 15_000;

/** What the shell reports while it downloads an update. */
export type DownloadEvent =
  | { readonly event: 'Started'; readonly contentLength: number | null }
  | { readonly event: 'Progress'; readonly chunkLength: number }
  | { readonly event: 'Finished' };

/** A newer version the shell found, held by the shell until it is closed. */
export interface UpdateHandle {
  readonly version: string;
  /** Downloads and verifies the update, reporting each step to `onEvent`. */
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  /** Replaces the installed application with the downloaded one. */
  install(): Promise<void>;
  /** Releases the shell's handle; the update can no longer be downloaded or installed. */
  close(): Promise<void>;
}

export interface UpdaterInterface {
  /** A handle for a newer version, or null when the installed one is the newest. */
  check(options: { readonly timeout: number }): Promise<UpdateHandle | null>;
}

export interface ProcessInterface {
  /** Restarts the application; when it succeeds the page goes away. */
  relaunch(): Promise<void>;
}

/** Fetches the updater chunk. Tests pass their own chunk here. */
export type UpdaterLoader = () => Promise<UpdaterInterface>;
/** Fetches the process chunk. Tests pass their own chunk here. */
export type ProcessLoader = () => Promise<ProcessInterface>;

export const loadUpdaterChunk: UpdaterLoader = () => import('./updater');
export const loadProcessChunk: ProcessLoader = () => import('./process');

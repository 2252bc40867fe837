// What the update banner shows, as a reducer over what happened. The handle,
// the download mark and the flags the checks read between awaits live beside
// it in the banner (banner.tsx); this is only what is drawn.

import type { UpdateRecovery } from './wording';

export type BannerPhase =
  'available' | 'downloading' | 'saving' | 'installing' | 'reopening' | 'error' | 'restart-error';

export interface BannerView {
  /** The version on show; null while the banner is hidden. */
  readonly version: string | null;
  readonly phase: BannerPhase;
  /** The download's progress in percent, or null while unknown. */
  readonly progress: number | null;
  readonly message: string;
  readonly recovery: UpdateRecovery;
  readonly dialogOpen: boolean;
  /** A check is running: the action waits for it. */
  readonly checking: boolean;
  /** The download page is being opened. */
  readonly openingPage: boolean;
}

export type BannerEvent =
  | { readonly type: 'check-started' }
  | { readonly type: 'check-finished' }
  | { readonly type: 'update-found'; readonly version: string }
  | { readonly type: 'update-withdrawn' }
  | { readonly type: 'dismissed' }
  | { readonly type: 'relaunch-failure-recalled'; readonly version: string }
  | { readonly type: 'dialog-opened' }
  | { readonly type: 'dialog-closed' }
  | { readonly type: 'update-started'; readonly downloaded: boolean }
  | { readonly type: 'progress-reported'; readonly percent: number | null }
  | { readonly type: 'guard-started' }
  | { readonly type: 'install-started' }
  | {
      readonly type: 'update-failed';
      readonly message: string;
      readonly recovery: UpdateRecovery;
      readonly relaunchFailed: boolean;
    }
  | { readonly type: 'reopen-started' }
  | { readonly type: 'reopen-failed'; readonly message: string }
  | { readonly type: 'download-page-opening' }
  | { readonly type: 'download-page-opened' }
  | { readonly type: 'download-page-failed'; readonly message: string };

export const HIDDEN_BANNER: BannerView = {
  version: null,
  phase: 'available',
  progress: null,
  message: '',
  recovery: 'retry',
  dialogOpen: false,
  checking: false,
  openingPage: false,
};

/** The phases in which no new work may start: the frame is inert and the shield is up. */
export const CRITICAL_PHASES: ReadonlySet<BannerPhase> = new Set([
  'downloading',
  'saving',
  'installing',
  'reopening',
]);

export function bannerReducer(view: BannerView, event: BannerEvent): BannerView {
  switch (event.type) {
    case 'check-started':
      return { ...view, checking: true };
    case 'check-finished':
      return { ...view, checking: false };
    case 'update-found':
      return {
        ...view,
        version: event.version,
        phase: 'available',
        progress: null,
        message: '',
        recovery: 'retry',
      };
    case 'update-withdrawn':
    case 'dismissed':
      return { ...HIDDEN_BANNER, checking: view.checking };
    case 'relaunch-failure-recalled':
      return { ...view, version: event.version, phase: 'restart-error' };
    case 'dialog-opened':
      return { ...view, dialogOpen: true };
    case 'dialog-closed':
      return { ...view, dialogOpen: false };
    case 'update-started':
      return {
        ...view,
        dialogOpen: false,
        message: '',
        progress: null,
        phase: event.downloaded ? view.phase : 'downloading',
      };
    case 'progress-reported':
      return { ...view, progress: event.percent };
    case 'guard-started':
      return { ...view, phase: 'saving' };
    case 'install-started':
      return { ...view, phase: 'installing' };
    case 'update-failed':
      return {
        ...view,
        progress: null,
        message: event.message,
        recovery: event.recovery,
        phase: event.relaunchFailed ? 'restart-error' : 'error',
      };
    case 'reopen-started':
      return { ...view, message: '', phase: 'reopening' };
    case 'reopen-failed':
      return { ...view, message: event.message, phase: 'restart-error' };
    case 'download-page-opening':
      return { ...view, openingPage: true };
    case 'download-page-opened':
      return { ...view, openingPage: false };
    case 'download-page-failed':
      return { ...view, openingPage: false, message: event.message };
  }
}

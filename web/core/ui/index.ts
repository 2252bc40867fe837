// The states and controls every feature screen shares: waiting, failure,
// nothing to show, notices, stale data, queued work, routes to businesses
// the client can't see, and the slide-to-confirm control.

export { Loading, type LoadingProps } from './loading';
export { ErrorState, PREVIEW_ENTRY, useOpenPreview, type ErrorStateProps } from './error-state';
export { EmptyState, type EmptyStateProps } from './empty-state';
export { Notice, type NoticeProps, type NoticeTone } from './notice';
export {
  STALE_NOTE_TICK_MS,
  StaleNote,
  type StaleNoteProps,
  type StaleResource,
} from './stale-note';
export { QueuedNote, type QueuedItem, type QueuedNoteProps } from './queued-note';
export { NotAvailableScreen, type NotAvailableScreenProps } from './not-available-screen';
export {
  BusinessReadState,
  type BusinessReadStateProps,
  type HomeRead,
} from './business-read-state';
export {
  SLIDE_CONFIRM_PERCENT,
  SLIDE_KEY_STEP_PERCENT,
  SlideToConfirm,
  type SlideToConfirmProps,
} from './slide-to-confirm';
export { usePrefersReducedMotion } from './reduced-motion';
export {
  MORE_RECORDS_REMAIN,
  SectionListFrame,
  type SectionList,
  type SectionListFrameProps,
} from './section-list-frame';
export { DIALOG_CLOSE, Dialog, type DialogProps } from './dialog';
export {
  CODE_HINT,
  CodeField,
  isCodeSoFar,
  isCompleteCode,
  normalizeCode,
  type CodeFieldProps,
} from './code-field';
export { NOW_TICK_MS, useNow } from './use-now';

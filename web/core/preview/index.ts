// The product preview: an API object with every operation of the live one,
// answered on the device from a sample world. The same engine serves the
// local development service over HTTP.

export { createPreviewApi, isPreviewToken, type PreviewApiOptions } from './api';
export type { DecisionStepUp, StepUpCheck } from './session';
export type { AccountCleared } from './account';
export {
  JOIN_NOTE_MAX,
  MESSAGE_MAX,
  PREVIEW_CLOSED_JOIN_CODE,
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_CONTEXT_FORM_SLUG,
  PREVIEW_FORM_SLUG,
  PREVIEW_JOIN_CODE,
  PREVIEW_NEW_TOKEN,
  PREVIEW_ORIGIN,
  PREVIEW_PAYMENT_ASK_INVOICES,
  PREVIEW_SAMPLE_TOKENS,
  PREVIEW_SUFFIX,
  PREVIEW_TEAM_SEES_AFTER_MS,
  SCOPE_BLOCKS,
} from './constants';
export {
  CONTENT_POLICY_CATEGORIES,
  contentPolicyCategory,
  normalizeForContentPolicy,
  violatesContentPolicy,
  type ContentPolicyCategory,
} from './content-policy';
export {
  addPreviewPerson,
  findPreviewPerson,
  previewPeople,
  type PreviewPersonEntry,
} from './directory';
export type { PreviewWorld, ResolvedUploads, UploadResolver } from './model';
export { PREVIEW_INVITE_CODE, PREVIEW_TENANTS } from './sample-world';
export { createPreviewWorld, previewWorld, type PreviewWorldOptions } from './world';

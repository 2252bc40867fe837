// The preview API object: every operation of the live API, answered in
// memory from the sample world. It never touches the network and does not
// know whether it is called from the page or behind a local HTTP service.

import { ApiError } from '../api/api-error';
import { checkIntentReference } from '../api/paths';
import type {
  ClientApi,
  ClientCommand,
  CommandAnswer,
  IntentStatus,
  MediaCapabilities,
  PublicUploads,
} from '../api/types';
import { deleteAccount, updateName } from './account';
import { runCommand } from './commands';
import { PREVIEW_ORIGIN } from './constants';
import { cancelIntentOf, intentStatusOf } from './idempotency';
import type { PreviewWorld } from './model';
import * as reads from './reads';
import { createSession, type PreviewSession, type StepUpCheck } from './session';
import { notFound, requirePerson } from './views';
import { previewWorld } from './world';

/** Whether a token is a preview token (begins "preview-"). */
export function isPreviewToken(token: unknown): token is string {
  return typeof token === 'string' && token.startsWith('preview-');
}

export const PHOTO_MAX_BYTES = 20_971_520;
export const VIDEO_MAX_BYTES = 104_857_600;
export const VIDEO_MAX_SECONDS = 60;

const UPLOADS_UNAVAILABLE = 'Secure uploads are unavailable in preview.';
const NO_SIGN_IN = 'The preview has no sign-in.';

function uploadsUnavailable(): ApiError {
  return new ApiError('not_implemented', UPLOADS_UNAVAILABLE, 503, 'CLIENT_UPLOAD_UNAVAILABLE');
}

/**
 * Runs an operation so that every failure, thrown at once or later, reaches
 * the caller as a rejected promise (as it would from the network).
 */
function answer<T>(work: () => T | Promise<T>): Promise<T> {
  try {
    return Promise.resolve(work());
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
}

function publicUploads(): PublicUploads {
  const refuse = (): Promise<never> => Promise.reject(uploadsUnavailable());
  return { begin: refuse, status: refuse, chunk: refuse, finish: refuse };
}

export interface PreviewApiOptions {
  /**
   * For a service that confirms large decisions with a one-time code: the check of an estimate
   * decision at or above its business's threshold. Without it (the on-device preview) decisions
   * need no code.
   */
  readonly stepUp?: StepUpCheck;
}

/**
 * The preview API object for a token. With the empty token it serves only
 * the sessions list, public forms and submissions and join pages; every
 * other operation needs the token of a preview person.
 */
export function createPreviewApi(
  token: string,
  world: PreviewWorld = previewWorld(),
  options: PreviewApiOptions = {},
): ClientApi {
  const session: PreviewSession = createSession(world, token, options.stepUp);
  const person = () => requirePerson(world, token);
  const listRead = (name: reads.PreviewListName) => (tenantId: string) =>
    answer(() => reads.list(session, tenantId, name));
  const command = (clientCommand: ClientCommand, key: string): Promise<CommandAnswer> =>
    answer(() => runCommand(session, clientCommand, key));

  const api: ClientApi = {
    mode: 'preview',
    origin: PREVIEW_ORIGIN,

    signInChannels: () => answer(() => []),
    startSignIn: () =>
      answer(() => {
        throw new ApiError('not_implemented', NO_SIGN_IN, 503, 'PREVIEW');
      }),
    completeSignIn: () =>
      answer(() => {
        throw new ApiError('not_implemented', NO_SIGN_IN, 503, 'PREVIEW');
      }),
    sessions: () => answer(() => reads.sessionsList(world)),
    restoreSample: () => answer(() => ({})),
    home: () => answer(() => reads.home(session)),
    signOutRemote: () => answer(() => undefined),
    signOutEverywhere: () => answer(() => undefined),
    registerPush: () => answer(() => 'refused' as const),

    command,
    intentStatus: (tenantId, key) =>
      answer((): IntentStatus => {
        person();
        return intentStatusOf(session.idempotency, checkIntentReference(tenantId, key));
      }),
    cancelIntent: (tenantId, key) =>
      answer(() => {
        person();
        return cancelIntentOf(session.idempotency, checkIntentReference(tenantId, key));
      }),
    openInvite: (tenantId, grantId, key) =>
      command({ type: 'client.invite.open', tenantId, grantId }, key),
    leaveBusiness: (tenantId, reason, key) =>
      command({ type: 'client.grant.leave', tenantId, reason }, key),
    claimReceipt: (tenantId, receiptCode, key) =>
      command({ type: 'client.receipt.claim', tenantId, receiptCode }, key),

    deleteAccount: (key) => answer(() => deleteAccount(session, key)),
    signInMethods: () =>
      answer(() => {
        const { identity } = person();
        return {
          methods: [],
          recovery: { email: identity.email !== '', sms: identity.phone !== '' },
        };
      }),
    unlinkSignInMethod: () =>
      answer(() => {
        person();
        throw new ApiError(
          'not_found',
          'There are no linked sign-ins in the product preview.',
          404,
          'NOT_FOUND',
        );
      }),
    updateName: (name) =>
      answer(() => {
        updateName(session, name);
      }),

    status: listRead('status'),
    decisions: listRead('decisions'),
    invoices: listRead('invoices'),
    documents: listRead('documents'),
    appointments: listRead('appointments'),
    conversations: listRead('conversations'),
    forms: listRead('forms'),
    assignments: listRead('assignments'),
    requests: listRead('requests'),
    equipmentStatus: listRead('equipment_status'),
    findingApprovals: listRead('finding_approval'),
    stagedInvoices: listRead('staged_invoices'),
    sharedRecords: listRead('shared_records'),
    page: (tenantId, name, options) => answer(() => reads.page(session, tenantId, name, options)),
    learning: (tenantId) => answer(() => reads.learning(session, tenantId)),
    assist: (tenantId) => answer(() => reads.assist(session, tenantId)),
    safetyPage: (tenantId, options) => answer(() => reads.safetyPage(session, tenantId, options)),
    conversationMessages: (tenantId, conversationId, options) =>
      answer(() => reads.conversationMessages(session, tenantId, conversationId, options)),
    assignmentForm: (tenantId, assignmentId) =>
      answer(() => reads.assignmentForm(session, tenantId, assignmentId)),

    mediaCapabilities: () =>
      answer((): MediaCapabilities & { readonly videoMaxSeconds: number } => {
        person();
        return {
          enabled: false,
          reason: 'File uploads are available after you sign in and connect to a business.',
          mimes: ['image/jpeg', 'image/png', 'video/mp4', 'video/quicktime'],
          photoMaxBytes: PHOTO_MAX_BYTES,
          videoMaxBytes: VIDEO_MAX_BYTES,
          videoMaxSeconds: VIDEO_MAX_SECONDS,
        };
      }),
    createMediaUpload: () => Promise.reject(uploadsUnavailable()),
    uploadMediaContent: () => Promise.reject(uploadsUnavailable()),
    resumeMediaUpload: () => Promise.reject(uploadsUnavailable()),
    uploadMediaChunk: () => Promise.reject(uploadsUnavailable()),
    finishMediaUpload: () => Promise.reject(uploadsUnavailable()),
    mediaUploadStatus: () => Promise.reject(uploadsUnavailable()),
    retryMediaUpload: () => Promise.reject(uploadsUnavailable()),

    documentContent: (tenantId, documentId) =>
      answer(() => reads.documentContent(session, tenantId, documentId)),
    originalSource: () =>
      answer(() => {
        person();
        throw new ApiError(
          'not_found',
          'Originals are not available in the product preview.',
          404,
          'CLIENT_ORIGINAL_NOT_FOUND',
        );
      }),
    originalBytes: (path, signal) => api.originalSource(path, signal).then(({ bytes }) => bytes),
    handoverSource: () =>
      answer(() => {
        person();
        throw new ApiError('not_found', 'This handover is not available.', 404, 'NOT_FOUND');
      }),

    startDecisionStepUp: () =>
      answer(() => {
        person();
        throw new ApiError(
          'not_implemented',
          'Decisions in the product preview need no one-time code.',
          503,
          'PREVIEW',
        );
      }),
    completeDecisionStepUp: () =>
      answer(() => {
        person();
        throw new ApiError(
          'not_implemented',
          'Decisions in the product preview need no one-time code.',
          503,
          'PREVIEW',
        );
      }),
    refreshInvoice: (tenantId, invoiceId, body) =>
      answer(() => reads.refreshInvoice(session, tenantId, invoiceId, body)),
    invoiceCheckout: (tenantId, invoiceId, expectedVersion) =>
      answer(() => reads.invoiceCheckout(session, tenantId, invoiceId, expectedVersion)),

    publicForm: (slug) => answer(() => reads.publicForm(world, slug)),
    submitPublic: (slug, submission) => answer(() => reads.submitPublic(world, slug, submission)),
    recoverPublicReceipt: (slug, proof) =>
      answer(() => reads.recoverPublicReceipt(world, slug, proof)),
    publicUploads: publicUploads(),
    joinPage: (code) => answer(() => reads.joinPage(world, code)),
    // The preview serves join pages itself; no business lives in another cell.
    publicJoinCell: () =>
      answer(() => {
        throw notFound();
      }),
  };
  return api;
}

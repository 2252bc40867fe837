// The live API object: one base address and (optionally) one session token,
// with every operation of the endpoint table.

import type { FetchLike } from '../logging';
import { apiBase } from './base';
import * as account from './operations/account';
import * as businessOps from './operations/business';
import * as commands from './operations/commands';
import * as media from './operations/media';
import * as originals from './operations/originals';
import * as publicOps from './operations/public';
import { createTransport, DEFAULT_TIMEOUT_MS } from './transport';
import type { HttpApi } from './types';

export interface HttpApiOptions {
  /** The API base ending in /v1; `apiBase` by default. */
  readonly baseUrl?: string;
  /** The session token; requests that need a session fail without one. */
  readonly token?: string;
  /** The transport; the browser's fetch by default. */
  readonly fetch?: FetchLike;
  /** The time limit of a request; 15,000 ms by default. */
  readonly timeoutMs?: number;
  /** The wall clock, for the request deadline. */
  readonly now?: () => number;
}

export function createHttpApi(options: HttpApiOptions = {}): HttpApi {
  const transport = createTransport({
    base: options.baseUrl ?? apiBase,
    token: options.token,
    fetch: options.fetch ?? ((input, init) => fetch(input, init)),
    timeoutMs: options.timeoutMs ?? DEFAULT_TIMEOUT_MS,
    timeoutConfigured: options.timeoutMs !== undefined,
    ...(options.now === undefined ? {} : { now: options.now }),
  });
  const t = transport;
  const list = (operation: businessOps.ListOperation) => (tenantId: string) =>
    businessOps.list(t, operation, tenantId);
  const api: HttpApi = {
    mode: 'live',
    origin: t.origin,
    base: t.base,

    signInChannels: () => account.signInChannels(t),
    startSignIn: (address) => account.startSignIn(t, address),
    completeSignIn: (address, code, deviceLabel) =>
      account.completeSignIn(t, address, code, deviceLabel),
    sessions: () => account.sessions(t),
    restoreSample: (token) => account.restoreSample(t, token),
    home: () => account.home(t),
    signOutRemote: () => account.signOutRemote(t),
    signOutEverywhere: () => account.signOutEverywhere(t),
    registerPush: (token, platform) => account.registerPush(t, token, platform),

    command: (command, key) => commands.command(t, command, key),
    intentStatus: (tenantId, key) => commands.intentStatus(t, tenantId, key),
    cancelIntent: (tenantId, key) => commands.cancelIntent(t, tenantId, key),
    openInvite: (tenantId, grantId, key) => commands.openInvite(t, tenantId, grantId, key),
    leaveBusiness: (tenantId, reason, key) => commands.leaveBusiness(t, tenantId, reason, key),
    claimReceipt: (tenantId, receiptCode, key) =>
      commands.claimReceipt(t, tenantId, receiptCode, key),

    deleteAccount: (key) => account.deleteAccount(t, key),
    signInMethods: () => account.signInMethods(t),
    unlinkSignInMethod: (id, key) => account.unlinkSignInMethod(t, id, key),
    updateName: (name) => account.updateName(t, name),

    cell: (tenantId) => businessOps.cell(t, tenantId),
    status: list('status'),
    decisions: list('decisions'),
    invoices: list('invoices'),
    documents: list('documents'),
    appointments: list('appointments'),
    conversations: list('conversations'),
    forms: list('forms'),
    assignments: list('assignments'),
    requests: list('requests'),
    equipmentStatus: list('equipmentStatus'),
    findingApprovals: list('findingApprovals'),
    stagedInvoices: list('stagedInvoices'),
    sharedRecords: list('sharedRecords'),
    page: (tenantId, name, pageOptions) => businessOps.page(t, tenantId, name, pageOptions),
    learning: (tenantId, learningOptions) => businessOps.learning(t, tenantId, learningOptions),
    assist: (tenantId, question, key) => businessOps.assist(t, tenantId, question, key),
    safetyPage: (tenantId, safetyOptions) => businessOps.safetyPage(t, tenantId, safetyOptions),
    conversationMessages: (tenantId, conversationId, messageOptions) =>
      businessOps.conversationMessages(t, tenantId, conversationId, messageOptions),
    assignmentForm: (tenantId, assignmentId) =>
      businessOps.assignmentForm(t, tenantId, assignmentId),

    mediaCapabilities: () => media.mediaCapabilities(t),
    createMediaUpload: (input) => media.createMediaUpload(t, input),
    uploadMediaContent: (contentPath, bytes) => media.uploadMediaContent(t, contentPath, bytes),
    resumeMediaUpload: (resumePath) => media.resumeMediaUpload(t, resumePath),
    uploadMediaChunk: (chunkPath, chunk) => media.uploadMediaChunk(t, chunkPath, chunk),
    finishMediaUpload: (finishPath, uploadId) => media.finishMediaUpload(t, finishPath, uploadId),
    mediaUploadStatus: (statusPath) => media.mediaUploadStatus(t, statusPath),
    retryMediaUpload: (retryPath) => media.retryMediaUpload(t, retryPath),

    documentContent: (tenantId, documentId) => businessOps.documentContent(t, tenantId, documentId),
    originalSource: (path, signal) => originals.originalSource(t, path, signal),
    originalBytes: (path, signal) => originals.originalBytes(t, path, signal),
    handoverSource: (tenantId, projectId, signal) =>
      originals.handoverSource(t, tenantId, projectId, signal),

    startDecisionStepUp: (tenantId, estimateId) =>
      businessOps.startDecisionStepUp(t, tenantId, estimateId),
    completeDecisionStepUp: (tenantId, estimateId, verificationId, code) =>
      businessOps.completeDecisionStepUp(t, tenantId, estimateId, verificationId, code),
    refreshInvoice: (tenantId, invoiceId, body) =>
      businessOps.refreshInvoice(t, tenantId, invoiceId, body),
    invoiceCheckout: (tenantId, invoiceId, expectedVersion) =>
      businessOps.invoiceCheckout(t, tenantId, invoiceId, expectedVersion),

    publicForm: (slug) => publicOps.publicForm(t, slug),
    submitPublic: (slug, submission) => publicOps.submitPublic(t, slug, submission),
    recoverPublicReceipt: (slug, proof) => publicOps.recoverPublicReceipt(t, slug, proof),
    publicUploads: publicOps.publicUploads(t),
    joinPage: (code) => publicOps.joinPage(t, code),
    publicJoinCell: (code) => publicOps.publicJoinCell(t, code),
  };
  return api;
}

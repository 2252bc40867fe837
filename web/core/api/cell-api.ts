// The API object of a client who holds sessions on several cells. Every
// operation about one business goes to the cell that serves it, as learned
// from the latest home read; a business that answers 410 (moved) is
// followed once to its new cell when the client holds a session there.

import type { FetchLike } from '../logging';
import { ApiError, TENANT_MOVING_MESSAGE } from './api-error';
import {
  CellRouteError,
  ClientCellSessions,
  cellOrigin,
  clientCellPartition,
  verifiedCellDestination,
  type CellSession,
} from './cells';
import { createHttpApi } from './http-api';
import { tenantFromPath } from './ids';
import type { ClientApi, ClientIdentity, CommandAnswer, HomeSnapshot } from './types';
import { homeTenants } from './validators';

export interface CellClientApiOptions {
  /** The transport of every cell's API object. */
  readonly fetch?: FetchLike;
  readonly timeoutMs?: number;
  readonly now?: () => number;
}

const reconnectBusiness = (): ApiError =>
  new ApiError('unauthorized', 'Reconnect to this business.', 401);
const reconnectService = (): ApiError =>
  new ApiError('unauthorized', 'Reconnect to this business service.', 401, 'CELL_SESSION_REQUIRED');
const noFileRoute = (): ApiError =>
  new ApiError('forbidden', 'This private file has no verified business route.', 403);
const fileUnavailable = (): ApiError =>
  new ApiError('forbidden', 'This file is not available.', 403);

const normalEmail = (identity: ClientIdentity): string => identity.email.trim().toLowerCase();
const normalPhone = (identity: ClientIdentity): string => identity.phone.replace(/[^+0-9]/g, '');

/**
 * Two identities are the same verified person when their e-mail addresses or
 * their phone numbers match. Empty values never match: two accounts without
 * a phone number are not the same person for that.
 */
export function sameVerifiedPerson(a: ClientIdentity, b: ClientIdentity): boolean {
  const email = normalEmail(a);
  const phone = normalPhone(a);
  return (email !== '' && email === normalEmail(b)) || (phone !== '' && phone === normalPhone(b));
}

const isGone = (answer: unknown): boolean =>
  typeof answer === 'object' && answer !== null && (answer as { status?: unknown }).status === 410;

const isGoneError = (error: unknown): boolean => error instanceof ApiError && error.status === 410;

export function createCellClientApi(
  cellSessions: readonly CellSession[],
  allowedOrigins: readonly string[],
  options: CellClientApiOptions = {},
): ClientApi {
  const primary = cellSessions[0];
  if (primary === undefined) throw new CellRouteError('CELL_SESSION_REQUIRED');
  const held = [...cellSessions];
  let registry = new ClientCellSessions(allowedOrigins);
  for (const session of held) registry.replace(session, []);
  const primaryOrigin = cellOrigin(primary.origin);

  const apis = new Map<string, ClientApi>();
  for (const session of held) {
    apis.set(
      session.cellId,
      createHttpApi({
        baseUrl: `${cellOrigin(session.origin)}/v1`,
        token: session.token,
        ...(options.fetch === undefined ? {} : { fetch: options.fetch }),
        ...(options.timeoutMs === undefined ? {} : { timeoutMs: options.timeoutMs }),
        ...(options.now === undefined ? {} : { now: options.now }),
      }),
    );
  }
  const apiOf = (cellId: string): ClientApi => {
    const api = apis.get(cellId);
    if (api === undefined) throw reconnectService();
    return api;
  };
  const primaryApi = apiOf(primary.cellId);

  // Only the latest home read may install a registry; sign-out counts as a read.
  let reads = 0;

  async function home(): Promise<HomeSnapshot> {
    reads += 1;
    const read = reads;
    try {
      const answers = await Promise.all(held.map((session) => apiOf(session.cellId).home()));
      answers.forEach((answer, index) => {
        if (answer.identity.id !== held[index]?.identityId) throw reconnectBusiness();
      });
      const first = answers[0];
      if (first === undefined) throw new CellRouteError('CELL_SESSION_REQUIRED');
      if (!answers.every((answer) => sameVerifiedPerson(first.identity, answer.identity))) {
        throw new ApiError(
          'unauthorized',
          'Sign in again to continue.',
          401,
          'CELL_SESSION_REQUIRED',
        );
      }
      const next = new ClientCellSessions(allowedOrigins);
      held.forEach((session, index) => {
        const answer = answers[index];
        if (answer !== undefined) next.replace(session, homeTenants(answer));
      });
      if (read !== reads) {
        throw new ApiError(
          'conflict',
          'Your business access changed during this read. Refresh to continue.',
          409,
          'CURSOR_STALE',
        );
      }
      registry = next;
      return {
        identity: first.identity,
        connections: answers.flatMap((answer) => answer.connections),
        items: answers.flatMap((answer) => answer.items),
        invites: answers.flatMap((answer) => answer.invites),
        joinRequests: answers.flatMap((answer) => answer.joinRequests ?? []),
      };
    } catch (error) {
      const authorisation =
        error instanceof ApiError && (error.status === 401 || error.status === 403);
      if (read === reads && (authorisation || error instanceof CellRouteError)) registry.clear();
      throw error;
    }
  }

  /** Finds where a moved business lives now and routes it there; answers that cell's API. */
  async function follow(tenantId: string, source: ClientApi): Promise<ClientApi> {
    if (typeof source.cell !== 'function') throw reconnectService();
    const entry = await source.cell(tenantId);
    const destination = verifiedCellDestination(tenantId, entry, primaryOrigin, allowedOrigins);
    const session = held.find(
      (candidate) =>
        candidate.cellId === destination.cellId &&
        cellOrigin(candidate.origin) === destination.origin,
    );
    if (session === undefined) {
      throw new ApiError(
        'unauthorized',
        'Sign in again to this business service.',
        401,
        'CELL_SESSION_REQUIRED',
      );
    }
    if (destination.moving)
      throw new ApiError('moving', TENANT_MOVING_MESSAGE, 423, 'TENANT_MOVING');
    const target = apiOf(session.cellId);
    const answer = await target.home();
    if (
      answer.identity.id !== session.identityId ||
      !answer.connections.some((connection) => connection.tenantId === tenantId)
    ) {
      throw reconnectService();
    }
    // The destination's home is the authority for every business it lists,
    // so each of them is forgotten wherever else it was listed.
    const tenants = homeTenants(answer);
    for (const tenant of new Set([tenantId, ...tenants])) registry.forgetTenant(tenant);
    registry.replace(session, tenants);
    return target;
  }

  function routed<A extends unknown[], R>(
    tenantOf: (...args: A) => string,
    call: (api: ClientApi, ...args: A) => Promise<R>,
  ): (...args: A) => Promise<R> {
    return async (...args: A): Promise<R> => {
      const tenantId = tenantOf(...args);
      const credential = registry.credential(tenantId);
      if (credential === undefined) throw reconnectBusiness();
      const source = apiOf(credential.cellId);
      try {
        const answer = await call(source, ...args);
        if (!isGone(answer)) return answer;
      } catch (error) {
        if (!isGoneError(error)) throw error;
      }
      const target = await follow(tenantId, source);
      let repeated: R;
      try {
        repeated = await call(target, ...args);
      } catch (error) {
        if (isGoneError(error)) throw reconnectService();
        throw error;
      }
      if (isGone(repeated)) throw reconnectService();
      return repeated;
    };
  }

  const byTenant = <A extends [string, ...unknown[]], R>(
    call: (api: ClientApi, ...args: A) => Promise<R>,
  ) => routed<A, R>((...args: A) => args[0], call);

  /** Calls that name their business in a private path; they do not follow moves. */
  function byPath<A extends [string, ...unknown[]], R>(
    has: (api: ClientApi) => boolean,
    call: (api: ClientApi, ...args: A) => Promise<R>,
  ): (...args: A) => Promise<R> {
    return async (...args: A): Promise<R> => {
      const tenantId = tenantFromPath(args[0]);
      const credential = tenantId === undefined ? undefined : registry.credential(tenantId);
      if (credential === undefined) throw noFileRoute();
      const api = apiOf(credential.cellId);
      if (!has(api)) throw fileUnavailable();
      return call(api, ...args);
    };
  }

  const fileApi = (tenantId: string): ClientApi => {
    const credential = registry.credential(tenantId);
    if (credential === undefined) throw noFileRoute();
    return apiOf(credential.cellId);
  };

  const everyCell = async (work: (api: ClientApi) => Promise<void>): Promise<void> => {
    const results = await Promise.allSettled(held.map((session) => work(apiOf(session.cellId))));
    const failure = results.find((result) => result.status === 'rejected');
    if (failure !== undefined) throw failure.reason;
  };

  const exists = (name: keyof ClientApi) => (api: ClientApi) => typeof api[name] === 'function';

  return {
    mode: 'live',
    origin: primaryApi.origin,

    signInChannels: () => primaryApi.signInChannels(),
    startSignIn: (address) => primaryApi.startSignIn(address),
    completeSignIn: (address, code, deviceLabel) =>
      primaryApi.completeSignIn(address, code, deviceLabel),
    sessions: () => primaryApi.sessions(),
    restoreSample: (token) => primaryApi.restoreSample(token),
    home,
    async signOutRemote() {
      reads += 1;
      registry.clear();
      try {
        await everyCell((api) => api.signOutRemote());
      } finally {
        registry.clear();
      }
    },
    async signOutEverywhere() {
      registry.clear();
      try {
        await everyCell((api) => api.signOutEverywhere());
      } finally {
        registry.clear();
      }
    },
    registerPush: (token, platform) => primaryApi.registerPush(token, platform),

    command: routed<Parameters<ClientApi['command']>, CommandAnswer>(
      (clientCommand) => clientCommand.tenantId,
      (api, clientCommand, key) => api.command(clientCommand, key),
    ),
    intentStatus: byTenant((api, tenantId, key: string) => api.intentStatus(tenantId, key)),
    cancelIntent: byTenant((api, tenantId, key: string) => api.cancelIntent(tenantId, key)),
    openInvite: byTenant((api, tenantId, grantId: string, key: string) =>
      api.openInvite(tenantId, grantId, key),
    ),
    leaveBusiness: byTenant((api, tenantId, reason: string, key: string) =>
      api.leaveBusiness(tenantId, reason, key),
    ),
    claimReceipt: byTenant((api, tenantId, receiptCode: string, key: string) =>
      api.claimReceipt(tenantId, receiptCode, key),
    ),

    async deleteAccount(key) {
      if (held.length > 1) {
        throw new ApiError(
          'forbidden',
          'Sign in to each business service separately to delete that account.',
          403,
        );
      }
      return primaryApi.deleteAccount(key);
    },
    signInMethods: () => primaryApi.signInMethods(),
    unlinkSignInMethod: (id, key) => primaryApi.unlinkSignInMethod(id, key),
    updateName: async (name) => {
      await Promise.all(held.map((session) => apiOf(session.cellId).updateName(name)));
    },

    cell: (tenantId) => {
      if (typeof primaryApi.cell !== 'function') return Promise.reject(reconnectService());
      return primaryApi.cell(tenantId);
    },
    status: byTenant((api, tenantId) => api.status(tenantId)),
    decisions: byTenant((api, tenantId) => api.decisions(tenantId)),
    invoices: byTenant((api, tenantId) => api.invoices(tenantId)),
    documents: byTenant((api, tenantId) => api.documents(tenantId)),
    appointments: byTenant((api, tenantId) => api.appointments(tenantId)),
    conversations: byTenant((api, tenantId) => api.conversations(tenantId)),
    forms: byTenant((api, tenantId) => api.forms(tenantId)),
    assignments: byTenant((api, tenantId) => api.assignments(tenantId)),
    requests: byTenant((api, tenantId) => api.requests(tenantId)),
    equipmentStatus: byTenant((api, tenantId) => api.equipmentStatus(tenantId)),
    findingApprovals: byTenant((api, tenantId) => api.findingApprovals(tenantId)),
    stagedInvoices: byTenant((api, tenantId) => api.stagedInvoices(tenantId)),
    sharedRecords: byTenant((api, tenantId) => api.sharedRecords(tenantId)),
    page: byTenant((api, tenantId, name: string, pageOptions?: Parameters<ClientApi['page']>[2]) =>
      api.page(tenantId, name, pageOptions),
    ),
    learning: byTenant((api, tenantId, learningOptions?: Parameters<ClientApi['learning']>[1]) =>
      api.learning(tenantId, learningOptions),
    ),
    assist: byTenant((api, tenantId, question: string, key: string) =>
      api.assist(tenantId, question, key),
    ),
    safetyPage: byTenant((api, tenantId, safetyOptions: Parameters<ClientApi['safetyPage']>[1]) =>
      api.safetyPage(tenantId, safetyOptions),
    ),
    conversationMessages: byTenant(
      (
        api,
        tenantId,
        conversationId: string,
        messageOptions?: Parameters<ClientApi['conversationMessages']>[2],
      ) => api.conversationMessages(tenantId, conversationId, messageOptions),
    ),
    assignmentForm: byTenant((api, tenantId, assignmentId: string) =>
      api.assignmentForm(tenantId, assignmentId),
    ),

    mediaCapabilities: () => primaryApi.mediaCapabilities(),
    createMediaUpload: (input) => {
      try {
        return fileApi(input.tenantId).createMediaUpload(input);
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
    uploadMediaContent: byPath(exists('uploadMediaContent'), (api, path, bytes: Uint8Array) =>
      api.uploadMediaContent(path, bytes),
    ),
    resumeMediaUpload: byPath(exists('resumeMediaUpload'), (api, path) =>
      api.resumeMediaUpload(path),
    ),
    uploadMediaChunk: byPath(
      exists('uploadMediaChunk'),
      (api, path, chunk: Parameters<ClientApi['uploadMediaChunk']>[1]) =>
        api.uploadMediaChunk(path, chunk),
    ),
    finishMediaUpload: byPath(exists('finishMediaUpload'), (api, path, uploadId: string) =>
      api.finishMediaUpload(path, uploadId),
    ),
    mediaUploadStatus: byPath(exists('mediaUploadStatus'), (api, path) =>
      api.mediaUploadStatus(path),
    ),
    retryMediaUpload: byPath(exists('retryMediaUpload'), (api, path) => api.retryMediaUpload(path)),

    documentContent: byTenant((api, tenantId, documentId: string) =>
      api.documentContent(tenantId, documentId),
    ),
    originalSource: byPath(exists('originalSource'), (api, path, signal?: AbortSignal) =>
      api.originalSource(path, signal),
    ),
    originalBytes: byPath(exists('originalBytes'), (api, path, signal?: AbortSignal) =>
      api.originalBytes(path, signal),
    ),
    handoverSource: (tenantId, projectId, signal) => {
      try {
        const api = fileApi(tenantId);
        if (typeof api.handoverSource !== 'function') throw fileUnavailable();
        return api.handoverSource(tenantId, projectId, signal);
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },

    startDecisionStepUp: byTenant((api, tenantId, estimateId: string) =>
      api.startDecisionStepUp(tenantId, estimateId),
    ),
    completeDecisionStepUp: byTenant(
      (api, tenantId, estimateId: string, verificationId: string, code: string) =>
        api.completeDecisionStepUp(tenantId, estimateId, verificationId, code),
    ),
    refreshInvoice: byTenant(
      (api, tenantId, invoiceId: string, body: Parameters<ClientApi['refreshInvoice']>[2]) =>
        api.refreshInvoice(tenantId, invoiceId, body),
    ),
    invoiceCheckout: byTenant((api, tenantId, invoiceId: string, expectedVersion: number) =>
      api.invoiceCheckout(tenantId, invoiceId, expectedVersion),
    ),

    publicForm: (slug) => primaryApi.publicForm(slug),
    submitPublic: (slug, submission) => primaryApi.submitPublic(slug, submission),
    recoverPublicReceipt: (slug, proof) => primaryApi.recoverPublicReceipt(slug, proof),
    publicUploads: primaryApi.publicUploads,
    joinPage: (code) => primaryApi.joinPage(code),
    publicJoinCell: (code) => primaryApi.publicJoinCell(code),

    partition(tenantId) {
      const credential = registry.credential(tenantId);
      return credential === undefined ? undefined : clientCellPartition(credential);
    },
  };
}

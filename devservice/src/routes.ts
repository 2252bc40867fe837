// The routes of the client API under /v1. Public routes need no session;
// every other route needs the X-Kilu-Client-Session header of a signed-in
// client and acts through that person's preview API object. The answers are
// what the API object answers, written as JSON (a document's original is
// written as its bytes); its refusals (ApiError) are written by the service
// as their status with `{ code, message }`.

import type { IncomingMessage } from 'node:http';
import type {
  ClientApi,
  ClientCommand,
  CommandAnswer,
  PageOptions,
} from '../../web/core/api/types';
import { ApiError } from '../../web/core/api/api-error';
import { LIST_PATHS } from '../../web/core/api/paths';
import { PREVIEW_SUFFIX } from '../../web/core/preview/constants';
import type { ServiceCore } from './core';
import {
  BinaryAnswer,
  Refusal,
  invalid,
  isObject,
  objectBody,
  textMember,
  type JsonObject,
} from './http';
import { sampleFormOriginal, sampleHandover, sampleOriginal, type OriginalFile } from './originals';
import type { Session } from './sessions';
import { assistOf, learningOf } from './shared-content';
import type { StepUpBinding } from './step-up';
import { MEDIA_CAPABILITIES, createUpload, uploadStep } from './upload-routes';

export interface Call {
  /** The request itself; a route that reads no JSON body may read its bytes from it. */
  readonly request: IncomingMessage;
  /** The path's parameters, decoded. */
  readonly params: Readonly<Record<string, string>>;
  readonly query: URLSearchParams;
  /** The parsed JSON body of a route that reads one; undefined otherwise. */
  readonly body: unknown;
  /** The Idempotency-Key header, if sent. */
  readonly idempotencyKey: string | undefined;
}

export interface SignedInCall extends Call {
  readonly session: Session;
  readonly api: ClientApi;
}

interface RouteBase {
  readonly method: 'GET' | 'POST';
  /** Segments after /v1; ":name" segments are parameters. */
  readonly path: string;
  /** Whether the route reads a JSON body (POST routes do unless they say otherwise). */
  readonly body?: boolean;
}

export type Route =
  | (RouteBase & { readonly access: 'public'; readonly handle: (call: Call) => Promise<unknown> })
  | (RouteBase & {
      readonly access: 'signed-in';
      readonly handle: (call: SignedInCall) => Promise<unknown>;
    })
  | (RouteBase & { readonly access: 'stream' });

const OK = { ok: true } as const;

/** A refusal of a route whose screens have not landed yet. */
const notYet = (status: number, code: string, message: string) => (): Promise<never> =>
  Promise.reject(new Refusal(status, code, message));

const uploadsNotYet = notYet(
  503,
  'CLIENT_UPLOAD_UNAVAILABLE',
  "Public form attachments aren't available from the development service yet.",
);

const originalNotFound = (): Refusal =>
  new Refusal(404, 'CLIENT_ORIGINAL_NOT_FOUND', 'This original is not available.');

/**
 * An original, served only at the path its record names: `pathOf` is the person's own read of
 * that path (the same read as the screen that shows the record, so the person must see it), and
 * `bytesOf` the original this service has, if any.
 */
async function servedOriginal(
  asked: string,
  pathOf: () => Promise<string>,
  bytesOf: () => OriginalFile | undefined,
): Promise<BinaryAnswer> {
  let path: string;
  try {
    path = await pathOf();
  } catch (error) {
    // A business or record the person cannot see is answered like a missing original.
    if (error instanceof ApiError && error.kind === 'not_found') throw originalNotFound();
    throw error;
  }
  const original = path === asked ? bytesOf() : undefined;
  if (original === undefined) throw originalNotFound();
  return new BinaryAnswer(original.bytes, original.contentType);
}

/** A document's original: the document must have one here. */
function documentOriginal(core: ServiceCore, { api, params }: SignedInCall): Promise<BinaryAnswer> {
  const tenantId = params.tenant ?? '';
  const documentId = params.document ?? '';
  return servedOriginal(
    `/client/t/${tenantId}/documents/${documentId}/original`,
    async () => (await api.documentContent(tenantId, documentId)).originalContentPath,
    () => sampleOriginal(documentId) ?? core.world.bulkOriginal(documentId),
  );
}

/** The document a form shared for reading shows, at the path its ask's form names. */
function formOriginal({ api, params }: SignedInCall): Promise<BinaryAnswer> {
  const tenantId = params.tenant ?? '';
  const assignmentId = params.assignment ?? '';
  return servedOriginal(
    `/client/t/${tenantId}/assignments/${assignmentId}/form/original`,
    async () => {
      const shown = (await api.assignmentForm(tenantId, assignmentId)).displayDocument;
      const path = isObject(shown) ? shown.originalContentPath : undefined;
      return typeof path === 'string' ? path : '';
    },
    () => sampleFormOriginal(assignmentId),
  );
}

const handoverNotFound = (): Refusal =>
  new Refusal(404, 'NOT_FOUND', 'This handover is not available.');

/**
 * A project's records archive: the person must see the project among the business's work (the
 * same read as the project's card), and the project must have published records here.
 */
async function projectHandover({ api, params }: SignedInCall): Promise<BinaryAnswer> {
  const tenantId = params.tenant ?? '';
  const workId = params.project ?? '';
  let listed: boolean;
  try {
    const page = await api.page(tenantId, 'status', { id: workId, limit: 1 });
    listed = page.items.some((item) => (item as { workId?: unknown }).workId === workId);
  } catch (error) {
    if (error instanceof ApiError && (error.kind === 'not_found' || error.kind === 'forbidden'))
      throw handoverNotFound();
    throw error;
  }
  const archive = listed ? sampleHandover(workId) : undefined;
  if (archive === undefined) throw handoverNotFound();
  return new BinaryAnswer(archive, 'application/zip');
}

/**
 * The estimate revision a step-up confirms: the person must see the estimate (the same read as
 * the estimate screen) and it must still be waiting for a decision.
 */
async function decisionToConfirm({ api, params, session }: SignedInCall): Promise<StepUpBinding> {
  const tenantId = params.tenant ?? '';
  const estimateId = params.decision ?? '';
  const page = await api.page(tenantId, 'decisions', { id: estimateId, limit: 1 });
  const estimate = page.items.find(
    (item) => (item as { estimateId?: unknown }).estimateId === estimateId,
  ) as { contentHash?: unknown; totalCents?: unknown; decision?: unknown } | undefined;
  if (estimate === undefined)
    throw new Refusal(404, 'NOT_FOUND', 'This estimate is not available.');
  if (estimate.decision !== '')
    throw new Refusal(
      409,
      'INVALID_TRANSITION',
      'This estimate is no longer waiting for a decision.',
    );
  return {
    person: session.person,
    tenantId,
    estimateId,
    contentHash: typeof estimate.contentHash === 'string' ? estimate.contentHash : '',
    totalCents: typeof estimate.totalCents === 'number' ? estimate.totalCents : NaN,
  };
}

/** The page size in a query: absent, or a whole number (the API object clamps it). */
function limitOf(query: URLSearchParams): { limit?: number } {
  const text = query.get('limit');
  if (text === null) return {};
  if (!/^\d{1,9}$/.test(text)) throw invalid('The page size must be a whole number.');
  return { limit: Number(text) };
}

function textOf<K extends string>(query: URLSearchParams, name: K): { [P in K]?: string } {
  const value = query.get(name);
  return (value === null ? {} : { [name]: value }) as { [P in K]?: string };
}

/** Every query parameter as a page option; the page size as a number. */
function pageOptionsOf(query: URLSearchParams): PageOptions {
  const options: Record<string, string | number> = {};
  for (const [name, value] of query) options[name] = value;
  return { ...options, ...limitOf(query) };
}

const RESERVED_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

/** An idempotency key: 1 to 160 characters after trimming. */
function checkedKey(key: unknown): string {
  if (typeof key !== 'string' || key.trim() === '' || key.trim().length > 160) {
    throw invalid('This action needs an idempotency key of up to 160 characters.');
  }
  if (RESERVED_KEYS.has(key)) throw invalid('This idempotency key cannot be used.');
  return key;
}

/** The Idempotency-Key header, required, and equal to the key in the body when there is one. */
function headerKey(call: Call, bodyKey?: unknown): string {
  if (call.idempotencyKey === undefined) {
    throw invalid('This action needs an Idempotency-Key header.', 'IDEMPOTENCY_KEY_REQUIRED');
  }
  const key = checkedKey(call.idempotencyKey);
  if (bodyKey !== undefined && typeof bodyKey !== 'string')
    throw invalid('The idempotency key in the body must be a text.');
  if (bodyKey !== undefined && bodyKey !== key) {
    throw invalid(
      'The idempotency key in the header and in the body differ.',
      'IDEMPOTENCY_KEY_MISMATCH',
    );
  }
  return key;
}

function commandOf(body: JsonObject): ClientCommand {
  const command = body.command;
  if (
    !isObject(command) ||
    typeof command.type !== 'string' ||
    command.type === '' ||
    typeof command.tenantId !== 'string' ||
    command.tenantId === ''
  ) {
    throw invalid('This request needs a command with a type and a business.');
  }
  return command as ClientCommand;
}

// The preview world's answers end by saying nothing was sent, which is true on the device; here
// the command was applied and told to every window, so that ending is left off.
const appliedHere = (message: string): string =>
  message.endsWith(` ${PREVIEW_SUFFIX}`) ? message.slice(0, -PREVIEW_SUFFIX.length - 1) : message;

function commandBody(answer: CommandAnswer): JsonObject {
  return answer.ok
    ? {
        ok: true,
        message: appliedHere(answer.message),
        ...(answer.targetId === undefined ? {} : { targetId: answer.targetId }),
      }
    : { ok: false, code: answer.code, message: answer.message };
}

/** The body of an intent check: exactly a business and a key. */
function intentOf(body: unknown): { tenantId: string; key: string } {
  const record = objectBody(body);
  const { tenantId, key } = record;
  if (typeof tenantId !== 'string' || typeof key !== 'string' || Object.keys(record).length !== 2)
    throw invalid('This request needs exactly a business and a key.');
  return { tenantId, key };
}

export function clientRoutes(core: ServiceCore): Route[] {
  const signedIn = (
    method: 'GET' | 'POST',
    path: string,
    handle: (call: SignedInCall) => Promise<unknown>,
    body?: boolean,
  ): Route => ({
    method,
    path,
    access: 'signed-in',
    handle,
    ...(body === undefined ? {} : { body }),
  });
  const publicRoute = (
    method: 'GET' | 'POST',
    path: string,
    handle: (call: Call) => Promise<unknown>,
    body?: boolean,
  ): Route => ({ method, path, access: 'public', handle, ...(body === undefined ? {} : { body }) });
  const world = core.world;
  const t = '/client/t/:tenant';
  const uploads = `${t}/assignments/:assignment/work/:work/media/uploads`;

  return [
    // Sign-in and sessions.
    publicRoute('GET', '/client/sign-in', () => Promise.resolve({ channels: ['email', 'sms'] })),
    publicRoute('POST', '/client/sign-in/start', ({ body }) => {
      const request = objectBody(body);
      return Promise.resolve(
        core.startSignIn(textMember(request, 'address', 'an email address or mobile number')),
      );
    }),
    publicRoute('POST', '/client/sign-in/complete', ({ body }) => {
      const request = objectBody(body);
      const address = textMember(request, 'address', 'an email address or mobile number');
      const code = textMember(request, 'code', 'the code');
      // The device label is optional; the service checks it and keeps no device list.
      const label = request.deviceLabel;
      if (label !== undefined && (typeof label !== 'string' || label.length > 100))
        throw invalid('The device label must be a text of up to 100 characters.');
      return Promise.resolve(core.completeSignIn(address, code));
    }),
    publicRoute('GET', '/client/sessions', async () => ({
      sessions: await world.publicApi.sessions(),
    })),
    publicRoute('POST', '/client/sessions/restore', ({ body }) =>
      world.publicApi.restoreSample(textMember(objectBody(body), 'token', 'a token')),
    ),
    signedIn('POST', '/client/sign-out', ({ session }) => {
      core.signOut(session);
      return Promise.resolve(OK);
    }),
    signedIn('POST', '/client/sign-out-all', ({ session }) => {
      core.signOutEverywhere(session.person);
      return Promise.resolve(OK);
    }),
    { method: 'GET', path: '/client/stream', access: 'stream' },

    // The client's own account.
    signedIn('GET', '/client/home', ({ api }) => api.home()),
    signedIn('POST', '/client/push-token', async ({ api, body }) => {
      const request = objectBody(body);
      const token = textMember(request, 'token', 'a push token');
      const platform = textMember(request, 'platform', 'a platform');
      return { status: await api.registerPush(token, platform) };
    }),
    signedIn('POST', '/client/profile', async ({ api, body, session }) => {
      await api.updateName(textMember(objectBody(body), 'name', 'a name'));
      core.changed(session.person, {}, false);
      return OK;
    }),
    signedIn('POST', '/client/account', async (call) => {
      const request = objectBody(call.body);
      const command = request.command;
      if (
        !isObject(command) ||
        command.type !== 'client.account.delete' ||
        command.confirm !== true
      )
        throw invalid('Confirm that this account should be deleted.');
      const key = headerKey(call, request.idempotencyKey);
      const { message } = await call.api.deleteAccount(key);
      core.accountDeleted(call.session.person);
      return { ok: true, message };
    }),
    signedIn('GET', '/client/auth/methods', ({ api }) => api.signInMethods()),
    signedIn('POST', '/client/auth/methods/unlink', async ({ api, body }) => {
      const request = objectBody(body);
      await api.unlinkSignInMethod(
        textMember(request, 'id', 'a sign-in method'),
        textMember(request, 'key', 'a key'),
      );
      return { unlinked: true };
    }),

    // Commands and earlier actions.
    signedIn('POST', '/client/commands', async (call) => {
      const request = objectBody(call.body);
      const command = commandOf(request);
      if (request.idempotencyKey === undefined)
        throw invalid('This request needs its idempotency key in the body too.');
      const key = headerKey(call, request.idempotencyKey);
      const answer = await call.api.command(command, key);
      if (answer.ok) {
        core.recordApplication(key, answer.targetId);
        const ended = command.type === 'client.grant.leave';
        core.changed(
          call.session.person,
          ended ? { tenantId: command.tenantId, access: 'ended' } : { tenantId: command.tenantId },
          !ended,
        );
      }
      return commandBody(answer);
    }),
    signedIn('POST', '/client/command-intents/status', async ({ api, body }) => {
      const { tenantId, key } = intentOf(body);
      return { status: await api.intentStatus(tenantId, key) };
    }),
    signedIn('POST', '/client/command-intents/cancel', async ({ api, body }) => {
      const { tenantId, key } = intentOf(body);
      return { status: await api.cancelIntent(tenantId, key) };
    }),

    // One business's reads.
    ...Object.entries(LIST_PATHS).map(([operation, path]) =>
      signedIn('GET', `${t}/${path}`, ({ api, params }) =>
        api[operation as keyof typeof LIST_PATHS](params.tenant ?? ''),
      ),
    ),
    signedIn('GET', `${t}/pages/:name`, ({ api, params, query }) =>
      api.page(params.tenant ?? '', params.name ?? '', pageOptionsOf(query)),
    ),
    signedIn('GET', `${t}/learning`, ({ api, params, query }) =>
      learningOf(api, params.tenant ?? '', {
        ...limitOf(query),
        ...textOf(query, 'cursor'),
        ...textOf(query, 'id'),
      }),
    ),
    signedIn('POST', `${t}/assist`, (call) => {
      const question = textMember(objectBody(call.body), 'question', 'a question');
      return assistOf(call.api, call.params.tenant ?? '', question, headerKey(call));
    }),
    signedIn('GET', `${t}/safety`, ({ api, params, query }) => {
      const kind = query.get('kind');
      if (kind !== 'blocks' && kind !== 'reports') throw invalid('Choose your reports or blocks.');
      return api.safetyPage(params.tenant ?? '', {
        kind,
        ...limitOf(query),
        ...textOf(query, 'cursor'),
        ...textOf(query, 'id'),
      });
    }),
    signedIn('GET', `${t}/conversations/:conversation/messages`, ({ api, params, query }) =>
      api.conversationMessages(params.tenant ?? '', params.conversation ?? '', {
        ...limitOf(query),
        ...textOf(query, 'cursor'),
      }),
    ),
    signedIn('GET', `${t}/assignments/:assignment/form`, ({ api, params }) =>
      api.assignmentForm(params.tenant ?? '', params.assignment ?? ''),
    ),
    signedIn('GET', `${t}/documents/:document`, ({ api, params }) =>
      api.documentContent(params.tenant ?? '', params.document ?? ''),
    ),
    signedIn('POST', `${t}/invoices/:invoice/refresh`, ({ api, body, params }) =>
      api.refreshInvoice(params.tenant ?? '', params.invoice ?? '', objectBody(body)),
    ),
    signedIn('POST', `${t}/invoices/:invoice/checkout`, async ({ api, body, params }) => {
      const expectedVersion = objectBody(body).expectedVersion;
      if (typeof expectedVersion !== 'number' || !Number.isSafeInteger(expectedVersion))
        throw invalid('This request needs the version of the invoice.');
      const tenantId = params.tenant ?? '';
      const invoiceId = params.invoice ?? '';
      // The sample rules check the version and that the invoice can be paid; the link is the
      // service's own, as a live service's would come from the billing provider.
      const checkout = await api.invoiceCheckout(tenantId, invoiceId, expectedVersion);
      return { ...checkout, url: core.checkoutUrlFor(tenantId, invoiceId) };
    }),
    // One instance serves every business here: there is no cell directory.
    signedIn('GET', `${t}/cell`, () =>
      Promise.reject(new Refusal(404, 'NOT_FOUND', 'This service has no cell directory.')),
    ),

    // Files: uploads of upload asks, document and form originals, and project records.
    signedIn('GET', '/client/media/capabilities', () => Promise.resolve(MEDIA_CAPABILITIES)),
    signedIn('POST', uploads, (call) =>
      createUpload(core, call, headerKey(call, objectBody(call.body).idempotencyKey)),
    ),
    signedIn('GET', `${uploads}/:upload`, (call) => uploadStep(core, call, 'status')),
    ...(['resume', 'finish', 'retry'] as const).map((step) =>
      signedIn('POST', `${uploads}/:upload/${step}`, (call) => uploadStep(core, call, step)),
    ),
    // The bytes of a part or of the whole file are read by the step itself, as they arrive.
    ...(['chunks', 'content'] as const).map((step) =>
      signedIn('POST', `${uploads}/:upload/${step}`, (call) => uploadStep(core, call, step), false),
    ),
    signedIn('GET', `${t}/documents/:document/original`, (call) => documentOriginal(core, call)),
    signedIn('GET', `${t}/assignments/:assignment/form/original`, formOriginal),
    signedIn('GET', `${t}/projects/:project/handover`, projectHandover),
    // Starting a step-up takes no body (the client sends an empty object, which is not read).
    signedIn(
      'POST',
      `${t}/decisions/:decision/verify`,
      async (call) => core.startStepUp(await decisionToConfirm(call)),
      false,
    ),
    signedIn('POST', `${t}/decisions/:decision/verify/complete`, ({ body, params, session }) => {
      const request = objectBody(body);
      return Promise.resolve(
        core.stepUps.complete(
          session.person,
          params.tenant ?? '',
          params.decision ?? '',
          textMember(request, 'verificationId', 'the verification'),
          textMember(request, 'code', 'the code'),
        ),
      );
    }),

    // Public forms and join pages.
    publicRoute('GET', '/public/forms/:slug', ({ params }) =>
      world.publicApi.publicForm(params.slug ?? ''),
    ),
    publicRoute('POST', '/public/forms/:slug/submissions', ({ body, params }) =>
      world.publicApi.submitPublic(params.slug ?? '', objectBody(body)),
    ),
    publicRoute('POST', '/public/forms/:slug/submissions/receipt', ({ body, params }) => {
      const request = objectBody(body);
      return world.publicApi.recoverPublicReceipt(params.slug ?? '', {
        clientKey: textMember(request, 'clientKey', 'the form key'),
        operationKey: textMember(request, 'operationKey', 'the operation key'),
        digest: textMember(request, 'digest', 'the digest'),
        token: textMember(request, 'token', 'the recovery token'),
      });
    }),
    ...['', '/:upload/status', '/:upload/chunks', '/:upload/finish'].map((step) =>
      publicRoute('POST', `/public/forms/:slug/uploads${step}`, uploadsNotYet, false),
    ),
    publicRoute('GET', '/public/join/:code', ({ params }) =>
      world.publicApi.joinPage(params.code ?? ''),
    ),
    publicRoute('GET', '/public/join/:code/cell', ({ params }) =>
      world.publicApi.publicJoinCell(params.code ?? ''),
    ),
  ];
}

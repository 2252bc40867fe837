// One business's reads and actions: its cell entry, lists, pages, guidance,
// documents, step-up confirmation and invoices.

import { ApiError } from '../api-error';
import { LIST_PATHS, type ListOperation } from '../paths';
import { fail, invalidAnswer, type ApiTransport } from '../transport';
import type {
  CursorPage,
  DocumentContent,
  GuidanceReply,
  InvoiceCheckout,
  JsonRecord,
  LearningGuide,
  PageOptions,
  StepUpReceipt,
  StepUpStart,
  SafetyPageOptions,
} from '../types';
import { cursorPage, isNonEmptyString, isRecord, isString, recordList } from '../validators';
import { okAnswer, query, refusedHere, seg } from './shared';

const business = (tenantId: string): string => `/client/t/${seg(tenantId)}`;

export async function cell(api: ApiTransport, tenantId: string): Promise<unknown> {
  const body = await api.get(`${business(tenantId)}/cell`);
  if (!isRecord(body)) throw invalidAnswer(200, undefined, 'CELL_DIRECTORY_INVALID');
  return body;
}

export { LIST_PATHS, type ListOperation };

export async function list(
  api: ApiTransport,
  operation: ListOperation,
  tenantId: string,
): Promise<JsonRecord[]> {
  return recordList(await api.get(`${business(tenantId)}/${LIST_PATHS[operation]}`), 200);
}

export const PAGE_LIMIT = 50;

export async function page(
  api: ApiTransport,
  tenantId: string,
  name: string,
  options: PageOptions = {},
): Promise<CursorPage> {
  const path = `${business(tenantId)}/pages/${seg(name)}${query({ limit: PAGE_LIMIT, ...options })}`;
  return cursorPage(await api.get(path), 200);
}

function isLearningGuide(value: unknown): value is LearningGuide {
  return (
    isRecord(value) &&
    isNonEmptyString(value.id) &&
    typeof value.version === 'number' &&
    Number.isSafeInteger(value.version) &&
    value.version >= 1 &&
    isString(value.title) &&
    isString(value.category) &&
    isString(value.summary) &&
    isString(value.duration) &&
    Array.isArray(value.content) &&
    (value.content as unknown[]).every(isString)
  );
}

export function learningPageOf(body: unknown): CursorPage<LearningGuide> {
  const checked = cursorPage(body, 200);
  if (!checked.items.every(isLearningGuide)) {
    throw new ApiError(
      'server',
      'Kilu could not verify this shared learning. Refresh to try again.',
      502,
      'INVALID_LEARNING',
    );
  }
  return checked as unknown as CursorPage<LearningGuide>;
}

export async function learning(
  api: ApiTransport,
  tenantId: string,
  options: { readonly limit?: number; readonly cursor?: string; readonly id?: string } = {},
): Promise<CursorPage<LearningGuide>> {
  const path = `${business(tenantId)}/learning${query({ limit: options.limit ?? PAGE_LIMIT, cursor: options.cursor, id: options.id })}`;
  return learningPageOf(await api.get(path));
}

const textAtMost = (value: unknown, max: number): value is string =>
  typeof value === 'string' && value.length <= max;

export function guidanceReplyOf(body: unknown): GuidanceReply {
  const unverified = (): never => {
    throw new ApiError(
      'server',
      'Kilu could not verify this guidance. Nothing was sent or decided; try again.',
      503,
      'INVALID_GUIDANCE',
    );
  };
  if (!isRecord(body) || (body.status !== 'answered' && body.status !== 'unavailable'))
    return unverified();
  if (!textAtMost(body.reply, 12_000) || !(body.model === null || textAtMost(body.model, 200)))
    return unverified();
  if (!Array.isArray(body.sources) || body.sources.length > 60) return unverified();
  const sourcesValid = (body.sources as unknown[]).every(
    (source) =>
      isRecord(source) &&
      textAtMost(source.id, 200) &&
      textAtMost(source.label, 200) &&
      typeof source.version === 'number' &&
      Number.isSafeInteger(source.version) &&
      source.version >= 1,
  );
  if (!sourcesValid || !(body.draftReply === undefined || textAtMost(body.draftReply, 4000)))
    return unverified();
  return body as unknown as GuidanceReply;
}

export const ASSIST_TIMEOUT_MS = 90_000;

export async function assist(
  api: ApiTransport,
  tenantId: string,
  question: string,
  key: string,
): Promise<GuidanceReply> {
  const trimmed = typeof question === 'string' ? question.trim() : '';
  if (trimmed.length < 1 || trimmed.length > 1000) {
    throw refusedHere('invalid', 'Enter a question under 1,000 characters.');
  }
  const answer = await okAnswer(api, `${business(tenantId)}/assist`, {
    method: 'POST',
    json: { question: trimmed },
    idempotencyKey: key,
    timeoutMs: ASSIST_TIMEOUT_MS,
  });
  return guidanceReplyOf(answer.body);
}

export async function safetyPage(
  api: ApiTransport,
  tenantId: string,
  options: SafetyPageOptions,
): Promise<CursorPage> {
  // Screens may pass what a route gave them, so the kind is checked as a value.
  const kind: unknown = options.kind;
  if (kind !== 'blocks' && kind !== 'reports') {
    throw refusedHere('invalid', 'Choose your reports or blocks.', '', 400);
  }
  const path = `${business(tenantId)}/safety${query({
    kind: options.kind,
    limit: options.limit ?? PAGE_LIMIT,
    cursor: options.cursor,
    id: options.id,
  })}`;
  const body = await api.get(path);
  // The checks of every entry are their own chunk, fetched with the first safety list.
  const { safetyPageOf } = await import('./safety');
  return safetyPageOf(body, kind, tenantId) as unknown as CursorPage;
}

export async function conversationMessages(
  api: ApiTransport,
  tenantId: string,
  conversationId: string,
  options: { readonly limit?: number; readonly cursor?: string } = {},
): Promise<CursorPage> {
  const path = `${business(tenantId)}/conversations/${seg(conversationId)}/messages${query({
    limit: options.limit ?? PAGE_LIMIT,
    cursor: options.cursor,
  })}`;
  return cursorPage(await api.get(path), 200);
}

export async function assignmentForm(
  api: ApiTransport,
  tenantId: string,
  assignmentId: string,
): Promise<JsonRecord> {
  const body = await api.get(`${business(tenantId)}/assignments/${seg(assignmentId)}/form`);
  if (!isRecord(body)) throw invalidAnswer(200);
  return body;
}

export function documentContentOf(body: unknown): DocumentContent {
  if (
    !isRecord(body) ||
    !isNonEmptyString(body.tenantId) ||
    !isNonEmptyString(body.documentId) ||
    !isString(body.name) ||
    !isString(body.mime) ||
    !(body.content === undefined || isString(body.content)) ||
    !isString(body.originalContentPath) ||
    !isString(body.originalUnavailableReason)
  ) {
    throw invalidAnswer(
      200,
      'Kilu could not read this document. Refresh and try again.',
      'INVALID_DOCUMENT',
    );
  }
  return {
    ...(body as unknown as DocumentContent),
    content: isString(body.content) ? body.content : '',
  };
}

export async function documentContent(
  api: ApiTransport,
  tenantId: string,
  documentId: string,
): Promise<DocumentContent> {
  return documentContentOf(await api.get(`${business(tenantId)}/documents/${seg(documentId)}`));
}

const decision = (tenantId: string, estimateId: string): string =>
  `${business(tenantId)}/decisions/${seg(estimateId)}`;

export async function startDecisionStepUp(
  api: ApiTransport,
  tenantId: string,
  estimateId: string,
): Promise<StepUpStart> {
  const answer = await okAnswer(api, `${decision(tenantId, estimateId)}/verify`, {
    method: 'POST',
    json: {},
  });
  const body = answer.body;
  // An answer without the fields it needs counts as the service refusing.
  if (!isRecord(body) || !isNonEmptyString(body.verificationId) || !isString(body.destination))
    fail(answer.status, body);
  return { verificationId: body.verificationId, destination: body.destination };
}

export async function completeDecisionStepUp(
  api: ApiTransport,
  tenantId: string,
  estimateId: string,
  verificationId: string,
  code: string,
): Promise<StepUpReceipt> {
  const answer = await okAnswer(api, `${decision(tenantId, estimateId)}/verify/complete`, {
    method: 'POST',
    json: { verificationId, code },
  });
  const body = answer.body;
  if (
    !isRecord(body) ||
    !isNonEmptyString(body.receipt) ||
    typeof body.expiresInSeconds !== 'number' ||
    !Number.isFinite(body.expiresInSeconds)
  ) {
    fail(answer.status, body);
  }
  return { receipt: body.receipt, expiresInSeconds: body.expiresInSeconds };
}

const invoice = (tenantId: string, invoiceId: string): string =>
  `${business(tenantId)}/invoices/${seg(invoiceId)}`;

export async function refreshInvoice(
  api: ApiTransport,
  tenantId: string,
  invoiceId: string,
  body: JsonRecord,
): Promise<unknown> {
  return (
    await okAnswer(api, `${invoice(tenantId, invoiceId)}/refresh`, { method: 'POST', json: body })
  ).body;
}

export async function invoiceCheckout(
  api: ApiTransport,
  tenantId: string,
  invoiceId: string,
  expectedVersion: number,
): Promise<InvoiceCheckout> {
  const answer = await okAnswer(api, `${invoice(tenantId, invoiceId)}/checkout`, {
    method: 'POST',
    json: { expectedVersion },
  });
  const body = answer.body;
  if (
    !isRecord(body) ||
    !isNonEmptyString(body.invoiceId) ||
    !isString(body.observedAt) ||
    !isString(body.url)
  ) {
    fail(answer.status, body);
  }
  return { invoiceId: body.invoiceId, observedAt: body.observedAt, url: body.url };
}

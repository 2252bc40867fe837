// The preview's reads: home, one business's lists and pages, conversation
// messages, the safety lists, ask forms, documents, invoices, and the public
// form and join pages. Every answer is a fresh copy.

import { ApiError } from '../api/api-error';
import type {
  CursorPage,
  DocumentContent,
  GuidanceReply,
  HomeSnapshot,
  InvoiceCheckout,
  JoinPage,
  JsonRecord,
  LearningGuide,
  PageOptions,
  PublicForm,
  PublicReceipt,
  PublicReceiptProof,
  SafetyPageOptions,
  SessionListEntry,
  TenantEntry,
} from '../api/types';
import { PREVIEW_NOTICE, PREVIEW_TEAM_SEES_AFTER_MS } from './constants';
import type {
  Form,
  Invoice,
  PreviewBusiness,
  PreviewPerson,
  PreviewReceipt,
  PreviewWorld,
} from './model';
import { pageOf } from './paging';
import type { PreviewSession } from './session';
import { canonicalJson, clone, isRecord, iso, sha256Hex, timeOf } from './util';
import {
  type BusinessView,
  businessFor,
  hasBlock,
  hasScope,
  homeItemsOf,
  isVisible,
  notFound,
  requirePerson,
  safetyFor,
} from './views';
import { allBusinesses, anyBusiness, connect } from './world';

const INVITE_VALID_DAYS = 12;
const DAY_MS = 86_400_000;
const A_BUSINESS = 'A business';

/** World records as the API's plain JSON records (copied). */
function records(list: readonly object[]): JsonRecord[] {
  return clone(list) as unknown as JsonRecord[];
}

function record(value: object): JsonRecord {
  return clone(value) as unknown as JsonRecord;
}

const notOffered = (message = 'Not offered'): ApiError =>
  new ApiError('forbidden', message, 403, 'SCOPE_DENIED');

// ---------------------------------------------------------------------------
// Home

/** Requests to connect that have waited long enough are approved (with the scope "requests"). */
function approveWaitingJoins(world: PreviewWorld, person: PreviewPerson): void {
  const now = world.now();
  for (const request of person.joinRequests) {
    if (request.status !== 'pending') continue;
    if (now - timeOf(request.requestedAt) < PREVIEW_TEAM_SEES_AFTER_MS) continue;
    if (anyBusiness(world, request.tenantId) === undefined) continue;
    request.status = 'approved';
    request.decidedAt = iso(now);
    // A person who connected meanwhile (by invitation or receipt) keeps that connection.
    if (!person.tenants.includes(request.tenantId))
      connect(world, person, request.tenantId, ['requests']);
  }
}

export function home(session: PreviewSession): HomeSnapshot {
  const { world, token } = session;
  const person = requirePerson(world, token);
  approveWaitingJoins(world, person);
  const connections: TenantEntry[] = [];
  const items: TenantEntry[] = [];
  for (const tenantId of person.tenants) {
    if (anyBusiness(world, tenantId) === undefined) continue;
    const view = businessFor(world, person, tenantId);
    connections.push(record(view.connection) as TenantEntry);
    items.push(...(records(homeItemsOf(world, token, view)) as TenantEntry[]));
  }
  const expiresAt = iso(world.createdAt + INVITE_VALID_DAYS * DAY_MS);
  const invites = person.invites.map((invite): TenantEntry => {
    const connection = anyBusiness(world, invite.tenantId)?.connection;
    return {
      tenantId: invite.tenantId,
      grantId: invite.grantId,
      businessName: connection?.businessName ?? A_BUSINESS,
      brandAccent: connection?.brandAccent ?? '',
      brandIconDataUrl: connection?.brandIconDataUrl ?? '',
      scopes: [...invite.scopes],
      expiresAt,
      openedAt: invite.openedAt,
    };
  });
  const joinRequests = person.joinRequests
    .filter((request) => request.status === 'pending')
    .map((request): TenantEntry => {
      const connection = anyBusiness(world, request.tenantId)?.connection;
      return {
        tenantId: request.tenantId,
        requestId: request.requestId,
        businessName: connection?.businessName ?? A_BUSINESS,
        brandAccent: connection?.brandAccent ?? '',
        brandIconDataUrl: connection?.brandIconDataUrl ?? '',
        status: 'pending',
        requestedAt: request.requestedAt,
        decidedAt: request.decidedAt,
      };
    });
  return {
    identity: clone(person.identity),
    connections,
    items,
    invites,
    joinRequests,
  };
}

// ---------------------------------------------------------------------------
// One business's lists

function viewOf(session: PreviewSession, tenantId: string): BusinessView {
  const person = requirePerson(session.world, session.token);
  return businessFor(session.world, person, tenantId);
}

/** Submitted asks the team has had long enough to look at are marked as seen. */
function markSeenByTeam(world: PreviewWorld, business: PreviewBusiness): void {
  const now = world.now();
  for (const ask of business.assignments) {
    if (ask.status !== 'submitted' || ask.seenByTeamAt !== '') continue;
    const submitted = timeOf(ask.submittedAt);
    if (Number.isNaN(submitted) || now - submitted < PREVIEW_TEAM_SEES_AFTER_MS) continue;
    ask.seenByTeamAt = iso(submitted + PREVIEW_TEAM_SEES_AFTER_MS);
  }
}

/** The lists a business page can be read by, with each list's item id. */
const PAGE_LISTS = {
  status: 'workId',
  decisions: 'estimateId',
  invoices: 'invoiceId',
  documents: 'documentId',
  appointments: 'bookingId',
  conversations: 'conversation.id',
  forms: 'formId',
  assignments: 'assignmentId',
  requests: 'submissionId',
  equipment_status: 'equipmentId',
  finding_approval: 'findingId',
  staged_invoices: 'invoiceId',
  shared_records: 'recordId',
} as const;

export type PreviewListName = keyof typeof PAGE_LISTS;

const isListName = (name: string): name is PreviewListName => Object.hasOwn(PAGE_LISTS, name);

/** A list item's id within its list. */
function itemId(name: PreviewListName, item: object): unknown {
  const path = PAGE_LISTS[name];
  if (path === 'conversation.id') {
    const conversation = (item as { conversation?: { id?: unknown } }).conversation;
    return conversation?.id;
  }
  return (item as Record<string, unknown>)[path];
}

/** Checks that the person may read the list, then answers it (world records, not copies). */
function listOf(
  session: PreviewSession,
  view: BusinessView,
  name: PreviewListName,
  lastMessageOnly: boolean,
): readonly object[] {
  const { business, connection } = view;
  switch (name) {
    case 'invoices':
      if (!hasScope(connection, 'decisions') || !hasBlock(connection, 'payment'))
        throw notOffered('Invoices are not shared with you.');
      return business.invoices;
    case 'equipment_status':
    case 'finding_approval':
    case 'staged_invoices':
    case 'shared_records':
      if (!hasBlock(connection, name)) throw notOffered();
      return business[name] ?? [];
    case 'assignments':
      if (!hasBlock(connection, 'followup')) throw notOffered();
      if (!view.restricted) markSeenByTeam(session.world, business);
      return business.assignments;
    case 'requests':
      if (!hasScope(connection, 'requests')) throw notOffered();
      return requestsOf(session, view);
    case 'conversations': {
      const safety = safetyFor(session.world, session.token, view);
      return business.conversations.map(({ conversation, messages }) => {
        const visible = messages.filter((message) => isVisible(message, safety));
        return { conversation, messages: lastMessageOnly ? visible.slice(-1) : visible };
      });
    }
    case 'forms':
      // A form shared for reading reaches the client only through the ask that shares it.
      return business.forms.filter((form) => form.purpose !== 'display');
    default:
      return business[name];
  }
}

/** The person's own requests at the business, else the business's. */
function requestsOf(session: PreviewSession, view: BusinessView): readonly object[] {
  const person = requirePerson(session.world, session.token);
  return person.requestsByTenant?.get(view.connection.tenantId) ?? view.business.requests;
}

export function list(
  session: PreviewSession,
  tenantId: string,
  name: PreviewListName,
): JsonRecord[] {
  return records(listOf(session, viewOf(session, tenantId), name, false));
}

const optionText = (value: unknown): string | undefined => {
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return typeof value === 'string' && value !== '' ? value : undefined;
};

export function page(
  session: PreviewSession,
  tenantId: string,
  name: string,
  options: PageOptions = {},
): CursorPage {
  const view = viewOf(session, tenantId);
  const id = optionText(options.id);
  const slug = optionText(options.slug);
  if (slug !== undefined && (name !== 'forms' || id !== undefined))
    throw new ApiError('invalid', 'Choose one form lookup.', 400);
  if (!isListName(name)) throw notFound();
  let items = listOf(session, view, name, true);
  if (id !== undefined) items = items.filter((item) => itemId(name, item) === id);
  if (slug !== undefined) items = (items as readonly Form[]).filter((form) => form.slug === slug);
  return pageOf(
    session.cursors,
    { token: session.token, tenantId, list: name, id, slug },
    records(items),
    options.limit,
    options.cursor,
  );
}

export function safetyPage(
  session: PreviewSession,
  tenantId: string,
  options: SafetyPageOptions,
): CursorPage {
  const view = viewOf(session, tenantId);
  const kind: unknown = options.kind;
  if (kind !== 'blocks' && kind !== 'reports')
    throw new ApiError('invalid', 'Choose your reports or blocks.', 400);
  if (!hasScope(view.connection, 'messages') || !hasBlock(view.connection, 'message'))
    throw notOffered('Messages are not shared with you.');
  const safety = safetyFor(session.world, session.token, view);
  const id = optionText(options.id);
  const entries: readonly { id: string }[] = kind === 'blocks' ? safety.blocks : safety.reports;
  const items = id === undefined ? entries : entries.filter((entry) => entry.id === id);
  return pageOf(
    session.cursors,
    { token: session.token, tenantId, list: `safety:${kind}`, id },
    records(items),
    options.limit,
    options.cursor,
  );
}

export function conversationMessages(
  session: PreviewSession,
  tenantId: string,
  conversationId: string,
  options: { readonly limit?: number; readonly cursor?: string } = {},
): CursorPage {
  const view = viewOf(session, tenantId);
  const entry = view.business.conversations.find(
    ({ conversation }) => conversation.id === conversationId,
  );
  if (entry === undefined) throw notFound('This conversation is unavailable.');
  const safety = safetyFor(session.world, session.token, view);
  const newestFirst = entry.messages
    .filter((message) => isVisible(message, safety))
    .sort((a, b) =>
      a.sentAt === b.sentAt
        ? a.id < b.id
          ? 1
          : a.id > b.id
            ? -1
            : 0
        : a.sentAt < b.sentAt
          ? 1
          : -1,
    );
  return pageOf(
    session.cursors,
    { token: session.token, tenantId, list: 'messages', id: conversationId },
    records(newestFirst),
    options.limit,
    options.cursor,
  );
}

export function assignmentForm(
  session: PreviewSession,
  tenantId: string,
  assignmentId: string,
): JsonRecord {
  const view = viewOf(session, tenantId);
  if (!hasBlock(view.connection, 'followup') || !hasScope(view.connection, 'requests'))
    throw notOffered();
  const ask = view.business.assignments.find((entry) => entry.assignmentId === assignmentId);
  const form =
    ask?.kind === 'form' ? view.business.forms.find((entry) => entry.slug === ask.slug) : undefined;
  if (ask === undefined || form === undefined)
    throw new ApiError('not_found', 'This assigned form is not available in preview.', 404);
  return { ...record(form), assignmentId: ask.assignmentId, assignmentVersion: ask.version };
}

export function documentContent(
  session: PreviewSession,
  tenantId: string,
  documentId: string,
): DocumentContent {
  const view = viewOf(session, tenantId);
  const item = view.business.documents.find((entry) => entry.documentId === documentId);
  const body = view.business.documentContents.get(documentId);
  if (item === undefined || body === undefined) throw notFound();
  return {
    tenantId,
    documentId,
    name: item.name,
    mime: item.mime,
    content: body.content,
    originalContentPath: body.originalContentPath,
    originalUnavailableReason: body.originalUnavailableReason,
  };
}

export function learning(session: PreviewSession, tenantId: string): CursorPage<LearningGuide> {
  viewOf(session, tenantId);
  return { items: [], nextCursor: null, revision: 1 };
}

export function assist(session: PreviewSession, tenantId: string): GuidanceReply {
  viewOf(session, tenantId);
  return {
    status: 'unavailable',
    reply:
      "This product preview uses sample records. AI guidance is available only through a connected business's configured service.",
    model: null,
    sources: [],
  };
}

// ---------------------------------------------------------------------------
// Invoices

function invoiceOf(view: BusinessView, invoiceId: string, expectedVersion: unknown): Invoice {
  const invoice = [...view.business.invoices, ...(view.business.staged_invoices ?? [])].find(
    (entry) => entry.invoiceId === invoiceId,
  );
  if (invoice === undefined) throw notFound('This invoice is unavailable.');
  if (expectedVersion !== invoice.version) {
    throw new ApiError(
      'conflict',
      'This invoice changed. Refresh before paying.',
      409,
      'VERSION_CONFLICT',
    );
  }
  return invoice;
}

export function refreshInvoice(
  session: PreviewSession,
  tenantId: string,
  invoiceId: string,
  body: JsonRecord,
): JsonRecord {
  const invoice = invoiceOf(viewOf(session, tenantId), invoiceId, body.expectedVersion);
  invoice.observedAt = iso(session.world.now());
  return record(invoice);
}

export function invoiceCheckout(
  session: PreviewSession,
  tenantId: string,
  invoiceId: string,
  expectedVersion: number,
): InvoiceCheckout {
  const invoice = invoiceOf(viewOf(session, tenantId), invoiceId, expectedVersion);
  const payable =
    invoice.status === 'open' &&
    Number.isSafeInteger(invoice.balanceCents) &&
    invoice.balanceCents > 0 &&
    invoice.checkoutAvailable;
  if (!payable)
    throw new ApiError('invalid', 'This invoice cannot be paid.', 422, 'PAYMENT_UNAVAILABLE');
  return { invoiceId, observedAt: iso(session.world.now()), url: '' };
}

// ---------------------------------------------------------------------------
// Sessions, public forms and join pages (no person needed)

export function sessionsList(world: PreviewWorld): SessionListEntry[] {
  return world.people
    .filter((person) => person.sample)
    .map((person) => ({
      token: person.token,
      name: person.identity.name,
      detail: person.detail,
      notice: PREVIEW_NOTICE,
      deleted: false,
    }));
}

/** The form with this slug at a connected or inviting business. */
function servedForm(
  world: PreviewWorld,
  slug: string,
): { business: PreviewBusiness; form: Form } | undefined {
  for (const business of [...world.businesses.values(), ...world.invitable.values()]) {
    const form = business.forms.find((entry) => entry.slug === slug);
    if (form !== undefined) return { business, form };
  }
  return undefined;
}

const formNotFound = (): ApiError => notFound('Form not found');

export function publicForm(world: PreviewWorld, slug: string): PublicForm {
  const served = servedForm(world, slug);
  if (served === undefined) throw formNotFound();
  const { business, form } = served;
  return {
    slug: form.slug,
    tenantId: form.tenantId,
    formId: form.formId,
    formVersion: form.formVersion,
    businessName: business.connection.businessName,
    brandAccent: business.connection.brandAccent,
    brandIconDataUrl: business.connection.brandIconDataUrl,
    title: form.title,
    description: form.description,
    questions: clone(form.questions),
    noticeVersion: form.noticeVersion,
    status: 'open',
    submissionProtection: { enabled: false, challenge: null },
    receiptRecovery: false,
    uploads: {
      enabled: false,
      mimes: ['application/pdf', 'image/png', 'image/jpeg'],
      maximumBytes: 20_971_520,
      maximumFiles: 10,
    },
  };
}

const CLIENT_KEY_MAX = 200;
const RECEIPT_BASE = 1041;

/**
 * Where a receipt is kept: a client key names a request only within its form,
 * so the same key sent to two forms is two requests.
 */
const receiptKey = (form: Form, clientKey: string): string =>
  JSON.stringify([form.tenantId, form.formId, clientKey]);

/**
 * Members sent beside what a submission asks for: its operation key, its
 * recovery proof and its bot-check proof. A retry of the same request reuses
 * the first two but needs a fresh bot check, so none of them is content.
 */
const SENT_BESIDE_CONTENT = new Set(['operationKey', 'receiptRecovery', 'turnstileToken']);

/** SHA-256 hex of a submission's content as canonical JSON; the form keeps it as the recovery digest. */
function contentDigest(submission: JsonRecord): Promise<string> {
  const content = Object.fromEntries(
    Object.entries(submission).filter(([key]) => !SENT_BESIDE_CONTENT.has(key)),
  );
  return sha256Hex(canonicalJson(content));
}

const receiptOf = (stored: PreviewReceipt, duplicate: boolean): PublicReceipt => ({
  businessName: stored.businessName,
  receiptCode: stored.receiptCode,
  submittedAt: stored.submittedAt,
  duplicate,
});

/**
 * A request is repeated only with the same content under the same keys; the
 * same client key with another operation key or other answers is a different
 * request and is refused, so the first one keeps its receipt.
 */
export async function submitPublic(
  world: PreviewWorld,
  slug: string,
  submission: JsonRecord,
): Promise<PublicReceipt> {
  const served = servedForm(world, slug);
  if (served === undefined) throw formNotFound();
  const clientKey: unknown = isRecord(submission) ? submission.clientKey : undefined;
  if (typeof clientKey !== 'string' || clientKey === '' || clientKey.length > CLIENT_KEY_MAX) {
    throw new ApiError(
      'invalid',
      'This request could not be read. Reload the form and try again.',
      400,
      'VALIDATION',
    );
  }
  const operationKey = typeof submission.operationKey === 'string' ? submission.operationKey : '';
  const digest = await contentDigest(submission);
  const key = receiptKey(served.form, clientKey);
  const stored = world.receipts.get(key);
  if (stored !== undefined) {
    if (stored.operationKey !== operationKey || stored.digest !== digest) {
      throw new ApiError(
        'conflict',
        'This key was already used for a different request.',
        409,
        'IDEMPOTENCY_CONFLICT',
      );
    }
    return receiptOf(stored, true);
  }
  const email = typeof submission.respondentEmail === 'string' ? submission.respondentEmail : '';
  const receipt: PreviewReceipt = {
    receiptCode: `PV-${(world.receipts.size + RECEIPT_BASE).toString(36).toUpperCase()}`,
    tenantId: served.form.tenantId,
    businessName: served.business.connection.businessName,
    slug: served.form.slug,
    formTitle: served.form.title,
    submittedAt: iso(world.now()),
    email: email.trim().toLowerCase(),
    operationKey,
    digest,
  };
  world.receipts.set(key, receipt);
  return receiptOf(receipt, false);
}

/**
 * The receipt of an earlier submission of this form, for a proof naming its
 * client key, operation key and content digest. A proof that differs in any of
 * them is answered like a key that was never used, so a lookup never tells
 * which part was wrong.
 */
export function recoverPublicReceipt(
  world: PreviewWorld,
  slug: string,
  proof: Pick<PublicReceiptProof, 'clientKey' | 'operationKey' | 'digest'>,
): PublicReceipt {
  const served = servedForm(world, slug);
  if (served === undefined) throw formNotFound();
  const stored = world.receipts.get(receiptKey(served.form, proof.clientKey));
  if (stored?.operationKey !== proof.operationKey || stored.digest !== proof.digest) {
    throw notFound('No request was received under this key.');
  }
  return receiptOf(stored, true);
}

export function joinPage(world: PreviewWorld, code: string): JoinPage {
  const wanted = typeof code === 'string' ? code.trim().toLowerCase() : '';
  const business =
    wanted === '' ? undefined : allBusinesses(world).find((entry) => entry.joinCode === wanted);
  if (business === undefined) throw notFound();
  const open = business.invitePolicy === 'open_with_approval';
  const { connection } = business;
  return {
    open,
    tenantId: open ? connection.tenantId : '',
    businessName: connection.businessName,
    brandAccent: connection.brandAccent,
    brandIconDataUrl: connection.brandIconDataUrl,
    joinCode: business.joinCode,
  };
}

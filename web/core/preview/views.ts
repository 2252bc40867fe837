// What one person sees of the world: who they are, their connection to each
// business (narrowed by restricted scopes), the business as a request may
// read it, the messages they can see, and their home items.

import { ApiError } from '../api/api-error';
import { PREVIEW_PAYMENT_ASK_INVOICES, blocksOfScopes } from './constants';
import type {
  Block,
  Connection,
  Message,
  MessageAuthor,
  PreviewBusiness,
  PreviewPerson,
  PreviewWorld,
  SafetyState,
} from './model';
import { clone } from './util';
import { anyBusiness, personByToken } from './world';

export const NOT_FOUND_MESSAGE = 'Not found';

export function notFound(message = NOT_FOUND_MESSAGE): ApiError {
  return new ApiError('not_found', message, 404, 'NOT_FOUND');
}

/** The person the token signs in as; none is refused as unauthorized. */
export function requirePerson(world: PreviewWorld, token: string): PreviewPerson {
  const person = personByToken(world, token);
  if (person === undefined) throw new ApiError('unauthorized', 'Choose a preview client.', 401);
  return person;
}

export const RESTRICTED_GRANT_PREFIX = 'preview-grant-form-';

/**
 * The person's connection to a business: with restricted scopes, a copy that
 * carries the person's own grant, name and scopes, the blocks those scopes
 * open, and no unread count; otherwise the business's own connection. The
 * person's saved notification choices replace the business's defaults.
 */
export function connectionFor(person: PreviewPerson, business: PreviewBusiness): Connection {
  const connection = clone(business.connection);
  const tenantId = connection.tenantId;
  const notices = person.noticesByTenant.get(tenantId);
  if (notices !== undefined) connection.notices = clone(notices);
  const restricted = person.scopesByTenant.get(tenantId);
  if (restricted === undefined) return connection;
  const opened = blocksOfScopes(restricted);
  return {
    ...connection,
    grantId: RESTRICTED_GRANT_PREFIX + tenantId,
    clientName: person.identity.name,
    scopes: [...restricted],
    blocks: connection.blocks.filter((block) => opened.has(block)),
    unread: 0,
  };
}

export interface BusinessView {
  /** The business as the person may read it: the world's own record, or a narrowed copy. */
  readonly business: PreviewBusiness;
  readonly connection: Connection;
  /** True when the person holds restricted scopes (the business is then a copy). */
  readonly restricted: boolean;
}

export const hasBlock = (connection: Connection, block: Block): boolean =>
  connection.blocks.includes(block);

export const hasScope = (connection: Connection, scope: string): boolean =>
  connection.scopes.includes(scope);

/**
 * The business for a request: it must exist and be one of the person's
 * businesses. With restricted scopes the person reads a copy whose lists are
 * all empty except their own requests.
 */
export function businessFor(
  world: PreviewWorld,
  person: PreviewPerson,
  tenantId: unknown,
): BusinessView {
  const business = anyBusiness(world, tenantId);
  if (business === undefined || typeof tenantId !== 'string' || !person.tenants.includes(tenantId))
    throw notFound();
  const connection = connectionFor(person, business);
  if (!person.scopesByTenant.has(tenantId)) return { business, connection, restricted: false };
  const narrowed: PreviewBusiness = {
    connection: clone(business.connection),
    timezone: business.timezone,
    status: [],
    invoices: [],
    decisions: [],
    documents: [],
    documentContents: new Map(),
    appointments: [],
    conversations: [],
    forms: [],
    assignments: [],
    requests: person.requestsByTenant?.get(tenantId) ?? [],
    invitePolicy: business.invitePolicy,
    joinCode: business.joinCode,
  };
  return { business: narrowed, connection, restricted: true };
}

/** Where a person's blocks and reports at one business are kept. */
export function safetyKey(token: string, tenantId: string, contactId: string): string {
  return JSON.stringify([token, tenantId, contactId]);
}

/**
 * The person's blocks and reports at a business. Reads get an empty state
 * when there is none yet; writes (`keep`) store it in the world.
 */
export function safetyFor(
  world: PreviewWorld,
  token: string,
  view: BusinessView,
  keep = false,
): SafetyState {
  const key = safetyKey(token, view.connection.tenantId, view.connection.contactId);
  const state = world.safety.get(key);
  if (state !== undefined) return state;
  const fresh: SafetyState = { blocks: [], reports: [] };
  if (keep) world.safety.set(key, fresh);
  return fresh;
}

export function blocksAuthor(safety: SafetyState, author: MessageAuthor): boolean {
  return safety.blocks.some(
    (block) =>
      block.releasedAt === '' && block.sender.kind === author.kind && block.sender.id === author.id,
  );
}

/** Whether the person blocks anyone at the business (direct contact is then refused). */
export const blocksAnyMember = (safety: SafetyState): boolean =>
  safety.blocks.some((block) => block.releasedAt === '' && block.sender.kind === 'member');

/** Sent, not deleted, not a machine draft, and not written by someone the person blocks. */
export function isVisible(message: Message, safety: SafetyState): boolean {
  return (
    message.draftStatus === 'sent' &&
    message.deletedAt === '' &&
    message.author.kind !== 'ai_draft' &&
    !blocksAuthor(safety, message.author)
  );
}

export const isOwnMessage = (message: Message, connection: Connection): boolean =>
  message.author.kind === 'contact' && message.author.id === connection.contactId;

export interface HomeItem {
  tenantId: string;
  kind: Block;
  id: string;
  title: string;
  status: string;
  updatedAt: string;
  needsAction: boolean;
}

const ASK_OPEN = new Set(['sent', 'seen', 'returned']);

/** The things at one business that may need the person, kept only for blocks the connection shows. */
export function homeItemsOf(world: PreviewWorld, token: string, view: BusinessView): HomeItem[] {
  const { business, connection } = view;
  const tenantId = connection.tenantId;
  const items: HomeItem[] = [];
  const add = (item: Omit<HomeItem, 'tenantId'>): void => {
    if (hasBlock(connection, item.kind)) items.push({ tenantId, ...item });
  };
  for (const estimate of business.decisions) {
    add({
      kind: 'decision',
      id: estimate.estimateId,
      title: estimate.title,
      status: estimate.decision === '' ? estimate.status : estimate.decision,
      updatedAt: estimate.decidedAt === '' ? estimate.issuedAt : estimate.decidedAt,
      needsAction: estimate.decision === '',
    });
  }
  for (const invoice of business.invoices) {
    add({
      kind: 'payment',
      id: invoice.invoiceId,
      title: `Invoice ${invoice.number}`,
      status: invoice.status,
      updatedAt: invoice.sharedAt,
      needsAction: invoice.status === 'open' && invoice.balanceCents > 0,
    });
  }
  const listedInvoices = new Set(
    hasBlock(connection, 'payment') ? business.invoices.map((invoice) => invoice.invoiceId) : [],
  );
  for (const ask of business.assignments) {
    const invoiceId = Object.hasOwn(PREVIEW_PAYMENT_ASK_INVOICES, ask.assignmentId)
      ? PREVIEW_PAYMENT_ASK_INVOICES[ask.assignmentId]
      : undefined;
    if (ask.kind === 'payment' && invoiceId !== undefined && listedInvoices.has(invoiceId))
      continue;
    add({
      kind: 'followup',
      id: ask.assignmentId,
      title: ask.title,
      status: ask.status,
      updatedAt: ask.submittedAt === '' ? ask.sentAt : ask.submittedAt,
      needsAction: ASK_OPEN.has(ask.status),
    });
  }
  const safety = safetyFor(world, token, view);
  for (const { conversation, messages } of business.conversations) {
    const last = messages.filter((message) => isVisible(message, safety)).at(-1);
    add({
      kind: 'message',
      id: conversation.id,
      title: conversation.title,
      status: conversation.archivedAt === '' ? 'open' : 'archived',
      updatedAt: conversation.lastMessageAt,
      needsAction: connection.unread > 0 && last !== undefined && !isOwnMessage(last, connection),
    });
  }
  for (const appointment of business.appointments) {
    add({
      kind: 'appointment',
      id: appointment.bookingId,
      title: appointment.title,
      status: appointment.status,
      updatedAt: appointment.start,
      needsAction: false,
    });
  }
  for (const job of business.status) {
    add({
      kind: 'status',
      id: job.workId,
      title: job.title,
      status: job.stageLabel,
      updatedAt: job.updatedAt,
      needsAction: job.blocker.trim() !== '',
    });
  }
  for (const finding of business.finding_approval ?? []) {
    add({
      kind: 'finding_approval',
      id: finding.findingId,
      title: finding.title,
      status: finding.status,
      updatedAt: finding.updatedAt,
      needsAction: finding.status === 'waiting',
    });
  }
  for (const equipment of business.equipment_status ?? []) {
    const lastReading = equipment.readings
      .map((reading) => reading.readAt)
      .sort()
      .at(-1);
    add({
      kind: 'equipment_status',
      id: equipment.equipmentId,
      title: equipment.label,
      status: equipment.status,
      updatedAt: lastReading ?? new Date(world.createdAt).toISOString(),
      needsAction: false,
    });
  }
  for (const invoice of business.staged_invoices ?? []) {
    add({
      kind: 'staged_invoices',
      id: invoice.invoiceId,
      title: `Invoice ${invoice.number}`,
      status: invoice.status,
      updatedAt: invoice.sharedAt,
      needsAction: invoice.status === 'open',
    });
  }
  for (const record of business.shared_records ?? []) {
    add({
      kind: 'shared_records',
      id: record.recordId,
      title: record.label,
      status: record.acknowledgedAt === '' ? 'shared' : 'acknowledged',
      updatedAt: record.acknowledgedAt === '' ? record.sharedAt : record.acknowledgedAt,
      needsAction: record.acknowledgedAt === '',
    });
  }
  return items;
}

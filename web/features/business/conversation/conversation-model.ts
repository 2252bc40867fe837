// What the conversation screen works from: the conversation and its messages
// as read from the service, which of them the client sees and in what order,
// the fence that keys the reads, the composer's checks and the unsent text.

import type { BusinessConnection } from '../../../core/business';
import { compareInstants, compareTimes, instantTime } from '../../../core/vocabulary';

export interface MessageAuthor {
  readonly kind: 'member' | 'contact' | 'system' | 'ai_draft';
  readonly id: string;
}

export interface MessageAttachment {
  readonly documentId: string;
  readonly name: string;
}

export interface ConversationMessage {
  readonly id: string;
  readonly tenantId: string;
  readonly version: number;
  readonly conversationId: string;
  readonly author: MessageAuthor;
  readonly body: string;
  readonly attachments: readonly MessageAttachment[];
  readonly sentAt: string;
  readonly editedAt: string;
  readonly deletedAt: string;
  readonly draftStatus: string;
}

export interface Conversation {
  readonly id: string;
  readonly tenantId: string;
  readonly title: string;
  readonly lastMessageAt: string;
}

export interface ConversationEntry {
  readonly conversation: Conversation;
  readonly messages: readonly ConversationMessage[];
}

export const MESSAGE_MAX = 4000;
/** The box takes one character more than a message may hold, so an over-long text is noticed. */
export const COMPOSER_CUT = MESSAGE_MAX + 1;
export const WRITE_FIRST = 'Write a message first.';
export const TOO_LONG = 'Keep it under 4000 characters.';
export const NO_MESSAGES = 'No messages yet. Say hello.';
export const CONVERSATION_GONE = "This conversation isn't available";
export const CONVERSATION_GONE_BODY = 'It may have been closed by the business.';

type Fields = Readonly<Record<string, unknown>>;

const isFields = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const AUTHOR_KINDS: ReadonlySet<string> = new Set(['member', 'contact', 'system', 'ai_draft']);

function readAttachment(value: unknown): MessageAttachment | undefined {
  if (!isFields(value) || typeof value.documentId !== 'string' || value.documentId === '')
    return undefined;
  return { documentId: value.documentId, name: text(value.name) };
}

/** A message as the service sent it; undefined when it cannot be one. */
export function readMessage(value: unknown): ConversationMessage | undefined {
  if (!isFields(value) || typeof value.id !== 'string' || value.id === '') return undefined;
  const author = value.author;
  if (!isFields(author) || typeof author.kind !== 'string' || !AUTHOR_KINDS.has(author.kind))
    return undefined;
  if (typeof value.sentAt !== 'string' || typeof value.body !== 'string') return undefined;
  const attachments = Array.isArray(value.attachments) ? value.attachments : [];
  return {
    id: value.id,
    tenantId: text(value.tenantId),
    version: typeof value.version === 'number' ? value.version : 1,
    conversationId: text(value.conversationId),
    author: { kind: author.kind as MessageAuthor['kind'], id: text(author.id) },
    body: value.body,
    attachments: attachments
      .map(readAttachment)
      .filter((a): a is MessageAttachment => a !== undefined),
    sentAt: value.sentAt,
    editedAt: text(value.editedAt),
    deletedAt: text(value.deletedAt),
    draftStatus: text(value.draftStatus),
  };
}

/** The entry of this conversation of this tenant in a conversation page, if it holds it. */
export function findConversation(
  items: readonly unknown[],
  tenantId: string,
  conversationId: string,
): ConversationEntry | undefined {
  for (const item of items) {
    if (!isFields(item) || !isFields(item.conversation)) continue;
    const found = item.conversation;
    if (found.id !== conversationId || found.tenantId !== tenantId) continue;
    const messages = Array.isArray(item.messages) ? item.messages : [];
    return {
      conversation: {
        id: conversationId,
        tenantId,
        title: text(found.title),
        lastMessageAt: text(found.lastMessageAt),
      },
      messages: messages.map(readMessage).filter((m): m is ConversationMessage => m !== undefined),
    };
  }
  return undefined;
}

/** Earlier first by the moment sent; messages sent at the same moment by id. */
export function bySentAtThenId(
  a: Pick<ConversationMessage, 'sentAt' | 'id'>,
  b: Pick<ConversationMessage, 'sentAt' | 'id'>,
): number {
  return compareInstants(a.sentAt, b.sentAt) || byId(a, b);
}

const byId = (a: Pick<ConversationMessage, 'id'>, b: Pick<ConversationMessage, 'id'>): number =>
  a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

/** Delivered, not deleted and not a draft the business's assistant wrote. */
export const isVisible = (message: ConversationMessage): boolean =>
  message.draftStatus === 'sent' && message.deletedAt === '' && message.author.kind !== 'ai_draft';

/** The messages the client sees, oldest first; messages sent at the same moment by id. */
export function visibleMessages(
  messages: readonly ConversationMessage[],
): readonly ConversationMessage[] {
  // Each time is read once, not at every comparison: the thread is drawn again as the reply is
  // typed.
  return messages
    .filter(isVisible)
    .map((message) => ({ message, at: instantTime(message.sentAt) }))
    .sort((a, b) => compareTimes(a.at, b.at) || byId(a.message, b.message))
    .map(({ message }) => message);
}

export const isOwn = (message: ConversationMessage, contactId: string): boolean =>
  message.author.kind === 'contact' && message.author.id === contactId;

/** Someone else's delivered message that the client may report or whose sender they may block. */
export const offersOptions = (message: ConversationMessage, contactId: string): boolean =>
  !isOwn(message, contactId) &&
  isVisible(message) &&
  (message.author.kind === 'member' || message.author.kind === 'contact');

/** The calendar day of a moment on this device, to put a heading before each new day. */
export function localDay(at: string): string {
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return '';
  return `${String(date.getFullYear())}-${String(date.getMonth() + 1)}-${String(date.getDate())}`;
}

/**
 * Everything the reads of one conversation depend on. A change of any of it (a new sign-in, a
 * changed grant, other blocks, a new safety policy) starts the reads afresh.
 */
export function conversationFence(
  token: string,
  tenantId: string,
  conversationId: string,
  connection: BusinessConnection,
): string {
  return JSON.stringify([
    token,
    tenantId,
    conversationId,
    connection.grantId,
    connection.contactId,
    connection.capabilityVersion,
    connection.scopes,
    connection.blocks,
    connection.communicationSafetyPolicyFence ?? '',
  ]);
}

const apiIds = new WeakMap<object, string>();
let nextApiId = 0;

/** An id drawn once per API object, so a new API (another service) never reuses a read. */
export function apiIdOf(api: object): string {
  let id = apiIds.get(api);
  if (id === undefined) {
    nextApiId += 1;
    id = `api-${String(nextApiId)}`;
    apiIds.set(api, id);
  }
  return id;
}

/** Why a text cannot be sent, or undefined when it can. */
export function composerProblem(value: string): string | undefined {
  const body = value.trim();
  if (body === '') return WRITE_FIRST;
  if (body.length > MESSAGE_MAX) return TOO_LONG;
  return undefined;
}

/** Where the inbox keeps a conversation's unsent text. */
export const draftKey = (tenantId: string, conversationId: string): string =>
  JSON.stringify([tenantId, conversationId]);

/** The unsent text with the fence and API it was typed under. */
export function storeDraft(
  drafts: Map<string, string>,
  key: string,
  fence: string,
  apiId: string,
  value: string,
): void {
  if (value === '') drafts.delete(key);
  else drafts.set(key, JSON.stringify({ fence, api: apiId, text: value }));
}

/**
 * The unsent text kept for this conversation, only when it was typed under the same fence and
 * API; anything else is discarded.
 */
export function takeDraft(
  drafts: Map<string, string>,
  key: string,
  fence: string,
  apiId: string,
): string {
  const stored = drafts.get(key);
  if (stored === undefined) return '';
  try {
    const parsed: unknown = JSON.parse(stored);
    if (
      isFields(parsed) &&
      parsed.fence === fence &&
      parsed.api === apiId &&
      typeof parsed.text === 'string'
    )
      return parsed.text;
  } catch {
    // An unreadable entry is dropped below like a stale one.
  }
  drafts.delete(key);
  return '';
}

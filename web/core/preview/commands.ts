// Client commands in the preview: idempotency, then the rules of each
// command in a fixed order, with the same codes and messages the service
// uses. Commands that would reach a business change only the in-memory world
// and say so in their message.

import { ApiError } from '../api/api-error';
import type { CommandAnswer } from '../api/types';
import { copyAnswer, refused, succeeded, withSuffix } from './answers';
import { isOpenAsk, submitAsk } from './asks';
import { JOIN_NOTE_MAX, MESSAGE_MAX } from './constants';
import { violatesContentPolicy } from './content-policy';
import { remember } from './idempotency';
import type {
  ClientRequest,
  ConversationEntry,
  Message,
  PreviewBusiness,
  PreviewPerson,
  PreviewWorld,
  SafetyState,
} from './model';
import type { PreviewSession, StepUpCheck } from './session';
import { type Json, canonicalJson, integer, isRecord, sha256Hex, text, timeOf } from './util';
import {
  type BusinessView,
  blocksAnyMember,
  businessFor,
  hasBlock,
  isOwnMessage,
  isVisible,
  requirePerson,
  safetyFor,
} from './views';
import { anyBusiness, connect, disconnect, nextNumber, servingBusiness } from './world';

const CONTENT_POLICY_MESSAGE =
  'This message contains language restricted by the content policy. Edit it before sending or contact support.';
const BLOCKED_CONTACT_MESSAGE = 'Direct contact is blocked. Unblock this sender before sending.';
const NO_PROJECT_ITEM = 'This sample has no shared project item to respond to. Nothing was sent.';
const REPORT_REASONS = new Set(['harassment', 'hate', 'threat', 'sexual_content', 'other']);
const REPORT_DESCRIPTION_MAX = 1000;
const SIGNER_MAX = 100;
const RECEIPT_CODE_MAX = 20;
const PREFERRED_MAX = 5;
const NOTE_MAX = 1000;
const CANCEL_REASON_MAX = 1000;
const PROFILE_CONSENT_SOURCE = 'Client app › Profile';

const PROJECT_COMMANDS = new Set([
  'client.project.respond',
  'client.project.issue.acknowledge',
  'client.project.collaborate',
  'client.project.request',
]);

/** One command being applied. */
interface Apply {
  readonly world: PreviewWorld;
  readonly token: string;
  readonly person: PreviewPerson;
  readonly command: Json;
  /** For a message report: the reported message as hashed, and its digest. */
  readonly evidence?: { readonly json: string; readonly hash: string } | undefined;
  readonly stepUp?: StepUpCheck | undefined;
}

const nowText = (world: PreviewWorld): string => new Date(world.now()).toISOString();

const stringField = (command: Json, key: string): string => text(command, key) ?? '';

/**
 * Sends one command. The person is checked first (a session that names no
 * preview person is refused as unauthorized); a malformed command or key is
 * refused without being remembered.
 */
export async function runCommand(
  session: PreviewSession,
  command: unknown,
  key: unknown,
): Promise<CommandAnswer> {
  const person = requirePerson(session.world, session.token);
  if (!isRecord(command) || typeof command.type !== 'string' || command.type === '')
    return refused('VALIDATION', 'This action could not be read. Nothing was sent.');
  if (typeof key !== 'string' || key.trim() === '')
    return refused('VALIDATION', 'This action has no idempotency key. Nothing was sent.');
  return remember(session.idempotency, {
    key,
    fingerprint: canonicalJson(command),
    work: async () => {
      const evidence =
        command.type === 'client.message.report'
          ? await reportEvidence(session, person, command)
          : undefined;
      return applyCommand({
        world: session.world,
        token: session.token,
        person,
        command,
        evidence,
        stepUp: session.stepUp,
      });
    },
    copy: copyAnswer,
    conflict: () =>
      refused('IDEMPOTENCY_CONFLICT', 'This key was already used for a different action.'),
    stopped: () =>
      refused('INTENT_CANCELLED', 'This action was stopped before it was sent. Nothing was sent.'),
  });
}

function applyCommand(apply: Apply): CommandAnswer {
  const type = apply.command.type as string;
  if (type === 'client.message.send' || type === 'client.conversation.start') {
    const body = stringField(apply.command, 'body').trim();
    if (body === '' || body.length > MESSAGE_MAX)
      return refused('VALIDATION', 'A message of up to 4000 characters is required.');
    if (violatesContentPolicy(body)) return refused('CONTENT_POLICY', CONTENT_POLICY_MESSAGE);
  }
  switch (type) {
    case 'client.invite.open':
      return openInvite(apply);
    case 'client.receipt.claim':
      return claimReceipt(apply);
    case 'client.join.request':
      return requestToJoin(apply);
    case 'client.join.withdraw':
      return withdrawJoin(apply);
    case 'client.join.dismiss':
      return refused('NOT_FOUND', 'This request is not available to you.');
    case 'client.grant.accept':
      return acceptInvite(apply);
  }
  let view: BusinessView;
  try {
    view = businessFor(apply.world, apply.person, apply.command.tenantId);
  } catch (error) {
    if (error instanceof ApiError) return refused(error.code, error.message, error.status);
    throw error;
  }
  return businessCommand(apply, type, view);
}

// ---------------------------------------------------------------------------
// Invitations, receipts and requests to connect

function openInvite({ world, person, command }: Apply): CommandAnswer {
  const invite = person.invites.find(
    (entry) => entry.tenantId === command.tenantId && entry.grantId === command.grantId,
  );
  if (invite === undefined) return refused('NOT_FOUND', 'This invitation is not available to you.');
  if (invite.openedAt === '') invite.openedAt = nowText(world);
  return succeeded('', invite.grantId);
}

function claimReceipt({ world, person, command }: Apply): CommandAnswer {
  const tenantId = command.tenantId;
  const business = servingBusiness(world, tenantId);
  if (business === undefined || typeof tenantId !== 'string')
    return refused('NOT_FOUND', 'This business is not available to you.');
  if (business.invitePolicy === 'invite_only') {
    return refused(
      'POLICY_DENIED',
      'This business connects clients by invitation only. Ask them to invite you.',
    );
  }
  const code = stringField(command, 'receiptCode').trim().slice(0, RECEIPT_CODE_MAX).toUpperCase();
  const email = person.identity.email.trim().toLowerCase();
  const receipt = [...world.receipts.values()].find(
    (entry) =>
      entry.tenantId === tenantId &&
      entry.receiptCode.toUpperCase() === code &&
      email !== '' &&
      entry.email === email,
  );
  if (code === '' || receipt === undefined) {
    return refused('NOT_FOUND', 'No request with that receipt code was sent from your email.');
  }
  const connected = person.tenants.includes(tenantId);
  const requests = requestListFor(person, business, tenantId, connected);
  if (!requests.some((request) => request.receiptCode === receipt.receiptCode)) {
    requests.unshift({
      submissionId: `req-claimed-${receipt.receiptCode.toLowerCase()}`,
      title: receipt.formTitle,
      state: 'received',
      workId: '',
      workTitle: '',
      submittedAt: receipt.submittedAt,
      receiptCode: receipt.receiptCode,
    });
  }
  const name = business.connection.businessName;
  if (connected) return succeeded(`You are already connected to ${name}.`);
  connect(world, person, tenantId, ['requests']);
  return succeeded(
    withSuffix(
      `You can follow your request with ${name} here. They can give you more access later.`,
    ),
  );
}

/**
 * The list a new request of the person joins: the one their requests read
 * answers. That is their own list once they have one or while they hold
 * restricted scopes (or are not connected yet), and the business's list for
 * a fully connected person.
 */
function requestListFor(
  person: PreviewPerson,
  business: PreviewBusiness,
  tenantId: string,
  connected: boolean,
): ClientRequest[] {
  const own =
    !connected ||
    person.scopesByTenant.has(tenantId) ||
    person.requestsByTenant?.has(tenantId) === true;
  return own ? personRequests(person, tenantId) : business.requests;
}

/** The person's own request list at a business, made on first use. */
function personRequests(person: PreviewPerson, tenantId: string): ClientRequest[] {
  person.requestsByTenant ??= new Map();
  let requests = person.requestsByTenant.get(tenantId);
  if (requests === undefined) {
    requests = [];
    person.requestsByTenant.set(tenantId, requests);
  }
  return requests;
}

function requestToJoin({ world, person, command }: Apply): CommandAnswer {
  const tenantId = command.tenantId;
  const business = anyBusiness(world, tenantId);
  if (business === undefined || business.joinCode === '' || typeof tenantId !== 'string')
    return refused('NO_GRANT', 'This business is not available to you.');
  const name = business.connection.businessName;
  if (business.invitePolicy !== 'open_with_approval') {
    return refused(
      'JOIN_CLOSED',
      'This business is not taking requests to connect right now. Ask them to invite you.',
    );
  }
  if (person.tenants.includes(tenantId))
    return refused('ALREADY_CONNECTED', `You are already connected to ${name}.`);
  if (person.invites.some((invite) => invite.tenantId === tenantId)) {
    return refused(
      'INVITE_WAITING',
      `${name} already invited you. Accept the invitation on your home screen instead.`,
    );
  }
  if (
    person.joinRequests.some(
      (request) => request.tenantId === tenantId && request.status === 'pending',
    )
  ) {
    return refused('JOIN_PENDING', `You already asked ${name}. They have not answered yet.`);
  }
  const note = stringField(command, 'note').trim();
  if (note.length > JOIN_NOTE_MAX)
    return refused('VALIDATION', `Note must be at most ${JOIN_NOTE_MAX} characters.`);
  const requestId = `preview-join-${nextNumber(world, 'joinRequest')}`;
  person.joinRequests.push({
    tenantId,
    requestId,
    status: 'pending',
    requestedAt: nowText(world),
    decidedAt: '',
    note,
  });
  return succeeded(
    withSuffix(`Sent. ${name} will see your request. You are connected once they approve it.`),
    requestId,
  );
}

function withdrawJoin({ world, person, command }: Apply): CommandAnswer {
  const request = person.joinRequests.find(
    (entry) => entry.tenantId === command.tenantId && entry.requestId === command.requestId,
  );
  if (request === undefined) return refused('NOT_FOUND', 'This request is not available to you.');
  if (request.status !== 'pending')
    return refused('INVALID_TRANSITION', 'This request was already answered.');
  request.status = 'withdrawn';
  request.decidedAt = nowText(world);
  return succeeded(withSuffix('Request withdrawn.'));
}

function acceptInvite({ world, person, command }: Apply): CommandAnswer {
  const tenantId = command.tenantId;
  const invite = person.invites.find((entry) => entry.tenantId === tenantId);
  const business = anyBusiness(world, tenantId);
  if (invite === undefined || business === undefined)
    return refused('NOT_FOUND', 'No invitation for that business.');
  const given = stringField(command, 'inviteCode').trim().toUpperCase();
  if (given === '' || given !== invite.inviteCode.trim().toUpperCase())
    return refused('INVITE_INVALID', "That invite code doesn't match.");
  connect(world, person, invite.tenantId);
  person.invites = person.invites.filter((entry) => entry !== invite);
  return succeeded(withSuffix(`Connected to ${business.connection.businessName}.`));
}

// ---------------------------------------------------------------------------
// Commands about one connected business

function businessCommand(apply: Apply, type: string, view: BusinessView): CommandAnswer {
  if (PROJECT_COMMANDS.has(type)) return refused('NOT_FOUND', NO_PROJECT_ITEM);
  switch (type) {
    case 'client.request.submit':
      return submitRequest(apply, view);
    case 'client.finding.decide':
      return decideFinding(apply, view);
    case 'client.record.acknowledge':
      return acknowledgeRecord(apply, view);
    case 'client.estimate.decide':
      return decideEstimate(apply, view);
    case 'client.message.sender.unblock':
      return unblockSender(apply, view);
    case 'client.message.report':
    case 'client.message.sender.block':
      return reportOrBlock(apply, view, type === 'client.message.report');
    case 'client.message.send':
      return sendMessage(apply, view);
    case 'client.conversation.read':
      if (!view.restricted) view.business.connection.unread = 0;
      return succeeded('Marked read.');
    case 'client.notice.choices':
      return saveNoticeChoices(apply, view);
    case 'client.grant.leave':
      disconnect(apply.person, view.connection.tenantId);
      return succeeded(
        withSuffix(`You left ${view.connection.businessName}. They can invite you again later.`),
      );
    case 'client.appointment.cancel':
      return cancelAppointment(apply, view);
    case 'client.assignment.seen':
      return markAskSeen(apply, view);
    case 'client.assignment.submitContextual':
      return refused(
        'UNAVAILABLE',
        'Recipient-bound forms require a current signed-in business connection. No answers were sent.',
      );
    case 'client.assignment.submit': {
      const ask = view.business.assignments.find(
        (entry) => entry.assignmentId === apply.command.assignmentId,
      );
      if (ask === undefined) return refused('NOT_FOUND', "This ask isn't available.");
      return submitAsk(apply.world, view.business, ask, apply.command, apply.token);
    }
    case 'client.appointment.request':
      return requestAppointment(apply, view);
    case 'client.conversation.start':
      return startConversation(apply, view);
    default:
      return refused(
        'UNSUPPORTED_COMMAND',
        "This action isn't available in the product preview. Nothing was sent.",
      );
  }
}

function submitRequest({ world, person, command }: Apply, view: BusinessView): CommandAnswer {
  const form = view.business.forms.find((entry) => entry.slug === command.slug);
  if (form === undefined) return refused('NOT_FOUND', "That form isn't open.");
  const number = nextNumber(world, 'request');
  const request: ClientRequest = {
    submissionId: `req-preview-${number}`,
    title: form.title,
    state: 'received',
    workId: '',
    workTitle: '',
    submittedAt: nowText(world),
    receiptCode: `PRV-${String(number).padStart(4, '0')}`,
  };
  requestListFor(person, view.business, view.connection.tenantId, true).unshift(request);
  return succeeded(withSuffix('Request received.'), request.submissionId);
}

const decisionOf = (value: unknown): 'accepted' | 'declined' | undefined =>
  value === 'accept' ? 'accepted' : value === 'decline' ? 'declined' : undefined;

function decideFinding({ world, command }: Apply, view: BusinessView): CommandAnswer {
  if (!hasBlock(view.connection, 'finding_approval'))
    return refused('SCOPE_DENIED', 'Not offered.');
  const finding = view.business.finding_approval?.find(
    (entry) => entry.findingId === command.findingId,
  );
  if (finding === undefined) return refused('NOT_FOUND', 'Finding not available.');
  const estimate = view.business.decisions.find((entry) => entry.estimateId === finding.estimateId);
  const estimateRevision = integer(command, 'estimateRevision');
  if (
    integer(command, 'findingRevision') !== finding.findingRevision ||
    estimateRevision !== finding.estimateRevision ||
    (estimate !== undefined && estimateRevision !== estimate.revision) ||
    (command.estimateId !== undefined && command.estimateId !== finding.estimateId)
  ) {
    return refused('VERSION_CONFLICT', 'The finding or estimate changed. Review both again.');
  }
  if (finding.status !== 'waiting' || (estimate !== undefined && estimate.decision !== ''))
    return refused('INVALID_TRANSITION', 'This already has a decision.');
  const signer = stringField(command, 'signer').trim();
  if (command.consent !== true || signer.length < 1 || signer.length > SIGNER_MAX)
    return refused('CONSENT_REQUIRED', 'Confirm electronic recording with your name.');
  const decision = decisionOf(command.decision);
  if (decision === undefined) return refused('VALIDATION', 'Choose to accept or decline.');
  const at = nowText(world);
  finding.status = decision;
  finding.decidedAt = at;
  finding.signer = signer;
  finding.updatedAt = at;
  if (estimate !== undefined) {
    estimate.decision = decision;
    estimate.status = decision;
    estimate.decidedAt = at;
  }
  return succeeded(withSuffix('Decision recorded.'));
}

function acknowledgeRecord({ world, command }: Apply, view: BusinessView): CommandAnswer {
  if (!hasBlock(view.connection, 'shared_records')) return refused('SCOPE_DENIED', 'Not offered.');
  const record = view.business.shared_records?.find((entry) => entry.recordId === command.recordId);
  if (record === undefined) return refused('NOT_FOUND', 'Record not available.');
  if (
    integer(command, 'expectedVersion') !== record.recordVersion ||
    command.documentId !== record.documentId ||
    integer(command, 'expectedDocumentVersion') !== record.documentVersion ||
    command.contentHash !== record.contentHash
  ) {
    return refused('VERSION_CONFLICT', 'This shared record changed.');
  }
  if (record.acknowledgedAt === '') record.acknowledgedAt = nowText(world);
  return succeeded(withSuffix('Record acknowledged.'));
}

function decideEstimate({ world, command, stepUp }: Apply, view: BusinessView): CommandAnswer {
  const estimate = view.business.decisions.find((entry) => entry.estimateId === command.estimateId);
  if (estimate === undefined) return refused('NOT_FOUND', 'Estimate not found.');
  if (integer(command, 'expectedVersion') !== estimate.version) {
    return refused('VERSION_CONFLICT', 'This estimate changed. Reload to see the latest revision.');
  }
  if (estimate.decision !== '')
    return refused('INVALID_TRANSITION', 'This estimate is no longer waiting for a decision.');
  if (
    (command.contentHash !== undefined || command.totalCents !== undefined) &&
    (command.contentHash !== estimate.contentHash || command.totalCents !== estimate.totalCents)
  ) {
    return refused(
      'CONTENT_CHANGED',
      'This estimate changed since you opened it. Review the latest version and try again.',
    );
  }
  const decision = decisionOf(command.decision);
  if (decision === undefined) return refused('VALIDATION', 'Choose to accept or decline.');
  // Checked last, so that a stale or malformed decision is told what to fix before a code is asked for.
  const threshold = view.business.stepUpThresholdCents;
  if (stepUp !== undefined && threshold !== undefined && estimate.totalCents >= threshold) {
    const refusal = stepUp({
      tenantId: estimate.tenantId,
      estimateId: estimate.estimateId,
      contentHash: estimate.contentHash,
      totalCents: estimate.totalCents,
      stepUpReceipt: command.stepUpReceipt,
    });
    if (refusal !== undefined) return refused(refusal.code, refusal.message);
  }
  estimate.decision = decision;
  estimate.status = decision;
  estimate.decidedAt = nowText(world);
  for (const ask of view.business.assignments) {
    if (
      ask.kind === 'decision' &&
      ask.estimateId === estimate.estimateId &&
      (isOpenAsk(ask) || ask.status === 'submitted')
    ) {
      ask.status = 'accepted';
      ask.version += 1;
    }
  }
  return succeeded(withSuffix(decision === 'accepted' ? 'Accepted.' : 'Declined.'));
}

// ---------------------------------------------------------------------------
// Messages and communication safety

/** A sent, undeleted message the person can see, in a conversation that is still open. */
function findReportable(
  business: PreviewBusiness,
  safety: SafetyState,
  messageId: unknown,
): { entry: ConversationEntry; message: Message } | undefined {
  for (const entry of business.conversations) {
    if (entry.conversation.archivedAt !== '') continue;
    const message = entry.messages.find((candidate) => candidate.id === messageId);
    if (message !== undefined && isVisible(message, safety)) return { entry, message };
  }
  return undefined;
}

/** The digest of the reported message, taken before the report's rules run. */
async function reportEvidence(
  session: PreviewSession,
  person: PreviewPerson,
  command: Json,
): Promise<{ json: string; hash: string } | undefined> {
  let view: BusinessView;
  try {
    view = businessFor(session.world, person, command.tenantId);
  } catch {
    return undefined;
  }
  const found = findReportable(
    view.business,
    safetyFor(session.world, session.token, view),
    command.messageId,
  );
  if (found === undefined) return undefined;
  const json = JSON.stringify(found.message);
  return { json, hash: await sha256Hex(json) };
}

function reportOrBlock(apply: Apply, view: BusinessView, report: boolean): CommandAnswer {
  const { world, token, command } = apply;
  const safety = safetyFor(world, token, view, true);
  const found = findReportable(view.business, safety, command.messageId);
  if (found === undefined) return refused('NOT_FOUND', 'This message is unavailable.');
  const { entry, message } = found;
  if (integer(command, 'expectedVersion') !== message.version)
    return refused('VERSION_CONFLICT', 'The message changed. Reload first.');
  const author = message.author;
  if (author.kind !== 'member' && author.kind !== 'contact')
    return refused('VALIDATION', 'Choose a message from a person.');
  if (isOwnMessage(message, view.connection))
    return refused('VALIDATION', 'You cannot report or block yourself.');
  const reporter = { kind: 'contact' as const, id: view.connection.contactId };
  const sender = { kind: author.kind, id: author.id };
  const at = nowText(world);
  if (!report) {
    const id = `block-preview-${nextNumber(world, 'block')}`;
    safety.blocks.push({
      id,
      tenantId: view.connection.tenantId,
      version: 1,
      reporter,
      sender,
      sourceMessageId: message.id,
      sourceMessageVersion: message.version,
      createdAt: at,
      releasedAt: '',
    });
    return succeeded(withSuffix('Sender blocked for you.'), id);
  }
  const reason = command.reason;
  const description = command.description ?? '';
  if (
    command.consentToShareEvidence !== true ||
    typeof reason !== 'string' ||
    !REPORT_REASONS.has(reason) ||
    typeof description !== 'string' ||
    description.length > REPORT_DESCRIPTION_MAX
  ) {
    return refused('VALIDATION', 'Choose a reason and consent to share the evidence.');
  }
  // The evidence must be the message as it was hashed; if it changed while
  // the digest was being taken, the client reloads and reports it again.
  if (apply.evidence?.json !== JSON.stringify(message))
    return refused('VERSION_CONFLICT', 'The message changed. Reload first.');
  const id = `report-preview-${nextNumber(world, 'report')}`;
  safety.reports.push({
    id,
    tenantId: view.connection.tenantId,
    version: 1,
    conversationId: entry.conversation.id,
    messageId: message.id,
    messageVersion: message.version,
    reporter,
    reportedAuthor: sender,
    reason,
    description: description.trim(),
    status: 'received',
    createdAt: at,
    updatedAt: at,
    evidence: {
      body: message.body,
      sentAt: message.sentAt,
      sourceHash: apply.evidence.hash,
      attachments: message.attachments.map((attachment) => ({ ...attachment })),
    },
  });
  return succeeded(withSuffix('Report recorded in preview. No moderator was notified.'), id);
}

function unblockSender({ world, token, command }: Apply, view: BusinessView): CommandAnswer {
  const safety = safetyFor(world, token, view);
  const block = safety.blocks.find((entry) => entry.id === command.blockId);
  if (block === undefined) return refused('NOT_FOUND', 'This block is unavailable.');
  if (integer(command, 'expectedVersion') !== block.version || block.releasedAt !== '')
    return refused('VERSION_CONFLICT', 'This block changed. Reload first.');
  block.releasedAt = nowText(world);
  block.version += 1;
  return succeeded(withSuffix('Sender unblocked.'));
}

/** Appends the person's message to a conversation. */
function appendMessage(
  world: PreviewWorld,
  view: BusinessView,
  entry: ConversationEntry,
  body: string,
): Message {
  const at = nowText(world);
  const message: Message = {
    id: `msg-preview-${nextNumber(world, 'message')}`,
    tenantId: view.connection.tenantId,
    version: 1,
    conversationId: entry.conversation.id,
    author: { kind: 'contact', id: view.connection.contactId },
    body,
    attachments: [],
    sentAt: at,
    editedAt: '',
    deletedAt: '',
    draftStatus: 'sent',
  };
  entry.messages.push(message);
  entry.conversation.lastMessageAt = at;
  entry.conversation.version += 1;
  return message;
}

function sendMessage({ world, token, command }: Apply, view: BusinessView): CommandAnswer {
  const entry = view.business.conversations.find(
    (candidate) => candidate.conversation.id === command.conversationId,
  );
  if (entry === undefined) return refused('NOT_FOUND', 'Conversation not found.');
  if (blocksAnyMember(safetyFor(world, token, view)))
    return refused('CONTACT_UNAVAILABLE', BLOCKED_CONTACT_MESSAGE);
  const message = appendMessage(world, view, entry, stringField(command, 'body').trim());
  return succeeded(withSuffix('Message added to the preview.'), message.id);
}

function startConversation(
  { world, token, person, command }: Apply,
  view: BusinessView,
): CommandAnswer {
  const blocked = blocksAnyMember(safetyFor(world, token, view));
  const workId = stringField(command, 'workId').trim();
  if (workId === '' && blocked) return refused('CONTACT_UNAVAILABLE', BLOCKED_CONTACT_MESSAGE);
  const body = stringField(command, 'body').trim();
  if (body.length < 1 || body.length > MESSAGE_MAX)
    return refused('VALIDATION', 'Message is required.');
  const job =
    workId === '' ? undefined : view.business.status.find((entry) => entry.workId === workId);
  if (workId !== '' && job === undefined)
    return refused('NOT_FOUND', 'This job is no longer available.');
  let entry = view.business.conversations.find(
    ({ conversation }) =>
      conversation.archivedAt === '' &&
      (job === undefined
        ? conversation.anchor === null
        : conversation.anchor?.type === 'work' && conversation.anchor.id === job.workId),
  );
  if (blocked) return refused('CONTACT_UNAVAILABLE', BLOCKED_CONTACT_MESSAGE);
  if (entry === undefined) {
    const at = nowText(world);
    const clientName = view.connection.clientName.trim() || person.identity.name.trim();
    entry = {
      conversation: {
        id: `conv-preview-${nextNumber(world, 'conversation')}`,
        tenantId: view.connection.tenantId,
        version: 1,
        title: job === undefined ? clientName : `${clientName} · ${job.title}`,
        anchor: job === undefined ? null : { type: 'work', id: job.workId },
        createdAt: at,
        archivedAt: '',
        lastMessageAt: at,
      },
      messages: [],
    };
    view.business.conversations.push(entry);
  }
  appendMessage(world, view, entry, body);
  return succeeded(
    withSuffix(`Sent to ${view.connection.businessName}. Replies arrive in Messages.`),
    entry.conversation.id,
  );
}

// ---------------------------------------------------------------------------
// Profile, appointments and asks

function saveNoticeChoices({ world, person, command }: Apply, view: BusinessView): CommandAnswer {
  const current = view.connection.notices;
  if (integer(command, 'expectedVersion') !== current.version) {
    return refused(
      'VERSION_CONFLICT',
      'Your notification choices changed. Review them and try again.',
    );
  }
  const text = command.text === true;
  const consentNow = command.textConsent === true && current.textConsentAt === '';
  if (text && current.textConsentAt === '' && command.textConsent !== true) {
    return refused(
      'CONSENT_REQUIRED',
      'Agree to receive texts from this business before turning them on.',
    );
  }
  person.noticesByTenant.set(view.connection.tenantId, {
    ...current,
    version: current.version + 1,
    push: command.push === true,
    email: command.email === true,
    text,
    textConsentAt: consentNow ? nowText(world) : current.textConsentAt,
    textConsentSource: consentNow ? PROFILE_CONSENT_SOURCE : current.textConsentSource,
  });
  return succeeded(withSuffix('Saved.'));
}

function cancelAppointment({ command }: Apply, view: BusinessView): CommandAnswer {
  const appointment = view.business.appointments.find(
    (entry) => entry.bookingId === command.bookingId,
  );
  if (appointment === undefined) return refused('NOT_FOUND', 'Appointment not found.');
  if (integer(command, 'expectedVersion') !== appointment.version)
    return refused('VERSION_CONFLICT', 'This appointment changed. Reload and try again.');
  appointment.status = 'cancelled';
  appointment.version += 1;
  appointment.cancelReason = stringField(command, 'reason').trim().slice(0, CANCEL_REASON_MAX);
  return succeeded(withSuffix('Cancellation recorded.'));
}

function markAskSeen({ command }: Apply, view: BusinessView): CommandAnswer {
  const ask = view.business.assignments.find(
    (entry) => entry.assignmentId === command.assignmentId,
  );
  if (ask === undefined) return refused('NOT_FOUND', "This ask isn't available.");
  if (ask.status === 'sent') ask.status = 'seen';
  return succeeded('');
}

function requestAppointment({ world, command }: Apply, view: BusinessView): CommandAnswer {
  const job = view.business.status.find((entry) => entry.workId === command.workId);
  if (job === undefined) return refused('NOT_FOUND', 'This job is no longer available.');
  const starts: unknown = command.preferredStarts;
  if (
    !Array.isArray(starts) ||
    starts.length < 1 ||
    starts.length > PREFERRED_MAX ||
    !starts.every((start) => typeof start === 'string')
  ) {
    return refused('VALIDATION', 'Offer between one and five times that suit you.');
  }
  const now = world.now();
  const times = starts.map(timeOf);
  if (times.some((time) => Number.isNaN(time) || time <= now))
    return refused('VALIDATION', 'Preferred times must be in the future.');
  const preferred = [...new Set(times)]
    .sort((a, b) => a - b)
    .map((time) => new Date(time).toISOString());
  view.business.appointments.push({
    tenantId: view.connection.tenantId,
    bookingId: `appt-preview-${nextNumber(world, 'booking')}`,
    version: 1,
    title: job.title,
    start: preferred[0] ?? '',
    end: '',
    timezone: view.business.timezone,
    status: 'Requested',
    preferredStarts: preferred,
    note: stringField(command, 'note').trim().slice(0, NOTE_MAX),
    workId: job.workId,
  });
  return succeeded(
    withSuffix('Request sent. The business will book a time and you will see it here.'),
  );
}

// The shape of the preview's sample world. Every record is plain data (times
// as ISO texts, amounts in cents), so that answers can be structured clones
// and the same world can be served in the page or over HTTP.

import type { ClientBlock } from './constants';

export type Block = ClientBlock;

export type InvitePolicy = 'open_with_approval' | 'invite_only';

/** How a business may reach the client. */
export interface NoticeChoices {
  version: number;
  push: boolean;
  email: boolean;
  text: boolean;
  textConsentAt: string;
  textConsentSource: string;
  hasEmail: boolean;
  hasPhone: boolean;
}

/** A connected business as home lists it. */
export interface Connection {
  tenantId: string;
  businessName: string;
  industry: string;
  brandAccent: string;
  brandIconDataUrl: string;
  grantId: string;
  contactId: string;
  clientName: string;
  scopes: string[];
  blocks: Block[];
  capabilityVersion: number;
  unread: number;
  /** Whether the business allows unsent work to be kept on the client's device. */
  localDraftsAllowed?: boolean;
  notices: NoticeChoices;
  acceptedAt: string;
}

export interface ProjectOverview {
  workId: string;
  audience: string;
  requestAllowed: boolean;
  requests: { id: string; title: string; at: string }[];
  recentUpdates: { id: string; title: string; description: string }[];
  upcoming: { id: string; title: string; startOn: string; finishOn: string }[];
  decisions: {
    id: string;
    title: string;
    dueDate?: string;
    amountCents?: number;
    currency?: string;
  }[];
  allowances: {
    id: string;
    title: string;
    currency: string;
    originalCents: number;
    adjustmentCents: number;
    usedCents: number;
    remainingCents: number;
  }[];
  drawingIssues: {
    id: string;
    title: string;
    issuedAt: string;
    contentHash: string;
    acknowledged: boolean;
    sheets: { reference: string; revision: string; documentIds: string[] }[];
  }[];
  markups: { id: string; page: number; note: string }[];
}

/** A job and where it stands. */
export interface StatusEntry {
  tenantId: string;
  workId: string;
  title: string;
  stage: string;
  stageLabel: string;
  stageRole: 'open' | 'active' | 'done' | 'closed';
  progress: { index: number; count: number };
  nextStep: string;
  blocker: string;
  dueDate: string;
  updatedAt: string;
  projectOverview?: ProjectOverview;
}

export interface EstimateLine {
  description: string;
  quantity: number;
  unitCents: number;
  amountCents: number;
  taxBps?: number;
}

export interface Estimate {
  tenantId: string;
  estimateId: string;
  version: number;
  revision: number;
  number: string;
  title: string;
  terms: string;
  subtotalCents: number;
  taxCents: number;
  taxBps: number;
  totalCents: number;
  currency: string;
  lines: EstimateLine[];
  status: string;
  issuedAt: string;
  decidedAt: string;
  decision: string;
  contentHash: string;
}

export interface Invoice {
  tenantId: string;
  businessName: string;
  invoiceId: string;
  shareId: string;
  version: number;
  number: string;
  provider: 'stripe' | 'quickbooks_online';
  currency: string;
  totalCents: number;
  paidCents: number;
  refundedCents: number;
  balanceCents: number;
  dueDate: string;
  status: 'open' | 'paid' | 'void' | 'uncollectible';
  sharedAt: string;
  observedAt: string;
  checkoutAvailable: boolean;
  work?: { title: string; estimateNumber: string };
  /** Staged invoices only: what the payment is for. */
  basis?: string;
}

export interface DocumentItem {
  tenantId: string;
  documentId: string;
  name: string;
  mime: string;
  category: string;
  sharedAt: string;
  size: number;
}

export interface Appointment {
  tenantId: string;
  bookingId: string;
  version: number;
  title: string;
  start: string;
  end: string;
  timezone: string;
  status: string;
  preferredStarts: string[];
  note: string;
  workId: string;
  cancelReason?: string;
}

export interface Principal {
  kind: 'member' | 'contact';
  id: string;
}

export interface MessageAuthor {
  kind: 'member' | 'contact' | 'system' | 'ai_draft';
  id: string;
}

export interface Message {
  id: string;
  tenantId: string;
  version: number;
  conversationId: string;
  author: MessageAuthor;
  body: string;
  attachments: { documentId: string; name: string }[];
  sentAt: string;
  editedAt: string;
  deletedAt: string;
  draftStatus: string;
}

export interface Conversation {
  id: string;
  tenantId: string;
  version: number;
  title: string;
  anchor: { type: string; id: string } | null;
  createdAt: string;
  archivedAt: string;
  lastMessageAt: string;
}

export interface ConversationEntry {
  conversation: Conversation;
  messages: Message[];
}

export interface FormQuestion {
  id: string;
  label: string;
  kind:
    | 'short_text'
    | 'long_text'
    | 'email'
    | 'phone'
    | 'number'
    | 'date'
    | 'currency'
    | 'choice'
    | 'file';
  required: boolean;
  options: string[];
}

/** An answer the business prepared for one question of a form sent to a known client. */
export interface FormContextField {
  questionId: string;
  /** Filled by the business: shown, not editable, not sent. */
  readonly: boolean;
  /** The pre-filled answer, until the client types their own. */
  suggestedValue: string;
  /** For a choice drawn from the business's records: which records. */
  binding?: string;
  /** The choice's options when the business gives them (each a value and its label). */
  options: { value: string; label: string }[];
  /** Where the business's value comes from. */
  provenance?: { label: string };
}

/** What the business prepared for the form: for whom, its answers, and their digest. */
export interface FormContext {
  digest: string;
  recipientName: string;
  fields: FormContextField[];
}

export interface Form {
  tenantId: string;
  formId: string;
  formVersion: number;
  slug: string;
  title: string;
  description: string;
  questions: FormQuestion[];
  noticeVersion: string;
  purpose: 'client_input' | 'display' | 'internal';
  context?: FormContext;
  /** For a form shared for reading: the document it shows and where its original is. */
  displayDocument?: FormDisplayDocument;
}

export interface FormDisplayDocument {
  originalContentPath: string;
  name: string;
  mime: string;
  /** Why there is no original; empty when there is one. */
  unavailableReason: string;
}

export type AskKind =
  'form' | 'upload' | 'question' | 'decision' | 'appointment' | 'acknowledge' | 'payment';

export type AskStatus = 'sent' | 'seen' | 'submitted' | 'accepted' | 'returned' | 'cancelled';

/** An ask ("follow-up"): something the business needs from the client. */
export interface Assignment {
  tenantId: string;
  businessName: string;
  timezone: string;
  assignmentId: string;
  version: number;
  kind: AskKind;
  title: string;
  instructions: string;
  status: AskStatus;
  dueDate: string;
  returnReason: string;
  workTitle: string;
  workId: string;
  sentAt: string;
  submittedAt: string;
  seenByTeamAt: string;
  slug: string;
  estimateId: string;
  uploadMin: number;
  uploadMax: number;
  uploadedNames: string[];
  choices: string[];
  answer: string;
  slotStarts: string[];
  slotMinutes: number;
  pickedStart: string;
  formPurpose: string;
  contextRequired: boolean;
}

export type RequestState = 'received' | 'reviewing' | 'became_job' | 'closed';

export interface ClientRequest {
  submissionId: string;
  title: string;
  state: RequestState;
  workId: string;
  workTitle: string;
  submittedAt: string;
  receiptCode: string;
}

export interface Equipment {
  tenantId: string;
  equipmentId: string;
  version: number;
  label: string;
  description: string;
  status: string;
  installedIn?: { label: string };
  identifiers: { scheme: string; value: string }[];
  readings: { meterTypeId: string; value: string; unit: string; readAt: string }[];
  due: { id: string; label: string; dueAt?: string; dueValue?: string }[];
}

export interface Finding {
  tenantId: string;
  workId: string;
  findingId: string;
  findingRevision: number;
  title: string;
  detail: string;
  severity: string;
  estimateId: string;
  estimateRevision: number;
  estimateVersion: number;
  estimateNumber: string;
  totalCents: number;
  currency: string;
  lines: { description: string; quantity: number; unitCents: number }[];
  status: string;
  updatedAt: string;
  decidedAt?: string;
  signer?: string;
}

export interface SharedRecord {
  tenantId: string;
  recordId: string;
  recordVersion: number;
  documentId: string;
  documentVersion: number;
  label: string;
  category: string;
  sharedAt: string;
  contentHash: string;
  sealedAt: string;
  acknowledgedAt: string;
}

/**
 * What a document's content read answers besides the list item's fields: its
 * text (or an inline image's data URL) and where its original is, or why it
 * has none. Both original fields are empty for a document without one.
 */
export interface PreviewDocumentBody {
  content: string;
  originalContentPath: string;
  originalUnavailableReason: string;
}

/** Everything one business shares, and how it takes new clients. */
export interface PreviewBusiness {
  connection: Connection;
  timezone: string;
  status: StatusEntry[];
  invoices: Invoice[];
  decisions: Estimate[];
  documents: DocumentItem[];
  /** Sample text and original of each document, by document id. */
  documentContents: Map<string, PreviewDocumentBody>;
  appointments: Appointment[];
  conversations: ConversationEntry[];
  forms: Form[];
  assignments: Assignment[];
  requests: ClientRequest[];
  equipment_status?: Equipment[];
  finding_approval?: Finding[];
  staged_invoices?: Invoice[];
  shared_records?: SharedRecord[];
  invitePolicy: InvitePolicy;
  /** The business's join code; empty when it has no join link. */
  joinCode: string;
  /**
   * Decisions on estimates of at least this total need a one-time code where the service
   * offers one (the development service); the on-device preview has no step-up and ignores it.
   */
  stepUpThresholdCents?: number;
  /**
   * Why the business takes no file uploads, where a service takes uploads at all (the
   * development service refuses new uploads with it); the on-device preview has none anyway.
   */
  uploadsDisabledReason?: string;
}

export interface PreviewInvite {
  tenantId: string;
  grantId: string;
  inviteCode: string;
  scopes: string[];
  openedAt: string;
}

export interface PreviewJoinRequest {
  tenantId: string;
  requestId: string;
  status: 'pending' | 'approved' | 'declined' | 'withdrawn';
  requestedAt: string;
  decidedAt: string;
  note: string;
}

/** A person's identity as home answers it. */
export interface PersonIdentity {
  realm: 'client';
  id: string;
  name: string;
  email: string;
  phone: string;
}

export interface PreviewPerson {
  /** The preview token that signs in as this person. */
  token: string;
  identity: PersonIdentity;
  /** A line under the name in the sessions list. */
  detail: string;
  /** Whether the person ships with the preview (only those are offered in the sessions list). */
  sample: boolean;
  /** The businesses this person is connected to, in the order they connected. */
  tenants: string[];
  /** Restricted scopes per business (a business absent here shares its connection's own scopes). */
  scopesByTenant: Map<string, string[]>;
  /** The person's own notification choices per business, once saved. */
  noticesByTenant: Map<string, NoticeChoices>;
  invites: PreviewInvite[];
  joinRequests: PreviewJoinRequest[];
  /** The person's own requests per business, once any was claimed or sent under restricted scopes. */
  requestsByTenant?: Map<string, ClientRequest[]>;
}

/** A receipt of a public form submission. */
export interface PreviewReceipt {
  receiptCode: string;
  tenantId: string;
  businessName: string;
  slug: string;
  formTitle: string;
  submittedAt: string;
  email: string;
  /** The submission's operation key ("" when it carried none). */
  operationKey: string;
  /** SHA-256 hex of the submission's content; a receipt lookup must name it. */
  digest: string;
}

export interface SafetyBlock {
  id: string;
  tenantId: string;
  version: number;
  reporter: Principal;
  sender: Principal;
  sourceMessageId: string;
  sourceMessageVersion: number;
  createdAt: string;
  releasedAt: string;
}

export interface SafetyReport {
  id: string;
  tenantId: string;
  version: number;
  conversationId: string;
  messageId: string;
  messageVersion: number;
  reporter: Principal;
  reportedAuthor: Principal;
  reason: string;
  description: string;
  status: 'received' | 'investigating' | 'resolved';
  createdAt: string;
  updatedAt: string;
  evidence: {
    body: string;
    sentAt: string;
    sourceHash: string;
    attachments: { documentId: string; name: string }[];
  };
}

/** One person's blocks and reports at one business. */
export interface SafetyState {
  blocks: SafetyBlock[];
  reports: SafetyReport[];
}

/** Running numbers for the ids the preview hands out. */
export interface PreviewCounters {
  joinRequest: number;
  request: number;
  message: number;
  conversation: number;
  block: number;
  report: number;
  booking: number;
  person: number;
}

export interface PreviewWorld {
  /** The moment the world was made (ms since the epoch); every sample time is relative to it. */
  readonly createdAt: number;
  /** The world's clock. */
  readonly now: () => number;
  readonly people: PreviewPerson[];
  /** Connected businesses by tenant id. */
  readonly businesses: Map<string, PreviewBusiness>;
  /** Businesses that have invited a sample person, by tenant id. */
  readonly invitable: Map<string, PreviewBusiness>;
  /** Businesses reachable only by a join code, by tenant id. */
  readonly joinable: Map<string, PreviewBusiness>;
  /** Public form receipts by form and the submission's client key (see receiptKey in reads). */
  readonly receipts: Map<string, PreviewReceipt>;
  /** Blocks and reports, by token, tenant and contact (see safetyKey). */
  readonly safety: Map<string, SafetyState>;
  readonly counters: PreviewCounters;
  /**
   * Where files really are uploaded (the development service): what the uploads an ask's
   * answer names hold. The on-device preview has none, and its asks take the files' names.
   */
  uploads?: UploadResolver;
}

/** The uploads an answer names, when they may be sent, or the refusal. */
export type ResolvedUploads =
  | {
      readonly ok: true;
      /** The uploaded files' names, in the order named. */
      readonly names: readonly string[];
      /** Marks the uploads as sent; called once the answer is recorded. */
      readonly claim: () => void;
    }
  | { readonly ok: false; readonly code: string; readonly message: string };

export interface UploadResolver {
  /**
   * Checks that each upload is the person's, for this ask at its current version, usable and
   * not sent before.
   */
  resolve(token: string, ask: Assignment, uploadIds: readonly string[]): ResolvedUploads;
}

// The shape of the client's API object and of the answers its operations
// give. The live API (createHttpApi), the multi-cell API (createCellClientApi)
// and the on-device preview API all offer these operations.

import type { CellSession } from './cells';

export type JsonRecord = Readonly<Record<string, unknown>>;

export type SignInChannel = 'email' | 'sms';

export interface ClientIdentity {
  readonly realm: 'client';
  readonly id: string;
  readonly name: string;
  readonly email: string;
  readonly phone: string;
}

export interface SignInStart {
  readonly channel: SignInChannel;
}

export interface SignInCompletion {
  readonly token: string;
  readonly identity?: ClientIdentity;
}

export interface SessionListEntry {
  readonly token: string;
  readonly name: string;
  readonly detail: string;
  readonly notice: string;
  readonly deleted: boolean;
}

/** A home entry that names a business; the rest of its fields belong to the home screen. */
export interface TenantEntry extends JsonRecord {
  readonly tenantId: string;
}

export interface HomeSnapshot {
  readonly identity: ClientIdentity;
  readonly connections: readonly TenantEntry[];
  readonly items: readonly TenantEntry[];
  readonly invites: readonly TenantEntry[];
  readonly joinRequests?: readonly TenantEntry[];
}

export type PushRegistration = 'registered' | 'unconfirmed' | 'held' | 'refused';

/** A client command: a dotted `type`, the business, and the type's own fields. */
export interface ClientCommand extends JsonRecord {
  readonly type: string;
  readonly tenantId: string;
}

export type CommandAnswer =
  | {
      readonly ok: true;
      readonly message: string;
      readonly targetId?: string;
      readonly status?: number;
    }
  | {
      readonly ok: false;
      readonly code: string;
      readonly message: string;
      readonly status?: number;
    };

export type IntentStatus = 'unconfirmed' | 'closed' | 'cancelled';

export interface SignInMethod {
  readonly id: string;
  readonly provider: 'google' | 'apple' | 'microsoft';
  readonly current: boolean;
  readonly canUnlink: boolean;
  readonly linkedAt: string;
}

export interface SignInMethods {
  readonly methods: readonly SignInMethod[];
  readonly recovery: { readonly email: boolean; readonly sms: boolean };
}

export interface CursorPage<T = JsonRecord> {
  readonly items: readonly T[];
  readonly nextCursor: string | null;
  readonly revision: number;
}

export type PageOptions = Readonly<Record<string, string | number | boolean | undefined>>;

export interface LearningGuide {
  readonly id: string;
  readonly version: number;
  readonly title: string;
  readonly category: string;
  readonly summary: string;
  readonly duration: string;
  readonly content: readonly string[];
}

export interface GuidanceSource {
  readonly id: string;
  readonly label: string;
  readonly version: number;
}

export interface GuidanceReply {
  readonly status: 'answered' | 'unavailable';
  readonly reply: string;
  readonly model: string | null;
  readonly sources: readonly GuidanceSource[];
  readonly draftReply?: string;
}

export interface MediaCapabilities {
  readonly enabled: boolean;
  readonly reason: string;
  readonly mimes: readonly string[];
  readonly photoMaxBytes: number;
  readonly videoMaxBytes: number;
}

export type UploadState =
  'created' | 'quarantined' | 'processing' | 'available' | 'review_required' | 'rejected';

export interface MediaUpload {
  readonly uploadId: string;
  readonly state: UploadState;
  readonly errorCode: string | null;
  readonly evidenceVisible: boolean;
}

export interface UploadReceipt {
  readonly upload: MediaUpload;
  readonly contentPath: string;
  readonly statusPath: string;
  readonly retryPath: string;
  readonly resumablePath?: string;
}

export interface CreateMediaUploadInput {
  readonly tenantId: string;
  readonly assignmentId: string;
  readonly workId: string;
  readonly filename: string;
  readonly mime: string;
  readonly sha256: string;
  readonly byteLength: number;
  readonly idempotencyKey: string;
}

export interface ResumableProgress {
  readonly protocol: 'kilu-upload-chunks-v1';
  readonly uploadId: string;
  readonly expectedBytes: number;
  readonly chunkBytes: number;
  readonly nextOffset: number;
  readonly expiresAt: string;
  readonly state: UploadState;
}

export interface UploadChunk {
  readonly offset: number;
  readonly bytes: Uint8Array;
  /** SHA-256 of the chunk, 64 lower-case hexadecimal digits. */
  readonly sha256: string;
  /** The whole file's length. */
  readonly expectedBytes: number;
}

export interface DocumentContent {
  readonly tenantId: string;
  readonly documentId: string;
  readonly name: string;
  readonly mime: string;
  readonly content: string;
  readonly originalContentPath: string;
  readonly originalUnavailableReason: string;
}

/** Bytes fetched privately with the session, with the content type they were served as. */
export interface BinarySource {
  readonly bytes: Uint8Array;
  readonly contentType: string;
}

export interface StepUpStart {
  readonly verificationId: string;
  readonly destination: string;
}

export interface StepUpReceipt {
  readonly receipt: string;
  readonly expiresInSeconds: number;
}

export interface InvoiceCheckout {
  readonly invoiceId: string;
  readonly observedAt: string;
  readonly url: string;
}

export interface PublicForm extends JsonRecord {
  readonly slug: string;
  readonly tenantId: string;
  readonly status: 'open' | 'paused' | 'closed';
}

export interface PublicReceipt {
  readonly businessName: string;
  readonly receiptCode: string;
  readonly submittedAt: string;
  readonly duplicate: boolean;
}

export interface PublicReceiptProof {
  readonly clientKey: string;
  readonly operationKey: string;
  readonly digest: string;
  readonly token: string;
}

export interface PublicUploadInput extends JsonRecord {
  readonly clientKey: string;
  readonly noticeVersion: unknown;
  readonly questionId: string;
  readonly filename: string;
  readonly mime: string;
  readonly byteLength: number;
  readonly sha256: string;
  readonly token: string;
  readonly idempotencyKey: string;
}

export interface PublicUpload {
  readonly uploadId: string;
  readonly questionId: string;
  readonly filename: string;
  readonly mime: 'application/pdf' | 'image/png' | 'image/jpeg';
  readonly sha256: string;
  readonly expectedBytes: number;
  readonly nextOffset: number;
  readonly state: UploadState;
  readonly expiresAt: string;
  readonly errorCode: string | null;
}

export interface PublicUploadChunk {
  readonly offset: number;
  readonly bytes: Uint8Array;
  readonly sha256: string;
}

/** The attachment routes of a public form (no session; each call carries the attachment's token). */
export interface PublicUploads {
  begin(slug: string, input: PublicUploadInput, turnstileToken?: string): Promise<PublicUpload>;
  status(slug: string, uploadId: string, token: string): Promise<PublicUpload>;
  chunk(
    slug: string,
    uploadId: string,
    token: string,
    chunk: PublicUploadChunk,
  ): Promise<PublicUpload>;
  finish(slug: string, uploadId: string, token: string): Promise<PublicUpload>;
}

export interface JoinPage extends JsonRecord {
  readonly open: boolean;
  readonly tenantId: string;
  readonly businessName: string;
  readonly joinCode: string;
}

/** The operations of the client's API object. */
export interface ClientApi {
  readonly mode: 'live' | 'preview';
  readonly origin: string;

  signInChannels(): Promise<SignInChannel[]>;
  startSignIn(address: string): Promise<SignInStart>;
  completeSignIn(address: string, code: string, deviceLabel?: string): Promise<SignInCompletion>;
  sessions(): Promise<SessionListEntry[]>;
  restoreSample(token: string): Promise<JsonRecord>;
  home(): Promise<HomeSnapshot>;
  signOutRemote(): Promise<void>;
  signOutEverywhere(): Promise<void>;
  registerPush(token: string, platform: string): Promise<PushRegistration>;

  command(command: ClientCommand, key: string): Promise<CommandAnswer>;
  intentStatus(tenantId: string, key: string): Promise<IntentStatus>;
  cancelIntent(tenantId: string, key: string): Promise<Exclude<IntentStatus, 'unconfirmed'>>;
  openInvite(tenantId: string, grantId: string, key: string): Promise<CommandAnswer>;
  leaveBusiness(tenantId: string, reason: string, key: string): Promise<CommandAnswer>;
  claimReceipt(tenantId: string, receiptCode: string, key: string): Promise<CommandAnswer>;

  deleteAccount(key: string): Promise<{ readonly message: string }>;
  signInMethods(): Promise<SignInMethods>;
  unlinkSignInMethod(id: string, key: string): Promise<void>;
  updateName(name: string): Promise<void>;

  /** The business's cell directory entry (absent on APIs that cannot answer it). */
  cell?(tenantId: string): Promise<unknown>;
  status(tenantId: string): Promise<JsonRecord[]>;
  decisions(tenantId: string): Promise<JsonRecord[]>;
  invoices(tenantId: string): Promise<JsonRecord[]>;
  documents(tenantId: string): Promise<JsonRecord[]>;
  appointments(tenantId: string): Promise<JsonRecord[]>;
  conversations(tenantId: string): Promise<JsonRecord[]>;
  forms(tenantId: string): Promise<JsonRecord[]>;
  assignments(tenantId: string): Promise<JsonRecord[]>;
  requests(tenantId: string): Promise<JsonRecord[]>;
  equipmentStatus(tenantId: string): Promise<JsonRecord[]>;
  findingApprovals(tenantId: string): Promise<JsonRecord[]>;
  stagedInvoices(tenantId: string): Promise<JsonRecord[]>;
  sharedRecords(tenantId: string): Promise<JsonRecord[]>;
  page(tenantId: string, name: string, options?: PageOptions): Promise<CursorPage>;
  learning(
    tenantId: string,
    options?: { readonly limit?: number; readonly cursor?: string; readonly id?: string },
  ): Promise<CursorPage<LearningGuide>>;
  assist(tenantId: string, question: string, key: string): Promise<GuidanceReply>;
  safetyPage(tenantId: string, options: SafetyPageOptions): Promise<CursorPage>;
  conversationMessages(
    tenantId: string,
    conversationId: string,
    options?: { readonly limit?: number; readonly cursor?: string },
  ): Promise<CursorPage>;
  assignmentForm(tenantId: string, assignmentId: string): Promise<JsonRecord>;

  mediaCapabilities(): Promise<MediaCapabilities>;
  createMediaUpload(input: CreateMediaUploadInput): Promise<UploadReceipt>;
  uploadMediaContent(contentPath: string, bytes: Uint8Array): Promise<MediaUpload>;
  resumeMediaUpload(resumePath: string): Promise<ResumableProgress>;
  uploadMediaChunk(chunkPath: string, chunk: UploadChunk): Promise<ResumableProgress>;
  finishMediaUpload(finishPath: string, uploadId: string): Promise<MediaUpload>;
  mediaUploadStatus(statusPath: string): Promise<MediaUpload>;
  retryMediaUpload(retryPath: string): Promise<MediaUpload>;

  documentContent(tenantId: string, documentId: string): Promise<DocumentContent>;
  originalSource(path: string, signal?: AbortSignal): Promise<BinarySource>;
  originalBytes(path: string, signal?: AbortSignal): Promise<Uint8Array>;
  handoverSource(tenantId: string, projectId: string, signal?: AbortSignal): Promise<BinarySource>;

  startDecisionStepUp(tenantId: string, estimateId: string): Promise<StepUpStart>;
  completeDecisionStepUp(
    tenantId: string,
    estimateId: string,
    verificationId: string,
    code: string,
  ): Promise<StepUpReceipt>;
  refreshInvoice(tenantId: string, invoiceId: string, body: JsonRecord): Promise<unknown>;
  invoiceCheckout(
    tenantId: string,
    invoiceId: string,
    expectedVersion: number,
  ): Promise<InvoiceCheckout>;

  publicForm(slug: string): Promise<PublicForm>;
  submitPublic(slug: string, submission: JsonRecord): Promise<PublicReceipt>;
  recoverPublicReceipt(slug: string, proof: PublicReceiptProof): Promise<PublicReceipt>;
  readonly publicUploads: PublicUploads;
  joinPage(code: string): Promise<JoinPage>;
  publicJoinCell(code: string): Promise<unknown>;

  /** The partition key of the cell serving a business (multi-cell API only). */
  partition?(tenantId: string): string | undefined;
}

/** The live API object of one base and token. */
export interface HttpApi extends ClientApi {
  readonly mode: 'live';
  readonly base: string;
  cell(tenantId: string): Promise<unknown>;
}

export type { CellSession };

/** Which of the client's safety lists to read, and where in it. */
export interface SafetyPageOptions {
  readonly kind: 'blocks' | 'reports';
  readonly limit?: number;
  readonly cursor?: string;
  readonly id?: string;
}

// Media uploads of file asks: capability, creating an upload, sending its
// bytes whole or in verified chunks, and reading its state. Every path the
// service handed out is checked against the upload route forms before it is
// used, so that a tampered receipt cannot send a file anywhere else.

import { ApiError, sessionRequired } from '../api-error';
import { isTenantId } from '../ids';
import { invalidAnswer, type ApiTransport, type RequestOptions } from '../transport';
import type {
  CreateMediaUploadInput,
  MediaCapabilities,
  MediaUpload,
  ResumableProgress,
  UploadChunk,
  UploadReceipt,
  UploadState,
} from '../types';
import { isNonEmptyString, isRecord, isString, isTimeText } from '../validators';
import { okAnswer, refusedHere, seg } from './shared';

export const UPLOAD_CHUNK_BYTES = 1_048_576;
export const UPLOAD_MAX_BYTES = 104_857_600;
export const WHOLE_UPLOAD_TIMEOUT_MS = 120_000;
export const CHUNK_TIMEOUT_MS = 125_000;

const UPLOAD_STATES: readonly UploadState[] = [
  'created',
  'quarantined',
  'processing',
  'available',
  'review_required',
  'rejected',
];

const NO_ROUTE = 'This upload has no verified business route.';
const NOT_CONFIRMED = 'The upload outcome is not confirmed. Check its status before retrying.';
const ID_PART = '[A-Za-z0-9_-]{1,200}';
const UUID_PART = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}';
const RESUMABLE_ROUTE = new RegExp(
  `^(?:/v1)?/client/t/[0-9A-Fa-f-]{36}/assignments/${ID_PART}/work/${ID_PART}/media/uploads/(${UUID_PART})/(resume|chunks|finish)$`,
);
const TENANT_ROUTE = /^(?:\/v1)?\/client\/t\/[0-9A-Fa-f-]{36}\/[A-Za-z0-9_.\-/]+$/;
const ID_ONLY = new RegExp(`^${ID_PART}$`);

function denied(): ApiError {
  return new ApiError('forbidden', NO_ROUTE, 403, 'CLIENT_UPLOAD_DENIED');
}

/** A receipt path (content, status, retry): under one business, no traversal, no query. */
function checkedTenantPath(path: string): { readonly path: string; readonly root: boolean } {
  if (
    typeof path !== 'string' ||
    !TENANT_ROUTE.test(path) ||
    path.includes('//') ||
    /(?:^|\/)\.\.?(?:\/|$)/.test(path)
  ) {
    throw denied();
  }
  return { path, root: path.startsWith('/v1/') };
}

function checkedResumable(
  path: string,
  step: 'resume' | 'chunks' | 'finish',
): { path: string; root: boolean; uploadId: string } {
  const match = typeof path === 'string' ? RESUMABLE_ROUTE.exec(path) : null;
  if (match?.[2] !== step) throw denied();
  return { path, root: path.startsWith('/v1/'), uploadId: (match[1] ?? '').toLowerCase() };
}

function needSession(api: ApiTransport): void {
  if (api.token === undefined || api.token === '')
    throw sessionRequired('Choose a client to sign in.');
}

export function isMediaUpload(value: unknown): value is MediaUpload {
  return (
    isRecord(value) &&
    isNonEmptyString(value.uploadId) &&
    UPLOAD_STATES.some((state) => state === value.state) &&
    (value.errorCode === null || isString(value.errorCode)) &&
    typeof value.evidenceVisible === 'boolean'
  );
}

function uploadOf(body: unknown, status: number): MediaUpload {
  const upload = isRecord(body) ? body.upload : undefined;
  if (!isMediaUpload(upload)) {
    throw invalidAnswer(
      status,
      'Kilu returned an invalid upload receipt.',
      'INVALID_UPLOAD_RECEIPT',
    );
  }
  return upload;
}

/** A late or unreadable upload answer leaves the outcome unknown: say so, keeping why. */
async function notConfirmedOnLoss<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof ApiError && error.code === 'RESPONSE_TIMEOUT') {
      throw new ApiError('network', NOT_CONFIRMED, 0, 'RESPONSE_TIMEOUT');
    }
    if (error instanceof ApiError && error.code === 'UNREADABLE_RESPONSE') {
      throw new ApiError(error.kind, NOT_CONFIRMED, error.status, 'INVALID_UPLOAD_RECEIPT');
    }
    throw error;
  }
}

export function mediaCapabilitiesOf(body: unknown): MediaCapabilities {
  const positive = (value: unknown): value is number =>
    typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
  if (
    !isRecord(body) ||
    typeof body.enabled !== 'boolean' ||
    !isString(body.reason) ||
    !Array.isArray(body.mimes) ||
    !(body.mimes as unknown[]).every(isString) ||
    !positive(body.photoMaxBytes) ||
    !positive(body.videoMaxBytes)
  ) {
    throw invalidAnswer(
      200,
      'Kilu could not check upload availability. Try again.',
      'INVALID_MEDIA_CAPABILITIES',
    );
  }
  return body as unknown as MediaCapabilities;
}

export async function mediaCapabilities(api: ApiTransport): Promise<MediaCapabilities> {
  return mediaCapabilitiesOf(await api.get('/client/media/capabilities'));
}

const receiptPath = (value: unknown): value is string =>
  isString(value) && (value.startsWith('/client/t/') || value.startsWith('/v1/client/t/'));

export function uploadReceiptOf(body: unknown, status: number): UploadReceipt {
  const upload = uploadOf(body, status);
  const record = body as Readonly<Record<string, unknown>>;
  const { contentPath, statusPath, retryPath, resumablePath } = record;
  if (
    !receiptPath(contentPath) ||
    !receiptPath(statusPath) ||
    !receiptPath(retryPath) ||
    !(resumablePath === undefined || resumablePath === null || receiptPath(resumablePath))
  ) {
    throw invalidAnswer(
      status,
      'Kilu returned an invalid upload receipt.',
      'INVALID_UPLOAD_RECEIPT',
    );
  }
  // A path given from the origin's root names the same route under the API base: kept with
  // its "/v1" dropped, a receipt reads the same wherever it is used or saved.
  const underBase = (path: string) => (path.startsWith('/v1/') ? path.slice(3) : path);
  return {
    upload,
    contentPath: underBase(contentPath),
    statusPath: underBase(statusPath),
    retryPath: underBase(retryPath),
    ...(receiptPath(resumablePath) ? { resumablePath: underBase(resumablePath) } : {}),
  };
}

export async function createMediaUpload(
  api: ApiTransport,
  input: CreateMediaUploadInput,
): Promise<UploadReceipt> {
  needSession(api);
  if (
    !isTenantId(input.tenantId) ||
    !ID_ONLY.test(input.assignmentId) ||
    !ID_ONLY.test(input.workId)
  )
    throw denied();
  const path = `/client/t/${seg(input.tenantId)}/assignments/${seg(input.assignmentId)}/work/${seg(input.workId)}/media/uploads`;
  const answer = await okAnswer(api, path, {
    method: 'POST',
    json: { ...input },
    idempotencyKey: input.idempotencyKey,
  });
  return uploadReceiptOf(answer.body, answer.status);
}

async function uploadCall(
  api: ApiTransport,
  path: string,
  options: RequestOptions<unknown>,
): Promise<MediaUpload> {
  const target = checkedTenantPath(path);
  needSession(api);
  return notConfirmedOnLoss(async () => {
    const answer = await okAnswer(api, target.path, { ...options, root: target.root });
    return uploadOf(answer.body, answer.status);
  });
}

export function uploadMediaContent(
  api: ApiTransport,
  contentPath: string,
  bytes: Uint8Array,
): Promise<MediaUpload> {
  return uploadCall(api, contentPath, {
    method: 'POST',
    binary: { bytes, headers: { 'Content-Type': 'application/octet-stream' } },
    timeoutMs: api.timeoutConfigured ? api.timeoutMs : WHOLE_UPLOAD_TIMEOUT_MS,
  });
}

export function mediaUploadStatus(api: ApiTransport, statusPath: string): Promise<MediaUpload> {
  return uploadCall(api, statusPath, { method: 'GET' });
}

export function retryMediaUpload(api: ApiTransport, retryPath: string): Promise<MediaUpload> {
  return uploadCall(api, retryPath, { method: 'POST', json: {} });
}

export function resumableProgressOf(
  body: unknown,
  uploadId: string,
  message: string,
  status: number,
): ResumableProgress {
  const valid =
    isRecord(body) &&
    body.protocol === 'kilu-upload-chunks-v1' &&
    isString(body.uploadId) &&
    body.uploadId.toLowerCase() === uploadId &&
    typeof body.expectedBytes === 'number' &&
    Number.isSafeInteger(body.expectedBytes) &&
    body.expectedBytes >= 1 &&
    body.expectedBytes <= UPLOAD_MAX_BYTES &&
    body.chunkBytes === UPLOAD_CHUNK_BYTES &&
    typeof body.nextOffset === 'number' &&
    Number.isSafeInteger(body.nextOffset) &&
    body.nextOffset >= 0 &&
    body.nextOffset <= body.expectedBytes &&
    (body.nextOffset === body.expectedBytes || body.nextOffset % UPLOAD_CHUNK_BYTES === 0) &&
    isTimeText(body.expiresAt) &&
    UPLOAD_STATES.some((state) => state === body.state);
  if (!valid) throw invalidAnswer(status, message, 'INVALID_UPLOAD_RECEIPT');
  return body as unknown as ResumableProgress;
}

export async function resumeMediaUpload(
  api: ApiTransport,
  resumePath: string,
): Promise<ResumableProgress> {
  const target = checkedResumable(resumePath, 'resume');
  needSession(api);
  return notConfirmedOnLoss(async () => {
    const answer = await okAnswer(api, target.path, {
      method: 'POST',
      json: {},
      root: target.root,
    });
    return resumableProgressOf(
      answer.body,
      target.uploadId,
      'The upload progress could not be verified. Check the same files again.',
      answer.status,
    );
  });
}

const SHA256_HEX = /^[0-9a-f]{64}$/;

function checkChunk(chunk: UploadChunk): void {
  const { offset, bytes, sha256, expectedBytes } = chunk;
  const valid =
    Number.isSafeInteger(offset) &&
    offset >= 0 &&
    offset % UPLOAD_CHUNK_BYTES === 0 &&
    Number.isSafeInteger(expectedBytes) &&
    expectedBytes >= 1 &&
    expectedBytes <= UPLOAD_MAX_BYTES &&
    offset < expectedBytes &&
    typeof sha256 === 'string' &&
    SHA256_HEX.test(sha256) &&
    bytes instanceof Uint8Array &&
    bytes.byteLength === Math.min(UPLOAD_CHUNK_BYTES, expectedBytes - offset);
  if (!valid) {
    throw refusedHere(
      'invalid',
      'This upload part changed. Choose the original file again.',
      'CLIENT_UPLOAD_INVALID',
    );
  }
}

export async function uploadMediaChunk(
  api: ApiTransport,
  chunkPath: string,
  chunk: UploadChunk,
): Promise<ResumableProgress> {
  const target = checkedResumable(chunkPath, 'chunks');
  checkChunk(chunk);
  needSession(api);
  return notConfirmedOnLoss(async () => {
    const answer = await okAnswer(api, target.path, {
      method: 'POST',
      binary: {
        bytes: chunk.bytes,
        headers: {
          'Content-Type': 'application/octet-stream',
          'X-Kilu-Upload-Offset': String(chunk.offset),
          'X-Kilu-Chunk-Sha256': chunk.sha256,
        },
      },
      timeoutMs: CHUNK_TIMEOUT_MS,
      root: target.root,
    });
    return resumableProgressOf(
      answer.body,
      target.uploadId,
      'The upload acknowledgement could not be verified. Check the same files again.',
      answer.status,
    );
  });
}

export async function finishMediaUpload(
  api: ApiTransport,
  finishPath: string,
  uploadId: string,
): Promise<MediaUpload> {
  const target = checkedResumable(finishPath, 'finish');
  needSession(api);
  return notConfirmedOnLoss(async () => {
    const answer = await okAnswer(api, target.path, {
      method: 'POST',
      json: {},
      timeoutMs: CHUNK_TIMEOUT_MS,
      root: target.root,
    });
    const upload = uploadOf(answer.body, answer.status);
    if (upload.uploadId !== uploadId || uploadId.toLowerCase() !== target.uploadId) {
      throw invalidAnswer(
        answer.status,
        'The original upload receipt changed. Check the same files again.',
        'INVALID_UPLOAD_RECEIPT',
      );
    }
    return upload;
  });
}

// Public routes: forms, submissions, attachments and join pages. None of
// them carries a session.

import { ApiError } from '../api-error';
import { isUuidText } from '../ids';
import { invalidAnswer, type ApiTransport } from '../transport';
import type {
  JoinPage,
  JsonRecord,
  PublicForm,
  PublicReceipt,
  PublicReceiptProof,
  PublicUpload,
  PublicUploadChunk,
  PublicUploadInput,
  PublicUploads,
} from '../types';
import { isNonEmptyString, isRecord, isString, isTimeText } from '../validators';
import { okAnswer, refusedHere, seg } from './shared';

const form = (slug: string): string => `/public/forms/${seg(slug)}`;

export function publicFormOf(body: unknown): PublicForm {
  if (
    !isRecord(body) ||
    !isNonEmptyString(body.slug) ||
    !isNonEmptyString(body.tenantId) ||
    (body.status !== 'open' && body.status !== 'paused' && body.status !== 'closed')
  ) {
    throw invalidAnswer(200, 'Kilu could not read this form. Try again.', 'INVALID_PUBLIC_FORM');
  }
  return body as PublicForm;
}

export async function publicForm(api: ApiTransport, slug: string): Promise<PublicForm> {
  return publicFormOf(await api.get(form(slug), { session: false }));
}

export function publicReceiptOf(body: unknown, status: number): PublicReceipt {
  if (
    !isRecord(body) ||
    !isString(body.businessName) ||
    !isNonEmptyString(body.receiptCode) ||
    !isString(body.submittedAt) ||
    typeof body.duplicate !== 'boolean'
  ) {
    throw invalidAnswer(
      status,
      'Kilu could not confirm this request. Check its receipt before sending again.',
      'INVALID_RECEIPT',
    );
  }
  return {
    businessName: body.businessName,
    receiptCode: body.receiptCode,
    submittedAt: body.submittedAt,
    duplicate: body.duplicate,
  };
}

export async function submitPublic(
  api: ApiTransport,
  slug: string,
  submission: JsonRecord,
): Promise<PublicReceipt> {
  const answer = await okAnswer(api, `${form(slug)}/submissions`, {
    method: 'POST',
    json: submission,
    session: false,
  });
  return publicReceiptOf(answer.body, answer.status);
}

export async function recoverPublicReceipt(
  api: ApiTransport,
  slug: string,
  proof: PublicReceiptProof,
): Promise<PublicReceipt> {
  const { clientKey, operationKey, digest, token } = proof;
  const answer = await okAnswer(api, `${form(slug)}/submissions/receipt`, {
    method: 'POST',
    json: { clientKey, operationKey, digest, token },
    session: false,
  });
  return publicReceiptOf(answer.body, answer.status);
}

const PUBLIC_MIMES = new Set(['application/pdf', 'image/png', 'image/jpeg']);
const PUBLIC_UPLOAD_MAX = 20_971_520;
const PUBLIC_CHUNK_MAX = 1_048_576;
const UPLOAD_STATES = new Set([
  'created',
  'quarantined',
  'processing',
  'available',
  'review_required',
  'rejected',
]);
const UPLOAD_TOKEN = /^[A-Za-z0-9_-]{43}$/;
const SHA256_HEX = /^[0-9a-f]{64}$/;

function hasControlOrSlash(text: string): boolean {
  for (const character of text) {
    const code = character.charCodeAt(0);
    if (code <= 0x1f || code === 0x7f || character === '/' || character === '\\') return true;
  }
  return false;
}

export function validPublicUpload(value: unknown): value is PublicUpload {
  if (!isRecord(value)) return false;
  const {
    uploadId,
    questionId,
    filename,
    mime,
    sha256,
    expectedBytes,
    nextOffset,
    state,
    expiresAt,
    errorCode,
  } = value;
  return (
    isUuidText(uploadId) &&
    isString(questionId) &&
    questionId.length >= 1 &&
    questionId.length <= 200 &&
    isString(filename) &&
    filename.length >= 1 &&
    filename.length <= 255 &&
    !hasControlOrSlash(filename) &&
    isString(mime) &&
    PUBLIC_MIMES.has(mime) &&
    isString(sha256) &&
    SHA256_HEX.test(sha256) &&
    typeof expectedBytes === 'number' &&
    Number.isSafeInteger(expectedBytes) &&
    expectedBytes >= 1 &&
    expectedBytes <= PUBLIC_UPLOAD_MAX &&
    typeof nextOffset === 'number' &&
    Number.isSafeInteger(nextOffset) &&
    nextOffset >= 0 &&
    nextOffset <= expectedBytes &&
    isString(state) &&
    UPLOAD_STATES.has(state) &&
    (state !== 'available' || nextOffset === expectedBytes) &&
    isTimeText(expiresAt) &&
    (errorCode === null || (isString(errorCode) && /^[A-Z_]{1,100}$/.test(errorCode)))
  );
}

function publicUploadOf(body: unknown, status: number): PublicUpload {
  if (!validPublicUpload(body)) {
    throw invalidAnswer(
      status,
      'This attachment reply could not be verified. Check the original upload.',
      'INVALID_UPLOAD_RECEIPT',
    );
  }
  return body;
}

function checkReference(uploadId: string, token: string): void {
  if (!isUuidText(uploadId)) {
    throw refusedHere(
      'invalid',
      "This attachment's recovery identity is invalid. Choose it again.",
    );
  }
  if (!UPLOAD_TOKEN.test(token))
    throw refusedHere('invalid', "This attachment's recovery key is invalid.");
}

const uploadRoute = (slug: string, uploadId: string): string =>
  `${form(slug)}/uploads/${seg(uploadId)}`;

async function beginAttachment(
  api: ApiTransport,
  slug: string,
  input: PublicUploadInput,
  turnstileToken?: string,
): Promise<PublicUpload> {
  if (!UPLOAD_TOKEN.test(input.token))
    throw refusedHere('invalid', "This attachment's recovery key is invalid.");
  const answer = await okAnswer(api, `${form(slug)}/uploads`, {
    method: 'POST',
    json: turnstileToken === undefined ? { ...input } : { ...input, turnstileToken },
    headers: { 'X-Kilu-Upload-Token': input.token },
    session: false,
  });
  const upload = publicUploadOf(answer.body, answer.status);
  if (
    upload.questionId !== input.questionId ||
    upload.filename !== input.filename ||
    upload.mime !== input.mime ||
    upload.expectedBytes !== input.byteLength ||
    upload.sha256 !== input.sha256
  ) {
    throw new ApiError(
      'server',
      'The attachment no longer matches this request. Check the original upload.',
      502,
      'INVALID_UPLOAD_RECEIPT',
    );
  }
  return upload;
}

/** One bodiless step of an attachment upload ("status", "finish"), sent with its token. */
async function attachmentStep(
  api: ApiTransport,
  slug: string,
  uploadId: string,
  token: string,
  step: 'status' | 'finish',
): Promise<PublicUpload> {
  checkReference(uploadId, token);
  const answer = await okAnswer(api, `${uploadRoute(slug, uploadId)}/${step}`, {
    method: 'POST',
    json: {},
    headers: { 'X-Kilu-Upload-Token': token },
    session: false,
  });
  return publicUploadOf(answer.body, answer.status);
}

function attachmentStatus(
  api: ApiTransport,
  slug: string,
  uploadId: string,
  token: string,
): Promise<PublicUpload> {
  return attachmentStep(api, slug, uploadId, token, 'status');
}

async function attachmentChunk(
  api: ApiTransport,
  slug: string,
  uploadId: string,
  token: string,
  chunk: PublicUploadChunk,
): Promise<PublicUpload> {
  checkReference(uploadId, token);
  if (
    !(chunk.bytes instanceof Uint8Array) ||
    chunk.bytes.byteLength < 1 ||
    chunk.bytes.byteLength > PUBLIC_CHUNK_MAX ||
    !Number.isSafeInteger(chunk.offset) ||
    chunk.offset < 0 ||
    !SHA256_HEX.test(chunk.sha256)
  ) {
    throw refusedHere('invalid', 'The attachment chunk is invalid.');
  }
  const answer = await okAnswer(api, `${uploadRoute(slug, uploadId)}/chunks`, {
    method: 'POST',
    binary: {
      bytes: chunk.bytes,
      headers: {
        'Content-Type': 'application/octet-stream',
        'X-Kilu-Upload-Token': token,
        'X-Kilu-Upload-Offset': String(chunk.offset),
        'X-Kilu-Upload-Sha256': chunk.sha256,
      },
    },
    session: false,
  });
  return publicUploadOf(answer.body, answer.status);
}

function finishAttachment(
  api: ApiTransport,
  slug: string,
  uploadId: string,
  token: string,
): Promise<PublicUpload> {
  return attachmentStep(api, slug, uploadId, token, 'finish');
}

export function publicUploads(api: ApiTransport): PublicUploads {
  return {
    begin: (slug, input, turnstileToken) => beginAttachment(api, slug, input, turnstileToken),
    status: (slug, uploadId, token) => attachmentStatus(api, slug, uploadId, token),
    chunk: (slug, uploadId, token, chunk) => attachmentChunk(api, slug, uploadId, token, chunk),
    finish: (slug, uploadId, token) => finishAttachment(api, slug, uploadId, token),
  };
}

export function joinPageOf(body: unknown): JoinPage {
  if (
    !isRecord(body) ||
    typeof body.open !== 'boolean' ||
    !isString(body.tenantId) ||
    !isString(body.businessName) ||
    !isString(body.joinCode)
  ) {
    throw invalidAnswer(200, 'Kilu could not read this join link. Try again.', 'INVALID_JOIN_PAGE');
  }
  return body as JoinPage;
}

export async function joinPage(api: ApiTransport, code: string): Promise<JoinPage> {
  return joinPageOf(await api.get(`/public/join/${seg(code)}`, { session: false }));
}

export async function publicJoinCell(api: ApiTransport, code: string): Promise<unknown> {
  const body = await api.get(`/public/join/${seg(code)}/cell`, { session: false });
  if (!isRecord(body)) throw invalidAnswer(200, undefined, 'CELL_DIRECTORY_INVALID');
  return body;
}

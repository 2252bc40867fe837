// What the upload routes of an upload ask do: the media capability, creating an upload for one
// of the person's open upload asks, and every step at the paths its receipt hands out. Each
// step first checks that the upload is the person's, at this business, ask and work.

import type { MediaCapabilities } from '../../web/core/api/types';
import { formatBytes } from '../../web/core/vocabulary/format';
import type { ServiceCore } from './core';
import { DroppedAnswer, Refusal, invalid, objectBody, textMember, type JsonObject } from './http';
import type { SignedInCall } from './routes';
import {
  UPLOAD_MIMES,
  VIDEO_MAX_BYTES,
  PHOTO_MAX_BYTES,
  denied,
  limitFor,
  type StoredUpload,
  type UploadInput,
} from './uploads';

const OPEN_ASK = new Set(['sent', 'seen', 'returned']);
const SHA256_HEX = /^[0-9a-f]{64}$/;
const FILE_NAME_MAX = 255;

/** Signed-in people may upload these types at these sizes; a business may still refuse. */
export const MEDIA_CAPABILITIES: MediaCapabilities = {
  enabled: true,
  reason: '',
  mimes: [...UPLOAD_MIMES],
  photoMaxBytes: PHOTO_MAX_BYTES,
  videoMaxBytes: VIDEO_MAX_BYTES,
};

function inputOf(body: JsonObject, call: SignedInCall): UploadInput {
  const tenantId = textMember(body, 'tenantId', 'the business');
  const assignmentId = textMember(body, 'assignmentId', 'the follow-up');
  const workId = textMember(body, 'workId', 'the work');
  if (
    tenantId !== call.params.tenant ||
    assignmentId !== call.params.assignment ||
    workId !== call.params.work
  )
    throw invalid(
      "The upload's business, follow-up and work must be those of its address.",
      'UPLOAD_ROUTE_MISMATCH',
    );
  const filename = body.filename;
  if (
    typeof filename !== 'string' ||
    filename.trim() === '' ||
    filename.length > FILE_NAME_MAX ||
    /[\u0000-\u001f\u007f/\\]/.test(filename)
  )
    throw invalid(
      'The file needs a name of up to 255 characters, without slashes.',
      'UPLOAD_NAME_INVALID',
    );
  const mime = textMember(body, 'mime', 'the file type');
  const sha256 = body.sha256;
  if (typeof sha256 !== 'string' || !SHA256_HEX.test(sha256))
    throw invalid(
      "The file's SHA-256 must be 64 lower-case hexadecimal digits.",
      'UPLOAD_DIGEST_INVALID',
    );
  const byteLength = body.byteLength;
  if (typeof byteLength !== 'number' || !Number.isSafeInteger(byteLength) || byteLength < 1)
    throw invalid('The file size must be a whole number of bytes above 0.', 'UPLOAD_SIZE_INVALID');
  return { tenantId, assignmentId, workId, filename, mime, sha256, byteLength };
}

interface AskFacts {
  readonly kind: unknown;
  readonly status: unknown;
  readonly workId: unknown;
  readonly version: unknown;
}

/** The ask as the person reads it (the same read as the ask screen's). */
async function askOf({ api, params }: SignedInCall): Promise<AskFacts> {
  const assignmentId = params.assignment ?? '';
  const page = await api.page(params.tenant ?? '', 'assignments', {
    id: assignmentId,
    limit: 1,
  });
  const ask = page.items.find(
    (item) => (item as { assignmentId?: unknown }).assignmentId === assignmentId,
  );
  if (ask === undefined) throw new Refusal(404, 'NOT_FOUND', "This follow-up isn't available.");
  return ask as unknown as AskFacts;
}

/**
 * Creates an upload for one file of an open upload ask of this person at this work, or answers
 * the receipt made earlier under the same key with the same input.
 */
export async function createUpload(
  core: ServiceCore,
  call: SignedInCall,
  idempotencyKey: string,
): Promise<Record<string, unknown>> {
  const input = inputOf(objectBody(call.body), call);
  const person = call.session.person;
  const earlier = core.uploads.earlier(person, idempotencyKey, input);
  if (earlier !== undefined) return earlier;

  const ask = await askOf(call);
  if (ask.kind !== 'upload')
    throw new Refusal(409, 'INVALID_TRANSITION', "This follow-up doesn't take files.");
  if (ask.workId !== input.workId) throw denied();
  if (!OPEN_ASK.has(String(ask.status)))
    throw new Refusal(
      409,
      'INVALID_TRANSITION',
      'This follow-up is no longer open, so it takes no more files.',
    );
  const reason = core.world.current.businesses.get(input.tenantId)?.uploadsDisabledReason;
  if (reason !== undefined) throw new Refusal(403, 'TENANT_UPLOADS_DISABLED', reason);
  if (!UPLOAD_MIMES.includes(input.mime))
    throw new Refusal(
      415,
      'UPLOAD_TYPE_REFUSED',
      `${input.filename}: choose a PDF, JPEG, PNG, MP4 or QuickTime file.`,
    );
  const limit = limitFor(input.mime);
  if (input.byteLength > limit)
    throw new Refusal(
      413,
      'UPLOAD_TOO_LARGE',
      `${input.filename} must be smaller than ${formatBytes(limit)}.`,
    );
  if (typeof ask.version !== 'number') throw new Error('an ask without a version');
  return core.uploads.create(person, idempotencyKey, input, ask.version);
}

/** The person's upload at the call's address. */
function uploadAt(core: ServiceCore, { params, session }: SignedInCall): StoredUpload {
  return core.uploads.owned(session.person, {
    tenantId: params.tenant ?? '',
    assignmentId: params.assignment ?? '',
    workId: params.work ?? '',
    uploadId: (params.upload ?? '').toLowerCase(),
  });
}

export type UploadStep = 'status' | 'resume' | 'chunks' | 'finish' | 'content' | 'retry';

/** One step at a path of an upload's receipt. */
export async function uploadStep(
  core: ServiceCore,
  call: SignedInCall,
  step: UploadStep,
): Promise<unknown> {
  const upload = uploadAt(core, call);
  const store = core.uploads;
  switch (step) {
    case 'status':
      return { upload: store.status(upload) };
    case 'resume':
      return store.resume(upload);
    case 'chunks': {
      const progress = await store.part(upload, call.request);
      return progress === 'lost' ? new DroppedAnswer() : progress;
    }
    case 'finish':
      return { upload: await store.finish(upload) };
    case 'content':
      return { upload: await store.content(upload, call.request) };
    case 'retry':
      return { upload: store.retry(upload) };
  }
}

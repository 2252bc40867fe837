// Sending the picked originals of a file ask: each file is read once, hashed,
// created as an upload under a saved attempt, sent whole or in verified
// chunks, and checked until the service says it is usable. Attempts outlive a
// failed send, so pressing send again resumes where the service stopped.

import { ApiError, UPLOAD_CHUNK_BYTES, type ClientApi, type UploadReceipt } from '../api';
import { sha256Hex as webCryptoSha256Hex, trackClientOperation } from '../desktop';
import { sha256 as pageSha256, sha256InSlices } from '../drafts';
import { FILE_UNREADABLE_MESSAGE, type PickedFile } from './picked';

/** An upload attempt of one file: its idempotency key and, once created, its receipt. */
export interface UploadAttemptRecord {
  readonly idempotencyKey: string;
  readonly receipt?: UploadReceipt;
}

/** Attempts by attempt key, for the life of the screen. */
export type UploadAttempts = Map<string, UploadAttemptRecord>;

/** The media calls the pipeline makes. */
export type UploadApi = Pick<
  ClientApi,
  | 'createMediaUpload'
  | 'uploadMediaContent'
  | 'resumeMediaUpload'
  | 'uploadMediaChunk'
  | 'finishMediaUpload'
  | 'mediaUploadStatus'
  | 'retryMediaUpload'
>;

export const UPLOAD_POLLS = 60;
export const UPLOAD_POLL_MS = 1_000;

export const SIGN_IN_CHANGED_MESSAGE = 'Sign-in changed. Reopen this ask before sending files.';
const FILE_CHANGED = 'That file changed. Choose it again.';
const NOT_ADVANCED = 'The upload acknowledgement did not advance. Check the same files again.';
const PROGRESS_UNVERIFIED =
  'The upload progress could not be verified. Check the same files again.';
const NO_LONGER_AVAILABLE =
  'This upload is no longer available. Refresh the ask, then select Send files again to start a new authorized upload.';
const SAME_UPLOAD =
  'These selections refer to the same uploaded original. Remove the duplicate before sending files.';
const RETRY_CODES: ReadonlySet<string> = new Set(['scanner_unavailable', 'storage_unavailable']);

/** One part of a file: where it starts and how long it is. */
export interface ChunkSpan {
  readonly offset: number;
  readonly length: number;
}

/** The part of a file of `length` bytes that starts at `offset`: a whole chunk or the rest. */
const spanAt = (length: number, offset: number): ChunkSpan => ({
  offset,
  length: Math.min(UPLOAD_CHUNK_BYTES, length - offset),
});

/** The parts a file of `length` bytes is sent in from `from` on: whole chunks and the rest. */
export function uploadChunkPlan(length: number, from = 0): ChunkSpan[] {
  const spans: ChunkSpan[] = [];
  for (let offset = from; offset < length; offset += UPLOAD_CHUNK_BYTES) {
    spans.push(spanAt(length, offset));
  }
  return spans;
}

/** The view of `bytes` that is the part starting at `offset`. */
function chunkAt(bytes: Uint8Array, offset: number): Uint8Array {
  const span = spanAt(bytes.byteLength, offset);
  return bytes.subarray(span.offset, span.offset + span.length);
}

/** The key of a file's attempt: the text form of what makes it the same upload. */
export function uploadAttemptKey(parts: {
  readonly tenantId: string;
  readonly assignmentId: string;
  readonly version: number;
  readonly name: string;
  readonly mime: string;
  readonly sha256: string;
}): string {
  return JSON.stringify([
    parts.tenantId,
    parts.assignmentId,
    parts.version,
    parts.name,
    parts.mime,
    parts.sha256,
  ]);
}

/**
 * The SHA-256 of the bytes as 64 lowercase hexadecimal digits: through the page's Web Crypto
 * digest, which reads the view as it stands, or computed in the page where there is none.
 */
export async function bytesSha256Hex(bytes: Uint8Array): Promise<string> {
  const subtle = (globalThis as { crypto?: Partial<Crypto> }).crypto?.subtle;
  if (typeof subtle?.digest === 'function') return webCryptoSha256Hex(bytes);
  return hex(pageSha256(bytes));
}

/**
 * The SHA-256 of a whole original as 64 lowercase hexadecimal digits, read in place: the Web
 * Crypto digest would take a copy of it, which for a large video doubles what the send holds.
 */
export async function fileSha256Hex(
  bytes: Uint8Array,
  pause?: () => Promise<void>,
): Promise<string> {
  return hex(await sha256InSlices(bytes, pause));
}

const hex = (digest: Uint8Array): string =>
  Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');

export interface UploadOriginalsOptions {
  readonly api: UploadApi;
  readonly tenantId: string;
  readonly assignmentId: string;
  /** The ask's version being answered. */
  readonly version: number;
  readonly workId: string;
  /** The picked files, in the order they are sent. */
  readonly files: readonly PickedFile[];
  /** The screen's attempts; found, made, updated and forgotten in place. */
  readonly attempts: UploadAttempts;
  /** Saves the attempts (the recovery record); fails with the message to show. */
  readonly checkpoint: (
    attempts: readonly (readonly [string, UploadAttemptRecord])[],
  ) => Promise<void>;
  /** False once the screen the send started on is no longer the one shown. */
  readonly stillCurrent: () => boolean;
  /** A line saying where the send is. */
  readonly progress: (line: string) => void;
  /** Waits between status checks; a test passes its own clock. */
  readonly sleep?: (ms: number) => Promise<void>;
  /** A new idempotency key; a random UUID unless a test passes its own. */
  readonly newKey?: () => string;
}

/** Every upload is usable, or the send stopped quietly with a line saying why. */
export type UploadOutcome =
  | { readonly uploaded: true; readonly uploadIds: readonly string[] }
  | { readonly uploaded: false; readonly message: string };

const wait = (ms: number): Promise<void> =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

/** A failure of the send in this app's own words, shown as it stands. */
export class UploadFailure extends Error {
  /** The kind of the service's refusal behind it, if any. */
  readonly kind: string;
  constructor(message: string, kind = '') {
    super(message);
    this.name = 'UploadFailure';
    this.kind = kind;
  }
}

const usable = (upload: { state: string; evidenceVisible: boolean }): boolean =>
  upload.state === 'available' && upload.evidenceVisible;

/** The path of another step of the same resumable upload. */
const stepPath = (resumePath: string, step: 'chunks' | 'finish'): string =>
  resumePath.replace(/\/resume$/, `/${step}`);

/**
 * Uploads each picked file in order and answers their upload ids once all are usable. Every
 * step first checks that the screen is still current. Failures leave the attempts as they are
 * (except an upload the service no longer has, whose attempt is forgotten), so a later send
 * reuses the same keys and receipts.
 */
export function uploadClientOriginals(options: UploadOriginalsOptions): Promise<UploadOutcome> {
  return trackClientOperation(() => sendAll(options));
}

async function sendAll(options: UploadOriginalsOptions): Promise<UploadOutcome> {
  const { api, attempts, progress } = options;
  const sleep = options.sleep ?? wait;
  const newKey = options.newKey ?? (() => crypto.randomUUID());
  const current = (): void => {
    if (!options.stillCurrent()) throw new UploadFailure(SIGN_IN_CHANGED_MESSAGE);
  };
  const save = () => options.checkpoint([...attempts.entries()]);
  const seen = new Set<string>();
  const uploadIds: string[] = [];

  for (const file of options.files) {
    const { name } = file;
    let key: string | undefined;
    try {
      current();
      const reader = file.reader;
      if (reader === undefined) throw new UploadFailure(FILE_UNREADABLE_MESSAGE);
      progress(`Preparing ${name}`);
      const bytes = await reader();
      current();
      if (bytes.byteLength !== file.size) throw new UploadFailure(FILE_CHANGED);
      const length = bytes.byteLength;

      const sha256 = await fileSha256Hex(bytes);
      current();
      const pair = `${sha256}:${String(length)}`;
      if (seen.has(pair)) {
        throw new UploadFailure(
          `${name} is selected more than once. Remove the duplicate and choose a different original file if more files are required.`,
        );
      }
      seen.add(pair);

      key = uploadAttemptKey({ ...options, name, mime: file.mime, sha256 });
      let attempt = attempts.get(key);
      if (attempt === undefined) {
        attempt = { idempotencyKey: newKey() };
        attempts.set(key, attempt);
      }
      await save();

      current();
      let receipt = attempt.receipt;
      if (receipt === undefined) {
        receipt = await api.createMediaUpload({
          tenantId: options.tenantId,
          assignmentId: options.assignmentId,
          workId: options.workId,
          filename: name,
          mime: file.mime,
          sha256,
          byteLength: length,
          idempotencyKey: attempt.idempotencyKey,
        });
        attempt = { ...attempt, receipt };
        attempts.set(key, attempt);
        current();
        await save();
      }

      current();
      progress(`Uploading ${name}`);
      let upload = await api.mediaUploadStatus(receipt.statusPath);

      if (upload.state === 'created') {
        const resumePath = receipt.resumablePath;
        if (resumePath !== undefined) {
          current();
          let at = await api.resumeMediaUpload(resumePath);
          if (at.expectedBytes !== length) {
            throw new ApiError('server', PROGRESS_UNVERIFIED, 502, 'INVALID_UPLOAD_RECEIPT');
          }
          // The next chunk's digest is worked out while the current one is on its way; it is
          // used only if the service then asks for the chunk it was made for.
          let ahead: { readonly offset: number; readonly digest: Promise<string> } | undefined;
          const digestAt = (offset: number): Promise<string> => {
            const digest = bytesSha256Hex(chunkAt(bytes, offset));
            // Read later or never; a failure counts only where it is read.
            digest.catch(() => undefined);
            return digest;
          };
          while (at.state === 'created' && at.nextOffset < length) {
            current();
            const offset = at.nextOffset;
            // A view of the one array read above: no part of the file is copied to send it.
            const chunk = chunkAt(bytes, offset);
            const chunkSha256 = await (ahead?.offset === offset ? ahead.digest : digestAt(offset));
            current();
            const following = offset + chunk.byteLength;
            ahead =
              following < length ? { offset: following, digest: digestAt(following) } : undefined;
            progress(`Uploading ${name} · ${String(Math.floor((offset / length) * 100))}%`);
            at = await api.uploadMediaChunk(stepPath(resumePath, 'chunks'), {
              offset,
              bytes: chunk,
              sha256: chunkSha256,
              expectedBytes: length,
            });
            if (at.nextOffset < offset + chunk.byteLength) throw new UploadFailure(NOT_ADVANCED);
          }
          current();
          upload = await api.finishMediaUpload(
            stepPath(resumePath, 'finish'),
            receipt.upload.uploadId,
          );
        } else {
          current();
          upload = await api.uploadMediaContent(receipt.contentPath, bytes);
        }
      }

      if (
        upload.state === 'review_required' &&
        upload.errorCode !== null &&
        RETRY_CODES.has(upload.errorCode)
      ) {
        current();
        upload = await api.retryMediaUpload(receipt.retryPath);
      }

      for (let polls = 0; !usable(upload); polls += 1) {
        if (upload.state === 'rejected')
          throw new UploadFailure(`${name} could not be accepted. Choose a safe original file.`);
        if (upload.state === 'review_required') {
          if (upload.errorCode !== null && RETRY_CODES.has(upload.errorCode)) {
            const line = `${name} is waiting for a service to recover. Try again shortly.`;
            progress(line);
            return { uploaded: false, message: line };
          }
          throw new UploadFailure(
            `${name} needs a member of the team to review it. It has not been submitted as evidence.`,
          );
        }
        if (polls === UPLOAD_POLLS) {
          const line = `${name} is still processing. Your ask stays open. Select Send files again to check its receipt.`;
          progress(line);
          return { uploaded: false, message: line };
        }
        progress(`Checking ${name}. Original files stay private until the safety check finishes.`);
        await sleep(UPLOAD_POLL_MS);
        current();
        upload = await api.mediaUploadStatus(receipt.statusPath);
      }

      if (uploadIds.includes(upload.uploadId)) throw new UploadFailure(SAME_UPLOAD);
      uploadIds.push(upload.uploadId);
    } catch (error) {
      throw await failureOf(error, name, key, options, save);
    }
  }
  return { uploaded: true, uploadIds };
}

/** What a failed step of one file reports. */
async function failureOf(
  error: unknown,
  name: string,
  key: string | undefined,
  options: UploadOriginalsOptions,
  save: () => Promise<void>,
): Promise<Error> {
  if (!(error instanceof ApiError)) {
    return error instanceof Error ? error : new Error(String(error));
  }
  if (error.code.startsWith('TENANT_')) return error;
  const gone =
    error.status === 404 ||
    error.status === 410 ||
    (error.status === 403 && error.code === 'CLIENT_UPLOAD_DENIED');
  if (gone) {
    if (key !== undefined && options.attempts.delete(key)) {
      try {
        await save();
      } catch (saveError) {
        return saveError instanceof Error ? saveError : new Error(String(saveError));
      }
    }
    return new UploadFailure(NO_LONGER_AVAILABLE, error.kind);
  }
  if (error.kind === 'network') {
    return new UploadFailure(
      `Kilu isn't answering, so ${name} may not have arrived. Your files are still selected. Select Send files again when you're back online.`,
      'network',
    );
  }
  return error;
}

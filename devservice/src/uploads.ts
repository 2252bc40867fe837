// The files clients upload for upload asks: each upload's record, its bytes in a temporary
// folder of this run (streamed there, never held whole in memory), the checks of every part
// and of the whole file, and the safety check that makes a file usable. A business's answer
// names uploads by id; `resolve` tells the sample world what they hold.

import { createHash, randomUUID } from 'node:crypto';
import { createReadStream, mkdtempSync, rmSync } from 'node:fs';
import { open } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type {
  CreateMediaUploadInput,
  MediaUpload,
  ResumableProgress,
  UploadState,
} from '../../web/core/api/types';
import type { Assignment, ResolvedUploads, UploadResolver } from '../../web/core/preview/model';
import { Refusal, invalid } from './http';

export const CHUNK_BYTES = 1_048_576;
export const PHOTO_MAX_BYTES = 20_971_520;
export const VIDEO_MAX_BYTES = 104_857_600;
/** The types a signed-in client may upload; the video ones are held to the video limit. */
export const UPLOAD_MIMES: readonly string[] = [
  'application/pdf',
  'image/jpeg',
  'image/png',
  'video/mp4',
  'video/quicktime',
];
const VIDEO_MIMES = new Set(['video/mp4', 'video/quicktime']);
/** How long the simulated safety check of a complete file takes. */
export const SAFETY_CHECK_MS = 300;
/** How long an upload takes parts after it was created. */
const UPLOAD_LIFETIME_MS = 24 * 60 * 60 * 1000;

export const limitFor = (mime: string): number =>
  VIDEO_MIMES.has(mime) ? VIDEO_MAX_BYTES : PHOTO_MAX_BYTES;

/** What a client names when it creates an upload (its idempotency key is kept beside it). */
export type UploadInput = Omit<CreateMediaUploadInput, 'idempotencyKey'>;

export interface StoredUpload extends UploadInput {
  readonly uploadId: string;
  readonly person: string;
  readonly idempotencyKey: string;
  /** The ask's version when the upload was created; an answer to a later version cannot use it. */
  readonly askVersion: number;
  readonly file: string;
  readonly expiresAt: number;
  state: UploadState;
  errorCode: string | null;
  evidenceVisible: boolean;
  /** Where the next part starts: the bytes before it are stored and acknowledged. */
  nextOffset: number;
  /** The SHA-256 of each acknowledged part, in order. */
  readonly partDigests: string[];
  /** Every byte that arrived for it, repeats included. */
  receivedBytes: number;
  /** Whether bytes are being written now. */
  busy: boolean;
  /** Whether an answer has named it. */
  sent: boolean;
  /** Whether the safety check is to find it unsafe (a test control). */
  unsafe: boolean;
}

export const denied = (): Refusal =>
  new Refusal(403, 'CLIENT_UPLOAD_DENIED', 'This upload is not available to you.');

const SHA256_HEX = /^[0-9a-f]{64}$/;

const isOctetStream = (request: IncomingMessage): boolean =>
  request.headers['content-type']?.split(';')[0]?.trim().toLowerCase() ===
  'application/octet-stream';

function requireOctetStream(request: IncomingMessage): void {
  if (!isOctetStream(request))
    throw new Refusal(
      415,
      'UNSUPPORTED_MEDIA_TYPE',
      'Send the file bytes as application/octet-stream.',
    );
}

/** A refusal sent before the body was read: the connection is closed rather than drained. */
const closing = (refusal: Refusal): Refusal =>
  new Refusal(refusal.status, refusal.code, refusal.message, {
    ...refusal.headers,
    Connection: 'close',
  });

function headerText(request: IncomingMessage, name: string): string | undefined {
  const value = request.headers[name];
  return typeof value === 'string' ? value : undefined;
}

/** Reads a body piece by piece, handing each to `take`; answers the byte count. */
export async function eachPiece(
  request: IncomingMessage,
  take: (piece: Buffer) => Promise<void> | void,
): Promise<number> {
  let size = 0;
  for await (const chunk of request) {
    const piece = chunk as Buffer;
    size += piece.byteLength;
    await take(piece);
  }
  return size;
}

export class UploadStore implements UploadResolver {
  readonly #now: () => number;
  readonly #checkMs: number;
  readonly #folder: string;
  #uploads = new Map<string, StoredUpload>();
  /** Upload ids by person and idempotency key. */
  #byKey = new Map<string, string>();
  readonly #checks = new Set<NodeJS.Timeout>();
  #scannerDown = false;
  #rejectNext = false;
  #loseNextPartAnswer = false;
  #sinkBytes = 0;

  constructor(now: () => number, checkMs = SAFETY_CHECK_MS) {
    this.#now = now;
    this.#checkMs = checkMs;
    this.#folder = mkdtempSync(join(tmpdir(), 'kilu-devservice-uploads-'));
  }

  /** The temporary folder this run keeps uploaded bytes in. */
  get folder(): string {
    return this.#folder;
  }

  static #keyOf(person: string, idempotencyKey: string): string {
    return `${person}\u0000${idempotencyKey}`;
  }

  /**
   * The receipt of a new upload, or of the one made earlier under the same key with the same
   * input; the same key with other input is refused. `askVersion` is the ask's version now.
   */
  create(
    person: string,
    idempotencyKey: string,
    input: UploadInput,
    askVersion: number,
  ): Record<string, unknown> {
    const earlier = this.earlier(person, idempotencyKey, input);
    if (earlier !== undefined) return earlier;
    const uploadId = randomUUID();
    const upload: StoredUpload = {
      ...input,
      uploadId,
      person,
      idempotencyKey,
      askVersion,
      file: join(this.#folder, uploadId),
      expiresAt: this.#now() + UPLOAD_LIFETIME_MS,
      state: 'created',
      errorCode: null,
      evidenceVisible: false,
      nextOffset: 0,
      partDigests: [],
      receivedBytes: 0,
      busy: false,
      sent: false,
      unsafe: false,
    };
    this.#uploads.set(uploadId, upload);
    this.#byKey.set(UploadStore.#keyOf(person, idempotencyKey), uploadId);
    return UploadStore.#receipt(upload);
  }

  /** The receipt made earlier under this person's key, if any; a different input is refused. */
  earlier(
    person: string,
    idempotencyKey: string,
    input: UploadInput,
  ): Record<string, unknown> | undefined {
    const id = this.#byKey.get(UploadStore.#keyOf(person, idempotencyKey));
    const upload = id === undefined ? undefined : this.#uploads.get(id);
    if (upload === undefined) return undefined;
    const same = (Object.keys(input) as (keyof UploadInput)[]).every(
      (name) => upload[name] === input[name],
    );
    if (!same)
      throw new Refusal(
        409,
        'IDEMPOTENCY_CONFLICT',
        'This key was already used for a different upload.',
      );
    return UploadStore.#receipt(upload);
  }

  static #receipt(upload: StoredUpload): Record<string, unknown> {
    const base = `/client/t/${upload.tenantId}/assignments/${upload.assignmentId}/work/${upload.workId}/media/uploads/${upload.uploadId}`;
    return {
      upload: UploadStore.#view(upload),
      contentPath: `${base}/content`,
      // Given from the origin's root, as a service behind a path prefix gives its paths.
      statusPath: `/v1${base}`,
      retryPath: `${base}/retry`,
      ...(upload.byteLength > CHUNK_BYTES ? { resumablePath: `${base}/resume` } : {}),
    };
  }

  static #view(upload: StoredUpload): MediaUpload {
    return {
      uploadId: upload.uploadId,
      state: upload.state,
      errorCode: upload.errorCode,
      evidenceVisible: upload.evidenceVisible,
    };
  }

  #progress(upload: StoredUpload): ResumableProgress {
    return {
      protocol: 'kilu-upload-chunks-v1',
      uploadId: upload.uploadId,
      expectedBytes: upload.byteLength,
      chunkBytes: CHUNK_BYTES,
      nextOffset: upload.nextOffset,
      expiresAt: new Date(upload.expiresAt).toISOString(),
      state: upload.state,
    };
  }

  /** The person's upload at this address, or the refusal for anyone else's. */
  owned(
    person: string,
    at: { tenantId: string; assignmentId: string; workId: string; uploadId: string },
  ): StoredUpload {
    const upload = this.#uploads.get(at.uploadId);
    if (
      upload === undefined ||
      upload.person !== person ||
      upload.tenantId !== at.tenantId ||
      upload.assignmentId !== at.assignmentId ||
      upload.workId !== at.workId
    )
      throw denied();
    return upload;
  }

  status(upload: StoredUpload): MediaUpload {
    return UploadStore.#view(upload);
  }

  #expired(upload: StoredUpload): boolean {
    return upload.state === 'created' && this.#now() > upload.expiresAt;
  }

  #refuseExpired(upload: StoredUpload): void {
    if (this.#expired(upload))
      throw new Refusal(410, 'UPLOAD_EXPIRED', 'This upload expired. Start it again.');
  }

  resume(upload: StoredUpload): ResumableProgress {
    this.#refuseExpired(upload);
    return this.#progress(upload);
  }

  /** Reads and counts a body that is not stored. */
  async #drain(upload: StoredUpload, request: IncomingMessage): Promise<void> {
    await eachPiece(request, (piece) => {
      upload.receivedBytes += piece.byteLength;
    });
  }

  /**
   * One part of a resumable upload. It must start at the next offset (a part already
   * acknowledged is answered with the progress, not stored again), have exactly
   * min(1 MiB, length - offset) bytes and match its SHA-256. Answers the progress, or `lost`
   * when a test asked for this answer to be lost after the part was stored.
   */
  async part(upload: StoredUpload, request: IncomingMessage): Promise<ResumableProgress | 'lost'> {
    requireOctetStream(request);
    const offsetText = headerText(request, 'x-kilu-upload-offset') ?? '';
    const digest = headerText(request, 'x-kilu-chunk-sha256') ?? '';
    const lengthText = headerText(request, 'content-length') ?? '';
    if (!/^\d{1,15}$/.test(lengthText))
      throw closing(new Refusal(411, 'LENGTH_REQUIRED', 'This part needs its Content-Length.'));
    const length = Number(lengthText);
    if (length > CHUNK_BYTES)
      throw closing(invalid(`A part is at most ${CHUNK_BYTES} bytes.`, 'UPLOAD_CHUNK_LENGTH'));
    // A refused part's bytes are read (and counted) before the refusal.
    const refuse = async (refusal: Refusal): Promise<never> => {
      await this.#drain(upload, request);
      throw refusal;
    };
    if (!/^\d{1,15}$/.test(offsetText))
      return refuse(
        invalid('This part needs its offset as a whole number.', 'UPLOAD_OFFSET_INVALID'),
      );
    if (!SHA256_HEX.test(digest))
      return refuse(
        invalid(
          'This part needs its SHA-256 as 64 lower-case hexadecimal digits.',
          'UPLOAD_DIGEST_INVALID',
        ),
      );
    const offset = Number(offsetText);
    if (upload.state !== 'created') {
      await this.#drain(upload, request);
      return this.#progress(upload);
    }
    if (this.#expired(upload))
      return refuse(new Refusal(410, 'UPLOAD_EXPIRED', 'This upload expired. Start it again.'));
    if (offset % CHUNK_BYTES !== 0 || offset >= upload.byteLength)
      return refuse(
        invalid(
          `A part starts at a multiple of ${CHUNK_BYTES} bytes below the file's length.`,
          'UPLOAD_OFFSET_INVALID',
        ),
      );
    const expected = Math.min(CHUNK_BYTES, upload.byteLength - offset);
    if (length !== expected)
      return refuse(
        invalid(`The part at ${offset} must be exactly ${expected} bytes.`, 'UPLOAD_CHUNK_LENGTH'),
      );
    if (offset > upload.nextOffset)
      return refuse(
        new Refusal(
          409,
          'UPLOAD_OFFSET_GAP',
          `This part starts at ${offset}, but the upload continues at ${upload.nextOffset}.`,
        ),
      );
    if (upload.busy)
      return refuse(
        new Refusal(
          409,
          'UPLOAD_BUSY',
          'Another part of this upload is still arriving. Check its progress, then continue.',
        ),
      );
    if (offset < upload.nextOffset) return this.#repeatedPart(upload, request, offset, digest);

    upload.busy = true;
    const hash = createHash('sha256');
    let size = 0;
    const handle = await open(upload.file, offset === 0 ? 'w' : 'r+');
    try {
      await eachPiece(request, async (piece) => {
        upload.receivedBytes += piece.byteLength;
        hash.update(piece);
        // Content-Length bounds the body, so nothing is written past this part.
        await handle.write(piece, 0, piece.byteLength, offset + size);
        size += piece.byteLength;
      });
    } finally {
      await handle.close();
      upload.busy = false;
    }
    if (size !== expected)
      throw invalid(
        `The part at ${offset} must be exactly ${expected} bytes.`,
        'UPLOAD_CHUNK_LENGTH',
      );
    if (hash.digest('hex') !== digest)
      throw invalid(
        'This part arrived changed: its SHA-256 does not match. Send it again.',
        'UPLOAD_CHUNK_DIGEST',
      );
    upload.partDigests.push(digest);
    upload.nextOffset += expected;
    if (this.#loseNextPartAnswer) {
      this.#loseNextPartAnswer = false;
      return 'lost';
    }
    return this.#progress(upload);
  }

  async #repeatedPart(
    upload: StoredUpload,
    request: IncomingMessage,
    offset: number,
    digest: string,
  ): Promise<ResumableProgress> {
    const hash = createHash('sha256');
    await eachPiece(request, (piece) => {
      upload.receivedBytes += piece.byteLength;
      hash.update(piece);
    });
    const stored = upload.partDigests[offset / CHUNK_BYTES];
    if (hash.digest('hex') !== digest || digest !== stored)
      throw new Refusal(
        409,
        'UPLOAD_CHUNK_CONFLICT',
        'A different part was already stored at this offset. Check the same file again.',
      );
    return this.#progress(upload);
  }

  /** The whole file in one body: stored, then checked against what the upload was created with. */
  async content(upload: StoredUpload, request: IncomingMessage): Promise<MediaUpload> {
    requireOctetStream(request);
    const declared = Number(headerText(request, 'content-length') ?? '0');
    if (declared > limitFor(upload.mime))
      throw closing(
        new Refusal(413, 'UPLOAD_TOO_LARGE', `${upload.filename} is larger than it may be.`),
      );
    if (upload.state !== 'created') {
      await this.#drain(upload, request);
      return UploadStore.#view(upload);
    }
    this.#refuseExpired(upload);
    if (upload.busy || upload.nextOffset > 0) {
      await this.#drain(upload, request);
      throw new Refusal(
        409,
        'UPLOAD_BUSY',
        'This upload is arriving in parts. Continue it from its progress.',
      );
    }
    upload.busy = true;
    const hash = createHash('sha256');
    let stored = 0;
    const handle = await open(upload.file, 'w');
    try {
      await eachPiece(request, async (piece) => {
        upload.receivedBytes += piece.byteLength;
        hash.update(piece);
        // Past the declared length the bytes only count: the file is refused anyway.
        const room = Math.max(0, upload.byteLength - stored);
        if (room > 0) {
          const take = Math.min(room, piece.byteLength);
          await handle.write(piece, 0, take, stored);
        }
        stored += piece.byteLength;
      });
    } finally {
      await handle.close();
      upload.busy = false;
    }
    upload.nextOffset = Math.min(stored, upload.byteLength);
    this.#complete(upload, stored, hash.digest('hex'));
    return UploadStore.#view(upload);
  }

  /** The end of a resumable upload: the stored file is checked as a whole. */
  async finish(upload: StoredUpload): Promise<MediaUpload> {
    if (upload.state !== 'created') return UploadStore.#view(upload);
    this.#refuseExpired(upload);
    if (upload.busy)
      throw new Refusal(
        409,
        'UPLOAD_BUSY',
        'A part of this upload is still arriving. Check its progress, then finish.',
      );
    if (upload.nextOffset < upload.byteLength)
      throw new Refusal(
        409,
        'UPLOAD_INCOMPLETE',
        `Only ${upload.nextOffset} of ${upload.byteLength} bytes have arrived. Send the rest first.`,
      );
    const hash = createHash('sha256');
    let size = 0;
    for await (const chunk of createReadStream(upload.file, { end: upload.byteLength - 1 })) {
      const piece = chunk as Buffer;
      size += piece.byteLength;
      hash.update(piece);
    }
    // Another finish may have completed it while this one read the file.
    if (upload.state !== 'created') return UploadStore.#view(upload);
    this.#complete(upload, size, hash.digest('hex'));
    return UploadStore.#view(upload);
  }

  #complete(upload: StoredUpload, size: number, digest: string): void {
    if (size !== upload.byteLength || digest !== upload.sha256) {
      upload.state = 'rejected';
      upload.errorCode = 'content_mismatch';
      upload.evidenceVisible = false;
      return;
    }
    if (this.#rejectNext) {
      this.#rejectNext = false;
      upload.unsafe = true;
    }
    this.#startCheck(upload);
  }

  #startCheck(upload: StoredUpload): void {
    upload.state = 'processing';
    upload.errorCode = null;
    const timer = setTimeout(() => {
      this.#checks.delete(timer);
      this.#check(upload);
    }, this.#checkMs);
    timer.unref();
    this.#checks.add(timer);
  }

  #check(upload: StoredUpload): void {
    if (upload.state !== 'processing') return;
    if (this.#scannerDown) {
      upload.state = 'review_required';
      upload.errorCode = 'scanner_unavailable';
    } else if (upload.unsafe) {
      upload.state = 'rejected';
      upload.errorCode = 'unsafe_file';
    } else {
      upload.state = 'available';
      upload.evidenceVisible = true;
    }
  }

  /** Runs the safety check again for a file it could not check while the scanner was down. */
  retry(upload: StoredUpload): MediaUpload {
    if (upload.state === 'review_required' && upload.errorCode === 'scanner_unavailable')
      this.#startCheck(upload);
    return UploadStore.#view(upload);
  }

  resolve(token: string, ask: Assignment, uploadIds: readonly string[]): ResolvedUploads {
    const uploads: StoredUpload[] = [];
    for (const id of uploadIds) {
      const upload = this.#uploads.get(id);
      if (
        upload === undefined ||
        upload.person !== token ||
        upload.tenantId !== ask.tenantId ||
        upload.assignmentId !== ask.assignmentId
      )
        return {
          ok: false,
          code: 'UPLOAD_NOT_FOUND',
          message:
            'One of these files was not uploaded for this follow-up. Select Send files again.',
        };
      if (upload.askVersion !== ask.version)
        return {
          ok: false,
          code: 'UPLOAD_OUTDATED',
          message: `${upload.filename} was uploaded for an earlier version of this follow-up. Choose it again to send it.`,
        };
      if (upload.state !== 'available' || !upload.evidenceVisible)
        return {
          ok: false,
          code: 'UPLOAD_NOT_READY',
          message: `${upload.filename} has not passed its safety check, so it cannot be sent yet.`,
        };
      if (upload.sent)
        return {
          ok: false,
          code: 'UPLOAD_ALREADY_SENT',
          message: `${upload.filename} was already sent with an earlier answer. Choose it again to send it.`,
        };
      uploads.push(upload);
    }
    return {
      ok: true,
      names: uploads.map((upload) => upload.filename),
      claim: () => {
        for (const upload of uploads) upload.sent = true;
      },
    };
  }

  // What the test controls change and read.

  setScanner(up: boolean): void {
    this.#scannerDown = !up;
  }

  rejectNextUpload(): void {
    this.#rejectNext = true;
  }

  loseNextPartAnswer(): void {
    this.#loseNextPartAnswer = true;
  }

  byteCounts(): Record<
    string,
    { name: string; expectedBytes: number; receivedBytes: number; state: UploadState }
  > {
    return Object.fromEntries(
      [...this.#uploads.values()].map((upload) => [
        upload.uploadId,
        {
          name: upload.filename,
          expectedBytes: upload.byteLength,
          receivedBytes: upload.receivedBytes,
          state: upload.state,
        },
      ]),
    );
  }

  /** Counts and discards a body; answers its length. */
  async sink(request: IncomingMessage): Promise<number> {
    const size = await eachPiece(request, (piece) => {
      this.#sinkBytes += piece.byteLength;
    });
    return size;
  }

  get sinkBytes(): number {
    return this.#sinkBytes;
  }

  #stopChecks(): void {
    for (const timer of this.#checks) clearTimeout(timer);
    this.#checks.clear();
  }

  /** Forgets every upload and its bytes, and every test setting. */
  reset(): void {
    this.#stopChecks();
    for (const upload of this.#uploads.values()) rmSync(upload.file, { force: true });
    this.#uploads = new Map();
    this.#byKey = new Map();
    this.#scannerDown = false;
    this.#rejectNext = false;
    this.#loseNextPartAnswer = false;
  }

  /** Removes the temporary folder with every upload's bytes. */
  close(): void {
    this.#stopChecks();
    rmSync(this.#folder, { recursive: true, force: true });
  }
}

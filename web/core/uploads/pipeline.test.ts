import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { ApiError, UPLOAD_CHUNK_BYTES } from '../api';
import { createHttpApi } from '../api/http-api';
import type { FetchLike } from '../logging';
import { pickFile, type PickedFile } from './picked';
import {
  SIGN_IN_CHANGED_MESSAGE,
  UPLOAD_POLLS,
  uploadChunkPlan,
  uploadClientOriginals,
  type UploadAttempts,
  type UploadOriginalsOptions,
} from './pipeline';

const BASE = 'https://api.kilu.test/v1';
const TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
const TOKEN = `kilu_client_${'c'.repeat(43)}`;
const UPLOADS = `/client/t/${TENANT}/assignments/asg_1/work/wrk_1/media/uploads`;

const hex = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

describe('uploadChunkPlan', () => {
  it.each([
    { length: 1, from: 0, plan: [{ offset: 0, length: 1 }] },
    { length: UPLOAD_CHUNK_BYTES, from: 0, plan: [{ offset: 0, length: UPLOAD_CHUNK_BYTES }] },
    {
      length: UPLOAD_CHUNK_BYTES + 1,
      from: 0,
      plan: [
        { offset: 0, length: UPLOAD_CHUNK_BYTES },
        { offset: UPLOAD_CHUNK_BYTES, length: 1 },
      ],
    },
    {
      length: UPLOAD_CHUNK_BYTES + 1,
      from: UPLOAD_CHUNK_BYTES,
      plan: [{ offset: UPLOAD_CHUNK_BYTES, length: 1 }],
    },
    { length: UPLOAD_CHUNK_BYTES, from: UPLOAD_CHUNK_BYTES, plan: [] },
  ])('$length bytes from $from', ({ length, from, plan }) => {
    expect(uploadChunkPlan(length, from)).toEqual(plan);
  });
});

interface FakeUpload {
  readonly uploadId: string;
  readonly key: string;
  readonly length: number;
  received: number;
  state: string;
  errorCode: string | null;
  evidence: boolean;
}

type Step = 'create' | 'status' | 'content' | 'resume' | 'chunks' | 'finish' | 'retry';
type Override = (upload: FakeUpload | undefined, request: Request) => Response | undefined;

const answer = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });

/**
 * The upload routes of one ask over fetch: uploads are keyed by their idempotency key, chunks
 * move the next offset, and finishing makes the upload "processing" until `settle` says how it
 * ends. Any step may be answered otherwise through `override`.
 */
class FakeMedia {
  readonly uploads = new Map<string, FakeUpload>();
  readonly calls: string[] = [];
  readonly chunks: { offset: number; body: Uint8Array; sha256: string | null }[] = [];
  readonly overrides = new Map<Step, Override>();
  resumable = true;
  /** Status reads a processing upload takes before it settles; Infinity keeps it processing. */
  processingReads = 0;
  settle: Pick<FakeUpload, 'state' | 'errorCode' | 'evidence'> = {
    state: 'available',
    errorCode: null,
    evidence: true,
  };
  #count = 0;

  readonly fetch: FetchLike = async (url, init) => {
    const request = new Request(url, init);
    const path = new URL(url).pathname.replace(/^\/v1/, '');
    const body = init.body;
    const step = this.#step(request.method, path);
    const upload = [...this.uploads.values()].find((u) => path.startsWith(this.#path(u)));
    this.calls.push(upload === undefined ? step : `${step}:${upload.uploadId.slice(-1)}`);
    const override = this.overrides.get(step)?.(upload, request);
    if (override !== undefined) return override;
    switch (step) {
      case 'create': {
        const input = (await request.json()) as { idempotencyKey: string; byteLength: number };
        let made = this.uploads.get(input.idempotencyKey);
        if (made === undefined) {
          this.#count += 1;
          made = {
            uploadId: `5f0c2b7e-8d1a-4c3e-9b2f-6a7d8e9f0a1${String(this.#count)}`,
            key: input.idempotencyKey,
            length: input.byteLength,
            received: 0,
            state: 'created',
            errorCode: null,
            evidence: false,
          };
          this.uploads.set(input.idempotencyKey, made);
        }
        const at = this.#path(made);
        return answer(201, {
          upload: this.#upload(made),
          contentPath: `${at}/content`,
          statusPath: at,
          retryPath: `${at}/retry`,
          ...(this.resumable ? { resumablePath: `${at}/resume` } : {}),
        });
      }
      case 'status':
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        if (upload.state === 'processing') {
          if (this.processingReads <= 0) this.#settle(upload);
          else this.processingReads -= 1;
        }
        return answer(200, { upload: this.#upload(upload) });
      case 'content':
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        upload.received = upload.length;
        upload.state = 'processing';
        return answer(200, { upload: this.#upload(upload) });
      case 'resume':
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        return answer(200, this.#progress(upload));
      case 'chunks': {
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        const bytes = body as Uint8Array;
        const offset = Number(request.headers.get('X-Kilu-Upload-Offset'));
        this.chunks.push({
          offset,
          body: bytes,
          sha256: request.headers.get('X-Kilu-Chunk-Sha256'),
        });
        if (offset === upload.received) upload.received += bytes.byteLength;
        return answer(200, this.#progress(upload));
      }
      case 'finish':
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        upload.state = 'processing';
        return answer(200, { upload: this.#upload(upload) });
      case 'retry':
        if (upload === undefined) return answer(404, { code: 'NOT_FOUND', message: 'Gone.' });
        upload.state = 'processing';
        upload.errorCode = null;
        return answer(200, { upload: this.#upload(upload) });
    }
  };

  #step(method: string, path: string): Step {
    if (method === 'POST' && path === UPLOADS) return 'create';
    if (method === 'GET') return 'status';
    const last = path.split('/').pop() ?? '';
    return last as Step;
  }

  #path(upload: FakeUpload): string {
    return `${UPLOADS}/${upload.uploadId}`;
  }

  #settle(upload: FakeUpload): void {
    upload.state = this.settle.state;
    upload.errorCode = this.settle.errorCode;
    upload.evidence = this.settle.evidence;
  }

  #upload(upload: FakeUpload) {
    return {
      uploadId: upload.uploadId,
      state: upload.state,
      errorCode: upload.errorCode,
      evidenceVisible: upload.evidence,
    };
  }

  #progress(upload: FakeUpload) {
    return {
      protocol: 'kilu-upload-chunks-v1',
      uploadId: upload.uploadId,
      expectedBytes: upload.length,
      chunkBytes: UPLOAD_CHUNK_BYTES,
      nextOffset: upload.received,
      expiresAt: '2027-01-05T10:00:00.000Z',
      state: upload.state,
    };
  }
}

function filled(length: number, seed: number): Uint8Array {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i += 1) bytes[i] = (i * 31 + seed) & 0xff;
  return bytes;
}

/** A picked file whose reader hands out the same array every time, so a test can see views of it. */
function picked(name: string, bytes: Uint8Array, mime = 'image/jpeg'): PickedFile {
  const file = pickFile({
    name,
    type: mime,
    size: bytes.byteLength,
    arrayBuffer: () => Promise.resolve(bytes.buffer as ArrayBuffer),
  });
  return file;
}

function setUp(media = new FakeMedia()) {
  const api = createHttpApi({ baseUrl: BASE, token: TOKEN, fetch: media.fetch, timeoutMs: 10_000 });
  const attempts: UploadAttempts = new Map();
  const saved: (readonly (readonly [string, unknown])[])[] = [];
  const lines: string[] = [];
  const sleep = vi.fn(() => Promise.resolve());
  let current = true;
  const run = (files: readonly PickedFile[], extra: Partial<UploadOriginalsOptions> = {}) =>
    uploadClientOriginals({
      api,
      tenantId: TENANT,
      assignmentId: 'asg_1',
      version: 3,
      workId: 'wrk_1',
      files,
      attempts,
      checkpoint: (entries) => {
        saved.push(entries.map(([key, attempt]) => [key, structuredClone(attempt)] as const));
        return Promise.resolve();
      },
      stillCurrent: () => current,
      progress: (line) => lines.push(line),
      sleep,
      ...extra,
    });
  return {
    media,
    attempts,
    saved,
    lines,
    sleep,
    run,
    leave: () => {
      current = false;
    },
  };
}

async function failureOf(work: Promise<unknown>): Promise<Error> {
  try {
    await work;
  } catch (error) {
    if (error instanceof Error) return error;
  }
  throw new Error('expected the send to fail');
}

describe('uploadClientOriginals', () => {
  it('sends each file in verified chunks that are views of the one read, then answers the ids', async () => {
    const { media, run, lines, saved, attempts } = setUp();
    const big = filled(UPLOAD_CHUNK_BYTES + 1, 7);
    const small = filled(UPLOAD_CHUNK_BYTES, 9);
    const outcome = await run([
      picked('big.jpg', big),
      picked('scan.pdf', small, 'application/pdf'),
    ]);

    const ids = [...media.uploads.values()].map((upload) => upload.uploadId);
    expect(outcome).toEqual({ uploaded: true, uploadIds: ids });
    expect(media.chunks.map((chunk) => [chunk.offset, chunk.body.byteLength])).toEqual([
      [0, UPLOAD_CHUNK_BYTES],
      [UPLOAD_CHUNK_BYTES, 1],
      [0, UPLOAD_CHUNK_BYTES],
    ]);
    // No copy on the way: each chunk sent is a view of the file's one array.
    const [first, second, third] = media.chunks;
    expect(first?.body.buffer).toBe(big.buffer);
    expect(second?.body.buffer).toBe(big.buffer);
    expect(second?.body.byteOffset).toBe(UPLOAD_CHUNK_BYTES);
    expect(third?.body.buffer).toBe(small.buffer);
    for (const chunk of media.chunks) expect(chunk.sha256).toBe(hex(chunk.body));
    expect(lines).toContain('Uploading big.jpg · 0%');
    expect(lines).toContain('Uploading big.jpg · 99%');
    expect(lines).toContain('Preparing scan.pdf');
    expect(lines).toContain(
      'Checking big.jpg. Original files stay private until the safety check finishes.',
    );
    // The attempt is saved before the upload is created, and again with its receipt.
    const key = JSON.stringify([TENANT, 'asg_1', 3, 'big.jpg', 'image/jpeg', hex(big)]);
    expect(saved[0]).toEqual([[key, { idempotencyKey: attempts.get(key)?.idempotencyKey }]]);
    expect(saved[1]?.[0]?.[1]).toMatchObject({ receipt: { upload: { uploadId: ids[0] } } });
  });

  it('sends the whole file where the receipt has no resumable path', async () => {
    const media = new FakeMedia();
    media.resumable = false;
    const { run } = setUp(media);
    const bytes = filled(2_000, 1);
    const outcome = await run([picked('a.png', bytes, 'image/png')]);
    expect(outcome.uploaded).toBe(true);
    expect(media.calls).toEqual(['create', 'status:1', 'content:1', 'status:1']);
  });

  it('refuses the same bytes under two names before creating a second upload', async () => {
    const { media, run } = setUp();
    const bytes = filled(500, 3);
    const error = await failureOf(
      run([picked('front.jpg', bytes), picked('front copy.jpg', bytes.slice())]),
    );
    expect(error.message).toBe(
      'front copy.jpg is selected more than once. Remove the duplicate and choose a different original file if more files are required.',
    );
    expect(media.calls.filter((call) => call === 'create')).toHaveLength(1);
  });

  it('resumes a repeated send from the service offset with the same key, and goes straight to finish at the end', async () => {
    const { media, run, attempts } = setUp();
    const bytes = filled(UPLOAD_CHUNK_BYTES * 2 + 5, 4);
    const file = picked('walk.mp4', bytes, 'video/mp4');
    let chunkCalls = 0;
    media.overrides.set('chunks', () => {
      chunkCalls += 1;
      return chunkCalls === 2
        ? (Promise.reject(new TypeError('Failed to fetch')) as never)
        : undefined;
    });
    const error = await failureOf(run([file]));
    expect(error.message).toBe(
      "Kilu isn't answering, so walk.mp4 may not have arrived. Your files are still selected. Select Send files again when you're back online.",
    );
    const key = [...attempts.keys()][0] ?? '';
    const firstKey = attempts.get(key)?.idempotencyKey;

    media.calls.length = 0;
    media.chunks.length = 0;
    const outcome = await run([file]);
    expect(outcome.uploaded).toBe(true);
    expect(attempts.get(key)?.idempotencyKey).toBe(firstKey);
    expect(media.calls).not.toContain('create');
    expect(media.chunks.map((chunk) => chunk.offset)).toEqual([
      UPLOAD_CHUNK_BYTES,
      UPLOAD_CHUNK_BYTES * 2,
    ]);

    // Every byte is acknowledged: a third send resumes at the end and finishes at once.
    const upload = [...media.uploads.values()][0];
    if (upload === undefined) throw new Error('no upload');
    upload.state = 'created';
    media.calls.length = 0;
    await run([file]);
    expect(media.calls).toEqual(['status:1', 'resume:1', 'finish:1', 'status:1']);
  });

  it.each([
    {
      case: 'an acknowledgement that does not advance',
      step: 'chunks' as const,
      reply: (upload: FakeUpload | undefined) =>
        answer(200, {
          protocol: 'kilu-upload-chunks-v1',
          uploadId: upload?.uploadId,
          expectedBytes: upload?.length,
          chunkBytes: UPLOAD_CHUNK_BYTES,
          nextOffset: 0,
          expiresAt: '2027-01-05T10:00:00.000Z',
          state: 'created',
        }),
      message: 'The upload acknowledgement did not advance. Check the same files again.',
    },
    {
      case: 'a finish naming another upload',
      step: 'finish' as const,
      reply: () =>
        answer(200, {
          upload: {
            uploadId: '9f0c2b7e-8d1a-4c3e-9b2f-6a7d8e9f0a19',
            state: 'processing',
            errorCode: null,
            evidenceVisible: false,
          },
        }),
      message: 'The original upload receipt changed. Check the same files again.',
    },
    {
      case: 'a rejected file',
      step: 'finish' as const,
      reply: (upload: FakeUpload | undefined) =>
        answer(200, {
          upload: {
            uploadId: upload?.uploadId,
            state: 'rejected',
            errorCode: 'unsafe',
            evidenceVisible: false,
          },
        }),
      message: 'a.jpg could not be accepted. Choose a safe original file.',
    },
    {
      case: 'a file held for review',
      step: 'finish' as const,
      reply: (upload: FakeUpload | undefined) =>
        answer(200, {
          upload: {
            uploadId: upload?.uploadId,
            state: 'review_required',
            errorCode: 'policy',
            evidenceVisible: false,
          },
        }),
      message:
        'a.jpg needs a member of the team to review it. It has not been submitted as evidence.',
    },
  ])('fails on $case and keeps the attempt', async ({ step, reply, message }) => {
    const { media, run, attempts } = setUp();
    media.overrides.set(step, (upload) => reply(upload));
    const error = await failureOf(run([picked('a.jpg', filled(300, 2))]));
    expect(error.message).toBe(message);
    expect(attempts.size).toBe(1);
  });

  it.each([
    { status: 404, code: 'NOT_FOUND' },
    { status: 410, code: 'UPLOAD_EXPIRED' },
    { status: 403, code: 'CLIENT_UPLOAD_DENIED' },
  ])('forgets the attempt after $status $code and saves that', async ({ status, code }) => {
    const { media, run, attempts, saved } = setUp();
    media.overrides.set('resume', () => answer(status, { code, message: 'No.' }));
    const error = await failureOf(run([picked('a.jpg', filled(300, 2))]));
    expect(error.message).toBe(
      'This upload is no longer available. Refresh the ask, then select Send files again to start a new authorized upload.',
    );
    expect(attempts.size).toBe(0);
    expect(saved.at(-1)).toEqual([]);
  });

  it('keeps the attempt after another refusal, and passes business refusals on unchanged', async () => {
    const { media, run, attempts } = setUp();
    media.overrides.set('resume', () =>
      answer(403, { code: 'TENANT_SUSPENDED', message: 'This business is paused.' }),
    );
    const error = await failureOf(run([picked('a.jpg', filled(300, 2))]));
    expect(error).toBeInstanceOf(ApiError);
    expect(error.message).toBe('This business is paused.');
    expect(attempts.size).toBe(1);
  });

  it('asks for one retry check when the scanner is down, then stops quietly while it still is', async () => {
    const { media, run, lines } = setUp();
    media.settle = { state: 'review_required', errorCode: 'scanner_unavailable', evidence: false };
    media.overrides.set('retry', (upload) =>
      answer(200, {
        upload: {
          uploadId: upload?.uploadId,
          state: 'review_required',
          errorCode: 'scanner_unavailable',
          evidenceVisible: false,
        },
      }),
    );
    media.overrides.set('finish', (upload) =>
      answer(200, {
        upload: {
          uploadId: upload?.uploadId,
          state: 'review_required',
          errorCode: 'scanner_unavailable',
          evidenceVisible: false,
        },
      }),
    );
    const outcome = await run([picked('a.jpg', filled(300, 2)), picked('b.jpg', filled(300, 5))]);
    const waiting = 'a.jpg is waiting for a service to recover. Try again shortly.';
    expect(outcome).toEqual({ uploaded: false, message: waiting });
    expect(lines.at(-1)).toBe(waiting);
    expect(media.calls.filter((call) => call.startsWith('retry'))).toEqual(['retry:1']);
    // The second file was never started.
    expect(media.uploads.size).toBe(1);
  });

  it(`stops without the ids when a file is still processing after ${String(UPLOAD_POLLS)} checks`, async () => {
    const media = new FakeMedia();
    media.processingReads = Number.POSITIVE_INFINITY;
    const { run, sleep } = setUp(media);
    const outcome = await run([picked('a.jpg', filled(300, 2))]);
    expect(outcome).toEqual({
      uploaded: false,
      message:
        'a.jpg is still processing. Your ask stays open. Select Send files again to check its receipt.',
    });
    expect(sleep).toHaveBeenCalledTimes(UPLOAD_POLLS);
    expect(sleep).toHaveBeenCalledWith(1_000);
    // The status read after finishing, then one per check.
    expect(media.calls.filter((call) => call.startsWith('status'))).toHaveLength(UPLOAD_POLLS + 1);
  });

  it('stops at the next step once the sign-in changed', async () => {
    const { media, run, leave } = setUp();
    media.overrides.set('create', () => {
      leave();
      return undefined;
    });
    const error = await failureOf(run([picked('a.jpg', filled(300, 2))]));
    expect(error.message).toBe(SIGN_IN_CHANGED_MESSAGE);
    expect(media.calls).toEqual(['create']);
  });

  it('refuses two selections the service made into one upload', async () => {
    const { media, run } = setUp();
    // The service answers every create with the first upload, whatever its key.
    let first: Response | undefined;
    media.overrides.set('create', () => {
      const again = first?.clone();
      return again;
    });
    const realFetch = media.fetch;
    const bytes = [filled(300, 2), filled(300, 3)];
    const error = await failureOf(
      run(
        [
          picked('a.jpg', bytes[0] ?? new Uint8Array()),
          picked('b.jpg', bytes[1] ?? new Uint8Array()),
        ],
        {
          api: createHttpApi({
            baseUrl: BASE,
            token: TOKEN,
            timeoutMs: 10_000,
            fetch: async (url, init) => {
              const response = await realFetch(url, init);
              if (init.method === 'POST' && new URL(url).pathname.endsWith('/uploads'))
                first ??= response.clone();
              return response;
            },
          }),
        },
      ),
    );
    expect(error.message).toBe(
      'These selections refer to the same uploaded original. Remove the duplicate before sending files.',
    );
  });

  it('refuses a file whose length changed since it was picked, and one already let go of', async () => {
    const { run } = setUp();
    const bytes = filled(300, 2);
    const changed = pickFile({
      name: 'a.jpg',
      type: 'image/jpeg',
      size: 301,
      arrayBuffer: () => Promise.resolve(bytes.buffer as ArrayBuffer),
    });
    expect((await failureOf(run([changed]))).message).toBe('That file changed. Choose it again.');
    const released = picked('b.jpg', bytes);
    released.release();
    expect((await failureOf(run([released]))).message).toBe(
      'Kilu could not read that file. Choose it again.',
    );
  });
});

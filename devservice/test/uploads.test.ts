import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test, type TestContext } from 'node:test';
import type { ClientApi, CreateMediaUploadInput, UploadReceipt } from '../../web/core/api/types';
import { PREVIEW_TENANTS } from '../../web/core/preview';
import { createHttpApi } from './client';
import {
  DANA,
  HARBOR,
  MARCUS,
  assertRefused,
  call,
  signIn,
  startTestService,
  type TestService,
} from './helpers';

const MIB = 1_048_576;
const ASK = 'ask-hp-thermostat-photos';
const WORK = 'work-hp-furnace';
const UPLOADS = `/client/t/${HARBOR}/assignments/${ASK}/work/${WORK}/media/uploads`;
const CONTROL = '/test-control/';

const sha256 = (bytes: Uint8Array): string => createHash('sha256').update(bytes).digest('hex');

/** Bytes that differ from part to part, so a part sent at the wrong place is noticed. */
function fileOf(length: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(length);
  for (let index = 0; index < length; index += 1) bytes[index] = (index * 7 + (index >> 20)) & 255;
  return bytes;
}

interface Signed {
  readonly test: TestService;
  readonly token: string;
  readonly api: ClientApi;
}

async function signedIn(
  t: TestContext,
  options: { testControls?: boolean } = {},
  address = DANA,
): Promise<Signed> {
  const test = await startTestService(t, options);
  const token = await signIn(test, address);
  return { test, token, api: createHttpApi({ baseUrl: test.url, token }) };
}

function inputFor(bytes: Uint8Array, overrides: Partial<CreateMediaUploadInput> = {}) {
  return {
    tenantId: HARBOR,
    assignmentId: ASK,
    workId: WORK,
    filename: 'thermostat-wiring.jpg',
    mime: 'image/jpeg',
    sha256: sha256(bytes),
    byteLength: bytes.byteLength,
    idempotencyKey: randomUUID(),
    ...overrides,
  };
}

/** The origin's address of a receipt path (which may carry the API's /v1 prefix itself). */
const at = (test: TestService, path: string): string =>
  `${test.url.replace(/\/v1$/, '')}${path.startsWith('/v1/') ? path : `/v1${path}`}`;

/** Sends raw bytes to a receipt path; answers the status and JSON. */
async function sendBytes(
  { test, token }: Signed,
  path: string,
  bytes: Uint8Array<ArrayBuffer>,
  headers: Record<string, string> = {},
): Promise<{ status: number; body: Record<string, unknown> }> {
  const response = await fetch(at(test, path), {
    method: 'POST',
    headers: {
      'Content-Type': 'application/octet-stream',
      'X-Kilu-Client-Session': token,
      ...headers,
    },
    body: bytes,
  });
  return { status: response.status, body: (await response.json()) as Record<string, unknown> };
}

const part = (
  signed: Signed,
  receipt: UploadReceipt,
  file: Uint8Array<ArrayBuffer>,
  offset: number,
  digest?: string,
) => {
  const bytes = file.subarray(offset, Math.min(offset + MIB, file.byteLength));
  return sendBytes(signed, (receipt.resumablePath ?? '').replace(/\/resume$/, '/chunks'), bytes, {
    'X-Kilu-Upload-Offset': String(offset),
    'X-Kilu-Chunk-Sha256': digest ?? sha256(bytes),
  });
};

/** Reads the upload's status until its safety check has ended. */
async function settled(api: ClientApi, receipt: UploadReceipt) {
  for (;;) {
    const upload = await api.mediaUploadStatus(receipt.statusPath);
    if (upload.state !== 'processing') return upload;
    await new Promise((wake) => setTimeout(wake, 25));
  }
}

/** Sends a file in parts through the client's own calls and finishes it. */
async function uploadInParts(api: ClientApi, receipt: UploadReceipt, file: Uint8Array) {
  const resume = receipt.resumablePath ?? '';
  let progress = await api.resumeMediaUpload(resume);
  while (progress.nextOffset < file.byteLength) {
    const bytes = file.subarray(progress.nextOffset, progress.nextOffset + MIB);
    progress = await api.uploadMediaChunk(resume.replace(/\/resume$/, '/chunks'), {
      offset: progress.nextOffset,
      bytes,
      sha256: sha256(bytes),
      expectedBytes: file.byteLength,
    });
  }
  return api.finishMediaUpload(resume.replace(/\/resume$/, '/finish'), receipt.upload.uploadId);
}

function submit(api: ClientApi, uploadIds: unknown, expectedVersion = 3, assignmentId = ASK) {
  return api.command(
    {
      type: 'client.assignment.submit',
      tenantId: HARBOR,
      assignmentId,
      expectedVersion,
      uploadIds,
    } as never,
    randomUUID(),
  );
}

async function askOf(api: ClientApi, assignmentId = ASK) {
  const page = await api.page(HARBOR, 'assignments', { id: assignmentId, limit: 1 });
  return page.items[0] as { status: string; version: number; uploadedNames: string[] };
}

const control = async (test: TestService, action: string, method = 'POST') => {
  const response = await fetch(`${test.url.replace(/\/v1$/, '')}${CONTROL}${action}`, {
    method,
    ...(method === 'POST' ? { headers: { 'Content-Type': 'application/json' }, body: '{}' } : {}),
  });
  assert.equal(response.status, 200, action);
  return (await response.json()) as Record<string, unknown>;
};

describe('uploads of an upload ask', () => {
  test('a two-part file reaches "available" through the client calls and is sent with the answer', async (t) => {
    const signed = await signedIn(t, { testControls: true });
    const { api, test, token } = signed;
    const file = fileOf(MIB + 1);
    const input = inputFor(file, { filename: 'wiring-close-up.jpg' });
    const receipt = await api.createMediaUpload(input);
    assert.deepEqual(receipt.upload, {
      uploadId: receipt.upload.uploadId,
      state: 'created',
      errorCode: null,
      evidenceVisible: false,
    });
    assert.match(
      receipt.upload.uploadId,
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    assert.ok(receipt.resumablePath?.endsWith('/resume'));
    // The service gives one path from the origin's root, the others under the API (the same
    // key answers the same receipt); the client reads every one under the API.
    const given = (
      await call(test.url, UPLOADS, {
        json: input,
        token,
        headers: { 'Idempotency-Key': input.idempotencyKey },
      })
    ).body as UploadReceipt;
    assert.ok(given.statusPath.startsWith('/v1/client/t/'));
    assert.ok(given.contentPath.startsWith('/client/t/'));
    assert.equal(receipt.statusPath, given.statusPath.slice('/v1'.length));

    const finished = await uploadInParts(api, receipt, file);
    assert.equal(finished.state, 'processing');
    const upload = await settled(api, receipt);
    assert.deepEqual(upload, { ...receipt.upload, state: 'available', evidenceVisible: true });
    const counts = (await control(test, 'upload-byte-counts', 'GET')).uploads as Record<
      string,
      unknown
    >;
    assert.deepEqual(counts[upload.uploadId], {
      name: 'wiring-close-up.jpg',
      expectedBytes: MIB + 1,
      receivedBytes: MIB + 1,
      state: 'available',
    });

    const answer = await submit(api, [upload.uploadId]);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    const ask = await askOf(api);
    assert.equal(ask.status, 'submitted');
    assert.deepEqual(ask.uploadedNames, ['wiring-close-up.jpg']);
  });

  test('a file of at most 1 MiB goes whole to its content path and is checked there', async (t) => {
    const signed = await signedIn(t);
    const { api } = signed;
    const file = fileOf(MIB);
    const receipt = await api.createMediaUpload(
      inputFor(file, { mime: 'image/png', filename: 'a.png' }),
    );
    assert.equal(receipt.resumablePath, undefined);
    assert.equal((await api.uploadMediaContent(receipt.contentPath, file)).state, 'processing');
    assert.equal((await settled(api, receipt)).state, 'available');
    // The same content again (an answer that was lost) is answered, not stored again.
    assert.equal((await api.uploadMediaContent(receipt.contentPath, file)).state, 'available');

    // A file whose bytes are not those it was created with is rejected, whole or in parts.
    const whole = await api.createMediaUpload(inputFor(file, { sha256: sha256(fileOf(3)) }));
    assert.deepEqual(await api.uploadMediaContent(whole.contentPath, file), {
      uploadId: whole.upload.uploadId,
      state: 'rejected',
      errorCode: 'content_mismatch',
      evidenceVisible: false,
    });
    const shorter = await api.createMediaUpload(inputFor(file, { byteLength: MIB - 1 }));
    assert.equal((await api.uploadMediaContent(shorter.contentPath, file)).state, 'rejected');
    const big = fileOf(2 * MIB + 5);
    const parts = await api.createMediaUpload(inputFor(big, { sha256: sha256(file) }));
    assert.equal((await uploadInParts(api, parts, big)).state, 'rejected');
  });

  test('each part must start at the next offset, have its length and match its SHA-256', async (t) => {
    const signed = await signedIn(t, { testControls: true });
    const { api, test } = signed;
    const file = fileOf(2 * MIB + 10);
    const receipt = await api.createMediaUpload(inputFor(file));
    const wrong = sha256(fileOf(1));
    const refusals: [string, () => ReturnType<typeof part>, number, string][] = [
      ['a wrong digest', () => part(signed, receipt, file, 0, wrong), 400, 'UPLOAD_CHUNK_DIGEST'],
      ['a gap', () => part(signed, receipt, file, 2 * MIB), 409, 'UPLOAD_OFFSET_GAP'],
      [
        'an offset between parts',
        () => part(signed, receipt, file, 5),
        400,
        'UPLOAD_OFFSET_INVALID',
      ],
      [
        'a short part',
        () =>
          sendBytes(
            signed,
            (receipt.resumablePath ?? '').replace(/resume$/, 'chunks'),
            file.subarray(0, 10),
            {
              'X-Kilu-Upload-Offset': '0',
              'X-Kilu-Chunk-Sha256': sha256(file.subarray(0, 10)),
            },
          ),
        400,
        'UPLOAD_CHUNK_LENGTH',
      ],
    ];
    for (const [what, send, status, code] of refusals) {
      const answer = await send();
      assert.equal(answer.status, status, what);
      assert.equal(answer.body.code, code, what);
      assert.equal((await api.resumeMediaUpload(receipt.resumablePath ?? '')).nextOffset, 0, what);
    }

    const first = await part(signed, receipt, file, 0);
    assert.equal(first.status, 200);
    assert.equal(first.body.nextOffset, MIB);
    // The acknowledged part again is answered with the progress and not stored twice.
    const again = await part(signed, receipt, file, 0);
    assert.deepEqual(again, first);
    const other = await part(signed, receipt, fileOf(2 * MIB + 10).reverse(), 0);
    assert.equal(other.body.code, 'UPLOAD_CHUNK_CONFLICT');
    // Finishing before every byte arrived is refused; the upload stays open.
    await assert.rejects(
      api.finishMediaUpload(
        (receipt.resumablePath ?? '').replace(/resume$/, 'finish'),
        receipt.upload.uploadId,
      ),
      { status: 409, code: 'UPLOAD_INCOMPLETE' },
    );
    assert.equal((await uploadInParts(api, receipt, file)).state, 'processing');
    const counts = (await control(test, 'upload-byte-counts', 'GET')).uploads as Record<
      string,
      { receivedBytes: number }
    >;
    // Every byte that reached the part route counts, the refused and repeated ones too.
    const refused = MIB + 10 + MIB + 10;
    const repeated = MIB + MIB;
    assert.equal(
      counts[receipt.upload.uploadId]?.receivedBytes,
      file.byteLength + refused + repeated,
    );
  });

  test('creating is idempotent per key and refuses what the ask does not take', async (t) => {
    const { api } = await signedIn(t);
    const file = fileOf(MIB + 1);
    const input = inputFor(file);
    const receipt = await api.createMediaUpload(input);
    assert.deepEqual(await api.createMediaUpload(input), receipt);
    await assert.rejects(api.createMediaUpload({ ...input, filename: 'other.jpg' }), {
      status: 409,
      code: 'IDEMPOTENCY_CONFLICT',
    });
    assert.notEqual(
      (await api.createMediaUpload({ ...input, idempotencyKey: randomUUID() })).upload.uploadId,
      receipt.upload.uploadId,
    );

    const cases: [string, Partial<CreateMediaUploadInput>, number, string][] = [
      ['a type it does not take', { mime: 'image/gif' }, 415, 'UPLOAD_TYPE_REFUSED'],
      ['a photo over 20 MiB', { byteLength: 20 * MIB + 1 }, 413, 'UPLOAD_TOO_LARGE'],
      [
        'a video over 100 MiB',
        { mime: 'video/mp4', byteLength: 100 * MIB + 1 },
        413,
        'UPLOAD_TOO_LARGE',
      ],
      ['an empty file', { byteLength: 0 }, 400, 'UPLOAD_SIZE_INVALID'],
      [
        'a digest in capitals',
        { sha256: sha256(file).toUpperCase() },
        400,
        'UPLOAD_DIGEST_INVALID',
      ],
      ['a name with a slash', { filename: '../wiring.jpg' }, 400, 'UPLOAD_NAME_INVALID'],
      ['other work', { workId: 'work-hp-other' }, 403, 'CLIENT_UPLOAD_DENIED'],
      [
        'an ask that is no upload ask',
        { assignmentId: 'ask-hp-entrance' },
        409,
        'INVALID_TRANSITION',
      ],
      ['an unknown ask', { assignmentId: 'ask-hp-none' }, 404, 'NOT_FOUND'],
    ];
    for (const [what, change, status, code] of cases) {
      await assert.rejects(
        api.createMediaUpload({ ...inputFor(file), ...change }),
        { status, code },
        what,
      );
    }
    // A video may be five times the size of a photo.
    assert.equal(
      (
        await api.createMediaUpload(
          inputFor(file, { mime: 'video/quicktime', byteLength: 100 * MIB }),
        )
      ).upload.state,
      'created',
    );
  });

  test('a business that takes no uploads refuses them with its own reason', async (t) => {
    const { api } = await signedIn(t);
    const file = fileOf(10);
    const refused = await api
      .createMediaUpload({
        ...inputFor(file),
        tenantId: PREVIEW_TENANTS.builder,
        assignmentId: 'ask-nb-pantry-wall',
        workId: 'work-nb-kitchen',
      })
      .then(
        () => assert.fail('the upload was created'),
        (error: unknown) => error as { status: number; code: string; message: string },
      );
    assert.equal(refused.status, 403);
    assert.equal(refused.code, 'TENANT_UPLOADS_DISABLED');
    assert.match(refused.message, /^Northfield Builders .+\.$/);
  });

  test("another person's, business's or ask's upload is refused at every path", async (t) => {
    const signed = await signedIn(t);
    const file = fileOf(MIB + 1);
    const receipt = await signed.api.createMediaUpload(inputFor(file));
    const marcus = await signIn(signed.test, MARCUS);
    const base = `${UPLOADS}/${receipt.upload.uploadId}`;
    const elsewhere = [
      [marcus, base],
      [signed.token, base.replace(ASK, 'ask-hp-entrance')],
      [signed.token, base.replace(HARBOR, PREVIEW_TENANTS.builder)],
      [signed.token, `${UPLOADS}/${randomUUID()}`],
    ] as const;
    for (const [token, path] of elsewhere) {
      const answers = [
        await call(signed.test.url, path, { token }),
        ...(await Promise.all(
          ['resume', 'finish', 'retry'].map((step) =>
            call(signed.test.url, `${path}/${step}`, { token, json: {} }),
          ),
        )),
        ...(await Promise.all(
          ['chunks', 'content'].map((step) =>
            call(signed.test.url, `${path}/${step}`, {
              token,
              raw: 'x',
              headers: {
                'Content-Type': 'application/octet-stream',
                'X-Kilu-Upload-Offset': '0',
                'X-Kilu-Chunk-Sha256': sha256(new Uint8Array([120])),
              },
            }),
          ),
        )),
      ];
      for (const answer of answers) assertRefused(answer, 403, 'CLIENT_UPLOAD_DENIED');
    }
    // Nothing reached Dana's upload.
    assert.equal((await signed.api.resumeMediaUpload(receipt.resumablePath ?? '')).nextOffset, 0);
  });

  test('an answer names only usable uploads of this ask, each once', async (t) => {
    const { api } = await signedIn(t);
    const small = fileOf(100);
    const ready = await api.createMediaUpload(inputFor(small));
    await api.uploadMediaContent(ready.contentPath, small);
    assert.equal((await settled(api, ready)).state, 'available');
    const waiting = await api.createMediaUpload(inputFor(small, { filename: 'waiting.jpg' }));
    const cases: [string, unknown, string][] = [
      ['no uploads', [], 'VALIDATION'],
      ['not a list', 'x', 'VALIDATION'],
      ['more than the ask takes', [1, 2, 3, 4].map(() => ready.upload.uploadId), 'VALIDATION'],
      ['one upload twice', [ready.upload.uploadId, ready.upload.uploadId], 'VALIDATION'],
      ['an unknown upload', [randomUUID()], 'UPLOAD_NOT_FOUND'],
      [
        'an upload before its check',
        [ready.upload.uploadId, waiting.upload.uploadId],
        'UPLOAD_NOT_READY',
      ],
    ];
    for (const [what, ids, code] of cases) {
      const answer = await submit(api, ids);
      assert.equal(answer.ok, false, what);
      assert.equal((answer as { code: string }).code, code, what);
    }
    assert.equal((await askOf(api)).status, 'returned');
    assert.equal((await submit(api, [ready.upload.uploadId])).ok, true);
    assert.deepEqual((await askOf(api)).uploadedNames, ['thermostat-wiring.jpg']);
    // The answered ask takes no more files.
    await assert.rejects(api.createMediaUpload(inputFor(small)), {
      status: 409,
      code: 'INVALID_TRANSITION',
    });
  });
});

describe('the upload test controls', () => {
  test('a scanner that is down holds files for review until a retry check after it is back', async (t) => {
    const signed = await signedIn(t, { testControls: true });
    const { api, test } = signed;
    const file = fileOf(50);
    assert.deepEqual(await control(test, 'scanner-down'), { scanner: 'down' });
    const receipt = await api.createMediaUpload(inputFor(file));
    await api.uploadMediaContent(receipt.contentPath, file);
    const held = { ...receipt.upload, state: 'review_required', errorCode: 'scanner_unavailable' };
    assert.deepEqual(await settled(api, receipt), held);
    await api.retryMediaUpload(receipt.retryPath);
    assert.deepEqual(await settled(api, receipt), held);
    await control(test, 'scanner-up');
    assert.equal((await api.mediaUploadStatus(receipt.statusPath)).state, 'review_required');
    assert.equal((await api.retryMediaUpload(receipt.retryPath)).state, 'processing');
    assert.equal((await settled(api, receipt)).state, 'available');
  });

  test('the next file to complete is rejected, once', async (t) => {
    const signed = await signedIn(t, { testControls: true });
    const { api, test } = signed;
    await control(test, 'reject-next-upload');
    const results: string[] = [];
    for (const name of ['first.pdf', 'second.pdf']) {
      const file = fileOf(name.length);
      const receipt = await api.createMediaUpload(
        inputFor(file, { filename: name, mime: 'application/pdf' }),
      );
      await api.uploadMediaContent(receipt.contentPath, file);
      results.push((await settled(api, receipt)).state);
    }
    assert.deepEqual(results, ['rejected', 'available']);
  });

  test('a part whose answer is lost is stored, and resuming continues after it', async (t) => {
    const signed = await signedIn(t, { testControls: true });
    const { api, test } = signed;
    const file = fileOf(MIB + 300);
    const receipt = await api.createMediaUpload(inputFor(file));
    await control(test, 'lose-next-chunk-answer');
    await assert.rejects(part(signed, receipt, file, 0), TypeError);
    assert.equal((await api.resumeMediaUpload(receipt.resumablePath ?? '')).nextOffset, MIB);
    assert.equal((await uploadInParts(api, receipt, file)).state, 'processing');
    const counts = (await control(test, 'upload-byte-counts', 'GET')).uploads as Record<
      string,
      { receivedBytes: number; expectedBytes: number }
    >;
    assert.equal(counts[receipt.upload.uploadId]?.receivedBytes, MIB + 300);
  });

  test('the sink counts what a page sends it, with the part route’s headers and origin rules', async (t) => {
    const { test } = await signedIn(t, { testControls: true });
    const origin = 'http://127.0.0.1:5173';
    const sink = `${test.url.replace(/\/v1$/, '')}${CONTROL}upload-sink`;
    const preflight = await fetch(sink, {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'content-type,x-kilu-upload-offset,x-kilu-chunk-sha256',
      },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get('access-control-allow-origin'), origin);
    const allowed = (preflight.headers.get('access-control-allow-headers') ?? '').toLowerCase();
    for (const header of ['content-type', 'x-kilu-upload-offset', 'x-kilu-chunk-sha256'])
      assert.ok(allowed.split(', ').includes(header), header);

    const sent = [MIB, 3];
    for (const length of sent) {
      const response = await fetch(sink, {
        method: 'POST',
        headers: {
          Origin: origin,
          'Content-Type': 'application/octet-stream',
          'X-Kilu-Upload-Offset': '0',
          'X-Kilu-Chunk-Sha256': sha256(fileOf(length)),
        },
        body: fileOf(length),
      });
      assert.equal(response.headers.get('access-control-allow-origin'), origin);
      assert.deepEqual(await response.json(), { receivedBytes: length });
    }
    assert.deepEqual(await control(test, 'upload-sink', 'GET'), { receivedBytes: MIB + 3 });
    const foreign = await fetch(sink, {
      method: 'POST',
      headers: { Origin: 'https://elsewhere.example', 'Content-Type': 'application/octet-stream' },
      body: fileOf(5),
    });
    assert.equal(foreign.status, 403);
    assert.deepEqual(await control(test, 'upload-sink', 'GET'), { receivedBytes: MIB + 3 });
  });
});

describe('upload storage', () => {
  test('bytes go to a temporary folder of the run that is removed when the service stops', async (t) => {
    const root = await mkdtemp(join(tmpdir(), 'kilu-upload-test-'));
    t.after(() => rm(root, { recursive: true, force: true }));
    const before = process.env.TMPDIR;
    process.env.TMPDIR = root;
    let signed: Signed;
    try {
      signed = await signedIn(t);
    } finally {
      if (before === undefined) delete process.env.TMPDIR;
      else process.env.TMPDIR = before;
    }
    const file = fileOf(2000);
    const receipt = await signed.api.createMediaUpload(inputFor(file));
    await signed.api.uploadMediaContent(receipt.contentPath, file);
    const [folder, ...others] = await readdir(root);
    assert.deepEqual(others, []);
    assert.deepEqual(await readdir(join(root, folder ?? '')), [receipt.upload.uploadId]);
    await signed.test.service.close();
    assert.deepEqual(await readdir(root), []);
  });
});

describe('the original of a form shared for reading', () => {
  test('is served at the path its ask form names, to a person who sees the ask', async (t) => {
    const { api, test, token: dana } = await signedIn(t);
    const form = await api.assignmentForm(HARBOR, 'ask-hp-warranty-terms');
    assert.equal(form.assignmentId, 'ask-hp-warranty-terms');
    assert.equal(form.assignmentVersion, 1);
    const shown = form.displayDocument as {
      originalContentPath: string;
      mime: string;
      name: string;
    };
    assert.equal(shown.mime, 'application/pdf');
    const source = await api.originalSource(shown.originalContentPath);
    assert.equal(source.contentType, 'application/pdf');
    assert.ok(Buffer.from(source.bytes).toString('latin1').startsWith('%PDF-1.4\n'));

    const marcus = await signIn(test, MARCUS);
    // A form ask that shows no document, and a person who does not see the ask, get nothing.
    const refusals: [string, string][] = [
      [dana, `/client/t/${HARBOR}/assignments/ask-hp-questionnaire/form/original`],
      [marcus, shown.originalContentPath],
    ];
    for (const [token, path] of refusals) {
      assertRefused(await call(test.url, path, { token }), 404, 'CLIENT_ORIGINAL_NOT_FOUND');
    }
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from './api-error';
import { fakeService, json, failure, summary } from '../../test/fake-service';
import { createHttpApi } from './http-api';
import { UPLOAD_CHUNK_BYTES } from './operations/media';

const BASE = 'https://api.kilu.test/v1';
const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const TENANT = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const UPLOAD = '0b7f2d1c-6a59-4e3b-9c8d-7e6f5a4b3c2d';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const IDENTITY = {
  realm: 'client',
  id: 'person-1',
  name: 'Jane',
  email: 'jane@example.com',
  phone: '',
};
const HOME = { identity: IDENTITY, connections: [{ tenantId: TENANT }], items: [], invites: [] };

function setup(routes: Parameters<typeof fakeService>[0] = {}, token: string | null = TOKEN) {
  const service = fakeService(routes);
  const api = createHttpApi({
    baseUrl: BASE,
    fetch: service.fetch,
    ...(token === null ? {} : { token }),
  });
  return { service, api };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('request headers', () => {
  it('every request asks for JSON, carries a new v4 request id, refuses redirects, and sends the session only where needed', async () => {
    const { service, api } = setup({
      'GET https://api.kilu.test/v1/client/home': () => json(200, HOME),
      'POST https://api.kilu.test/v1/client/commands': () =>
        json(200, { ok: true, message: 'Sent.' }),
      'POST https://api.kilu.test/v1/client/sign-in/start': () => json(200, { channel: 'sms' }),
    });
    await api.home();
    await api.command({ type: 'client.message.send', tenantId: TENANT, body: 'Hi' }, 'msg-1');
    expect(await api.startSignIn('jane@example.com')).toEqual({ channel: 'sms' });

    const [home, command, signIn] = service.requests;
    for (const request of service.requests) {
      expect(request.headers.get('Accept')).toBe('application/json');
      expect(request.headers.get('x-kilu-request-id')).toMatch(UUID_V4);
      expect(request.init.redirect).toBe('error');
    }
    expect(
      new Set(service.requests.map((request) => request.headers.get('x-kilu-request-id'))).size,
    ).toBe(3);
    expect(home?.headers.get('X-Kilu-Client-Session')).toBe(TOKEN);
    expect(home?.headers.has('Content-Type')).toBe(false);
    expect(command?.headers.get('Content-Type')).toBe('application/json');
    expect(command?.headers.get('Idempotency-Key')).toBe('msg-1');
    expect(command?.json).toEqual({
      command: { type: 'client.message.send', tenantId: TENANT, body: 'Hi' },
      idempotencyKey: 'msg-1',
    });
    expect(signIn?.headers.has('X-Kilu-Client-Session')).toBe(false);
  });

  it('a call that needs a session fails at once without a token, and nothing is sent', async () => {
    const { service, api } = setup({}, null);
    expect(summary(await failure(api.home()))).toEqual({
      kind: 'unauthorized',
      status: 401,
      code: 'SESSION_REQUIRED',
      message: 'Sign in to continue.',
    });
    expect(service.requests).toEqual([]);
  });
});

describe('reading answers', () => {
  it.each([
    [403, 'forbidden'],
    [404, 'not_found'],
    [409, 'conflict'],
    [429, 'rate_limited'],
  ] as const)(
    'a %s refusal whose body is not JSON is "HTTP %s" with UNREADABLE_ERROR_RESPONSE',
    async (status, kind) => {
      const { api } = setup({
        [`GET ${BASE}/client/t/${TENANT}/documents`]: () =>
          new Response('<html>nope</html>', { status }),
      });
      expect(summary(await failure(api.documents(TENANT)))).toEqual({
        kind,
        status,
        code: 'UNREADABLE_ERROR_RESPONSE',
        message: `HTTP ${status}`,
      });
    },
  );

  it('a 500 whose body is not JSON is UNREADABLE_RESPONSE of kind server, and is reported for its business without the token', async () => {
    const { service, api } = setup({
      [`GET ${BASE}/client/t/${TENANT}/status`]: () =>
        new Response('upstream exploded', { status: 500 }),
    });
    expect(summary(await failure(api.status(TENANT)))).toEqual({
      kind: 'server',
      status: 500,
      code: 'UNREADABLE_RESPONSE',
      message:
        'Kilu could not read the response. The outcome is not confirmed. Retry the same action.',
    });
    await vi.waitFor(() => {
      expect(service.diagnostics).toHaveLength(2);
    });
    const uploads = service.diagnostics;
    expect(uploads.map((upload) => upload.url)).toEqual([
      'https://api.kilu.test/client/diagnostics',
      'https://api.kilu.test/client/diagnostics',
    ]);
    expect(uploads[0]?.headers.get('X-Kilu-Tenant-Id')).toBe(TENANT);
    expect(uploads.map((upload) => (upload.json as { causeCode: string }).causeCode)).toEqual([
      'SERVER_UNAVAILABLE',
      'UNREADABLE_RESPONSE',
    ]);
    const body = JSON.stringify(uploads.map((upload) => upload.json));
    expect(body).not.toContain(TOKEN);
    expect(body).not.toContain(TENANT);
    expect(uploads[0]?.json).toMatchObject({
      code: 'api.request.failed',
      action: 'api.read',
      outcome: 'failed',
    });
  });

  it('a local or unverified session reports nothing', async () => {
    const service = fakeService({
      'GET http://127.0.0.1:3001/v1/client/home': () => new Response('down', { status: 503 }),
    });
    const api = createHttpApi({
      baseUrl: 'http://127.0.0.1:3001/v1',
      token: TOKEN,
      fetch: service.fetch,
    });
    await failure(api.home());
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(service.diagnostics).toEqual([]);
  });

  it('a body that arrives after the time limit is RESPONSE_TIMEOUT even though it would have been complete', async () => {
    vi.useFakeTimers();
    const { api } = setup({
      'GET https://api.kilu.test/v1/client/home': () =>
        new Response(
          new ReadableStream({
            start(controller) {
              setTimeout(() => {
                controller.enqueue(new TextEncoder().encode(JSON.stringify(HOME)));
                controller.close();
              }, 20_000);
            },
          }),
          { status: 200 },
        ),
    });
    const reading = failure(api.home());
    await vi.advanceTimersByTimeAsync(15_000);
    expect(summary(await reading)).toEqual({
      kind: 'network',
      status: 0,
      code: 'RESPONSE_TIMEOUT',
      message: 'The response did not finish. The outcome is not confirmed.',
    });
  });

  it('a complete body read after the deadline passed is still RESPONSE_TIMEOUT', async () => {
    let now = 0;
    const service = fakeService({
      'GET https://api.kilu.test/v1/client/home': () => {
        now = 15_001;
        return json(200, HOME);
      },
    });
    const api = createHttpApi({
      baseUrl: BASE,
      token: TOKEN,
      fetch: service.fetch,
      now: () => now,
    });
    expect((await failure(api.home())).code).toBe('RESPONSE_TIMEOUT');
  });

  it.each([
    [
      'a redirect answer',
      () =>
        new Response(null, { status: 302, headers: { Location: 'https://elsewhere.example/' } }),
    ],
    ['a transport failure', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('%s is a network error', async (_name, handler) => {
    const { api } = setup({ 'GET https://api.kilu.test/v1/client/home': handler });
    const error = await failure(api.home());
    expect([error.kind, error.status]).toEqual(['network', 0]);
  });

  it.each([
    [
      { code: 'NO_GRANT', message: 'Ask the business to invite you.' },
      'Ask the business to invite you.',
      'NO_GRANT',
    ],
    [{ code: 'NO_GRANT' }, "You don't have access to this business.", 'NO_GRANT'],
    [{ code: 7 }, 'HTTP 403', ''],
  ])('a refusal %o reads "%s"', async (body, message, code) => {
    const { api } = setup({ [`GET ${BASE}/client/t/${TENANT}/invoices`]: () => json(403, body) });
    expect(summary(await failure(api.invoices(TENANT)))).toEqual({
      kind: 'forbidden',
      status: 403,
      code,
      message,
    });
  });

  it.each([
    [json(404, { code: 'NOT_FOUND' })],
    [new Response('Cannot GET /client/home', { status: 404 })],
  ])('home on a build without client routes is ROUTE_MISSING', async (response) => {
    const { api } = setup({ 'GET https://api.kilu.test/v1/client/home': () => response });
    expect(summary(await failure(api.home()))).toEqual({
      kind: 'not_implemented',
      status: 404,
      code: 'ROUTE_MISSING',
      message: 'This API build has no client routes yet',
    });
  });

  it('a home answer without a valid identity is refused', async () => {
    const { api } = setup({
      'GET https://api.kilu.test/v1/client/home': () =>
        json(200, { ...HOME, identity: { ...IDENTITY, realm: 'staff' } }),
    });
    expect((await failure(api.home())).kind).toBe('server');
  });
});

describe('reads with their checks', () => {
  it('pages carry limit 50 and every option as a query parameter, and a malformed page is refused', async () => {
    const { service, api } = setup({
      [`GET ${BASE}/client/t/${TENANT}/pages/decisions`]: (request) =>
        request.url.includes('cursor=bad')
          ? json(200, { items: [], nextCursor: '', revision: 0 })
          : json(200, { items: [{ id: 'e1' }], nextCursor: null, revision: 2 }),
    });
    expect(await api.page(TENANT, 'decisions', { id: 'e1', cursor: undefined })).toEqual({
      items: [{ id: 'e1' }],
      nextCursor: null,
      revision: 2,
    });
    expect(service.requests[0]?.url).toBe(
      `${BASE}/client/t/${TENANT}/pages/decisions?limit=50&id=e1`,
    );
    const error = await failure(api.page(TENANT, 'decisions', { cursor: 'bad' }));
    expect([error.kind, error.message]).toEqual([
      'server',
      'Kilu returned an invalid record page. Try again.',
    ]);
  });

  it('sign-in channels keep only email and sms, and a build without sign-in offers none', async () => {
    const { api, service } = setup({
      'GET https://api.kilu.test/v1/client/sign-in': () =>
        json(200, { channels: ['sms', 'fax', 'email', 'sms'] }),
    });
    expect(await api.signInChannels()).toEqual(['sms', 'email']);
    service.route(
      'GET https://api.kilu.test/v1/client/sign-in',
      () => new Response('missing', { status: 404 }),
    );
    expect(await api.signInChannels()).toEqual([]);
  });

  it('the sessions list is normalised', async () => {
    const { api } = setup({
      'GET https://api.kilu.test/v1/client/sessions': () =>
        json(200, [
          {
            token: 'preview-a',
            label: ' ',
            displayName: 'Ana',
            email: 'ana@example.com',
            deleted: 'yes',
          },
          { token: 'preview-b', notice: 'Product preview on this device', deleted: true },
          { name: 'no token' },
        ]),
    });
    expect(await api.sessions()).toEqual([
      { token: 'preview-a', name: 'Ana', detail: 'ana@example.com', notice: '', deleted: false },
      {
        token: 'preview-b',
        name: 'preview-b',
        detail: '',
        notice: 'Product preview on this device',
        deleted: true,
      },
    ]);
  });
});

describe('commands and intents', () => {
  const send = { type: 'client.message.send', tenantId: TENANT, body: 'Hi' };

  it.each([
    [
      200,
      { ok: true, message: 'Sent.', targetId: 'm1' },
      { ok: true, message: 'Sent.', targetId: 'm1' },
    ],
    [200, { ok: true }, { ok: true, message: 'Done.' }],
    [
      200,
      { ok: false, code: 'VERSION_CONFLICT', message: 'Changed.' },
      { ok: false, code: 'VERSION_CONFLICT', message: 'Changed.' },
    ],
    [
      409,
      { code: 'VERSION_CONFLICT', message: 'Changed.' },
      { ok: false, code: 'VERSION_CONFLICT', message: 'Changed.' },
    ],
    [
      429,
      { ok: false, code: 'RATE_LIMITED', message: 'Slow.' },
      { ok: false, code: 'RATE_LIMITED', message: 'Slow.' },
    ],
  ])('status %s with %o answers %o', async (status, body, expected) => {
    const { api } = setup({ [`POST ${BASE}/client/commands`]: () => json(status, body) });
    const answer = await api.command(send, 'k1');
    expect(answer).toEqual(expected);
    expect((answer as { status?: number }).status).toBe(status);
  });

  it.each([
    [200, { ok: 'yes' }, 'INVALID_COMMAND_RECEIPT', 'server'],
    [200, { ok: false, message: 'No code.' }, 'INVALID_COMMAND_RECEIPT', 'server'],
    [409, { ok: true, code: 'X', message: 'x' }, 'INVALID_COMMAND_RECEIPT', 'server'],
    [400, { code: 'VALIDATION' }, 'INVALID_COMMAND_RECEIPT', 'server'],
    [401, { code: 'SESSION_REQUIRED', message: 'Ended.' }, 'SESSION_REQUIRED', 'unauthorized'],
    [423, { code: 'TENANT_MOVING', message: 'Moving.' }, 'TENANT_MOVING', 'moving'],
    [503, {}, '', 'server'],
  ])('status %s with %o raises %s', async (status, body, code, kind) => {
    const { api } = setup({ [`POST ${BASE}/client/commands`]: () => json(status, body) });
    const error = await failure(api.command(send, 'k1'));
    expect([error.code, error.kind, error.status]).toEqual([code, kind, status]);
  });

  it('a malformed intent reference is refused before sending', async () => {
    const { api, service } = setup();
    for (const [tenant, key] of [
      ['not-a-tenant', 'k'],
      [TENANT, '   '],
      [TENANT, '__proto__'],
      [TENANT, 'k'.repeat(161)],
    ] as const) {
      const error = await failure(api.intentStatus(tenant, key));
      expect([error.kind, error.message]).toEqual(['invalid', 'Reopen this earlier action.']);
    }
    expect(service.requests).toEqual([]);
  });

  it.each([
    ['intentStatus', { status: 'unconfirmed' }, 'unconfirmed'],
    ['intentStatus', { status: 'closed', extra: 1 }, 'INVALID_INTENT_RECEIPT'],
    ['cancelIntent', { status: 'cancelled' }, 'cancelled'],
    ['cancelIntent', { status: 'unconfirmed' }, 'INVALID_INTENT_RECEIPT'],
  ] as const)('%s answered %o gives %s', async (operation, body, expected) => {
    const path = operation === 'intentStatus' ? 'status' : 'cancel';
    const { api, service } = setup({
      [`POST ${BASE}/client/command-intents/${path}`]: () => json(200, body),
    });
    const outcome = await api[operation](TENANT, 'ask-1').catch(
      (error: unknown) => (error as ApiError).code,
    );
    expect(outcome).toBe(expected);
    expect(service.requests[0]?.json).toEqual({ tenantId: TENANT, key: 'ask-1' });
  });
});

describe('sign-out and account', () => {
  it.each([
    ['ok', () => json(200, { ok: true }), 'resolves'],
    ['an ended session', () => json(401, { code: 'SESSION_REQUIRED' }), 'resolves'],
    ['an unreadable refusal', () => new Response('gone', { status: 410 }), 'resolves'],
    ['a rate limit', () => json(429, {}), 'rejects'],
    ['a server error', () => json(503, {}), 'rejects'],
    ['no answer', () => Promise.reject(new TypeError('offline')), 'rejects'],
  ] as const)('signing out remotely answered with %s %s', async (_name, respond, outcome) => {
    const { api } = setup({ [`POST ${BASE}/client/sign-out`]: respond });
    if (outcome === 'resolves') await expect(api.signOutRemote()).resolves.toBeUndefined();
    else await expect(api.signOutRemote()).rejects.toBeInstanceOf(ApiError);
  });

  it('signing out remotely without a token sends nothing', async () => {
    const { api, service } = setup({}, null);
    await api.signOutRemote();
    expect(service.requests).toEqual([]);
  });

  it('updating the name and signing out everywhere count only with ok = true', async () => {
    const { api } = setup({
      [`POST ${BASE}/client/profile`]: () => json(200, { ok: false }),
      [`POST ${BASE}/client/sign-out-all`]: () => json(200, { ok: true }),
    });
    await expect(api.updateName('Jane')).rejects.toBeInstanceOf(ApiError);
    await expect(api.signOutEverywhere()).resolves.toBeUndefined();
  });

  it('unlinking is refused before sending unless the id and key have their forms', async () => {
    const { api, service } = setup({
      [`POST ${BASE}/client/auth/methods/unlink`]: () => json(200, { unlinked: true }),
    });
    const id = 'a'.repeat(64);
    await expect(
      api.unlinkSignInMethod('A'.repeat(64), '0b7f2d1c-6a59-4e3b-9c8d-7e6f5a4b3c2d'),
    ).rejects.toThrow('This sign-in action could not be verified. Refresh and try again.');
    await expect(api.unlinkSignInMethod(id, 'not-a-uuid')).rejects.toBeInstanceOf(ApiError);
    expect(service.requests).toEqual([]);
    await api.unlinkSignInMethod(id, UPLOAD);
    expect(service.requests[0]?.json).toEqual({ id, key: UPLOAD });
  });

  it('linked sign-ins that break their rules read as unverified', async () => {
    const method = {
      id: 'b'.repeat(64),
      provider: 'google',
      current: true,
      canUnlink: false,
      linkedAt: '2026-03-03T10:00:00Z',
    };
    const { api, service } = setup({
      [`GET ${BASE}/client/auth/methods`]: () =>
        json(200, { methods: [method], recovery: { email: true, sms: false } }),
    });
    expect((await api.signInMethods()).methods).toHaveLength(1);
    service.route(`GET ${BASE}/client/auth/methods`, () =>
      json(200, { methods: [method, method], recovery: { email: true, sms: false } }),
    );
    expect(summary(await failure(api.signInMethods()))).toMatchObject({
      status: 503,
      message: 'Your linked sign-ins could not be verified. Try again.',
    });
  });
});

describe('uploads', () => {
  const route = `/client/t/${TENANT}/assignments/ask-1/work/job-1/media/uploads/${UPLOAD}`;
  const progress = (nextOffset: number) => ({
    protocol: 'kilu-upload-chunks-v1',
    uploadId: UPLOAD,
    expectedBytes: UPLOAD_CHUNK_BYTES + 1,
    chunkBytes: UPLOAD_CHUNK_BYTES,
    nextOffset,
    expiresAt: '2026-03-03T10:00:00Z',
    state: 'created',
  });

  it('a file of 1,048,577 bytes goes in two chunks, the second of one byte, with offset and digest headers', async () => {
    const { api, service } = setup({
      [`POST ${BASE}${route}/chunks`]: (request) =>
        json(
          200,
          progress(
            Number(request.headers.get('X-Kilu-Upload-Offset')) + (request.bytes?.byteLength ?? 0),
          ),
        ),
    });
    const sha256 = 'c'.repeat(64);
    await api.uploadMediaChunk(`${route}/chunks`, {
      offset: 0,
      bytes: new Uint8Array(UPLOAD_CHUNK_BYTES),
      sha256,
      expectedBytes: UPLOAD_CHUNK_BYTES + 1,
    });
    const last = await api.uploadMediaChunk(`/v1${route}/chunks`, {
      offset: UPLOAD_CHUNK_BYTES,
      bytes: new Uint8Array(1),
      sha256,
      expectedBytes: UPLOAD_CHUNK_BYTES + 1,
    });
    expect(last.nextOffset).toBe(UPLOAD_CHUNK_BYTES + 1);
    expect(
      service.requests.map((request) => [
        request.headers.get('X-Kilu-Upload-Offset'),
        request.bytes?.byteLength,
      ]),
    ).toEqual([
      ['0', UPLOAD_CHUNK_BYTES],
      [String(UPLOAD_CHUNK_BYTES), 1],
    ]);
    expect(service.requests[1]?.headers.get('Content-Type')).toBe('application/octet-stream');
    expect(service.requests[1]?.headers.get('X-Kilu-Chunk-Sha256')).toBe(sha256);
  });

  it.each([
    [
      'a path outside the upload routes',
      `/client/t/${TENANT}/documents/x/chunks`,
      0,
      1,
      'c'.repeat(64),
      'CLIENT_UPLOAD_DENIED',
    ],
    ['the wrong step', `${route}/finish`, 0, 1, 'c'.repeat(64), 'CLIENT_UPLOAD_DENIED'],
    [
      'an offset off the chunk grid',
      `${route}/chunks`,
      5,
      1,
      'c'.repeat(64),
      'CLIENT_UPLOAD_INVALID',
    ],
    ['a short chunk', `${route}/chunks`, 0, 10, 'c'.repeat(64), 'CLIENT_UPLOAD_INVALID'],
    [
      'an upper-case digest',
      `${route}/chunks`,
      0,
      UPLOAD_CHUNK_BYTES,
      'C'.repeat(64),
      'CLIENT_UPLOAD_INVALID',
    ],
  ])('%s is refused before sending', async (_name, path, offset, length, sha256, code) => {
    const { api, service } = setup();
    const error = await failure(
      api.uploadMediaChunk(path, {
        offset,
        bytes: new Uint8Array(length),
        sha256,
        expectedBytes: UPLOAD_CHUNK_BYTES + 1,
      }),
    );
    expect(error.code).toBe(code);
    expect(service.requests).toEqual([]);
  });

  it('an acknowledgement for another upload is not verified', async () => {
    const { api } = setup({
      [`POST ${BASE}${route}/resume`]: () =>
        json(200, { ...progress(0), uploadId: '11111111-2222-4333-8444-555555555555' }),
    });
    expect((await failure(api.resumeMediaUpload(`${route}/resume`))).message).toBe(
      'The upload progress could not be verified. Check the same files again.',
    );
  });

  it('finishing answers the same upload, and a late answer is not confirmed', async () => {
    vi.useFakeTimers();
    const upload = {
      uploadId: UPLOAD,
      state: 'processing',
      errorCode: null,
      evidenceVisible: false,
    };
    const { api, service } = setup({
      [`POST ${BASE}${route}/finish`]: () => json(200, { upload }),
    });
    expect(await api.finishMediaUpload(`${route}/finish`, UPLOAD)).toEqual(upload);
    service.route(
      `POST ${BASE}${route}/finish`,
      (request) =>
        new Promise((_resolve, reject) => {
          request.init.signal?.addEventListener('abort', () => {
            reject(new DOMException('late', 'TimeoutError'));
          });
        }),
    );
    const late = failure(api.finishMediaUpload(`${route}/finish`, UPLOAD));
    await vi.advanceTimersByTimeAsync(125_000);
    expect(summary(await late)).toEqual({
      kind: 'network',
      status: 0,
      code: 'RESPONSE_TIMEOUT',
      message: 'The upload outcome is not confirmed. Check its status before retrying.',
    });
  });

  it('upload calls without a session ask to choose a client', async () => {
    const { api } = setup({}, null);
    expect(summary(await failure(api.resumeMediaUpload(`${route}/resume`)))).toMatchObject({
      code: 'SESSION_REQUIRED',
      message: 'Choose a client to sign in.',
    });
  });
});

describe('originals', () => {
  const document = `/client/t/${TENANT}/documents/${UPLOAD}/original`;

  it.each([
    `/client/t/${TENANT}/documents/../../sign-out/original`,
    `/client/t/${TENANT}/documents/${UPLOAD}/original?x=1`,
    'https://evil.example/steal',
    `/client/t/${TENANT}/documents/document-12-plan/original`,
    `/client/t/not-a-tenant/documents/${UPLOAD}/original`,
  ])('%s is not available and nothing is sent', async (path) => {
    const { api, service } = setup();
    expect(summary(await failure(api.originalBytes(path)))).toEqual({
      kind: 'not_found',
      status: 404,
      code: 'CLIENT_ORIGINAL_NOT_FOUND',
      message: 'This original is not available.',
    });
    expect(service.requests).toEqual([]);
  });

  it('a /v1 path is joined to the base without its /v1, and the bytes come back with their type', async () => {
    const { api, service } = setup({
      [`GET https://api.kilu.test/v1${document}`]: () =>
        new Response(new Uint8Array([1, 2, 3]), {
          status: 200,
          headers: { 'Content-Type': 'application/pdf' },
        }),
    });
    const source = await api.originalSource(`/v1${document}`);
    expect([...source.bytes]).toEqual([1, 2, 3]);
    expect(source.contentType).toBe('application/pdf');
    expect(service.requests[0]?.url).toBe(`https://api.kilu.test/v1${document}`);
  });

  it.each([
    [new Response(new Uint8Array(0), { status: 200 }), 'This original could not be read.'],
    [
      json(404, { code: 'CLIENT_ORIGINAL_NOT_FOUND' }),
      "This original isn't shared with you anymore, or it changed. Refresh the page.",
    ],
  ])('a bad answer %# fails with "%s"', async (response, message) => {
    const { api } = setup({ [`GET ${BASE}${document}`]: () => response });
    expect((await failure(api.originalBytes(document))).message).toBe(message);
  });
});

describe('safety lists', () => {
  const entry = {
    id: 'block-1',
    tenantId: TENANT,
    version: 1,
    reporter: { kind: 'contact', id: 'contact-1' },
    sender: { kind: 'member', id: 'member-1' },
    sourceMessageId: 'msg-1',
    sourceMessageVersion: 1,
    createdAt: '2026-12-01T10:00:00.000Z',
    releasedAt: '',
  };
  const answering = (items: unknown[]) =>
    setup({
      [`GET ${BASE}/client/t/${TENANT}/safety`]: () =>
        json(200, { items, nextCursor: null, revision: 1 }),
    }).api;

  it('answers a page of the business’s own entries and refuses one with an entry of another', async () => {
    expect((await answering([entry]).safetyPage(TENANT, { kind: 'blocks' })).items).toEqual([
      entry,
    ]);
    const foreign = { ...entry, tenantId: UPLOAD };
    await expect(
      answering([entry, foreign]).safetyPage(TENANT, { kind: 'blocks' }),
    ).rejects.toMatchObject({
      kind: 'server',
      status: 503,
      message: 'The safety list could not be verified. Refresh and try again.',
    });
  });
});

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PREVIEW_CONNECTED_TOKEN } from '../../web/core/preview';
import {
  DANA,
  DANA_IDENTITY,
  HARBOR,
  assertRefused,
  call,
  signIn,
  startTestService,
} from './helpers';

const t = `/client/t/${HARBOR}`;

describe('sessions on signed-in routes', () => {
  test('every signed-in route refuses a request without a live session with 401', async (ctx) => {
    const service = await startTestService(ctx);
    const routes: [string, string][] = [
      ['GET', '/client/home'],
      ['GET', `${t}/status`],
      ['GET', `${t}/pages/invoices`],
      ['GET', `${t}/documents/doc-1`],
      ['GET', `${t}/documents/doc-1/original`],
      ['GET', '/client/stream'],
      ['GET', '/client/media/capabilities'],
      ['POST', '/client/commands'],
      ['POST', '/client/command-intents/status'],
      ['POST', '/client/profile'],
      ['POST', '/client/account'],
      ['POST', '/client/sign-out'],
      ['POST', '/client/sign-out-all'],
      ['POST', `${t}/assignments/a-1/work/w-1/media/uploads`],
    ];
    const tokens = [
      undefined,
      '',
      `kilu_client_${'A'.repeat(43)}`,
      PREVIEW_CONNECTED_TOKEN,
      'not a token',
    ];
    for (const [method, path] of routes) {
      for (const token of tokens) {
        const answer = await call(service.url, path, {
          method,
          ...(method === 'POST' ? { json: {} } : {}),
          ...(token === undefined ? {} : { headers: { 'X-Kilu-Client-Session': token } }),
        });
        assertRefused(answer, 401, 'SESSION_REQUIRED');
      }
    }
  });
});

describe('bad input', () => {
  test('malformed, mistyped and oversized bodies are refused with 4xx and the service carries on', async (ctx) => {
    const service = await startTestService(ctx);
    const token = await signIn(service, DANA);
    const cases: [string, Parameters<typeof call>[2], number, string][] = [
      ['/client/commands', { raw: '{"command":' }, 400, 'INVALID_BODY'],
      ['/client/commands', { raw: 'null' }, 400, 'INVALID_REQUEST'],
      ['/client/commands', { raw: '' }, 400, 'INVALID_REQUEST'],
      ['/client/commands', { json: [1, 2] }, 400, 'INVALID_REQUEST'],
      [
        '/client/commands',
        { raw: '{}', headers: { 'Content-Type': 'text/plain' } },
        415,
        'UNSUPPORTED_MEDIA_TYPE',
      ],
      [
        '/client/commands',
        { raw: JSON.stringify({ padding: 'x'.repeat(1_100_000) }) },
        413,
        'BODY_TOO_LARGE',
      ],
      ['/client/profile', { json: { name: 5 } }, 400, 'INVALID_REQUEST'],
      ['/client/profile', { json: { name: '   ' } }, 400, 'NAME_INVALID'],
      ['/client/push-token', { json: { token: 'x' } }, 400, 'INVALID_REQUEST'],
      [
        '/client/account',
        { json: { command: { type: 'client.account.delete' } } },
        400,
        'INVALID_REQUEST',
      ],
      [`${t}/invoices/inv-1/checkout`, { json: { expectedVersion: '3' } }, 400, 'INVALID_REQUEST'],
      [`${t}/invoices/inv-1/refresh`, { json: 'refresh' }, 400, 'INVALID_REQUEST'],
      [`${t}/assist`, { json: { question: 'Why?' } }, 400, 'IDEMPOTENCY_KEY_REQUIRED'],
      [`${t}/pages/invoices?limit=many`, {}, 400, 'INVALID_REQUEST'],
      [`${t}/safety?kind=everything`, {}, 400, 'INVALID_REQUEST'],
      [`${t}/conversations/c-1/messages?limit=-1`, {}, 400, 'INVALID_REQUEST'],
      [`/client/t/%E0%A4%A/status`, {}, 400, 'INVALID_REQUEST'],
    ];
    for (const [path, options, status, code] of cases) {
      assertRefused(await call(service.url, path, { ...options, token }), status, code);
    }
    assert.equal((await call(service.url, '/client/home', { token })).status, 200);
  });

  test('unknown addresses and methods are refused as JSON', async (ctx) => {
    const service = await startTestService(ctx);
    const origin = new URL(service.url).origin;
    assertRefused(await call(service.url, '/client/nothing-here'), 404, 'NOT_FOUND');
    assertRefused(await call(origin, '/client/home'), 404, 'NOT_FOUND');
    const wrongMethod = await call(service.url, '/client/commands');
    assertRefused(wrongMethod, 405, 'METHOD_NOT_ALLOWED');
    assert.equal(wrongMethod.headers.get('allow'), 'POST');
  });

  test('an exception inside a handler is logged and answered 500 with a generic body', async (ctx) => {
    let clockBroken = false;
    const service = await startTestService(ctx, {
      now: () => {
        if (clockBroken) throw new Error('the test clock stopped');
        return Date.now();
      },
    });
    clockBroken = true;
    const failed = await call(service.url, '/client/sign-in/start', { json: { address: DANA } });
    clockBroken = false;

    assert.equal(failed.status, 500);
    assert.deepEqual(failed.body, {
      code: 'INTERNAL',
      message: 'Something went wrong. Try again in a moment.',
    });
    assert.ok(service.lines.some((line) => line.includes('the test clock stopped')));
    const again = await call(service.url, '/client/sign-in/start', { json: { address: DANA } });
    assert.equal(again.status, 200);
  });
});

describe('request ids', () => {
  test('every answer echoes the request id, or gives one when it is missing or unsafe', async (ctx) => {
    const service = await startTestService(ctx);
    const id = '3f6c1a52-8d0e-4b7a-9c21-5e4d3b2a1f00';
    for (const path of ['/client/sign-in', '/client/home', '/client/nowhere']) {
      const answer = await call(service.url, path, { headers: { 'x-kilu-request-id': id } });
      assert.equal(answer.headers.get('x-kilu-request-id'), id, path);
    }
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    const missing = await call(service.url, '/client/sign-in');
    assert.match(missing.headers.get('x-kilu-request-id') ?? '', uuid);
    const unsafe = await call(service.url, '/client/sign-in', {
      headers: { 'x-kilu-request-id': 'a b <c>' },
    });
    assert.match(unsafe.headers.get('x-kilu-request-id') ?? '', uuid);
  });
});

describe('cross-origin access', () => {
  const allowed = [
    'kilu://localhost',
    'http://kilu.localhost',
    'http://127.0.0.1:5173',
    'http://127.8.9.10',
    'http://localhost:4173',
  ];
  const foreign = [
    'https://kilu.localhost',
    'http://evil.example',
    'http://127.0.0.1.evil.example',
    'http://localhost.evil.example:3001',
    'http://128.0.0.1',
    'http://localhost:4173/path',
    'kilu://evil',
    'null',
  ];

  test("the app's own origins get the CORS headers and a preflight answer", async (ctx) => {
    const service = await startTestService(ctx);
    for (const origin of allowed) {
      const answer = await call(service.url, '/client/sign-in', { headers: { Origin: origin } });
      assert.equal(answer.status, 200, origin);
      assert.equal(answer.headers.get('access-control-allow-origin'), origin);
      assert.equal(answer.headers.get('access-control-expose-headers'), 'x-kilu-request-id');
      assert.match(answer.headers.get('vary') ?? '', /Origin/);

      const preflight = await fetch(`${service.url}/client/commands`, {
        method: 'OPTIONS',
        headers: {
          Origin: origin,
          'Access-Control-Request-Method': 'POST',
          'Access-Control-Request-Headers':
            'content-type,idempotency-key,x-kilu-client-session,x-kilu-request-id',
        },
      });
      assert.equal(preflight.status, 204);
      assert.equal(preflight.headers.get('access-control-allow-origin'), origin);
      assert.match(preflight.headers.get('access-control-allow-methods') ?? '', /\bPOST\b/);
      const headers = (preflight.headers.get('access-control-allow-headers') ?? '').toLowerCase();
      for (const name of [
        'content-type',
        'idempotency-key',
        'x-kilu-client-session',
        'x-kilu-request-id',
      ])
        assert.ok(headers.split(', ').includes(name), name);
    }
  });

  test('a foreign origin gets no CORS headers and is refused', async (ctx) => {
    const service = await startTestService(ctx);
    for (const origin of foreign) {
      const answer = await call(service.url, '/client/sign-in', { headers: { Origin: origin } });
      assertRefused(answer, 403, 'ORIGIN_REFUSED');
      assert.equal(answer.headers.get('access-control-allow-origin'), null, origin);
      const preflight = await fetch(`${service.url}/client/commands`, {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST' },
      });
      assert.equal(preflight.status, 403);
      assert.equal(preflight.headers.get('access-control-allow-origin'), null, origin);
      assert.equal(preflight.headers.get('access-control-allow-methods'), null, origin);
    }
    assert.deepEqual(service.lines, []);
  });
});

describe('reset', () => {
  test('starts a fresh world and ends every session', async (ctx) => {
    const service = await startTestService(ctx);
    const token = await signIn(service, DANA);
    const rename = await call(service.url, '/client/profile', { token, json: { name: 'Renamed' } });
    assert.equal(rename.status, 200);

    service.service.reset();
    assertRefused(await call(service.url, '/client/home', { token }), 401, 'SESSION_REQUIRED');
    const fresh = await signIn(service, DANA);
    const home = await call(service.url, '/client/home', { token: fresh });
    assert.equal((home.body as { identity: { name: string } }).identity.name, DANA_IDENTITY.name);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  acceptedDiagnosticSession,
  createApplicationLog,
  createDiagnosticUpload,
  foregroundDiagnosticSession,
  installCapture,
  type DiagnosticSession,
} from './app-log';
import { createLogger, type LogRecord } from './logger';
import type { Diagnostic } from './diagnostics';
import type { FetchLike } from './timed-fetch';

const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const OTHER_TOKEN = `kilu_client_${'Z9'.repeat(21)}y`;
const TENANT = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';

interface Upload {
  readonly url: string;
  readonly headers: Headers;
  readonly body: Diagnostic;
}

function fakeUploads(status = 202) {
  const uploads: Upload[] = [];
  const transport: FetchLike = (url, init) => {
    uploads.push({
      url,
      headers: new Headers(init.headers),
      body: JSON.parse(init.body as string) as Diagnostic,
    });
    return Promise.resolve(new Response(null, { status }));
  };
  return { uploads, transport };
}

describe('acceptedDiagnosticSession', () => {
  it.each([
    [{ base: 'https://api.example.com/v1', token: TOKEN }, true],
    [{ base: 'https://api.example.com/v1', token: TOKEN, tenantId: TENANT }, true],
    [{ base: 'http://127.0.0.1:3001/v1', token: TOKEN }, false],
    [{ base: 'https://api.example.com/v1', token: 'preview-abc' }, false],
    [{ base: 'https://api.example.com/v1', token: TOKEN, tenantId: 'short' }, false],
    [{ base: 'not a url', token: TOKEN }, false],
  ])('%o is accepted: %s', (session, accepted) => {
    expect(acceptedDiagnosticSession(session) !== null).toBe(accepted);
  });
});

describe('diagnostics upload', () => {
  it('posts to the base without /v1, per tenant or identity, with the token only in the session header', async () => {
    const { uploads, transport } = fakeUploads();
    let session: DiagnosticSession | null = {
      base: 'https://api.example.com/v1',
      token: TOKEN,
      tenantId: TENANT,
    };
    const send = createDiagnosticUpload(() => session, transport);
    await send({ code: 'a.b' } as unknown as Diagnostic);
    session = { base: 'https://api.example.com/v1', token: TOKEN };
    await send({ code: 'a.c' } as unknown as Diagnostic);
    expect(uploads.map((upload) => upload.url)).toEqual([
      'https://api.example.com/client/diagnostics',
      'https://api.example.com/client/identity-diagnostics',
    ]);
    expect(uploads[0]?.headers.get('X-Kilu-Client-Session')).toBe(TOKEN);
    expect(uploads[0]?.headers.get('X-Kilu-Tenant-Id')).toBe(TENANT);
    expect(uploads[0]?.headers.get('Content-Type')).toBe('application/json');
    expect(uploads[1]?.headers.has('X-Kilu-Tenant-Id')).toBe(false);
    expect(JSON.stringify(uploads.map((upload) => upload.body))).not.toContain('kilu_client_');
  });

  it.each([
    [null, 202, 'NO_DIAGNOSTIC_SESSION'],
    [{ base: 'https://api.example.com/v1', token: TOKEN }, 500, 'DIAGNOSTIC_TRANSPORT_UNAVAILABLE'],
  ])('session %o answered %s fails with %s', async (session, status, message) => {
    const { transport } = fakeUploads(status);
    await expect(
      createDiagnosticUpload(() => session, transport)({} as Diagnostic),
    ).rejects.toThrow(message);
  });

  it('gives up after 5 seconds', async () => {
    vi.useFakeTimers();
    try {
      const transport: FetchLike = (_url, init) =>
        new Promise((_resolve, reject) => {
          init.signal?.addEventListener('abort', () => {
            reject(new DOMException('late', 'TimeoutError'));
          });
        });
      const sending = createDiagnosticUpload(
        () => ({ base: 'https://api.example.com/v1', token: TOKEN }),
        transport,
      )({} as Diagnostic);
      const outcome = expect(sending).rejects.toThrow('DIAGNOSTIC_TRANSPORT_UNAVAILABLE');
      await vi.advanceTimersByTimeAsync(5000);
      await outcome;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('bindLogSession', () => {
  const session = { base: 'https://api.example.com/v1', token: TOKEN, tenantId: TENANT };

  it('queues while unbound, and binding another session drops what was recorded before it', async () => {
    const { uploads, transport } = fakeUploads();
    const app = createApplicationLog({ transport });
    app.log.warn('sync.pull.failed');
    await app.log.flushDiagnostics();
    expect(app.log.queuedDiagnostics()).toHaveLength(1);
    app.bindLogSession(session);
    await app.log.flushDiagnostics();
    expect(uploads).toHaveLength(0);
    expect(app.log.queuedDiagnostics()).toHaveLength(0);
  });

  it('rebinding the same session keeps the log and flushes what is queued', async () => {
    let ok = false;
    const uploads: string[] = [];
    const transport: FetchLike = (url) => {
      uploads.push(url);
      return Promise.resolve(new Response(null, { status: ok ? 202 : 503 }));
    };
    const app = createApplicationLog({ transport });
    app.bindLogSession(session);
    app.log.warn('sync.pull.failed');
    await app.log.flushDiagnostics();
    expect(app.log.queuedDiagnostics()).toHaveLength(1);
    ok = true;
    app.bindLogSession({ ...session });
    await app.log.flushDiagnostics();
    expect(app.log.queuedDiagnostics()).toHaveLength(0);
    expect(app.log.recent()).toHaveLength(1);
  });

  it.each([
    ['token', { ...session, token: OTHER_TOKEN }],
    ['tenant', { base: session.base, token: TOKEN }],
    ['base', { ...session, base: 'https://eu.api.example.com/v1' }],
    ['nothing', null],
  ])('a different %s resets buffer, queue and last reference', (_what, next) => {
    const app = createApplicationLog({
      transport: () => Promise.resolve(new Response(null, { status: 503 })),
    });
    app.bindLogSession(session);
    app.log.error('a.b');
    expect(app.log.lastReference()).not.toBeNull();
    app.bindLogSession(next);
    expect(app.log.recent()).toEqual([]);
    expect(app.log.queuedDiagnostics()).toEqual([]);
    expect(app.log.lastReference()).toBeNull();
  });

  it('an unacceptable session is treated as none', () => {
    const app = createApplicationLog({ transport: fakeUploads().transport });
    app.bindLogSession({ base: 'http://api.example.com/v1', token: TOKEN });
    expect(app.boundLogSession()).toBeNull();
  });
});

describe('foregroundDiagnosticSession', () => {
  const base = 'https://api.example.com/v1';
  const cells = [
    { cellId: 'standard', origin: 'https://api.example.com', identityId: 'person-1', token: TOKEN },
    {
      cellId: 'eu-1',
      origin: 'https://eu.example.com',
      identityId: 'person-1',
      token: OTHER_TOKEN,
    },
  ];
  const euPartition = JSON.stringify(['eu-1', 'https://eu.example.com', 'person-1']);
  const api = {
    home: vi.fn(() => Promise.resolve({})),
    partition: (tenant: string) => (tenant === TENANT ? euPartition : undefined),
  };

  it.each([
    [
      'a single-service session',
      { token: TOKEN, mode: 'live' as const },
      TENANT,
      { base, token: TOKEN, tenantId: TENANT },
    ],
    ['a preview session', { token: 'preview-x', mode: 'preview' as const }, undefined, null],
    ['a bad tenant id', { token: TOKEN, mode: 'live' as const }, 'nope', null],
    [
      'a cell session with a tenant',
      { token: TOKEN, mode: 'live' as const, cells },
      TENANT,
      { base: 'https://eu.example.com/v1', token: OTHER_TOKEN, tenantId: TENANT },
    ],
    [
      'a cell session without a tenant',
      { token: TOKEN, mode: 'live' as const, cells },
      undefined,
      { base: 'https://api.example.com/v1', token: TOKEN },
    ],
    [
      'a cell session with an unrouted tenant',
      { token: TOKEN, mode: 'live' as const, cells },
      '11111111-2222-4333-8444-555555555555',
      null,
    ],
  ])('%s', async (_name, session, tenant, expected) => {
    expect(await foregroundDiagnosticSession(session, api, base, tenant, () => true)).toEqual(
      expected,
    );
  });

  it('answers null when the change is no longer current after the home read', async () => {
    let current = true;
    const slowApi = {
      home: () => {
        current = false;
        return Promise.resolve({});
      },
      partition: () => euPartition,
    };
    expect(
      await foregroundDiagnosticSession(
        { token: TOKEN, mode: 'live', cells },
        slowApi,
        base,
        TENANT,
        () => current,
      ),
    ).toBeNull();
  });

  it('answers null when the home read fails', async () => {
    const failing = { home: () => Promise.reject(new Error('offline')) };
    expect(
      await foregroundDiagnosticSession(
        { token: TOKEN, mode: 'live', cells },
        failing,
        base,
        TENANT,
        () => true,
      ),
    ).toBeNull();
  });
});

describe('installCapture', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  function capture(runtime: unknown = {}) {
    const records: LogRecord[] = [];
    const logger = createLogger({ source: 'test', sinks: [(record) => records.push(record)] });
    const remove = installCapture(logger, window, runtime);
    return { records, remove };
  }

  it('logs uncaught errors, benign resize-observer noise and unhandled rejections, until removed', () => {
    const { records, remove } = capture();
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'ResizeObserver loop limit exceeded' }),
    );
    window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' }));
    window.dispatchEvent(
      new ErrorEvent('error', { error: Object.assign(new Error('x'), { code: 'E_BOOM' }) }),
    );
    const rejection = new Event('unhandledrejection') as Event & { reason?: unknown };
    rejection.reason = Object.assign(new Error('y'), { code: 'E_LATE' });
    window.dispatchEvent(rejection);
    remove();
    window.dispatchEvent(new ErrorEvent('error', { message: 'after removal' }));
    expect(
      records.map((record) => [
        record.event,
        record.level,
        record.error?.code ?? record.attrs.code,
      ]),
    ).toEqual([
      ['app.error.benign', 'debug', 'RESIZE_OBSERVER_LOOP'],
      ['app.error.uncaught', 'error', 'SCRIPT_ERROR'],
      ['app.error.uncaught', 'error', 'E_BOOM'],
      ['app.rejection.unhandled', 'error', 'E_LATE'],
    ]);
  });

  it('wraps a runtime global error handler, calls the previous one, and restores it', () => {
    const previous = vi.fn();
    let handler: (error: unknown, isFatal?: boolean) => void = previous;
    const runtime = {
      ErrorUtils: {
        getGlobalHandler: () => handler,
        setGlobalHandler: (next: typeof handler) => {
          handler = next;
        },
      },
    };
    const { records, remove } = capture(runtime);
    handler(new Error('fatal'), true);
    handler(new Error('soft'), false);
    expect(records.map((record) => [record.level, record.attrs.fatal])).toEqual([
      ['fatal', true],
      ['error', false],
    ]);
    expect(previous).toHaveBeenCalledTimes(2);
    remove();
    expect(handler).toBe(previous);
  });
});

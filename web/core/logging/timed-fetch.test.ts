import { describe, expect, it } from 'vitest';
import { createLogger, type LogRecord } from './logger';
import { timedFetch, type FetchLike } from './timed-fetch';

const ECHO = '0B7F2D1C-6A59-4E3B-9C8D-7E6F5A4B3C2D';

function setup(clockSteps: number[]) {
  const records: LogRecord[] = [];
  const logger = createLogger({ source: 'test', sinks: [(record) => records.push(record)] });
  const steps = [...clockSteps];
  const monotonic = () => steps.shift() ?? 0;
  return { records, logger, monotonic };
}

describe('timedFetch', () => {
  it('sends the request id header and logs a completed request with the echoed id', async () => {
    const { records, logger, monotonic } = setup([0, 12.34]);
    let sentId: string | null = null;
    const fetch: FetchLike = (_input, init) => {
      sentId = new Headers(init.headers).get('x-kilu-request-id');
      return Promise.resolve(
        new Response('{}', { status: 200, headers: { 'x-kilu-request-id': `${ECHO}, other` } }),
      );
    };
    await timedFetch(
      'https://api.example.com/v1/client/t/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b/status?limit=5',
      { method: 'get' },
      { logger, fetch, requestId: 'c0ffee00-0000-4000-8000-000000000001', monotonic },
    );
    expect(sentId).toBe('c0ffee00-0000-4000-8000-000000000001');
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject({
      event: 'api.request.completed',
      level: 'debug',
      context: { request: ECHO.toLowerCase() },
      attrs: {
        endpoint: '/v1/client/t/:id/status',
        method: 'GET',
        attempt: 1,
        status: 200,
        durationMs: 12.3,
        outcome: 'ok',
        echoed: true,
      },
    });
  });

  it.each([
    [503, 'warn', 'server_error', { code: 'HTTP_503', name: 'Failure' }],
    [404, 'info', 'client_error', undefined],
  ] as const)('status %s is logged at %s as %s', async (status, level, outcome, error) => {
    const { records, logger, monotonic } = setup([0, 1]);
    const fetch: FetchLike = () =>
      Promise.resolve(
        new Response('{}', { status, headers: { 'x-kilu-request-id': 'not-a-uuid' } }),
      );
    await timedFetch(
      '/client/home',
      { method: 'BREW' },
      { logger, fetch, monotonic, prefix: 'Bad Prefix' },
    );
    expect(records[0]).toMatchObject({
      event: 'api.request.completed',
      level,
      attrs: { outcome, method: 'OTHER', echoed: false },
    });
    expect(records[0]?.error).toEqual(error);
  });

  it.each([
    [new DOMException('late', 'TimeoutError'), 'timeout', 'TIMEOUT'],
    [new DOMException('stop', 'AbortError'), 'aborted', 'ABORTED'],
    [Object.assign(new Error('x'), { code: 'ECONNRESET' }), 'network_error', 'ECONNRESET'],
    [new TypeError('Failed to fetch'), 'network_error', 'NETWORK_UNAVAILABLE'],
  ])('a transport failure %s is logged as %s and passes on', async (failure, outcome, code) => {
    const { records, logger, monotonic } = setup([0, 3]);
    const fetch: FetchLike = () => Promise.reject(failure);
    await expect(
      timedFetch('/client/home', {}, { logger, fetch, monotonic, prefix: 'sync.request' }),
    ).rejects.toBe(failure);
    expect(records[0]).toMatchObject({
      event: 'sync.request.failed',
      level: 'warn',
      attrs: { outcome, durationMs: 3 },
      error: { code },
    });
  });

  it('adds a slow record at 5 seconds', async () => {
    const { records, logger, monotonic } = setup([0, 5000]);
    const fetch: FetchLike = () => Promise.resolve(new Response('{}', { status: 200 }));
    await timedFetch('/client/home', {}, { logger, fetch, monotonic });
    expect(records.map((record) => [record.event, record.level])).toEqual([
      ['api.request.completed', 'debug'],
      ['api.request.slow', 'warn'],
    ]);
    expect(records[1]?.attrs.thresholdMs).toBe(5000);
  });
});

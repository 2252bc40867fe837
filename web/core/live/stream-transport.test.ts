// @vitest-environment node
import { createServer, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { fetchStreamTransport, type StreamHandlers } from './stream-transport';

interface Recorded {
  readonly log: string[];
  readonly closed: Promise<void>;
  readonly handlers: StreamHandlers;
}

function recorder(): Recorded {
  const log: string[] = [];
  let done!: () => void;
  const closed = new Promise<void>((resolve) => {
    done = resolve;
  });
  return {
    log,
    closed,
    handlers: {
      onStatus: (status) => log.push(`status ${String(status)}`),
      onChunk: (text) => log.push(text),
      onClose: () => {
        log.push('close');
        done();
      },
    },
  };
}

let server: Server;
let base = '';
const open: ServerResponse[] = [];
const seenHeaders: Record<string, string | string[] | undefined>[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    seenHeaders.push(request.headers);
    if (request.url === '/missing') {
      response.writeHead(404, { 'Content-Type': 'application/json' });
      response.end('{"code":"NOT_FOUND","message":"No such route."}');
      return;
    }
    if (request.url === '/redirect') {
      response.writeHead(302, { Location: '/stream' });
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    response.flushHeaders();
    open.push(response);
    if (request.url === '/short') {
      // "é" split across two writes.
      const bytes = Buffer.from('data: é\n\n');
      response.write(bytes.subarray(0, 7));
      setTimeout(() => {
        response.end(bytes.subarray(7));
      }, 20);
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${String((server.address() as AddressInfo).port)}`;
});

afterAll(async () => {
  for (const response of open) response.destroy();
  await new Promise((resolve) => server.close(resolve));
});

describe('fetchStreamTransport', () => {
  it('reports the status, each piece of text (whole characters) and one close', async () => {
    const recorded = recorder();
    fetchStreamTransport()(
      `${base}/short`,
      { 'X-Kilu-Client-Session': 'tok', Accept: 'text/event-stream' },
      recorded.handlers,
    );
    await recorded.closed;
    expect(recorded.log[0]).toBe('status 200');
    expect(recorded.log.at(-1)).toBe('close');
    expect(recorded.log.slice(1, -1).join('')).toBe('data: é\n\n');
    expect(recorded.log.filter((entry) => entry === 'close')).toHaveLength(1);
    expect(seenHeaders.at(-1)?.['x-kilu-client-session']).toBe('tok');
    expect(seenHeaders.at(-1)?.accept).toBe('text/event-stream');
  });

  it('abort ends an open stream with one close', async () => {
    const recorded = recorder();
    const connection = fetchStreamTransport()(`${base}/stream`, {}, recorded.handlers);
    await vi.waitFor(() => {
      expect(recorded.log).toContain('status 200');
    });
    open.at(-1)?.write('event: ready\ndata: {}\n\n');
    await vi.waitFor(() => {
      expect(recorded.log).toContain('event: ready\ndata: {}\n\n');
    });
    connection.abort();
    await recorded.closed;
    open.at(-1)?.write('late');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(recorded.log).toEqual(['status 200', 'event: ready\ndata: {}\n\n', 'close']);
  });

  it('passes the body of a refused answer on', async () => {
    const recorded = recorder();
    fetchStreamTransport()(`${base}/missing`, {}, recorded.handlers);
    await recorded.closed;
    expect(recorded.log).toEqual([
      'status 404',
      '{"code":"NOT_FOUND","message":"No such route."}',
      'close',
    ]);
  });

  it('follows no redirect, so the session header stays with its origin', async () => {
    const recorded = recorder();
    fetchStreamTransport()(
      `${base}/redirect`,
      { 'X-Kilu-Client-Session': 'tok' },
      recorded.handlers,
    );
    await recorded.closed;
    expect(recorded.log).toEqual(['close']);
  });

  it('gives up when the headers do not arrive in time', async () => {
    vi.useFakeTimers();
    try {
      const recorded = recorder();
      let signal: AbortSignal | undefined;
      const hanging = (_input: string, init: RequestInit) => {
        signal = init.signal ?? undefined;
        return new Promise<Response>(() => undefined);
      };
      fetchStreamTransport({ fetch: hanging, connectTimeoutMs: 1_000 })(
        'https://x.test',
        {},
        recorded.handlers,
      );
      await vi.advanceTimersByTimeAsync(999);
      expect(recorded.log).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(recorded.log).toEqual(['close']);
      expect(signal?.aborted).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

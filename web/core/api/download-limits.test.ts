// @vitest-environment node
// Downloads that would be larger than the app takes: refused on their declared length before a
// byte of the body is read, and cancelled as soon as an undeclared body runs past the limit.
// The bodies here would be 400 MiB; the tests count the bytes the client actually read.

import { once } from 'node:events';
import { createServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeService, failure } from '../../test/fake-service';
import { createHttpApi } from './http-api';
import { ORIGINAL_MAX_BYTES, RECORDS_ARCHIVE_MAX_BYTES } from './operations/originals';
import { RESPONSE_TOO_LARGE_MESSAGE } from './transport';

const BASE = 'https://api.kilu.test/v1';
const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const TENANT = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const DOCUMENT = '0b7f2d1c-6a59-4e3b-9c8d-7e6f5a4b3c2d';
const ORIGINAL = `/client/t/${TENANT}/documents/${DOCUMENT}/original`;
const HANDOVER = `/client/t/${TENANT}/projects/work-1/handover`;
const MIB = 1024 * 1024;
const HUGE = 400 * MIB;

/** A body of `total` bytes made only as the reader pulls it, one mebibyte at a time. */
function pulledBody(total: number) {
  const seen = { pulled: 0, cancelled: false };
  const chunk = new Uint8Array(MIB);
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        if (seen.pulled >= total) {
          controller.close();
          return;
        }
        seen.pulled += chunk.byteLength;
        controller.enqueue(chunk);
      },
      cancel() {
        seen.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { body, seen };
}

const calls = {
  original: (api: ReturnType<typeof createHttpApi>) => api.originalSource(ORIGINAL),
  'records archive': (api: ReturnType<typeof createHttpApi>) =>
    api.handoverSource(TENANT, 'work-1'),
};
const limits = { original: ORIGINAL_MAX_BYTES, 'records archive': RECORDS_ARCHIVE_MAX_BYTES };
const paths = { original: ORIGINAL, 'records archive': HANDOVER };
const KINDS = ['original', 'records archive'] as const;

describe('download limits', () => {
  it.each(KINDS)('%s: a declared 400 MiB is refused before its body is read', async (kind) => {
    const { body, seen } = pulledBody(HUGE);
    const service = fakeService({
      [`GET ${BASE}${paths[kind]}`]: () =>
        new Response(body, {
          status: 200,
          headers: { 'Content-Type': 'application/zip', 'Content-Length': String(HUGE) },
        }),
    });
    const api = createHttpApi({ baseUrl: BASE, token: TOKEN, fetch: service.fetch });
    const error = await failure(calls[kind](api));
    expect(error.status).toBe(200);
    expect(error.message).toBe(
      kind === 'original' ? 'This original has an invalid size.' : RESPONSE_TOO_LARGE_MESSAGE,
    );
    expect(seen.pulled).toBe(0);
    expect(seen.cancelled).toBe(true);
  });

  it.each(KINDS)(
    '%s: an undeclared length is cancelled once it runs past the limit',
    async (kind) => {
      const { body, seen } = pulledBody(HUGE);
      const service = fakeService({
        [`GET ${BASE}${paths[kind]}`]: () =>
          new Response(body, { status: 200, headers: { 'Content-Type': 'application/zip' } }),
      });
      const api = createHttpApi({ baseUrl: BASE, token: TOKEN, fetch: service.fetch });
      const error = await failure(calls[kind](api));
      expect(error.message).toBe(
        kind === 'original' ? 'This original has an invalid size.' : RESPONSE_TOO_LARGE_MESSAGE,
      );
      // One mebibyte past the limit at most: the chunk that crossed it.
      expect(seen.pulled).toBeGreaterThan(limits[kind]);
      expect(seen.pulled).toBeLessThanOrEqual(limits[kind] + MIB);
      expect(seen.cancelled).toBe(true);
    },
  );

  it.each([
    { case: 'exactly at the limit', size: ORIGINAL_MAX_BYTES },
    { case: 'small', size: 3 },
  ])('an original $case is read whole', async ({ size }) => {
    const { body } = pulledBody(size);
    const service = fakeService({
      [`GET ${BASE}${ORIGINAL}`]: () =>
        new Response(size < MIB ? new Uint8Array(size) : body, { status: 200 }),
    });
    const api = createHttpApi({ baseUrl: BASE, token: TOKEN, fetch: service.fetch });
    expect((await api.originalSource(ORIGINAL)).bytes.byteLength).toBe(size);
  });
});

describe('download limits over HTTP', () => {
  let close: (() => Promise<void>) | undefined;
  afterEach(async () => {
    await close?.();
    close = undefined;
  });

  /**
   * A service on this machine that answers the original with 400 MiB, declared or not, and
   * counts how much of it it managed to send before the client hung up.
   */
  async function hugeService(declare: boolean) {
    const sent = { bytes: 0, ended: false, closed: false };
    const chunk = Buffer.alloc(MIB);
    const server = createServer((_request, response: ServerResponse) => {
      response.writeHead(200, {
        'Content-Type': 'application/pdf',
        ...(declare ? { 'Content-Length': String(HUGE) } : {}),
      });
      response.on('close', () => {
        sent.closed = true;
      });
      const write = () => {
        while (sent.bytes < HUGE && !sent.closed) {
          sent.bytes += chunk.byteLength;
          if (!response.write(chunk)) {
            response.once('drain', write);
            return;
          }
        }
        if (!sent.closed) {
          sent.ended = true;
          response.end();
        }
      };
      write();
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    const { port } = server.address() as AddressInfo;
    close = () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => {
          resolve();
        });
      });
    const api = createHttpApi({
      baseUrl: `http://127.0.0.1:${String(port)}/v1`,
      token: TOKEN,
      fetch: (url, init) => fetch(url, init),
    });
    return { api, sent };
  }

  it.each([
    { case: 'declared', declare: true },
    { case: 'undeclared', declare: false },
  ])('a $case 400 MiB answer is dropped long before its end', async ({ declare }) => {
    const { api, sent } = await hugeService(declare);
    const error = await failure(api.originalSource(ORIGINAL));
    expect(error.message).toBe('This original has an invalid size.');
    await expect.poll(() => sent.closed).toBe(true);
    expect(sent.ended).toBe(false);
    // What the sockets' buffers held is all that went beyond what the client read.
    expect(sent.bytes).toBeLessThan((declare ? 0 : ORIGINAL_MAX_BYTES) + 64 * MIB);
  });
});

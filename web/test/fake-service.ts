// A fake service at the transport seam, for tests of the API layer. Routes
// are keyed "METHOD URL" (the URL with or without its query); any other
// request is recorded as unexpected and fails. Diagnostics uploads are
// answered and kept apart so that tests can check what would leave.

import type { FetchLike } from '../core/logging';
import { ApiError } from '../core/api/api-error';

export interface FakeRequest {
  readonly url: string;
  readonly method: string;
  readonly headers: Headers;
  readonly init: RequestInit;
  /** The JSON body, parsed; undefined for none or bytes. */
  readonly json: unknown;
  readonly bytes: Uint8Array | undefined;
}

export type FakeHandler = (request: FakeRequest) => Response | Promise<Response>;

export interface FakeService {
  readonly fetch: FetchLike;
  readonly requests: FakeRequest[];
  readonly diagnostics: FakeRequest[];
  readonly unexpected: string[];
  route(key: string, handler: FakeHandler): void;
}

export function json(
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json', ...headers },
  });
}

const DIAGNOSTICS = /\/client\/(?:identity-)?diagnostics$/;

export function fakeService(routes: Record<string, FakeHandler> = {}): FakeService {
  const table = new Map(Object.entries(routes));
  const requests: FakeRequest[] = [];
  const diagnostics: FakeRequest[] = [];
  const unexpected: string[] = [];
  const fetch: FetchLike = (url, init) => {
    const method = init.method ?? 'GET';
    const body = init.body;
    const request: FakeRequest = {
      url,
      method,
      headers: new Headers(init.headers),
      init,
      json: typeof body === 'string' ? (JSON.parse(body) as unknown) : undefined,
      bytes: body instanceof Uint8Array ? body : undefined,
    };
    if (method === 'POST' && DIAGNOSTICS.test(url)) {
      diagnostics.push(request);
      return Promise.resolve(new Response(null, { status: 202 }));
    }
    requests.push(request);
    const handler =
      table.get(`${method} ${url}`) ?? table.get(`${method} ${url.split('?')[0] ?? url}`);
    if (handler === undefined) {
      unexpected.push(`${method} ${url}`);
      return Promise.reject(new Error(`Unexpected request ${method} ${url}`));
    }
    try {
      return Promise.resolve(handler(request));
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  };
  return {
    fetch,
    requests,
    diagnostics,
    unexpected,
    route: (key, handler) => {
      table.set(key, handler);
    },
  };
}

/** The ApiError a call fails with; fails the test when the call succeeds or throws anything else. */
export async function failure(work: Promise<unknown>): Promise<ApiError> {
  try {
    await work;
  } catch (error) {
    if (error instanceof ApiError) return error;
    throw error;
  }
  throw new Error('expected the call to fail');
}

/** The parts of an ApiError that tests compare. */
export const summary = (error: ApiError) => ({
  kind: error.kind,
  status: error.status,
  code: error.code,
  message: error.message,
});

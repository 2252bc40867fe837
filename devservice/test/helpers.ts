// A service of the test's own on a free loopback port, the lines it logged,
// and small helpers to sign in and to send raw requests.

import assert from 'node:assert/strict';
import type { TestContext } from 'node:test';
import {
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_NEW_TOKEN,
  PREVIEW_TENANTS,
  createPreviewWorld,
  previewPeople,
} from '../../web/core/preview';
import { startDevService, type DevService, type DevServiceOptions } from '../src/service';

function samplePerson(token: string) {
  const person = previewPeople(createPreviewWorld()).find((entry) => entry.token === token);
  assert.ok(person, `no sample person ${token}`);
  return person.identity;
}

/** The sample person connected to two businesses, and the one with an invitation waiting. */
export const DANA_IDENTITY = samplePerson(PREVIEW_CONNECTED_TOKEN);
export const DANA = DANA_IDENTITY.email;
export const MARCUS = samplePerson(PREVIEW_NEW_TOKEN).email;
/** A business Dana is connected to that shares every kind of record. */
export const HARBOR = PREVIEW_TENANTS.homeServices;

export interface TestService {
  readonly service: DevService;
  readonly url: string;
  /** Every line the service logged, in order. */
  readonly lines: string[];
}

export async function startTestService(
  t: TestContext,
  options: Omit<DevServiceOptions, 'host' | 'port' | 'log'> = {},
): Promise<TestService> {
  const lines: string[] = [];
  const service = await startDevService({
    ...options,
    host: '127.0.0.1',
    port: 0,
    log: (line) => lines.push(line),
  });
  t.after(() => service.close());
  return { service, url: service.url, lines };
}

/** The last sign-in code the service printed for an address (in its normal form). */
export function codeFor(lines: readonly string[], address: string): string {
  const prefix = `sign-in code for ${address} (`;
  const line = [...lines].reverse().find((entry) => entry.startsWith(prefix));
  assert.ok(line, `no sign-in code was printed for ${address}`);
  const code = /: (\d{6})$/.exec(line)?.[1];
  assert.ok(code, `no six-digit code in "${line}"`);
  return code;
}

export interface Answer {
  readonly status: number;
  readonly headers: Headers;
  readonly body: unknown;
}

/** A request with a JSON body (unless `raw` text is given) and the answer's JSON. */
export async function call(
  url: string,
  path: string,
  options: {
    readonly method?: string;
    readonly json?: unknown;
    readonly raw?: string;
    readonly token?: string;
    readonly headers?: Record<string, string>;
  } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { Accept: 'application/json', ...options.headers };
  if (options.json !== undefined || options.raw !== undefined)
    headers['Content-Type'] ??= 'application/json';
  if (options.token !== undefined) headers['X-Kilu-Client-Session'] = options.token;
  const response = await fetch(`${url}${path}`, {
    method:
      options.method ?? (options.json === undefined && options.raw === undefined ? 'GET' : 'POST'),
    headers,
    ...(options.raw !== undefined
      ? { body: options.raw }
      : options.json !== undefined
        ? { body: JSON.stringify(options.json) }
        : {}),
  });
  const text = await response.text();
  return {
    status: response.status,
    headers: response.headers,
    body: text === '' ? undefined : (JSON.parse(text) as unknown),
  };
}

/** Signs in with a code read from the service's log; answers the token. */
export async function signIn(test: TestService, address: string): Promise<string> {
  const started = await call(test.url, '/client/sign-in/start', { json: { address } });
  assert.equal(started.status, 200);
  const code = codeFor(test.lines, address.trim().toLowerCase());
  const completed = await call(test.url, '/client/sign-in/complete', {
    json: { address, code, deviceLabel: 'Web browser' },
  });
  assert.equal(completed.status, 200, JSON.stringify(completed.body));
  const token = (completed.body as { token?: unknown }).token;
  assert.equal(typeof token, 'string');
  return token as string;
}

/** Asserts a refusal: the status and a `{ code, message }` body with this code. */
export function assertRefused(answer: Answer, status: number, code: string): void {
  assert.equal(answer.status, status, JSON.stringify(answer.body));
  const body = answer.body as { code?: unknown; message?: unknown };
  assert.equal(body.code, code);
  assert.equal(typeof body.message, 'string');
  assert.notEqual(body.message, '');
}

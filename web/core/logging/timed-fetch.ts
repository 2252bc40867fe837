// Timed requests: every request of the API layer is sent through here so
// that its duration, status and outcome are logged under one event family,
// with the request id as correlation and the path reduced to its template.

import type { LogLevel } from './levels';
import type { Logger } from './logger';
import { validEventPrefix } from './names';
import { safeCode } from './redaction';
import { REQUEST_ID_HEADER, acceptedRequestId, newRequestId } from './request-id';
import { templatePath } from './scrub';

export type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

export const TIMED_FETCH_SLOW_MS = 5_000;
const METHODS = new Set(['GET', 'HEAD', 'POST', 'PUT', 'PATCH', 'DELETE', 'OPTIONS']);

export interface TimedFetchOptions {
  readonly logger: Logger;
  readonly fetch: FetchLike;
  /** Event prefix, "api.request" unless another valid prefix is given. */
  readonly prefix?: string;
  /** The request id to send; a new one by default. */
  readonly requestId?: string;
  readonly attempt?: number;
  readonly failureLevel?: LogLevel;
  readonly serverErrorLevel?: LogLevel;
  readonly clientErrorLevel?: LogLevel;
  readonly okLevel?: LogLevel;
  readonly slowMs?: number;
  readonly monotonic?: () => number;
}

/** The path template of a request address, or "/". */
export function endpointTemplate(input: string): string {
  let path: string;
  try {
    path = new URL(input, 'https://placeholder.invalid').pathname;
  } catch {
    return '/';
  }
  return path === '' ? '/' : templatePath(path);
}

export function requestMethod(method: string | undefined): string {
  const upper = (method ?? 'GET').toUpperCase();
  return METHODS.has(upper) ? upper : 'OTHER';
}

function failureOutcome(error: unknown): { outcome: string; code: string } {
  const name =
    typeof error === 'object' && error !== null ? (error as { name?: unknown }).name : undefined;
  if (name === 'TimeoutError') return { outcome: 'timeout', code: 'TIMEOUT' };
  if (name === 'AbortError') return { outcome: 'aborted', code: 'ABORTED' };
  const own =
    typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return { outcome: 'network_error', code: safeCode(own) ?? 'NETWORK_UNAVAILABLE' };
}

/**
 * Sends the request with its request id header and logs it: "<prefix>.failed"
 * for a transport failure (which passes on), "<prefix>.completed" for an
 * answer, and "<prefix>.slow" when it took 5 seconds or more.
 */
export async function timedFetch(
  input: string,
  init: RequestInit,
  options: TimedFetchOptions,
): Promise<Response> {
  const clock = options.monotonic ?? (() => performance.now());
  const prefix = validEventPrefix(options.prefix) ? options.prefix : 'api.request';
  const requestId = options.requestId ?? newRequestId();
  const headers = new Headers(init.headers);
  headers.set(REQUEST_ID_HEADER, requestId);
  const method = requestMethod(init.method);
  const attrs = { endpoint: endpointTemplate(input), method, attempt: options.attempt ?? 1 };
  const slowMs = options.slowMs ?? TIMED_FETCH_SLOW_MS;
  const started = clock();
  const elapsed = (): number => Math.round((clock() - started) * 10) / 10;

  let response: Response;
  try {
    response = await options.fetch(input, { ...init, headers });
  } catch (error) {
    const durationMs = elapsed();
    const failure = failureOutcome(error);
    options.logger.log(
      options.failureLevel ?? 'warn',
      `${prefix}.failed`,
      { ...attrs, durationMs, outcome: failure.outcome },
      { context: { request: requestId }, errorCode: failure.code },
    );
    throw error;
  }

  const durationMs = elapsed();
  const status = response.status;
  const echoed = acceptedRequestId(response.headers.get(REQUEST_ID_HEADER));
  const context = { request: echoed ?? requestId };
  let outcome: string;
  let level: LogLevel;
  if (status >= 500) {
    outcome = 'server_error';
    level = options.serverErrorLevel ?? 'warn';
  } else if (status >= 400) {
    outcome = 'client_error';
    level = options.clientErrorLevel ?? 'info';
  } else if (status > 0) {
    outcome = 'ok';
    level = options.okLevel ?? 'debug';
  } else {
    outcome = 'network_error';
    level = options.failureLevel ?? 'warn';
  }
  options.logger.log(
    level,
    `${prefix}.completed`,
    { ...attrs, status, durationMs, outcome, echoed: echoed !== null },
    status >= 500 ? { context, errorCode: `HTTP_${status}` } : { context },
  );
  if (durationMs >= slowMs) {
    options.logger.warn(
      `${prefix}.slow`,
      { ...attrs, status, durationMs, outcome, thresholdMs: slowMs },
      { context },
    );
  }
  return response;
}

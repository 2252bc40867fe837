// The request step every API operation uses. It builds the headers, puts a
// time limit on the whole exchange (answer and body), refuses redirects,
// reads the body, runs the operation's validator, and turns every failure
// into an ApiError. A body that arrives after the time limit is rejected as
// not confirmed even when it is complete, because the caller may already
// have told the user that the outcome is unknown.

import {
  BUILD_PLATFORM_TAG,
  BUILD_SOURCE_REVISION,
  CLIENT_VERSION,
  createClientLogger,
  createDiagnosticUpload,
  newRequestId,
  templatePath,
  timedFetch,
  type ClientLogger,
  type FetchLike,
} from '../logging';
import {
  ApiError,
  RESPONSE_TIMEOUT_MESSAGE,
  kindForStatus,
  responseTimeout,
  sessionRequired,
  UNREADABLE_RESPONSE_MESSAGE,
  ROUTE_MISSING_MESSAGE,
} from './api-error';
import { isTenantId, isVerifiedClientToken, tenantFromPath } from './ids';
import { refusalCopy } from './wording';

export type { FetchLike };

export const DEFAULT_TIMEOUT_MS = 15_000;
export const SESSION_HEADER = 'X-Kilu-Client-Session';
const DIAGNOSTICS_LOGGERS_MAX = 20;

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export type Validator<T> = (body: unknown, status: number, ok: boolean) => T;

export interface RequestOptions<T> {
  readonly method?: HttpMethod;
  /** A JSON body (sent with Content-Type application/json). */
  readonly json?: unknown;
  /** A binary body and the headers that describe it. */
  readonly binary?: {
    readonly bytes: Uint8Array;
    readonly headers: Readonly<Record<string, string>>;
  };
  readonly headers?: Readonly<Record<string, string>>;
  readonly idempotencyKey?: string;
  /** Whether the session header is needed; true by default. */
  readonly session?: boolean;
  readonly timeoutMs?: number;
  readonly tenantId?: string;
  /** Join the path to the base without its /v1 (for paths that carry /v1 themselves). */
  readonly root?: boolean;
  /** Read the body as bytes when the answer is ok (a refusal is still read as JSON). */
  readonly bytes?: boolean;
  /**
   * The most bytes such a body may have: a longer declared length is refused before the body is
   * read, and a body that runs past it is cancelled there (code RESPONSE_TOO_LARGE).
   */
  readonly maxBytes?: number;
  /** The caller's cancellation. */
  readonly signal?: AbortSignal;
  readonly validate?: Validator<T>;
}

export interface Answer<T> {
  readonly status: number;
  readonly ok: boolean;
  readonly body: T;
  readonly headers: Headers;
}

export interface ReadOptions {
  readonly session?: boolean;
  readonly optional?: boolean;
  readonly tenantId?: string;
  readonly timeoutMs?: number;
}

/** What the operations see of an API object. */
export interface ApiTransport {
  readonly base: string;
  readonly origin: string;
  readonly token: string | undefined;
  readonly timeoutMs: number;
  /** Whether the API object was given its own time limit (long transfers use it instead of theirs). */
  readonly timeoutConfigured: boolean;
  request<T = unknown>(path: string, options?: RequestOptions<T>): Promise<Answer<T>>;
  /** A GET that answers the body or raises the refusal (404 of an optional route → ROUTE_MISSING). */
  get(path: string, options?: ReadOptions): Promise<unknown>;
}

export interface ReadJsonOptions {
  /** Time limit; 0 together with a signal means the signal alone bounds the read. */
  readonly timeoutMs?: number;
  readonly signal?: AbortSignal;
}

function abortable<T>(work: Promise<T>, signal: AbortSignal, onAbort: () => void): Promise<T> {
  if (signal.aborted) {
    onAbort();
    return Promise.reject(responseTimeout());
  }
  return new Promise<T>((resolve, reject) => {
    const stop = (): void => {
      onAbort();
      reject(responseTimeout());
    };
    signal.addEventListener('abort', stop, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener('abort', stop);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', stop);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

function boundedSignal(options: ReadJsonOptions): { signal: AbortSignal; done: () => void } {
  const limit = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
  if (limit === 0 && options.signal !== undefined)
    return { signal: options.signal, done: () => undefined };
  const controller = new AbortController();
  const timer = setTimeout(
    () => {
      controller.abort();
    },
    limit > 0 ? limit : DEFAULT_TIMEOUT_MS,
  );
  const forward = (): void => {
    controller.abort();
  };
  options.signal?.addEventListener('abort', forward, { once: true });
  if (options.signal?.aborted === true) controller.abort();
  return {
    signal: controller.signal,
    done: () => {
      clearTimeout(timer);
      options.signal?.removeEventListener('abort', forward);
    },
  };
}

function cancelBody(response: Response): void {
  response.body?.cancel().catch(() => undefined);
}

/**
 * Reads a JSON body within a time limit (15 seconds unless the caller bounds
 * it by its own signal). Abort or time-out fail with RESPONSE_TIMEOUT; a body
 * that is not JSON fails with a SyntaxError for the caller to classify.
 */
export async function readJsonResponse(
  response: Response,
  options: ReadJsonOptions = {},
): Promise<unknown> {
  const bound = boundedSignal(options);
  try {
    const text = await abortable(response.text(), bound.signal, () => {
      cancelBody(response);
    });
    return JSON.parse(text) as unknown;
  } finally {
    bound.done();
  }
}

export const RESPONSE_TOO_LARGE_MESSAGE = 'This file is larger than this app downloads.';

function tooLarge(status: number): ApiError {
  return new ApiError('server', RESPONSE_TOO_LARGE_MESSAGE, status, 'RESPONSE_TOO_LARGE');
}

/**
 * Reads a body as bytes, piece by piece as it arrives, so that a body longer than `maxBytes`
 * stops being read (and its stream is cancelled) as soon as it is known to be too long.
 */
async function readBytes(
  response: Response,
  signal: AbortSignal,
  maxBytes = Number.POSITIVE_INFINITY,
): Promise<Uint8Array> {
  const declared = response.headers.get('Content-Length')?.trim() ?? '';
  if (/^\d+$/.test(declared) && Number(declared) > maxBytes) {
    cancelBody(response);
    throw tooLarge(response.status);
  }
  const body = response.body;
  if (body === null) return new Uint8Array(0);
  const reader = body.getReader();
  const stop = (): void => {
    reader.cancel().catch(() => undefined);
  };
  const pieces: Uint8Array[] = [];
  let length = 0;
  const read = async (): Promise<void> => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      length += value.byteLength;
      if (length > maxBytes) {
        stop();
        throw tooLarge(response.status);
      }
      pieces.push(value);
    }
  };
  await abortable(read(), signal, stop);
  if (pieces.length === 1 && pieces[0] !== undefined) return pieces[0];
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  return bytes;
}

/** The refusal of a service answer: the body's code and message, else the code's wording, else "HTTP <status>". */
export function fail(status: number, body: unknown): never {
  const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  const code = typeof record.code === 'string' ? record.code : '';
  const message =
    typeof record.message === 'string' && record.message !== ''
      ? record.message
      : (refusalCopy(code) ?? `HTTP ${status}`);
  throw new ApiError(kindForStatus(status), message, status, code);
}

/** A well-formed success whose content failed its check. */
export function invalidAnswer(
  status: number,
  message = 'Kilu sent an answer this app could not check. Try again.',
  code = 'INVALID_RESPONSE',
  answerStatus = 502,
): ApiError {
  return new ApiError(
    'server',
    message,
    status >= 200 && status < 300 ? answerStatus : status,
    code,
  );
}

function isRedirect(response: Response): boolean {
  return (
    response.type === 'opaqueredirect' ||
    response.redirected ||
    (response.status >= 300 && response.status < 400)
  );
}

function readFailure(error: unknown, response: Response): ApiError {
  if (error instanceof ApiError) return error;
  const status = response.status;
  if (!response.ok && status < 500) {
    return new ApiError(
      kindForStatus(status),
      `HTTP ${status}`,
      status,
      'UNREADABLE_ERROR_RESPONSE',
    );
  }
  return new ApiError(
    error instanceof SyntaxError ? 'server' : 'network',
    UNREADABLE_RESPONSE_MESSAGE,
    status,
    'UNREADABLE_RESPONSE',
  );
}

export interface TransportOptions {
  readonly base: string;
  readonly token?: string | undefined;
  readonly fetch: FetchLike;
  readonly timeoutMs: number;
  readonly timeoutConfigured?: boolean;
  readonly now?: () => number;
}

/**
 * The loggers that record one API object's requests: per business (and one
 * for the identity) when the session is a verified client on HTTPS, so that
 * each uploads its diagnostics for its own business; otherwise one local
 * logger that uploads nothing.
 */
class RequestLoggers {
  readonly #options: TransportOptions;
  readonly #eligible: boolean;
  readonly #loggers = new Map<string, ClientLogger>();
  #local: ClientLogger | null = null;

  constructor(options: TransportOptions) {
    this.#options = options;
    let https = false;
    try {
      https = new URL(options.base).protocol === 'https:';
    } catch {
      https = false;
    }
    this.#eligible = https && isVerifiedClientToken(options.token);
  }

  for(tenantId: string | undefined): ClientLogger {
    if (!this.#eligible) {
      this.#local ??= createClientLogger({
        surface: 'client',
        environment: 'production',
        console: false,
      });
      return this.#local;
    }
    const key = tenantId ?? '';
    const known = this.#loggers.get(key);
    if (known !== undefined) return known;
    if (this.#loggers.size >= DIAGNOSTICS_LOGGERS_MAX) {
      for (const logger of this.#loggers.values()) logger.reset();
      this.#loggers.clear();
    }
    const session = {
      base: this.#options.base,
      token: this.#options.token ?? '',
      ...(tenantId === undefined ? {} : { tenantId }),
    };
    const logger = createClientLogger({
      surface: 'client',
      environment: 'production',
      version: CLIENT_VERSION,
      platform: BUILD_PLATFORM_TAG,
      ...(BUILD_SOURCE_REVISION === undefined ? {} : { release: BUILD_SOURCE_REVISION }),
      send: createDiagnosticUpload(() => session, this.#options.fetch),
      console: false,
    });
    this.#loggers.set(key, logger);
    return logger;
  }
}

function joinPath(base: string, path: string, root: boolean): string {
  const prefix = root ? base.replace(/\/v1$/, '') : base;
  return `${prefix}${path.startsWith('/') ? path : `/${path}`}`;
}

export function createTransport(options: TransportOptions): ApiTransport {
  const base = options.base.replace(/\/+$/, '');
  const origin = new URL(base).origin;
  const now = options.now ?? (() => Date.now());
  const loggers = new RequestLoggers({ ...options, base });

  async function request<T>(path: string, call: RequestOptions<T> = {}): Promise<Answer<T>> {
    const method = call.method ?? 'GET';
    const tenantId =
      tenantFromPath(path) ?? (isTenantId(call.tenantId) ? call.tenantId : undefined);
    const logger = loggers.for(tenantId);

    const headers = new Headers();
    headers.set('Accept', 'application/json');
    let body: BodyInit | undefined;
    if (call.binary !== undefined) {
      for (const [name, value] of Object.entries(call.binary.headers)) headers.set(name, value);
      body = call.binary.bytes as Uint8Array<ArrayBuffer>;
    } else if (call.json !== undefined) {
      headers.set('Content-Type', 'application/json');
      body = JSON.stringify(call.json);
    }
    for (const [name, value] of Object.entries(call.headers ?? {})) headers.set(name, value);
    if (call.idempotencyKey !== undefined) headers.set('Idempotency-Key', call.idempotencyKey);
    if (call.session !== false) {
      if (options.token === undefined || options.token === '') throw sessionRequired();
      headers.set(SESSION_HEADER, options.token);
    }

    const limit = call.timeoutMs ?? options.timeoutMs;
    const controller = new AbortController();
    const deadline = now() + limit;
    const timer = setTimeout(() => {
      controller.abort(new DOMException(RESPONSE_TIMEOUT_MESSAGE, 'TimeoutError'));
    }, limit);
    const cancel = (): void => {
      controller.abort(new DOMException('The request was cancelled.', 'AbortError'));
    };
    call.signal?.addEventListener('abort', cancel, { once: true });
    if (call.signal?.aborted === true) cancel();

    const requestId = newRequestId();
    const failed = {
      action: method === 'POST' ? 'api.write' : 'api.read',
      outcome: method === 'POST' ? 'uncertain' : 'failed',
      endpoint: templatePath(path),
      method,
    };
    try {
      const response = await timedFetch(
        joinPath(base, path, call.root === true),
        {
          method,
          headers,
          ...(body === undefined ? {} : { body }),
          signal: controller.signal,
          redirect: 'error',
          credentials: 'omit',
          cache: 'no-store',
        },
        {
          logger,
          fetch: options.fetch,
          requestId,
          failureLevel: 'debug',
          serverErrorLevel: 'debug',
        },
      );
      // A redirect is never followed; a transport that hands one back anyway has failed.
      if (isRedirect(response)) {
        cancelBody(response);
        throw new TypeError('Network request failed');
      }
      if (response.status >= 500) {
        logger.error(
          'api.request.failed',
          { ...failed, status: response.status },
          {
            errorCode: 'SERVER_UNAVAILABLE',
            context: { request: requestId },
          },
        );
      }
      let read: unknown;
      try {
        read =
          call.bytes === true && response.ok
            ? await readBytes(response, controller.signal, call.maxBytes)
            : await readJsonResponse(response, { timeoutMs: 0, signal: controller.signal });
      } catch (error) {
        throw readFailure(error, response);
      }
      const value =
        call.validate === undefined
          ? (read as T)
          : call.validate(read, response.status, response.ok);
      if (controller.signal.aborted || now() >= deadline) throw responseTimeout();
      return { status: response.status, ok: response.ok, body: value, headers: response.headers };
    } catch (error) {
      const apiError =
        error instanceof ApiError
          ? error
          : controller.signal.aborted
            ? responseTimeout()
            : new ApiError(
                'network',
                error instanceof Error && error.message !== ''
                  ? error.message
                  : 'Network request failed',
                0,
              );
      logger.error('api.request.failed', failed, {
        errorCode: apiError.code === '' ? 'NETWORK_UNAVAILABLE' : apiError.code,
        context: { request: requestId },
      });
      throw apiError;
    } finally {
      clearTimeout(timer);
      call.signal?.removeEventListener('abort', cancel);
    }
  }

  async function get(path: string, read: ReadOptions = {}): Promise<unknown> {
    const routeMissing = (): ApiError =>
      new ApiError('not_implemented', ROUTE_MISSING_MESSAGE, 404, 'ROUTE_MISSING');
    let answer: Answer<unknown>;
    try {
      answer = await request<unknown>(path, {
        session: read.session !== false,
        ...(read.tenantId === undefined ? {} : { tenantId: read.tenantId }),
        ...(read.timeoutMs === undefined ? {} : { timeoutMs: read.timeoutMs }),
      });
    } catch (error) {
      // A build without the route may answer its 404 with a page that is not JSON.
      if (read.optional === true && error instanceof ApiError && error.status === 404)
        throw routeMissing();
      throw error;
    }
    if (!answer.ok) {
      if (read.optional === true && answer.status === 404) throw routeMissing();
      fail(answer.status, answer.body);
    }
    return answer.body;
  }

  return {
    base,
    origin,
    token: options.token,
    timeoutMs: options.timeoutMs,
    timeoutConfigured: options.timeoutConfigured === true,
    request,
    get,
  };
}

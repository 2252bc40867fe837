// The local development service: the client API at <host>:<port>/v1 over
// plain HTTP, answered by the product preview's rules from an in-memory
// sample world. For development and tests only; it is never shipped.

import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { ApiError } from '../../web/core/api/api-error';
import { readCheckoutHosts, type CheckoutHosts } from './checkout';
import { ServiceCore } from './core';
import { corsHeaders, isAllowedOrigin, preflightHeaders } from './cors';
import {
  BinaryAnswer,
  DroppedAnswer,
  REQUEST_ID_HEADER,
  Refusal,
  notAllowed,
  readJsonBody,
  requestIdOf,
  sendBytes,
  sendJson,
} from './http';
import { clientRoutes, type Call, type Route } from './routes';
import type { Session } from './sessions';
import { HEARTBEAT_MS } from './stream';
import { TEST_CONTROL_PREFIX, TestControls } from './test-controls';
import { UpdateFeed, type OfferedUpdate, type UpdateOptions } from './updates';

export const DEFAULT_HOST = '127.0.0.1';
export const DEFAULT_PORT = 3001;
export const SESSION_HEADER = 'x-kilu-client-session';

export interface DevServiceOptions {
  /** The address to listen on; 127.0.0.1 by default. */
  readonly host?: string;
  /** The port; 3001 by default, 0 for any free port. */
  readonly port?: number;
  /** The clock of the sample world and of sign-in codes. */
  readonly now?: () => number;
  /** Where sign-in codes and failures are written; the console by default. */
  readonly log?: (line: string) => void;
  /** How often an open event stream gets a comment line. */
  readonly heartbeatMs?: number;
  /** Mebibytes of large made-up originals in Harbor & Pine's files, for measuring exports; none by default. */
  readonly bulkOriginalsMiB?: number;
  /** The hosts of checkout links; those of the repository's build settings by default. */
  readonly checkoutHosts?: CheckoutHosts;
  /** Whether the test controls under /test-control/ answer (to callers on this machine); off by default. */
  readonly testControls?: boolean;
  /** The desktop program's update feed: the signing key, the platform and an update to offer. */
  readonly updates?: UpdateOptions;
}

export interface DevService {
  /** The API base, ending in /v1. */
  readonly url: string;
  /** Starts again from a fresh sample world; every session ends. */
  reset(): void;
  /** For tests: how many times a command under this idempotency key was applied. */
  applications(key: string): number;
  /**
   * For tests of a lost connection: stops listening and drops every open connection (event
   * streams included), keeping the sample world and its sessions.
   */
  unreachable(): Promise<void>;
  /** Listens again at the same address after `unreachable`. */
  reachable(): Promise<void>;
  /** What the update feed offers now, if anything. */
  offeredUpdate(): OfferedUpdate | undefined;
  close(): Promise<void>;
}

interface CompiledRoute {
  readonly route: Route;
  readonly segments: readonly string[];
}

type Match =
  | { readonly route: Route; readonly params: Record<string, string> }
  | { readonly allow: string }
  | undefined;

function compile(routes: readonly Route[]): CompiledRoute[] {
  return routes.map((route) => ({ route, segments: route.path.split('/').slice(1) }));
}

function match(routes: readonly CompiledRoute[], method: string, segments: string[]): Match {
  const allowed: string[] = [];
  for (const { route, segments: pattern } of routes) {
    if (pattern.length !== segments.length) continue;
    const params: Record<string, string> = {};
    const fits = pattern.every((part, index) => {
      const value = segments[index] ?? '';
      if (!part.startsWith(':')) return part === value;
      params[part.slice(1)] = value;
      return value !== '';
    });
    if (!fits) continue;
    if (route.method === method) return { route, params };
    allowed.push(route.method);
  }
  return allowed.length === 0 ? undefined : { allow: [...new Set(allowed)].join(', ') };
}

/** The path after /v1, split and decoded; undefined for a path outside the API. */
function apiSegments(pathname: string): string[] | undefined {
  if (!pathname.startsWith('/v1/')) return undefined;
  try {
    return pathname.slice('/v1/'.length).split('/').map(decodeURIComponent);
  } catch {
    throw new Refusal(400, 'INVALID_REQUEST', 'This address could not be read.');
  }
}

function sessionOf(core: ServiceCore, request: IncomingMessage): Session {
  const token = request.headers[SESSION_HEADER];
  if (typeof token !== 'string' || token === '') {
    throw new Refusal(401, 'SESSION_REQUIRED', 'Sign in to continue.');
  }
  const session = core.sessions.find(token);
  if (session !== undefined) return session;
  const denial = core.sessions.denial(token);
  throw new Refusal(
    401,
    denial,
    denial === 'ACCOUNT_DELETED'
      ? 'This account was deleted.'
      : 'Your session has ended. Sign in again to continue.',
  );
}

const CODE_FOR_STATUS: Readonly<Record<number, string>> = {
  400: 'INVALID_REQUEST',
  401: 'UNAUTHORIZED',
  403: 'FORBIDDEN',
  404: 'NOT_FOUND',
  409: 'CONFLICT',
  422: 'INVALID_REQUEST',
  429: 'RATE_LIMITED',
  501: 'NOT_IMPLEMENTED',
  503: 'UNAVAILABLE',
};

/** A refusal of the sample world as the client reads it: its status, code and message. */
function refusalOf(error: ApiError): Refusal | undefined {
  if (!Number.isInteger(error.status) || error.status < 400 || error.status > 599) return undefined;
  const code = error.code !== '' ? error.code : (CODE_FOR_STATUS[error.status] ?? 'REFUSED');
  return new Refusal(error.status, code, error.message);
}

async function callOf(
  request: IncomingMessage,
  url: URL,
  route: Route,
  params: Record<string, string>,
): Promise<Call> {
  const body =
    route.method === 'POST' && route.body !== false ? await readJsonBody(request) : undefined;
  const key = request.headers['idempotency-key'];
  return {
    request,
    params,
    query: url.searchParams,
    body,
    idempotencyKey: typeof key === 'string' ? key : undefined,
  };
}

/** What one request is served with. */
interface Serving {
  readonly core: ServiceCore;
  readonly routes: readonly CompiledRoute[];
  readonly controls: TestControls | undefined;
  readonly updates: UpdateFeed;
}

/** Closes the connection of a request whose answer a test control chose to lose. */
function loseAnswer(request: IncomingMessage): void {
  request.socket.destroy();
}

/**
 * Loses a carried-out request's answer after its head: the status and headers go out, the body
 * never does. A connection closed before any answer is not enough, because a browser sends a
 * request again by itself when the kept-alive connection it reused closed without a byte of
 * answer; once the head has arrived it does not, and the page sees its answer lost.
 */
function loseAnswerBody(response: ServerResponse, headers: Record<string, string>): void {
  response.writeHead(200, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': 2,
    'Cache-Control': 'no-store',
  });
  response.flushHeaders();
  // Ending the connection (rather than destroying it) lets the head already written go out first.
  response.socket?.end();
}

/**
 * Drops a carried-out request's connection in the middle of its answer's first line, so that no
 * answer can be read. A connection closed before any byte is not used, because a browser then
 * sends the request again by itself (when the kept-alive connection it reused closed); once a
 * byte has arrived it does not, and the page sees the connection fail.
 */
function dropAnswer(request: IncomingMessage): void {
  const socket = request.socket;
  socket.end('HTTP/1.1 200 OK\r\n', () => socket.destroy());
}

async function serve(
  { core, routes, controls, updates }: Serving,
  request: IncomingMessage,
  response: ServerResponse,
  headers: Record<string, string>,
  lost: boolean,
  /** What sending the answer waits for, when a test holds it back. */
  hold?: Promise<void>,
): Promise<void> {
  const origin = request.headers.origin;
  if (origin !== undefined && !isAllowedOrigin(origin)) {
    throw new Refusal(403, 'ORIGIN_REFUSED', 'This page may not use the development service.');
  }
  const method = request.method ?? 'GET';
  if (method === 'OPTIONS') {
    response.writeHead(204, { ...headers, ...(origin === undefined ? {} : preflightHeaders()) });
    response.end();
    return;
  }
  const url = new URL(request.url ?? '/', 'http://devservice.invalid');
  if (controls !== undefined && url.pathname.startsWith(TEST_CONTROL_PREFIX)) {
    sendJson(response, 200, await controls.serve(request, url), headers);
    return;
  }
  // The update feed is the desktop program's, outside the client API: no session, no CORS needed.
  if (UpdateFeed.owns(url.pathname)) {
    updates.serve(request, response, url, headers);
    return;
  }
  const segments = apiSegments(url.pathname);
  const found = segments === undefined ? undefined : match(routes, method, segments);
  if (found === undefined) throw new Refusal(404, 'NOT_FOUND', 'There is nothing at this address.');
  if ('allow' in found) {
    throw notAllowed(found.allow);
  }

  const { route, params } = found;
  if (route.access === 'stream') {
    const session = sessionOf(core, request);
    await hold;
    if (lost) loseAnswer(request);
    else core.streams.open(response, { person: session.person, session: session.id }, headers);
    return;
  }
  // A signed-in route checks the session before it reads anything else.
  let result: unknown;
  if (route.access === 'public') {
    result = await route.handle(await callOf(request, url, route, params));
  } else {
    const session = sessionOf(core, request);
    const call = await callOf(request, url, route, params);
    result = await route.handle({ ...call, session, api: core.world.apiOf(session.person) });
  }
  await hold;
  if (lost) loseAnswerBody(response, headers);
  else if (result instanceof DroppedAnswer) dropAnswer(request);
  else if (result instanceof BinaryAnswer) sendBytes(response, 200, result, headers);
  else sendJson(response, 200, result ?? {}, headers);
}

async function handle(
  serving: Serving,
  request: IncomingMessage,
  response: ServerResponse,
): Promise<void> {
  const { core, controls } = serving;
  const headers = {
    ...corsHeaders(request.headers.origin),
    [REQUEST_ID_HEADER]: requestIdOf(request),
  };
  // Decided before the request is served, so that the request is carried out in full first.
  let lost = false;
  let held: Promise<void> | undefined;
  let hold: Promise<void> | undefined;
  if (controls !== undefined) {
    try {
      const { pathname } = new URL(request.url ?? '/', 'http://devservice.invalid');
      lost = controls.takeLoss(request.method ?? 'GET', pathname);
      held = controls.holdFor(request.method ?? 'GET', pathname);
      if (!lost) hold = controls.takeHold(request.method ?? 'GET', pathname);
    } catch {
      // An address that cannot be read is refused by `serve`; it fits no loss or hold.
    }
  }
  if (held !== undefined) await held;
  try {
    await serve(serving, request, response, headers, lost, hold);
  } catch (error) {
    await hold;
    if (response.headersSent || request.socket.destroyed) {
      response.destroy();
      return;
    }
    if (lost) {
      loseAnswer(request);
      return;
    }
    const refusal =
      error instanceof Refusal ? error : error instanceof ApiError ? refusalOf(error) : undefined;
    if (refusal !== undefined) {
      sendJson(
        response,
        refusal.status,
        { code: refusal.code, message: refusal.message },
        { ...headers, ...refusal.headers },
      );
      return;
    }
    const detail = error instanceof Error ? (error.stack ?? error.message) : String(error);
    core.log(`${request.method ?? ''} ${request.url ?? ''} failed: ${detail}`);
    sendJson(
      response,
      500,
      { code: 'INTERNAL', message: 'Something went wrong. Try again in a moment.' },
      headers,
    );
  }
}

export async function startDevService(options: DevServiceOptions = {}): Promise<DevService> {
  // Made first: a bad update option or a package that cannot be signed stops the start-up
  // before the service listens.
  const updates = await UpdateFeed.create(options.updates);
  const core = new ServiceCore({
    now: options.now ?? (() => Date.now()),
    log:
      options.log ??
      ((line) => {
        console.log(line);
      }),
    heartbeatMs: options.heartbeatMs ?? HEARTBEAT_MS,
    bulkOriginalsMiB: options.bulkOriginalsMiB ?? 0,
    checkoutHosts: options.checkoutHosts ?? readCheckoutHosts(),
  });
  const controls = options.testControls === true ? new TestControls(core, updates) : undefined;
  const serving: Serving = { core, routes: compile(clientRoutes(core)), controls, updates };
  const server = createServer((request, response) => {
    void handle(serving, request, response);
  });

  const host = options.host ?? DEFAULT_HOST;
  try {
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(options.port ?? DEFAULT_PORT, host, () => {
        server.off('error', reject);
        resolve();
      });
    });
  } catch (error) {
    core.close();
    await updates.close();
    throw error;
  }
  const address = server.address() as AddressInfo;
  const shownHost = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  updates.listeningAt(`http://${shownHost}:${address.port}`);

  let closing: Promise<void> | undefined;
  const stopListening = () =>
    new Promise<void>((resolve, reject) => {
      server.close((error) => {
        if (error === undefined) resolve();
        else reject(error);
      });
      server.closeAllConnections();
    });
  return {
    url: `http://${shownHost}:${address.port}/v1`,
    reset: () => {
      core.reset();
      controls?.clear();
    },
    applications: (key) => core.applications(key),
    unreachable: () => (server.listening ? stopListening() : Promise.resolve()),
    reachable: () =>
      server.listening
        ? Promise.resolve()
        : new Promise<void>((resolve, reject) => {
            server.once('error', reject);
            server.listen(address.port, address.address, () => {
              server.off('error', reject);
              resolve();
            });
          }),
    offeredUpdate: () => updates.offered(),
    close: () => {
      closing ??= (async () => {
        core.close();
        if (server.listening) await stopListening();
        await updates.close();
      })();
      return closing;
    },
  };
}

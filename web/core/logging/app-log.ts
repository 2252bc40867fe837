// The application's log: one global client logger for the page, bound to the
// signed-in session so that its diagnostics are uploaded with that session,
// and reset whenever the binding changes so that no breadcrumb or diagnostic
// of one account or business is ever sent under another.

import { cellOrigin, clientCellPartition, type CellSession } from '../api/cells';
import { installErrorCapture } from './capture';
import { createClientLogger, type ClientLogger } from './client-logger';
import type { Diagnostic, DiagnosticSend } from './diagnostics';
import type { Logger } from './logger';
import type { FetchLike } from './timed-fetch';

/** The application version carried in every diagnostic. */
export const CLIENT_VERSION = '0.1.6';

/**
 * Build metadata for diagnostics, chosen by the build: "web" for the browser
 * build, the operating system and machine for the desktop one. A build that
 * does not know its source revision leaves the release out, which the
 * diagnostics report as "unknown".
 */
export const BUILD_PLATFORM_TAG: string = __KILU_BUILD_STAMP__.platformTag;
export const BUILD_SOURCE_REVISION: string | undefined =
  __KILU_BUILD_STAMP__.sourceRevision ?? undefined;

export const DIAGNOSTIC_UPLOAD_TIMEOUT_MS = 5_000;

/** Where and as whom diagnostics are uploaded. */
export interface DiagnosticSession {
  readonly base: string;
  readonly token: string;
  readonly tenantId?: string;
}

const TENANT_ID = /^[0-9A-Fa-f-]{36}$/;

/**
 * The diagnostic session when it may be used: an https base, a client token
 * and, when present, a 36-character tenant id; else null.
 */
export function acceptedDiagnosticSession(
  session: DiagnosticSession | null | undefined,
): DiagnosticSession | null {
  if (session === null || session === undefined) return null;
  let https = false;
  try {
    https = new URL(session.base).protocol === 'https:';
  } catch {
    https = false;
  }
  if (!https || typeof session.token !== 'string' || !session.token.startsWith('kilu_client_'))
    return null;
  if (session.tenantId !== undefined && !TENANT_ID.test(session.tenantId)) return null;
  return session.tenantId === undefined
    ? { base: session.base, token: session.token }
    : { base: session.base, token: session.token, tenantId: session.tenantId };
}

/** The upload address: the base without its /v1, then /client/diagnostics or /client/identity-diagnostics. */
export function diagnosticUploadUrl(session: DiagnosticSession): string {
  const root = session.base.replace(/\/+$/, '').replace(/\/v1$/, '');
  return `${root}/client/${session.tenantId === undefined ? 'identity-diagnostics' : 'diagnostics'}`;
}

/**
 * The upload function for a logger: posts one diagnostic with the session's
 * token in the session header (never in the body), within 5 seconds.
 */
export function createDiagnosticUpload(
  currentSession: () => DiagnosticSession | null,
  transport: FetchLike,
  timeoutMs: number = DIAGNOSTIC_UPLOAD_TIMEOUT_MS,
): DiagnosticSend {
  return async (diagnostic: Diagnostic) => {
    const session = currentSession();
    if (session === null) throw new Error('NO_DIAGNOSTIC_SESSION');
    const headers: Record<string, string> = {
      'Content-Type': 'application/json',
      'X-Kilu-Client-Session': session.token,
    };
    if (session.tenantId !== undefined) headers['X-Kilu-Tenant-Id'] = session.tenantId;
    const controller = new AbortController();
    const timer = setTimeout(() => {
      controller.abort(new DOMException('The diagnostic upload timed out.', 'TimeoutError'));
    }, timeoutMs);
    let ok = false;
    try {
      const response = await transport(diagnosticUploadUrl(session), {
        method: 'POST',
        headers,
        body: JSON.stringify(diagnostic),
        signal: controller.signal,
        redirect: 'error',
        credentials: 'omit',
      });
      ok = response.ok;
    } catch {
      ok = false;
    } finally {
      clearTimeout(timer);
    }
    if (!ok) throw new Error('DIAGNOSTIC_TRANSPORT_UNAVAILABLE');
  };
}

export interface ApplicationLogOptions {
  readonly transport?: FetchLike;
  readonly platform?: string;
  readonly release?: string;
  readonly now?: () => number;
  readonly uuid?: () => string;
}

export interface ApplicationLog {
  readonly log: ClientLogger;
  bindLogSession(session: DiagnosticSession | null): void;
  boundLogSession(): DiagnosticSession | null;
}

const sameSession = (a: DiagnosticSession | null, b: DiagnosticSession | null): boolean =>
  a?.base === b?.base && a?.token === b?.token && a?.tenantId === b?.tenantId;

/** Builds a global client logger with its session binding (the page has one, `log`). */
export function createApplicationLog(options: ApplicationLogOptions = {}): ApplicationLog {
  let bound: DiagnosticSession | null = null;
  const transport: FetchLike = options.transport ?? ((input, init) => fetch(input, init));
  const release = options.release ?? BUILD_SOURCE_REVISION;
  const logger = createClientLogger({
    surface: 'client',
    environment: 'production',
    platform: options.platform ?? BUILD_PLATFORM_TAG,
    version: CLIENT_VERSION,
    ...(release === undefined ? {} : { release }),
    send: createDiagnosticUpload(() => bound, transport),
    ...(options.now === undefined ? {} : { now: options.now }),
    ...(options.uuid === undefined ? {} : { uuid: options.uuid }),
  });
  return {
    log: logger,
    boundLogSession: () => bound,
    bindLogSession(session) {
      const next = acceptedDiagnosticSession(session);
      if (!sameSession(bound, next)) {
        bound = next;
        logger.reset();
      }
      if (bound !== null) logger.flushDiagnostics().catch(() => undefined);
    },
  };
}

const application = createApplicationLog();

/** The page's global client logger. */
export const log: ClientLogger = application.log;

/** Binds the global logger to a diagnostic session (null unbinds); a different binding resets the log. */
export function bindLogSession(session: DiagnosticSession | null): void {
  application.bindLogSession(session);
}

/**
 * Sends uncaught errors and unhandled rejections of the page to a logger
 * (the global one by default); answers the remover.
 */
export function installCapture(
  logger: Logger = log,
  target: Window | undefined = typeof window === 'undefined' ? undefined : window,
  runtime: unknown = globalThis,
): () => void {
  return installErrorCapture(logger, target, runtime);
}

/** What `foregroundDiagnosticSession` needs to know about the signed-in session. */
export interface LogSessionSource {
  readonly token: string;
  readonly mode: 'live' | 'preview';
  readonly cells?: readonly CellSession[];
}

/** What it needs of the session's API object. */
export interface LogSessionApi {
  home(): Promise<unknown>;
  partition?(tenantId: string): string | undefined;
}

/**
 * The diagnostic session for the session in the foreground and the route's
 * business, or null. For a session spanning cells, the cell serving the
 * business (found after a home read, which installs the cell routes) or,
 * without a business, the cell holding the primary token.
 */
export async function foregroundDiagnosticSession(
  session: LogSessionSource | null | undefined,
  api: LogSessionApi,
  base: string,
  tenantId: string | undefined,
  stillCurrent: () => boolean,
): Promise<DiagnosticSession | null> {
  if (!stillCurrent() || session?.mode !== 'live') return null;
  if (tenantId !== undefined && !TENANT_ID.test(tenantId)) return null;
  const withTenant = (answer: DiagnosticSession): DiagnosticSession =>
    tenantId === undefined ? answer : { ...answer, tenantId };
  const cells = session.cells ?? [];
  if (cells.length === 0) return withTenant({ base, token: session.token });
  try {
    let cell: CellSession | undefined;
    if (tenantId !== undefined) {
      await api.home();
      if (!stillCurrent()) return null;
      const partition = api.partition?.(tenantId);
      if (partition === undefined) return null;
      cell = cells.find((candidate) => clientCellPartition(candidate) === partition);
    } else {
      cell = cells.find((candidate) => candidate.token === session.token);
    }
    if (cell === undefined || !stillCurrent()) return null;
    return withTenant({ base: `${cellOrigin(cell.origin)}/v1`, token: cell.token });
  } catch {
    return null;
  }
}

// Cell routing primitives. The service may run as several instances
// ("cells"), each at its own HTTPS origin, and every business lives in
// exactly one of them. A client who uses businesses in several cells holds
// one session per cell; these functions decide which origins may be
// trusted, check the cell directory's answers, and keep the registry of
// which cell serves which business.

import { isTenantId, isVerifiedClientToken } from './ids';

export type CellRouteCode =
  | 'CELL_ORIGIN_REFUSED'
  | 'CELL_DIRECTORY_INVALID'
  | 'CELL_SESSION_REQUIRED'
  | 'TENANT_MOVING'
  | 'TENANT_MOVED';

/** A failure of cell configuration; `code` and `message` are both the code. */
export class CellRouteError extends Error {
  readonly code: CellRouteCode;

  constructor(code: CellRouteCode) {
    super(code);
    this.name = 'CellRouteError';
    this.code = code;
  }
}

export const STANDARD_CELL_ID = 'standard';
export const MAX_CELL_ORIGINS = 32;

const CELL_ID = /^[a-z][a-z0-9-]{1,47}$/;

export function validCellId(value: unknown): value is string {
  return typeof value === 'string' && CELL_ID.test(value);
}

/**
 * The normalised origin of a cell. Only a plain HTTPS origin is accepted:
 * no credentials, query, fragment, path or port other than 443, and a host
 * name with a dot that is not an IP address and does not end with a dot.
 */
export function cellOrigin(value: unknown): string {
  if (typeof value !== 'string') throw new CellRouteError('CELL_ORIGIN_REFUSED');
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new CellRouteError('CELL_ORIGIN_REFUSED');
  }
  const host = url.hostname;
  const acceptable =
    url.protocol === 'https:' &&
    url.username === '' &&
    url.password === '' &&
    url.search === '' &&
    url.hash === '' &&
    !value.includes('?') &&
    !value.includes('#') &&
    url.pathname === '/' &&
    (url.port === '' || url.port === '443') &&
    host.includes('.') &&
    !host.endsWith('.') &&
    !/^[0-9]+\./.test(host) &&
    !host.includes(':');
  if (!acceptable) throw new CellRouteError('CELL_ORIGIN_REFUSED');
  return url.origin;
}

/**
 * The allowed cell origins: the build setting's JSON array, 1 to 32 origins
 * that all normalise and include the standard origin (the origin of the API
 * base). The shipped build lists only the production API origin, so the
 * default is a list holding the standard origin alone.
 */
export function rezurodCellOrigins(
  standardOrigin: string,
  configured: string = JSON.stringify([standardOrigin]),
): readonly string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(configured);
  } catch {
    throw new CellRouteError('CELL_ORIGIN_REFUSED');
  }
  if (
    !Array.isArray(parsed) ||
    parsed.length < 1 ||
    parsed.length > MAX_CELL_ORIGINS ||
    !parsed.every((entry) => typeof entry === 'string')
  ) {
    throw new CellRouteError('CELL_ORIGIN_REFUSED');
  }
  const origins = [...new Set(parsed.map(cellOrigin))];
  if (!origins.includes(cellOrigin(standardOrigin)))
    throw new CellRouteError('CELL_ORIGIN_REFUSED');
  return Object.freeze(origins);
}

/** One session on one cell. */
export interface CellSession {
  readonly cellId: string;
  readonly origin: string;
  readonly identityId: string;
  readonly token: string;
}

/** The partition key of a cell session: the JSON of [cell id, normalised origin, identity id]. */
export function clientCellPartition(
  session: Pick<CellSession, 'cellId' | 'origin' | 'identityId'>,
): string {
  if (
    !validCellId(session.cellId) ||
    typeof session.identityId !== 'string' ||
    session.identityId === ''
  ) {
    throw new CellRouteError('CELL_SESSION_REQUIRED');
  }
  return JSON.stringify([session.cellId, cellOrigin(session.origin), session.identityId]);
}

/**
 * The partition of a single-session client: the standard cell at the
 * standard origin. A development base (plain HTTP, loopback) cannot be
 * normalised, so there the origin is used as it is.
 */
export function rezurodStandardPartition(identityId: string, standardOrigin: string): string {
  if (typeof identityId !== 'string' || identityId === '')
    throw new CellRouteError('CELL_SESSION_REQUIRED');
  let origin: string;
  try {
    origin = cellOrigin(standardOrigin);
  } catch {
    return JSON.stringify([STANDARD_CELL_ID, standardOrigin, identityId]);
  }
  return JSON.stringify([STANDARD_CELL_ID, origin, identityId]);
}

export type CellClass = 'standard' | 'compliance';
export type CellStatus = 'active' | 'moving' | 'moved';

export interface CellDestination {
  readonly tenantId: string;
  readonly cellId: string;
  readonly class: CellClass;
  readonly origin: string;
  readonly version: number;
  readonly moving: boolean;
}

function record(value: unknown): Readonly<Record<string, unknown>> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

/**
 * Checks a cell directory entry (`cell` with id, class, status, version and
 * origin) for a business and answers where the business lives. An origin
 * outside the allowed list is refused even when the entry is well formed.
 */
export function verifiedCellDestination(
  tenantId: string,
  entry: unknown,
  standardOrigin: string,
  allowedOrigins: readonly string[],
): CellDestination {
  const outer = record(entry);
  const cell = record(outer?.cell);
  const invalid = (): never => {
    throw new CellRouteError('CELL_DIRECTORY_INVALID');
  };
  if (outer === undefined || cell === undefined || !isTenantId(tenantId)) return invalid();
  if (outer.tenantId !== undefined && outer.tenantId !== tenantId) return invalid();
  const { id, status, version, origin } = cell;
  const cellClass = cell.class;
  if (!validCellId(id)) return invalid();
  if (cellClass !== 'standard' && cellClass !== 'compliance') return invalid();
  if (status !== 'active' && status !== 'moving' && status !== 'moved') return invalid();
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 1)
    return invalid();
  if (origin === null ? cellClass !== 'standard' : typeof origin !== 'string') return invalid();
  const normalised = cellOrigin(origin === null ? standardOrigin : origin);
  if (!allowedOrigins.includes(normalised)) throw new CellRouteError('CELL_ORIGIN_REFUSED');
  return {
    tenantId,
    cellId: id,
    class: cellClass,
    origin: normalised,
    version,
    moving: status === 'moving',
  };
}

/** A business as the registry knows it: which cell serves it, for which identity. */
export interface CellBusiness {
  readonly tenantId: string;
  readonly cellId: string;
  readonly origin: string;
  readonly identityId: string;
}

export interface CellCredential extends CellBusiness {
  readonly headers: Readonly<{ 'X-Kilu-Client-Session': string }>;
}

/**
 * The cell registry: one session per cell id, and per cell id the businesses
 * that cell serves. A business can be listed under one cell only.
 */
export class ClientCellSessions {
  readonly #allowed: readonly string[];
  readonly #sessions = new Map<string, CellSession>();
  readonly #businesses = new Map<string, CellBusiness[]>();

  constructor(allowedOrigins: readonly string[]) {
    this.#allowed = allowedOrigins;
  }

  replace(session: CellSession, tenantIds: readonly string[]): void {
    let origin: string;
    try {
      origin = cellOrigin(session.origin);
    } catch {
      throw new CellRouteError('CELL_SESSION_REQUIRED');
    }
    if (
      !this.#allowed.includes(origin) ||
      !isVerifiedClientToken(session.token) ||
      typeof session.identityId !== 'string' ||
      session.identityId === '' ||
      !validCellId(session.cellId)
    ) {
      throw new CellRouteError('CELL_SESSION_REQUIRED');
    }
    const existing = this.#sessions.get(session.cellId);
    if (existing !== undefined && cellOrigin(existing.origin) !== origin) {
      throw new CellRouteError('CELL_ORIGIN_REFUSED');
    }
    const seen = new Set<string>();
    for (const tenantId of tenantIds) {
      if (typeof tenantId !== 'string' || tenantId === '' || seen.has(tenantId)) {
        throw new CellRouteError('CELL_DIRECTORY_INVALID');
      }
      seen.add(tenantId);
      const listed = this.#owner(tenantId);
      if (listed !== undefined && listed !== session.cellId)
        throw new CellRouteError('CELL_DIRECTORY_INVALID');
    }
    const stored: CellSession = { ...session, origin };
    this.#sessions.set(session.cellId, stored);
    this.#businesses.set(
      session.cellId,
      tenantIds.map((tenantId) => ({
        tenantId,
        cellId: session.cellId,
        origin,
        identityId: session.identityId,
      })),
    );
  }

  /** A copy of every business entry. */
  list(): CellBusiness[] {
    return [...this.#businesses.values()].flat().map((entry) => ({ ...entry }));
  }

  /** The cell session registered under a cell id. */
  session(cellId: string): CellSession | undefined {
    return this.#sessions.get(cellId);
  }

  sessions(): CellSession[] {
    return [...this.#sessions.values()];
  }

  /** The business entry and the session header of its cell, or undefined when no cell lists it. */
  credential(tenantId: string): CellCredential | undefined {
    const cellId = this.#owner(tenantId);
    if (cellId === undefined) return undefined;
    const session = this.#sessions.get(cellId);
    const entry = this.#businesses.get(cellId)?.find((business) => business.tenantId === tenantId);
    if (session === undefined || entry === undefined) return undefined;
    return { ...entry, headers: { 'X-Kilu-Client-Session': session.token } };
  }

  forgetTenant(tenantId: string): void {
    for (const [cellId, entries] of this.#businesses) {
      this.#businesses.set(
        cellId,
        entries.filter((entry) => entry.tenantId !== tenantId),
      );
    }
  }

  remove(cellId: string): void {
    this.#sessions.delete(cellId);
    this.#businesses.delete(cellId);
  }

  clear(): void {
    this.#sessions.clear();
    this.#businesses.clear();
  }

  #owner(tenantId: string): string | undefined {
    for (const [cellId, entries] of this.#businesses) {
      if (entries.some((entry) => entry.tenantId === tenantId)) return cellId;
    }
    return undefined;
  }
}

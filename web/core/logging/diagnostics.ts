// Diagnostics: the small, scrubbed report that a warning or worse becomes,
// the cooldown that stops one repeating problem from flooding the service,
// and the reporter that queues reports and sends them one at a time.
//
// A diagnostic carries codes only: the event name, a cause code, an action,
// the outcome, a retry count, correlation ids of requests, and breadcrumb
// codes. It never carries messages, attribute values, the actor or the
// tenant, so nothing personal can ride along.

import { LEVEL_RANKS, type LogLevel } from './levels';
import { breadcrumbCode, safeRelease, type LogRecord } from './logger';
import { safeCode } from './redaction';
import { randomUuid } from './request-id';

export type DiagnosticSeverity = 'warning' | 'error' | 'critical';
export type DiagnosticOutcome = 'failed' | 'partial' | 'uncertain';

export interface DiagnosticCorrelation {
  readonly request: string | null;
  readonly trace: string | null;
  readonly operation: string | null;
  readonly job: string | null;
}

export interface Diagnostic {
  readonly surface: string;
  readonly environment: string;
  readonly version: string;
  readonly release: string;
  readonly platform: string;
  readonly eventId: string;
  readonly reference: string;
  readonly code: string;
  readonly causeCode: string;
  readonly action: string;
  readonly severity: DiagnosticSeverity;
  readonly outcome: DiagnosticOutcome;
  readonly retryCount: number;
  readonly correlation: DiagnosticCorrelation;
  readonly frames: readonly never[];
  readonly breadcrumbs: readonly { readonly code: string; readonly at: string }[];
}

/** Uploads one diagnostic; rejects when it could not be delivered. */
export type DiagnosticSend = (diagnostic: Diagnostic) => Promise<void>;

export const DIAGNOSTIC_QUEUE_MAX = 20;
export const DIAGNOSTIC_COOLDOWN_MS = 60_000;
const COOLDOWN_KEYS_MAX = 200;
const DIAGNOSTIC_BREADCRUMBS = 30;

/**
 * A queue of at most `maximum` diagnostics (a new one pushes out the oldest)
 * that is flushed after every capture. One flush runs at a time; it sends
 * the first diagnostic and removes it only after success, and the first
 * failure ends the flush so that the rest wait for the next one.
 */
export class DiagnosticReporter {
  readonly #send: DiagnosticSend;
  readonly #maximum: number;
  #queue: Diagnostic[] = [];
  #flushing: Promise<void> | null = null;

  constructor(send: DiagnosticSend, maximum: number = DIAGNOSTIC_QUEUE_MAX) {
    this.#send = send;
    this.#maximum = Number.isInteger(maximum) && maximum > 0 ? maximum : DIAGNOSTIC_QUEUE_MAX;
  }

  capture(diagnostic: Diagnostic): Promise<void> {
    this.#queue.push(diagnostic);
    while (this.#queue.length > this.#maximum) this.#queue.shift();
    return this.flush();
  }

  flush(): Promise<void> {
    this.#flushing ??= this.#drain().finally(() => {
      this.#flushing = null;
    });
    return this.#flushing;
  }

  queued(): readonly Diagnostic[] {
    return [...this.#queue];
  }

  clear(): void {
    this.#queue = [];
  }

  async #drain(): Promise<void> {
    for (;;) {
      const next = this.#queue[0];
      if (next === undefined) return;
      try {
        await this.#send(next);
      } catch {
        return;
      }
      const index = this.#queue.indexOf(next);
      if (index >= 0) this.#queue.splice(index, 1);
    }
  }
}

export interface DiagnosticSource {
  readonly surface: string;
  readonly environment: string;
  readonly version: string;
  readonly release: string;
  readonly platform: string;
}

/** The sending logger's description; anything that is not a safe identifier becomes "unknown". */
export function diagnosticSource(given: {
  readonly surface?: string | undefined;
  readonly environment?: string | undefined;
  readonly version?: string | undefined;
  readonly release?: string | undefined;
  readonly platform?: string | undefined;
}): DiagnosticSource {
  return {
    surface: safeCode(given.surface) ?? 'unknown',
    environment: safeCode(given.environment) ?? 'unknown',
    version: safeCode(given.version) ?? 'unknown',
    release: safeRelease(given.release) ?? 'unknown',
    platform: safeCode(given.platform) ?? 'unknown',
  };
}

/** The cause code of a record: error code, error cause, error name, `code` attribute, or UNCLASSIFIED. */
export function causeCode(record: LogRecord): string {
  const error = record.error;
  if (error !== undefined) {
    if (error.code !== 'UNCLASSIFIED') return error.code;
    if (error.cause !== undefined) return error.cause;
    return safeCode(error.name) ?? 'UNCLASSIFIED';
  }
  return safeCode(record.attrs.code) ?? 'UNCLASSIFIED';
}

const TRANSPORT_OUTCOMES = new Set(['network_error', 'timeout', 'aborted', 'server_error']);
const SAFE_METHODS = new Set(['GET', 'HEAD', 'OPTIONS']);

function outcomeOf(record: LogRecord): DiagnosticOutcome {
  const outcome = record.attrs.outcome;
  if (outcome === 'failed' || outcome === 'partial' || outcome === 'uncertain') return outcome;
  if (typeof outcome === 'string' && TRANSPORT_OUTCOMES.has(outcome)) {
    const method = record.attrs.method;
    return method === undefined ||
      method === null ||
      (typeof method === 'string' && SAFE_METHODS.has(method))
      ? 'failed'
      : 'uncertain';
  }
  return record.level === 'warn' ? 'partial' : 'failed';
}

function retryCountOf(record: LogRecord): number {
  const retry = record.attrs.retryCount;
  if (typeof retry === 'number' && Number.isFinite(retry)) {
    return Math.min(1000, Math.max(0, Math.trunc(retry)));
  }
  const attempt = record.attrs.attempt;
  if (typeof attempt === 'number' && Number.isInteger(attempt) && attempt > 1) {
    return Math.min(1000, attempt - 1);
  }
  return 0;
}

const CORRELATION_ID = /^(?:[0-9a-f-]{32,36}|[0-9a-f]{16})$/i;

function correlationId(value: string | undefined): string | null {
  return value !== undefined && CORRELATION_ID.test(value) ? value : null;
}

function severityOf(level: LogLevel): DiagnosticSeverity {
  if (level === 'warn') return 'warning';
  if (level === 'fatal') return 'critical';
  return 'error';
}

export function buildDiagnostic(
  record: LogRecord,
  source: DiagnosticSource,
  ids: { readonly eventId: string; readonly reference: string },
  breadcrumbs: readonly LogRecord[],
): Diagnostic {
  const action = safeCode(record.attrs.action) ?? record.event.split('.').slice(0, 2).join('.');
  return {
    ...source,
    eventId: ids.eventId,
    reference: ids.reference,
    code: record.event,
    causeCode: causeCode(record),
    action,
    severity: severityOf(record.level),
    outcome: outcomeOf(record),
    retryCount: retryCountOf(record),
    correlation: {
      request: correlationId(record.context.request),
      trace: correlationId(record.context.trace),
      operation: correlationId(record.context.operation),
      job: correlationId(record.context.job),
    },
    frames: [],
    breadcrumbs: breadcrumbs
      .slice(-DIAGNOSTIC_BREADCRUMBS)
      .map((crumb) => ({ code: breadcrumbCode(crumb), at: crumb.ts })),
  };
}

export interface DiagnosticsCaptureOptions {
  readonly source: DiagnosticSource;
  readonly reporter: DiagnosticReporter;
  /** Rank from which records become diagnostics; never below warn. */
  readonly level?: LogLevel;
  readonly cooldownMs?: number;
  /** The buffered records, oldest first, that may serve as breadcrumbs. */
  readonly buffered: () => readonly LogRecord[];
  readonly now?: () => number;
  readonly uuid?: () => string;
}

interface Reported {
  readonly at: number;
  readonly reference: string;
}

/** Turns emitted warning-or-worse records into diagnostics, with a cooldown per event and cause. */
export class DiagnosticsCapture {
  readonly #options: DiagnosticsCaptureOptions;
  readonly #minimumRank: number;
  readonly #cooldownMs: number;
  readonly #cooldowns = new Map<string, Reported>();
  #last: Reported | null = null;

  constructor(options: DiagnosticsCaptureOptions) {
    this.#options = options;
    this.#minimumRank = Math.max(LEVEL_RANKS.warn, LEVEL_RANKS[options.level ?? 'warn']);
    const cooldown = options.cooldownMs;
    this.#cooldownMs =
      cooldown !== undefined && Number.isFinite(cooldown) && cooldown >= 0
        ? cooldown
        : DIAGNOSTIC_COOLDOWN_MS;
  }

  /** Answers the diagnostic reference of the record, or null when it is below the minimum. */
  capture(record: LogRecord): string | null {
    if (LEVEL_RANKS[record.level] < this.#minimumRank) return null;
    const now = this.#options.now?.() ?? Date.now();
    const uuid = this.#options.uuid ?? randomUuid;
    const cause = causeCode(record);
    const key = `${record.event}|${cause}`;
    const earlier = this.#cooldowns.get(key);
    if (earlier !== undefined && now - earlier.at < this.#cooldownMs) return earlier.reference;
    const before = this.#options.buffered().filter((entry) => entry !== record);
    const diagnostic = buildDiagnostic(
      record,
      this.#options.source,
      { eventId: uuid(), reference: uuid() },
      before,
    );
    if (this.#cooldowns.size >= COOLDOWN_KEYS_MAX) this.#cooldowns.clear();
    const reported = { at: now, reference: diagnostic.reference };
    this.#cooldowns.set(key, reported);
    this.#last = reported;
    // The reporter keeps what it could not send; its promise is never awaited here
    // because logging must not wait for the network.
    this.#options.reporter.capture(diagnostic).catch(() => undefined);
    return diagnostic.reference;
  }

  lastReference(maxAgeMs: number, now: number): string | null {
    const last = this.#last;
    return last !== null && now - last.at <= maxAgeMs ? last.reference : null;
  }

  reset(): void {
    this.#cooldowns.clear();
    this.#last = null;
  }
}

// The structured logger: builds sanitised records, keeps the newest ones in a
// ring buffer, hands emitted ones to its sinks, and offers timers. Logging
// never throws: a failure anywhere while logging is swallowed, because a
// broken log must never break the screen that logged.

import {
  LEVEL_RANKS,
  isLogLevel,
  isLogThreshold,
  type ContextKey,
  type LogLevel,
  type LogThreshold,
} from './levels';
import { sourceName, validEventName, validEventPrefix, validEventSegment } from './names';
import {
  cleanString,
  errorInfo,
  resolveRedaction,
  safeCode,
  sanitizeAttributes,
  sanitizeContext,
  type ErrorInfo,
  type LogValue,
  type RedactionOptions,
  type RedactionSettings,
} from './redaction';
import { RingBuffer } from './ring-buffer';

export type LogAttributes = Readonly<Record<string, unknown>>;
export type LogContext = Readonly<Partial<Record<ContextKey, unknown>>>;

export interface LogOptions {
  readonly context?: LogContext;
  readonly msg?: unknown;
  readonly error?: unknown;
  readonly errorCode?: unknown;
}

export interface LogRecord {
  readonly ts: string;
  readonly level: LogLevel;
  readonly source: string;
  readonly event: string;
  readonly msg?: string;
  readonly version?: string;
  readonly release?: string;
  readonly env?: string;
  readonly context: Readonly<Partial<Record<ContextKey, string>>>;
  readonly attrs: Readonly<Record<string, LogValue>>;
  readonly error?: ErrorInfo;
  readonly sampleRate?: number;
  readonly redactions?: number;
}

export interface Breadcrumb {
  readonly code: string;
  readonly at: string;
}

export type LogSink = (record: LogRecord) => void;

/** What a logger reports for a written record: a diagnostic reference, or null. */
export type LogReference = string | null;

export interface TimerOptions {
  /** Replaces the natural level of outcomes that would be logged at info or lower. */
  readonly level?: LogLevel;
  /** A duration at or above this adds a warn record "<prefix>.slow". */
  readonly slowMs?: number;
  /** False skips the "<prefix>.started" record. */
  readonly start?: boolean;
  readonly context?: LogContext;
}

export interface LogTimer {
  /** Logs the outcome once; later calls do nothing and answer undefined. */
  end(outcome: string, result?: LogAttributes, options?: LogOptions): number | undefined;
}

export interface LogBinding {
  readonly context?: LogContext;
  readonly attrs?: LogAttributes;
}

export interface Logger {
  debug(event: string, attrs?: LogAttributes, options?: LogOptions): void;
  info(event: string, attrs?: LogAttributes, options?: LogOptions): void;
  warn(event: string, attrs?: LogAttributes, options?: LogOptions): LogReference;
  error(event: string, attrs?: LogAttributes, options?: LogOptions): LogReference;
  fatal(event: string, attrs?: LogAttributes, options?: LogOptions): LogReference;
  log(level: string, event: string, attrs?: LogAttributes, options?: LogOptions): LogReference;
  child(binding: LogBinding): Logger;
  spawn(binding: LogBinding): Logger;
  timer(prefix: string, attrs?: LogAttributes, options?: TimerOptions): LogTimer;
  recent(n?: number): LogRecord[];
  breadcrumbs(n?: number): Breadcrumb[];
  setLevel(level: LogThreshold): void;
  enabled(level: LogLevel): boolean;
}

export interface BuildStamp {
  readonly version?: string;
  readonly release?: string;
  readonly env?: string;
}

export interface LoggerConfig {
  readonly source: string;
  /** Emission threshold; "debug" by default. */
  readonly level?: LogThreshold;
  /** Events emitted whatever the threshold. */
  readonly requiredEvents?: Iterable<string>;
  /** Ring buffer size (clamped to 1..1,000); 0 keeps no buffer. Default 50. */
  readonly buffer?: number;
  readonly bufferLevel?: LogLevel;
  /** Sampling rates by exact event, "prefix.*" or "*". */
  readonly sampling?: Readonly<Record<string, number>>;
  readonly redaction?: RedactionOptions;
  readonly sinks?: readonly LogSink[];
  readonly contextProvider?: () => LogContext | undefined;
  readonly build?: BuildStamp;
  /** Wall clock in epoch milliseconds (record times). */
  readonly now?: () => number;
  /** Monotonic clock in milliseconds (durations). */
  readonly monotonic?: () => number;
  readonly random?: () => number;
  /**
   * Called with every emitted record after the sinks; what it answers is
   * what warn, error and fatal answer (the client logger's diagnostic reference).
   */
  readonly onEmitted?: (record: LogRecord) => LogReference;
}

const BREADCRUMB_MAX = 30;
const BUFFER_MAX = 1000;
const BREADCRUMB_DETAIL = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,40}$/;
const RELEASE_HEX = /^[0-9a-f]{7,40}$/i;

/** A release stamp: 7 to 40 hex digits (a source revision) or a safe code. */
export function safeRelease(value: unknown): string | undefined {
  if (typeof value === 'string' && RELEASE_HEX.test(value)) return value.toLowerCase();
  return safeCode(value);
}

/**
 * The breadcrumb code of a record: the event, followed by ":" and the first
 * of `screen`, `action`, `stage`, `step` that is a short plain token and
 * does not look like an identifier.
 */
export function breadcrumbCode(record: LogRecord): string {
  for (const key of ['screen', 'action', 'stage', 'step']) {
    const value = record.attrs[key];
    if (typeof value === 'string' && BREADCRUMB_DETAIL.test(value) && safeCode(value) === value) {
      return `${record.event}:${value}`;
    }
  }
  return record.event;
}

const NATURAL_WARN = new Set([
  'refused',
  'denied',
  'rejected',
  'conflict',
  'conflicted',
  'retried',
  'retrying',
  'partial',
  'degraded',
  'slow',
  'lost',
  'dropped',
  'stale',
  'uncertain',
  'throttled',
  'aborted',
]);
const NATURAL_ERROR = new Set(['failed', 'errored', 'crashed', 'timed_out']);

function naturalLevel(outcome: string): LogLevel {
  if (NATURAL_ERROR.has(outcome)) return 'error';
  if (NATURAL_WARN.has(outcome)) return 'warn';
  return 'info';
}

interface Core {
  readonly config: LoggerConfig;
  readonly source: string;
  readonly redaction: RedactionSettings;
  readonly required: ReadonlySet<string>;
  readonly buffer: RingBuffer<LogRecord> | null;
  readonly bufferRank: number;
  readonly sinks: readonly LogSink[];
  readonly stamp: BuildStamp;
  threshold: number;
}

function buildStamp(build: BuildStamp | undefined): BuildStamp {
  const version = safeCode(build?.version);
  const release = safeRelease(build?.release);
  const env = safeCode(build?.env);
  return {
    ...(version === undefined ? {} : { version }),
    ...(release === undefined ? {} : { release }),
    ...(env === undefined ? {} : { env }),
  };
}

function makeCore(config: LoggerConfig): Core {
  const bufferSize = config.buffer ?? 50;
  return {
    config,
    source: sourceName(config.source),
    redaction: resolveRedaction(config.redaction),
    required: new Set(config.requiredEvents ?? []),
    buffer:
      bufferSize > 0
        ? new RingBuffer<LogRecord>(Math.min(BUFFER_MAX, Math.max(1, Math.floor(bufferSize))))
        : null,
    bufferRank: LEVEL_RANKS[config.bufferLevel ?? 'debug'],
    sinks: config.sinks ?? [],
    stamp: buildStamp(config.build),
    threshold: LEVEL_RANKS[isLogThreshold(config.level) ? config.level : 'debug'],
  };
}

function samplingRate(
  sampling: Readonly<Record<string, number>> | undefined,
  event: string,
): number {
  if (sampling === undefined) return 1;
  const pick = (value: number | undefined): number | undefined =>
    typeof value === 'number' && Number.isFinite(value)
      ? Math.min(1, Math.max(0, value))
      : undefined;
  const exact = pick(sampling[event]);
  if (exact !== undefined) return exact;
  let best: { length: number; rate: number } | undefined;
  for (const [key, value] of Object.entries(sampling)) {
    if (!key.endsWith('.*')) continue;
    const prefix = key.slice(0, -1);
    const rate = pick(value);
    if (
      rate !== undefined &&
      event.startsWith(prefix) &&
      (best === undefined || prefix.length > best.length)
    ) {
      best = { length: prefix.length, rate };
    }
  }
  if (best !== undefined) return best.rate;
  return pick(sampling['*']) ?? 1;
}

function buildRecord(
  core: Core,
  level: LogLevel,
  event: string,
  binding: LogBinding,
  attrs: LogAttributes | undefined,
  options: LogOptions | undefined,
  sampleRate: number | undefined,
): LogRecord {
  const now = core.config.now?.() ?? Date.now();
  const context = sanitizeContext({
    ...(core.config.contextProvider?.() ?? {}),
    ...(binding.context ?? {}),
    ...(options?.context ?? {}),
  });
  const merged: Record<string, unknown> = {};
  for (const source of [binding.attrs, attrs]) {
    for (const [key, value] of Object.entries(source ?? {})) {
      if (value !== undefined) merged[key] = value;
    }
  }
  const attributes = sanitizeAttributes(merged, core.redaction);
  let redactions = context.redactions + attributes.redactions;
  let msg: string | undefined;
  const given = options?.msg;
  if (typeof given === 'string' || typeof given === 'number' || typeof given === 'boolean') {
    const text = String(given);
    const cleaned = cleanString(text, core.redaction.messageLength);
    msg = cleaned.text;
    if (cleaned.changed) redactions += 1;
  } else if (given !== undefined && given !== null) {
    // A message must be text; an object could carry anything, so it is dropped.
    redactions += 1;
  }
  let error: ErrorInfo | undefined;
  if (options?.error !== undefined) error = errorInfo(options.error, options.errorCode);
  else if (options?.errorCode !== undefined) {
    error = { code: safeCode(options.errorCode) ?? 'UNCLASSIFIED', name: 'Failure' };
  }
  const validEvent = validEventName(event);
  return {
    ts: new Date(now).toISOString(),
    level,
    source: core.source,
    event: validEvent ? event : 'log.event.invalid',
    ...(msg === undefined ? {} : { msg }),
    ...core.stamp,
    context: context.value,
    attrs: attributes.value,
    ...(error === undefined ? {} : { error }),
    ...(sampleRate === undefined ? {} : { sampleRate }),
    ...(redactions > 0 ? { redactions } : {}),
  };
}

function write(
  core: Core,
  binding: LogBinding,
  level: string,
  event: string,
  attrs: LogAttributes | undefined,
  options: LogOptions | undefined,
): LogReference {
  try {
    if (!isLogLevel(level)) return null;
    const rank = LEVEL_RANKS[level];
    const required = core.required.has(event);
    let emitted = required || rank >= core.threshold;
    const buffered = core.buffer !== null && rank >= core.bufferRank;
    if (!emitted && !buffered) return null;
    let sampleRate: number | undefined;
    if (emitted && !required && rank < LEVEL_RANKS.warn) {
      const rate = samplingRate(core.config.sampling, event);
      if (rate < 1) {
        const draw = core.config.random?.() ?? Math.random();
        if (draw < rate) sampleRate = rate;
        else emitted = false;
      }
    }
    if (!emitted && !buffered) return null;
    const record = buildRecord(core, level, event, binding, attrs, options, sampleRate);
    if (buffered) core.buffer.push(record);
    if (!emitted) return null;
    for (const sink of core.sinks) {
      try {
        sink(record);
      } catch {
        // A failing sink must not stop the others or reach the caller.
      }
    }
    return core.config.onEmitted?.(record) ?? null;
  } catch {
    return null;
  }
}

function makeTimer(
  core: Core,
  logger: Logger,
  binding: LogBinding,
  prefix: string,
  attrs: LogAttributes | undefined,
  options: TimerOptions | undefined,
): LogTimer {
  const clock = core.config.monotonic ?? (() => performance.now());
  const name = validEventPrefix(prefix) ? prefix : 'log.timer';
  const context = options?.context;
  const withContext: LogOptions = context === undefined ? {} : { context };
  if (options?.start !== false)
    write(core, binding, 'debug', `${name}.started`, attrs, withContext);
  const started = clock();
  let ended = false;
  return {
    end(outcome, result, endOptions) {
      try {
        if (ended) return undefined;
        ended = true;
        const chosen = validEventSegment(outcome) ? outcome : 'completed';
        const natural = naturalLevel(chosen);
        const level =
          options?.level !== undefined && LEVEL_RANKS[natural] <= LEVEL_RANKS.info
            ? options.level
            : natural;
        const durationMs = Math.round((clock() - started) * 10) / 10;
        const merged = { ...withContext, ...(endOptions ?? {}) };
        write(
          core,
          binding,
          level,
          `${name}.${chosen}`,
          { ...attrs, ...result, durationMs },
          merged,
        );
        if (options?.slowMs !== undefined && durationMs >= options.slowMs) {
          logger.warn(
            `${name}.slow`,
            { ...attrs, outcome: chosen, durationMs, thresholdMs: options.slowMs },
            withContext,
          );
        }
        return durationMs;
      } catch {
        return undefined;
      }
    },
  };
}

function makeLogger(core: Core, binding: LogBinding): Logger {
  const logger: Logger = {
    debug: (event, attrs, options) => {
      write(core, binding, 'debug', event, attrs, options);
    },
    info: (event, attrs, options) => {
      write(core, binding, 'info', event, attrs, options);
    },
    warn: (event, attrs, options) => write(core, binding, 'warn', event, attrs, options),
    error: (event, attrs, options) => write(core, binding, 'error', event, attrs, options),
    fatal: (event, attrs, options) => write(core, binding, 'fatal', event, attrs, options),
    log: (level, event, attrs, options) => write(core, binding, level, event, attrs, options),
    child: (extra) =>
      makeLogger(core, {
        context: { ...binding.context, ...extra.context },
        attrs: { ...binding.attrs, ...extra.attrs },
      }),
    spawn: (extra) => logger.child(extra),
    timer: (prefix, attrs, options) => makeTimer(core, logger, binding, prefix, attrs, options),
    recent: (n) => core.buffer?.toArray(n) ?? [],
    breadcrumbs: (n) => {
      const count = Math.min(BREADCRUMB_MAX, n ?? BREADCRUMB_MAX);
      return (core.buffer?.toArray(count) ?? []).map((record) => ({
        code: breadcrumbCode(record),
        at: record.ts,
      }));
    },
    setLevel: (level) => {
      if (isLogThreshold(level)) core.threshold = LEVEL_RANKS[level];
    },
    enabled: (level) => isLogLevel(level) && LEVEL_RANKS[level] >= core.threshold,
  };
  return logger;
}

/** A logger over its own configuration, buffer and sinks. */
export function createLogger(config: LoggerConfig): Logger {
  return makeLogger(makeCore(config), {});
}

/** Empties the buffer of a logger made by `createLoggerWithBuffer`. */
export interface LoggerHandle {
  readonly logger: Logger;
  readonly buffer: RingBuffer<LogRecord> | null;
}

/** Like `createLogger`, also answering the ring buffer so that its owner can clear it. */
export function createLoggerWithBuffer(config: LoggerConfig): LoggerHandle {
  const core = makeCore(config);
  return { logger: makeLogger(core, {}), buffer: core.buffer };
}

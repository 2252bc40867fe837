// The client logger: a logger with a breadcrumb buffer, an optional console
// sink for development builds, and diagnostics for warnings and worse that
// are uploaded through the `send` function it is given.

import { LEVEL_RANKS, type LogLevel, type LogThreshold } from './levels';
import {
  DiagnosticReporter,
  DiagnosticsCapture,
  diagnosticSource,
  DIAGNOSTIC_QUEUE_MAX,
  type Diagnostic,
  type DiagnosticSend,
} from './diagnostics';
import {
  createLoggerWithBuffer,
  type LogAttributes,
  type LogBinding,
  type LogContext,
  type Logger,
  type LogOptions,
  type LogRecord,
  type LogSink,
} from './logger';
import type { RedactionOptions } from './redaction';

export const LAST_REFERENCE_MAX_AGE_MS = 1_800_000;

export interface ConsoleLike {
  debug(...data: unknown[]): void;
  info(...data: unknown[]): void;
  warn(...data: unknown[]): void;
  error(...data: unknown[]): void;
}

export interface ClientLoggerOptions {
  readonly surface?: string;
  readonly environment?: string;
  readonly version?: string;
  readonly release?: string;
  readonly platform?: string;
  /** Uploads one diagnostic; without it no diagnostics are made. */
  readonly send?: DiagnosticSend;
  readonly level?: LogThreshold;
  /** Breadcrumb buffer size, default 50 (clamped to 1..1,000). */
  readonly breadcrumbs?: number;
  readonly sampling?: Readonly<Record<string, number>>;
  readonly redaction?: RedactionOptions;
  /** The page console only in development by default; a console object to use another. */
  readonly console?: boolean | ConsoleLike;
  readonly consoleLevel?: LogLevel;
  /** Never below warn. */
  readonly diagnosticLevel?: LogLevel;
  readonly maxQueued?: number;
  readonly diagnosticCooldownMs?: number;
  readonly contextProvider?: () => LogContext | undefined;
  readonly now?: () => number;
  readonly monotonic?: () => number;
  readonly uuid?: () => string;
}

export interface ClientLogger extends Logger {
  child(binding: LogBinding): ClientLogger;
  spawn(binding: LogBinding): ClientLogger;
  /** The last diagnostic reference when it is at most `maxAgeMs` old (default 30 minutes). */
  lastReference(maxAgeMs?: number): string | null;
  flushDiagnostics(): Promise<void>;
  queuedDiagnostics(): readonly Diagnostic[];
  /** Empties the buffer, the diagnostics queue, the cooldowns and the last reference. */
  reset(): void;
}

function consoleSink(target: ConsoleLike, minimum: LogLevel): LogSink {
  return (record: LogRecord) => {
    if (LEVEL_RANKS[record.level] < LEVEL_RANKS[minimum]) return;
    const parts: unknown[] = [`[kilu] ${record.level} ${record.event}`];
    if (record.msg !== undefined) parts.push(record.msg);
    if (Object.keys(record.attrs).length > 0) parts.push(record.attrs);
    if (Object.keys(record.context).length > 0) parts.push(record.context);
    if (record.error !== undefined) parts.push(record.error);
    if (record.level === 'error' || record.level === 'fatal') target.error(...parts);
    else if (record.level === 'warn') target.warn(...parts);
    else if (record.level === 'debug') target.debug(...parts);
    else target.info(...parts);
  };
}

function chooseConsole(options: ClientLoggerOptions): ConsoleLike | null {
  const given = options.console;
  if (typeof given === 'object') return given;
  const wanted = given ?? options.environment === 'development';
  return wanted && typeof console !== 'undefined' ? console : null;
}

export function createClientLogger(options: ClientLoggerOptions = {}): ClientLogger {
  const sinks: LogSink[] = [];
  const page = chooseConsole(options);
  if (page !== null) sinks.push(consoleSink(page, options.consoleLevel ?? 'debug'));
  const now = options.now ?? (() => Date.now());
  const reporter =
    options.send === undefined
      ? null
      : new DiagnosticReporter(options.send, options.maxQueued ?? DIAGNOSTIC_QUEUE_MAX);

  let capture: DiagnosticsCapture | null = null;
  const handle = createLoggerWithBuffer({
    source: options.surface ?? 'client',
    level: options.level ?? 'debug',
    buffer: options.breadcrumbs ?? 50,
    bufferLevel: 'debug',
    ...(options.sampling === undefined ? {} : { sampling: options.sampling }),
    ...(options.redaction === undefined ? {} : { redaction: options.redaction }),
    ...(options.contextProvider === undefined ? {} : { contextProvider: options.contextProvider }),
    ...(options.monotonic === undefined ? {} : { monotonic: options.monotonic }),
    sinks,
    build: {
      ...(options.version === undefined ? {} : { version: options.version }),
      ...(options.release === undefined ? {} : { release: options.release }),
      ...(options.environment === undefined ? {} : { env: options.environment }),
    },
    now,
    onEmitted: (record) => capture?.capture(record) ?? null,
  });
  if (reporter !== null) {
    capture = new DiagnosticsCapture({
      source: diagnosticSource({ ...options, surface: options.surface ?? 'client' }),
      reporter,
      ...(options.diagnosticLevel === undefined ? {} : { level: options.diagnosticLevel }),
      ...(options.diagnosticCooldownMs === undefined
        ? {}
        : { cooldownMs: options.diagnosticCooldownMs }),
      buffered: () => handle.buffer?.toArray() ?? [],
      now,
      ...(options.uuid === undefined ? {} : { uuid: options.uuid }),
    });
  }

  const extend = (base: Logger): ClientLogger => {
    const client: ClientLogger = {
      ...base,
      child: (binding) => extend(base.child(binding)),
      spawn: (binding) => extend(base.child(binding)),
      lastReference: (maxAgeMs = LAST_REFERENCE_MAX_AGE_MS) =>
        capture?.lastReference(maxAgeMs, now()) ?? null,
      flushDiagnostics: () => reporter?.flush() ?? Promise.resolve(),
      queuedDiagnostics: () => reporter?.queued() ?? [],
      reset: () => {
        handle.buffer?.clear();
        reporter?.clear();
        capture?.reset();
      },
    };
    return client;
  };
  return extend(handle.logger);
}

export type { LogAttributes, LogOptions };

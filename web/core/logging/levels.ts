// Log levels, their ranks and the context keys a record may carry.

/** The five levels a record can have, from least to most severe. */
export const LOG_LEVELS = ['debug', 'info', 'warn', 'error', 'fatal'] as const;

export type LogLevel = (typeof LOG_LEVELS)[number];

/** A threshold is a level, or `silent`, which lets nothing through. */
export type LogThreshold = LogLevel | 'silent';

export const LEVEL_RANKS: Readonly<Record<LogThreshold, number>> = Object.freeze({
  debug: 10,
  info: 20,
  warn: 30,
  error: 40,
  fatal: 50,
  silent: 100,
});

/** The context keys, in the order records list them. */
export const CONTEXT_KEYS = [
  'tenant',
  'actor',
  'request',
  'trace',
  'span',
  'operation',
  'importSession',
  'job',
] as const;

export type ContextKey = (typeof CONTEXT_KEYS)[number];

export function isLogLevel(value: unknown): value is LogLevel {
  return typeof value === 'string' && (LOG_LEVELS as readonly string[]).includes(value);
}

export function isLogThreshold(value: unknown): value is LogThreshold {
  return value === 'silent' || isLogLevel(value);
}

/** The rank of a level or threshold, or undefined for anything else. */
export function levelRank(value: unknown): number | undefined {
  return isLogThreshold(value) ? LEVEL_RANKS[value] : undefined;
}

// Client logging and diagnostics.

export { CONTEXT_KEYS, LEVEL_RANKS, LOG_LEVELS, isLogLevel, levelRank } from './levels';
export type { ContextKey, LogLevel, LogThreshold } from './levels';
export {
  containsIdentifier,
  sourceName,
  validEventName,
  validEventPrefix,
  validEventSegment,
} from './names';
export { scrubString, templatePath, templateUrl } from './scrub';
export {
  DEFAULT_ALLOWED_KEYS,
  cleanString,
  errorInfo,
  isSensitiveKey,
  keyWords,
  opaqueId,
  resolveRedaction,
  safeCode,
  sanitizeAttributes,
  sanitizeContext,
} from './redaction';
export type { ErrorInfo, LogValue, RedactionOptions, RedactionSettings } from './redaction';
export { RingBuffer } from './ring-buffer';
export { breadcrumbCode, createLogger, safeRelease } from './logger';
export type {
  Breadcrumb,
  LogAttributes,
  LogBinding,
  LogContext,
  Logger,
  LoggerConfig,
  LogOptions,
  LogRecord,
  LogReference,
  LogSink,
  LogTimer,
  TimerOptions,
} from './logger';
export {
  DIAGNOSTIC_COOLDOWN_MS,
  DIAGNOSTIC_QUEUE_MAX,
  DiagnosticReporter,
  DiagnosticsCapture,
  buildDiagnostic,
  causeCode,
  diagnosticSource,
} from './diagnostics';
export type {
  Diagnostic,
  DiagnosticCorrelation,
  DiagnosticOutcome,
  DiagnosticSend,
  DiagnosticSeverity,
} from './diagnostics';
export { LAST_REFERENCE_MAX_AGE_MS, createClientLogger } from './client-logger';
export type { ClientLogger, ClientLoggerOptions, ConsoleLike } from './client-logger';
export {
  REQUEST_ID_HEADER,
  acceptedRequestId,
  isUuid,
  newRequestId,
  randomUuid,
} from './request-id';
export { TIMED_FETCH_SLOW_MS, endpointTemplate, requestMethod, timedFetch } from './timed-fetch';
export type { FetchLike, TimedFetchOptions } from './timed-fetch';
export {
  BUILD_PLATFORM_TAG,
  BUILD_SOURCE_REVISION,
  CLIENT_VERSION,
  DIAGNOSTIC_UPLOAD_TIMEOUT_MS,
  acceptedDiagnosticSession,
  bindLogSession,
  createApplicationLog,
  createDiagnosticUpload,
  diagnosticUploadUrl,
  foregroundDiagnosticSession,
  installCapture,
  log,
} from './app-log';
export type { ApplicationLog, DiagnosticSession, LogSessionApi, LogSessionSource } from './app-log';

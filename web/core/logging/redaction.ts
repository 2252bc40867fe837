// Redaction of what goes into a log record: which attribute keys are
// sensitive, how values are cleaned, what counts as a safe code or an opaque
// id, and how the context and error information are sanitised. Every drop,
// replacement or shortening is counted so that a record says how much was
// taken out of it.

import { CONTEXT_KEYS, type ContextKey } from './levels';
import { containsIdentifier } from './names';
import { scrubString } from './scrub';

/** Keys whose values are names of code-level things, never of people. */
export const DEFAULT_ALLOWED_KEYS: readonly string[] = Object.freeze([
  'commandName',
  'errorName',
  'eventName',
  'loopName',
  'modelName',
  'platformName',
  'providerName',
  'queueName',
  'routeName',
  'screenName',
  'stageName',
  'taskName',
  'workerName',
]);

export interface RedactionOptions {
  readonly allowedKeys?: readonly string[];
  readonly stringLength?: number;
  readonly messageLength?: number;
  readonly attributeLimit?: number;
}

export interface RedactionSettings {
  readonly allowedKeys: ReadonlySet<string>;
  readonly stringLength: number;
  readonly messageLength: number;
  readonly attributeLimit: number;
}

const ATTRIBUTE_KEY = /^[A-Za-z][A-Za-z0-9_]{0,63}$/;

function limit(given: number | undefined, fallback: number, max: number): number {
  if (given === undefined || !Number.isInteger(given) || given < 1) return fallback;
  return Math.min(given, max);
}

export function resolveRedaction(options: RedactionOptions = {}): RedactionSettings {
  const allowed = new Set(DEFAULT_ALLOWED_KEYS);
  for (const key of options.allowedKeys ?? []) {
    if (ATTRIBUTE_KEY.test(key)) allowed.add(key);
  }
  return {
    allowedKeys: allowed,
    stringLength: limit(options.stringLength, 256, 4096),
    messageLength: limit(options.messageLength, 160, 1024),
    attributeLimit: limit(options.attributeLimit, 32, 256),
  };
}

const DEFAULT_SETTINGS = resolveRedaction();

/** Splits a key into lower-case words at case changes, letter–digit boundaries and punctuation. */
export function keyWords(key: string): string[] {
  return key
    .replace(/([a-z])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .replace(/([A-Za-z])([0-9])/g, '$1 $2')
    .replace(/([0-9])([A-Za-z])/g, '$1 $2')
    .split(/[^A-Za-z0-9]+/)
    .filter((word) => word !== '')
    .map((word) => word.toLowerCase());
}

const words = (list: string): ReadonlySet<string> => new Set(list.split(' '));

const HEALTH_WORDS = words(
  'phi patient diagnosis clinical medical mrn prescription medication icd',
);
const HEALTH_EXEMPT_LAST = words('count total bytes present missing enabled required');
const CODE_QUALIFIERS = words(
  'access auth confirm confirmation email invitation invite join login magic oauth one otp pair pairing phone recovery reset security sms verification verify',
);
const HARMLESS_LAST = words(
  'id ids count total ms seconds bytes size length kind type state status class bucket version present missing valid expired age scheme provider mode outcome verified enabled required',
);
const STRING_WORDS = words(
  'token tokens secret secrets password passwords passwd pwd passphrase passcode pin otp auth oauth authorization authorisation bearer cookie cookies session sessions credential credentials apikey key keys signature signatures sig sas jwt verifier email emails mail phone phones telephone tel address addresses street postal postcode zipcode ip name names firstname lastname fullname displayname username surname nickname login birthday birthdate dob ssn iban card cvv cvc latitude longitude lat lng lon gps coordinates location content contents body bodies text texts message messages msg payload html markdown note notes comment comments description subject title summary query sql prompt completion transcript caption answer answers reply search header headers path paths folder folders directory filename file files archive archives member entry entries column columns cell cells value values label labels slug',
);
const STRING_JOINED = [
  'token',
  'secret',
  'password',
  'passwd',
  'apikey',
  'authorization',
  'cookie',
  'credential',
  'signature',
  'email',
  'phone',
  'bearer',
];
const OTHER_WORDS = words(
  'pin otp passcode password passwd pwd phone telephone tel ssn iban card cvv cvc dob birthdate birthday postal postcode zipcode latitude longitude lat lng lon gps coordinates ip',
);
const OTHER_JOINED = ['password', 'passwd', 'phone'];

/** Whether a value stored under this key must be replaced by "[redacted]". */
export function isSensitiveKey(
  key: string,
  value: unknown,
  allowedKeys: ReadonlySet<string> = DEFAULT_SETTINGS.allowedKeys,
): boolean {
  if (value === null) return false;
  const parts = keyWords(key);
  const last = parts[parts.length - 1] ?? '';
  if (parts.some((word) => HEALTH_WORDS.has(word)) && !HEALTH_EXEMPT_LAST.has(last)) return true;
  if (allowedKeys.has(key)) return false;
  if (last === 'code' && parts.slice(0, -1).some((word) => CODE_QUALIFIERS.has(word))) return true;
  if (parts.length >= 2 && HARMLESS_LAST.has(last)) return false;
  const joined = parts.join('');
  if (typeof value === 'string') {
    return (
      parts.some((word) => STRING_WORDS.has(word)) ||
      STRING_JOINED.some((fragment) => joined.includes(fragment))
    );
  }
  return (
    parts.some((word) => OTHER_WORDS.has(word)) ||
    OTHER_JOINED.some((fragment) => joined.includes(fragment))
  );
}

export interface Cleaned {
  readonly text: string;
  readonly changed: boolean;
}

/** Scrubs the text and shortens it to the limit (limit − 1 characters and "…"). */
export function cleanString(value: string, max: number): Cleaned {
  let text = scrubString(value);
  if (text.length > max) text = `${text.slice(0, Math.max(0, max - 1))}…`;
  return { text, changed: text !== value };
}

const SAFE_CODE = /^[A-Za-z0-9][A-Za-z0-9_.:-]{0,63}$/;
const OPAQUE_ID = /^[A-Za-z0-9][A-Za-z0-9_.:-]{0,127}$/;

/**
 * A machine code fit to leave the device: an integer 0 to 999,999 as text,
 * or a short code made of letters, digits and separators with no long part
 * that mixes letters and digits. A value shaped like a UUID or a hex id is
 * not a code: it could name a person.
 */
export function safeCode(value: unknown): string | undefined {
  if (typeof value === 'number') {
    return Number.isInteger(value) && value >= 0 && value <= 999_999 ? String(value) : undefined;
  }
  if (typeof value !== 'string' || !SAFE_CODE.test(value)) return undefined;
  const mixedLongPart = value
    .split(/[_.:-]/)
    .some((part) => part.length >= 20 && /[A-Za-z]/.test(part) && /[0-9]/.test(part));
  if (mixedLongPart || containsIdentifier(value)) return undefined;
  return scrubString(value) === value ? value : undefined;
}

/** An opaque id (a request or operation id, for example) that scrubbing leaves unchanged. */
export function opaqueId(value: unknown): string | undefined {
  if (typeof value !== 'string' || !OPAQUE_ID.test(value)) return undefined;
  return scrubString(value) === value ? value : undefined;
}

export type LogValue = string | number | boolean | null;

export interface Sanitised<T> {
  readonly value: T;
  readonly redactions: number;
}

function objectType(value: object): string {
  const tag = Object.prototype.toString.call(value).slice(8, -1);
  return tag === '' ? 'object' : tag;
}

function sanitiseValue(value: unknown, settings: RedactionSettings): Sanitised<LogValue> {
  if (value === null || typeof value === 'boolean') return { value, redactions: 0 };
  if (typeof value === 'number') {
    return Number.isFinite(value) ? { value, redactions: 0 } : { value: null, redactions: 1 };
  }
  if (typeof value === 'string' || typeof value === 'bigint') {
    const raw = typeof value === 'string' ? value : value.toString();
    const cleaned = cleanString(raw, settings.stringLength);
    return { value: cleaned.text, redactions: cleaned.changed ? 1 : 0 };
  }
  if (value instanceof Date) {
    return Number.isNaN(value.getTime())
      ? { value: null, redactions: 1 }
      : { value: value.toISOString(), redactions: 0 };
  }
  if (Array.isArray(value)) return { value: '[array]', redactions: 1 };
  if (typeof value === 'object') return { value: `[${objectType(value)}]`, redactions: 1 };
  if (typeof value === 'function') return { value: '[Function]', redactions: 1 };
  return { value: `[${typeof value}]`, redactions: 1 };
}

/**
 * Sanitises attributes: bad keys and keys past the limit are dropped,
 * values become plain JSON scalars, and sensitive values become "[redacted]".
 */
export function sanitizeAttributes(
  attributes: Readonly<Record<string, unknown>>,
  settings: RedactionSettings = DEFAULT_SETTINGS,
): Sanitised<Record<string, LogValue>> {
  const out: Record<string, LogValue> = {};
  let redactions = 0;
  let kept = 0;
  for (const [key, raw] of Object.entries(attributes)) {
    if (raw === undefined) continue;
    if (!ATTRIBUTE_KEY.test(key) || kept >= settings.attributeLimit) {
      redactions += 1;
      continue;
    }
    kept += 1;
    if (isSensitiveKey(key, raw, settings.allowedKeys)) {
      out[key] = '[redacted]';
      redactions += 1;
      continue;
    }
    const clean = sanitiseValue(raw, settings);
    out[key] = clean.value;
    redactions += clean.redactions;
  }
  return { value: out, redactions };
}

const TRACE = /^[0-9a-f]{32}$/i;
const SPAN = /^[0-9a-f]{16}$/i;

function contextValue(key: ContextKey, value: unknown): string | undefined {
  if (key === 'trace' || key === 'span') {
    const shape = key === 'trace' ? TRACE : SPAN;
    return typeof value === 'string' && shape.test(value) && /[1-9a-f]/i.test(value)
      ? value
      : undefined;
  }
  return opaqueId(value);
}

const isContextKey = (key: string): key is ContextKey =>
  (CONTEXT_KEYS as readonly string[]).includes(key);

/** Sanitises context: only the known keys, only well-formed ids; empty values are skipped. */
export function sanitizeContext(
  merged: Readonly<Record<string, unknown>>,
): Sanitised<Partial<Record<ContextKey, string>>> {
  const out: Partial<Record<ContextKey, string>> = {};
  let redactions = 0;
  for (const [key, raw] of Object.entries(merged)) {
    if (raw === undefined || raw === null || raw === '') continue;
    if (!isContextKey(key)) {
      redactions += 1;
      continue;
    }
    const value = contextValue(key, raw);
    if (value === undefined) redactions += 1;
    else out[key] = value;
  }
  const ordered: Partial<Record<ContextKey, string>> = {};
  for (const key of CONTEXT_KEYS) {
    const value = out[key];
    if (value !== undefined) ordered[key] = value;
  }
  return { value: ordered, redactions };
}

export interface ErrorInfo {
  readonly code: string;
  readonly name: string;
  readonly cause?: string;
}

const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]{0,63}$/;

function member(value: unknown, key: string): unknown {
  if ((typeof value !== 'object' && typeof value !== 'function') || value === null)
    return undefined;
  try {
    return (value as Record<string, unknown>)[key];
  } catch {
    return undefined;
  }
}

/** The code, name and cause code of an error, fit for a log record. */
export function errorInfo(error: unknown, code?: unknown): ErrorInfo {
  const chosen = safeCode(code) ?? safeCode(member(error, 'code')) ?? 'UNCLASSIFIED';
  let name = 'NonError';
  if ((typeof error === 'object' || typeof error === 'function') && error !== null) {
    const given = member(error, 'name');
    const identifier = typeof given === 'string' && IDENTIFIER.test(given);
    name =
      identifier &&
      (error instanceof Error || given.endsWith('Error') || given.endsWith('Exception'))
        ? given
        : 'Error';
  }
  const cause = safeCode(member(member(error, 'cause'), 'code'));
  return cause !== undefined && cause !== chosen
    ? { code: chosen, name, cause }
    : { code: chosen, name };
}

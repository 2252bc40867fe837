// Small helpers the preview modules share: copies, canonical JSON, digests,
// times and the checks on values that arrive from outside.

export type Json = Readonly<Record<string, unknown>>;

export function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A deep copy, so that a caller changing an answer never changes the world. */
export function clone<T>(value: T): T {
  return structuredClone(value);
}

/**
 * The JSON text of a value with the keys of every object sorted by code-unit
 * order (arrays keep their order). Two commands are the same action exactly
 * when these texts are equal.
 */
export function canonicalJson(value: unknown): string {
  return JSON.stringify(sortKeys(value));
}

function sortKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortKeys);
  if (value instanceof Map) return sortKeys(Object.fromEntries(value));
  if (!isRecord(value)) return value;
  const sorted: Record<string, unknown> = {};
  for (const key of Object.keys(value).sort()) {
    Object.defineProperty(sorted, key, {
      value: sortKeys(value[key]),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return sorted;
}

/** SHA-256 of the UTF-8 text, as 64 lower-case hexadecimal digits. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * FNV-1a 64 of the UTF-8 text, as 16 lower-case hexadecimal digits. A quick,
 * fixed-size fingerprint for telling whether content changed; it is not a
 * defence against anyone choosing content to collide, so nothing that guards
 * access may rest on it.
 */
export function fnv1a64Hex(text: string): string {
  // The 64-bit state as two 32-bit halves. The prime is 2^40 + 0x1b3, so a
  // product is the state times 0x1b3 plus the low half shifted into the high one.
  let high = 0xcbf29ce4;
  let low = 0x84222325;
  for (const byte of new TextEncoder().encode(text)) {
    low ^= byte;
    const lowProduct = (low >>> 0) * 0x1b3;
    const carry = Math.floor(lowProduct / 0x1_0000_0000);
    high = (Math.imul(high, 0x1b3) + (low << 8) + carry) >>> 0;
    low = lowProduct >>> 0;
  }
  return high.toString(16).padStart(8, '0') + low.toString(16).padStart(8, '0');
}

export const iso = (ms: number): string => new Date(ms).toISOString();

/** Milliseconds of a time text, or NaN. */
export const timeOf = (text: string): number => (text === '' ? Number.NaN : Date.parse(text));

export const MINUTE = 60_000;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

/** A string field of an outside value, or undefined. */
export function text(source: Json, key: string): string | undefined {
  const value = source[key];
  return typeof value === 'string' ? value : undefined;
}

/** An integer field of an outside value, or undefined. */
export function integer(source: Json, key: string): number | undefined {
  const value = source[key];
  return typeof value === 'number' && Number.isSafeInteger(value) ? value : undefined;
}

/** Whether an outside array holds only strings. */
export function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string');
}

// Idempotency keys, canonical JSON and the digests the journal and the
// outbox compare actions by.

const NO_RANDOM_SOURCE = 'No secure random source is available for this action.';

function hex(bytes: Uint8Array): string {
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** The prefix, "-" and 32 lowercase hexadecimal digits from the secure random source. */
export function newKey(prefix = 'k'): string {
  const source = (globalThis as { crypto?: Partial<Crypto> }).crypto;
  if (typeof source?.getRandomValues !== 'function') throw new Error(NO_RANDOM_SOURCE);
  const bytes = new Uint8Array(16);
  source.getRandomValues(bytes);
  return `${prefix}-${hex(bytes)}`;
}

function isPlainRecord(value: object): value is Record<string, unknown> {
  return !Array.isArray(value);
}

function write(value: unknown, open: Set<object>): string | undefined {
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
    case 'boolean':
      return JSON.stringify(value);
    case 'number':
      return Number.isFinite(value) ? JSON.stringify(value) : 'null';
    case 'bigint':
      throw new TypeError('A big integer has no JSON form.');
    case 'object':
      break;
    default:
      return undefined;
  }
  const withJson = value as { toJSON?: unknown };
  if (typeof withJson.toJSON === 'function') {
    return write((withJson.toJSON as () => unknown).call(value), open);
  }
  if (open.has(value)) throw new TypeError('A value that contains itself has no JSON form.');
  open.add(value);
  try {
    if (!isPlainRecord(value)) {
      const items = (value as unknown[]).map((item) => write(item, open) ?? 'null');
      return `[${items.join(',')}]`;
    }
    // Keys in code-unit order; the default sort of strings is exactly that.
    const members: string[] = [];
    for (const key of Object.keys(value).sort()) {
      const member = write(value[key], open);
      if (member !== undefined) members.push(`${JSON.stringify(key)}:${member}`);
    }
    return `{${members.join(',')}}`;
  } finally {
    open.delete(value);
  }
}

/**
 * The JSON text of a value with the keys of every object sorted by code-unit
 * order. Two commands are the same action exactly when these are equal.
 * Throws for a value that has no JSON form.
 */
export function fingerprint(value: unknown): string {
  const text = write(value, new Set());
  if (text === undefined) throw new TypeError('This value has no JSON form.');
  return text;
}

/** The SHA-256 digest of a text's UTF-8 bytes, as 64 lowercase hexadecimal digits. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return hex(new Uint8Array(digest));
}

/** The size of a text in UTF-8 bytes. */
export function utf8Bytes(text: string): number {
  return new TextEncoder().encode(text).length;
}

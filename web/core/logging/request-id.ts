// Request ids: a random version-4 UUID per request, sent in
// `x-kilu-request-id`; an id echoed by the service is accepted only when it
// is a UUID.

export const REQUEST_ID_HEADER = 'x-kilu-request-id';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A random UUID in version-4 form, from the platform's secure random source. */
export function randomUuid(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export const newRequestId = randomUuid;

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

/** The echoed request id (the first value, trimmed) when it is a UUID, lower-cased; else null. */
export function acceptedRequestId(header: string | null | undefined): string | null {
  if (typeof header !== 'string') return null;
  const first = (header.split(',')[0] ?? '').trim();
  return UUID.test(first) ? first.toLowerCase() : null;
}

// Cross-origin access for the app's own origins only: the desktop program's
// two spellings of its origin, and plain-HTTP pages on this machine (the
// browser tests and a local dev server). Any other Origin is never echoed.

const APP_ORIGINS = new Set(['kilu://localhost', 'http://kilu.localhost']);

/** The methods the client uses. */
export const ALLOWED_METHODS = 'GET, POST, OPTIONS';

/** The request headers the client sends (names as it writes them). */
export const ALLOWED_HEADERS = [
  'Accept',
  'Content-Type',
  'Idempotency-Key',
  'X-Kilu-Client-Session',
  'x-kilu-request-id',
  'X-Kilu-Tenant-Id',
  'X-Kilu-Upload-Offset',
  'X-Kilu-Upload-Sha256',
  'X-Kilu-Upload-Token',
  'X-Kilu-Chunk-Sha256',
].join(', ');

const IPV4_LOOPBACK = /^127\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function isLoopbackHost(hostname: string): boolean {
  if (hostname === 'localhost') return true;
  const match = IPV4_LOOPBACK.exec(hostname);
  return match !== null && match.slice(1).every((octet) => Number(octet) <= 255);
}

/** Whether a request's Origin header names one of the app's own origins. */
export function isAllowedOrigin(origin: string): boolean {
  if (APP_ORIGINS.has(origin)) return true;
  let url: URL;
  try {
    url = new URL(origin);
  } catch {
    return false;
  }
  // An Origin header is exactly scheme://host[:port]; anything else is not one.
  return url.protocol === 'http:' && url.origin === origin && isLoopbackHost(url.hostname);
}

/** The headers that let an allowed origin read an answer. */
export function corsHeaders(origin: string | undefined): Record<string, string> {
  const headers: Record<string, string> = { Vary: 'Origin' };
  if (origin !== undefined && isAllowedOrigin(origin)) {
    headers['Access-Control-Allow-Origin'] = origin;
    headers['Access-Control-Expose-Headers'] = 'x-kilu-request-id';
  }
  return headers;
}

/** The extra headers of a preflight answer for an allowed origin. */
export function preflightHeaders(): Record<string, string> {
  return {
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': ALLOWED_HEADERS,
    'Access-Control-Max-Age': '600',
  };
}

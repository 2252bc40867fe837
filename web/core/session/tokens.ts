// Token forms, the session tag, the credentials a session gives up when it
// ends, and the return-path check. Plain functions over small records: the
// provider, the sign-in screen and the social sign-in block all use them.

import { isVerifiedClientToken } from '../api/ids';
import { cellOrigin, type CellSession } from '../api/cells';
import { PREVIEW_SAMPLE_TOKENS } from '../preview/constants';
import type { Session, SessionCredential } from './context';

/** The stored session token (for a multi-service session, the primary token). */
export const SESSION_KEY = 'kilu.client.session';
/** The cell sessions of a multi-service session and the primary token they belong to. */
export const CELL_SESSIONS_KEY = 'kilu.client.cell-sessions';
/** The identity bound to the stored token, keyed by the token's session tag. */
export const SESSION_IDENTITY_KEY = 'kilu.client.session.identity';
/** The sign-out journal; absent when empty. */
export const PENDING_SIGN_OUT_KEY = 'kilu.client.pending-sign-out';
/** The pending social sign-in attempt; absent when none. */
export const CLIENT_SOCIAL_PENDING_KEY = 'kilu.client.pending-social';

/** Delays between service sign-out attempts; the last one repeats. */
export const SIGN_OUT_RETRY_MS: readonly number[] = Object.freeze([
  5_000, 30_000, 120_000, 600_000,
]);
/** Delays between identity lookups; the last one repeats. */
export const IDENTITY_RETRY_MS: readonly number[] = Object.freeze([3_000, 10_000, 30_000, 60_000]);
export const MAX_CELL_SESSIONS = 32;
/** The device label sent with a completed sign-in. */
export const SIGN_IN_DEVICE_LABEL = 'Web browser';

/**
 * The tokens a session may be installed with: verified client tokens and the
 * two sample preview tokens. Any other preview-looking token is refused.
 */
export function allowedRezurodSessionToken(token: unknown): token is string {
  return (
    isVerifiedClientToken(token) ||
    (typeof token === 'string' && PREVIEW_SAMPLE_TOKENS.includes(token))
  );
}

/** "preview" for a preview token, else "live". */
export function sessionMode(token: string): Session['mode'] {
  return token.startsWith('preview-') ? 'preview' : 'live';
}

const hex8 = (value: number): string => (value >>> 0).toString(16).padStart(8, '0');

/**
 * A 64-bit fingerprint of a token, "s-" and 16 hexadecimal digits. Stored
 * records and keys carry it so that they name a token without holding it.
 */
export function sessionTag(token: string): string {
  let h1 = 2166136261;
  let h2 = (16777619 ^ token.length) >>> 0;
  for (let index = 0; index < token.length; index += 1) {
    const c = token.charCodeAt(index);
    h1 = Math.imul(h1 ^ c, 16777619) >>> 0;
    h2 = Math.imul(h2 ^ c ^ (h1 >>> 7), 1540483477) >>> 0;
  }
  return `s-${hex8(h1)}${hex8(h2)}`;
}

function cellBase(cell: CellSession): string {
  let origin: string;
  try {
    origin = cellOrigin(cell.origin);
  } catch {
    origin = cell.origin.replace(/\/+$/, '');
  }
  return `${origin}/v1`;
}

/**
 * The credentials a session holds on the service: one per cell for a
 * multi-service session, one at `base` for another live session, none for a
 * preview session. Only verified client tokens are ever signed out, so any
 * other token is dropped.
 */
export function sessionCredentials(
  session: Session | null | undefined,
  base: string,
): SessionCredential[] {
  if (session?.mode !== 'live') return [];
  const all =
    session.cells !== undefined && session.cells.length > 0
      ? session.cells.map((cell) => ({ base: cellBase(cell), token: cell.token }))
      : [{ base, token: session.token }];
  return all.filter((credential) => isVerifiedClientToken(credential.token));
}

/** Any https origin works here: a return path is safe when it cannot leave it. */
const RETURN_ORIGIN = 'https://return.kilu.invalid';

function hasControlCharacter(text: string): boolean {
  for (let index = 0; index < text.length; index += 1) {
    if (text.charCodeAt(index) <= 0x1f) return true;
  }
  return false;
}

/**
 * The in-app path itself when it is safe to navigate to, else "/home". A
 * safe path starts with one slash, carries no backslash or control
 * character, and stays on the app's own origin when resolved.
 */
export function safeClientReturn(path: unknown): string {
  if (
    typeof path !== 'string' ||
    !path.startsWith('/') ||
    path.startsWith('//') ||
    path.includes('\\') ||
    hasControlCharacter(path)
  ) {
    return '/home';
  }
  try {
    return new URL(path, RETURN_ORIGIN).origin === RETURN_ORIGIN ? path : '/home';
  } catch {
    return '/home';
  }
}

/** Base64 without padding, in the URL-safe alphabet. */
function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A random secret of 43 URL-safe characters (32 bytes from the secure generator). */
export function rezurodSocialSecret(): string {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return base64Url(bytes);
}
